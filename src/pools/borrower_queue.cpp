/*
 * Keeps waiting borrowers sorted by work and arrival and hands them loans. The set holds bare
 * pointers, so a borrower must outlive its wait, with order and sequence unchanged.
 */
#include "pools/borrower_queue.h"

#include <utility>

namespace tts {

Borrower::Borrower(FestivalLending::Borrowing borrowing, std::size_t text_bytes)
    : borrowing(std::move(borrowing)), order(current_service_order())
{
    order.work += festival_cost_per_byte * static_cast<long long>(text_bytes);
}

void BorrowerQueue::add(Borrower& borrower)
{
    borrower.sequence = arrivals_++;
    waiting_.insert(&borrower);
}

void BorrowerQueue::remove(Borrower& borrower) { waiting_.erase(&borrower); }

void BorrowerQueue::serve(FestivalLending& lending)
{
    // A refusal does not end the pass: a later borrower may still be served.
    for (auto next = waiting_.begin(); next != waiting_.end();) {
        Borrower& borrower = **next;
        borrower.loan = lending.lend(borrower.borrowing);
        if (borrower.loan)
            next = waiting_.erase(next);
        else
            ++next;
    }
}

} // namespace tts
