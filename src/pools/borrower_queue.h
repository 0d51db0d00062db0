#pragma once
// Requests waiting to borrow a Festival process, served least work first as the
// scheduler serves its workers, counting the analysis each asks for: the work it has had
// so far plus festival_cost_per_byte for each byte of its text (ties by arrival; callers
// outside the scheduler count no work so far and come in the order they wait). A short
// request thus does not queue behind long analyses that came before it. Guarded by the
// pool's mutex.

#include "pools/festival_lending.h"
#include "slicing/slice_boundary.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>

namespace tts {

// Roughly what Festival's analysis of ordinary text costs per byte, for the order in
// which waiting requests get a process.
inline constexpr std::chrono::microseconds festival_cost_per_byte{1000};

// A request waiting to borrow a process.
struct Borrower {
    // Its place in the order: the calling request's work so far and arrival, with the
    // analysis of `text_bytes` added.
    Borrower(FestivalLending::Borrowing borrowing, std::size_t text_bytes);

    FestivalLending::Borrowing borrowing;
    ServiceOrder order;
    // Ties between equal orders go to the earlier borrower.
    std::uint64_t sequence = 0;
    // Set when served.
    std::optional<FestivalLending::Loan> loan;
};

class BorrowerQueue {
public:
    void add(Borrower& borrower);
    void remove(Borrower& borrower);
    // Lends to every waiting borrower that `lending` can serve now, in order, and takes
    // them out of the queue.
    void serve(FestivalLending& lending);
    std::size_t size() const { return waiting_.size(); }

private:
    struct Order {
        bool operator()(const Borrower* a, const Borrower* b) const
        {
            if (a->order != b->order)
                return a->order < b->order;
            return a->sequence < b->sequence;
        }
    };

    std::set<Borrower*, Order> waiting_;
    std::uint64_t arrivals_ = 0;
};

} // namespace tts
