#pragma once
// Counts the open connections of a front end: each holds a slot from accept to its
// destruction, which may happen on any thread.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>

namespace tts {

// The front ends share one cap on open connections, and each keeps a reserve of it that
// the others cannot take: a tenth of the cap, at least one connection. The connections
// one of `front_ends` front ends may hold: the cap less the other front ends' reserves,
// at least one.
inline std::size_t front_end_connection_limit(std::size_t cap, std::size_t front_ends)
{
    const std::size_t reserve = std::max<std::size_t>(cap / 10, 1);
    const std::size_t others = front_ends > 0 ? front_ends - 1 : 0;
    return cap > reserve * others ? cap - reserve * others : 1;
}

class ConnectionSlot {
public:
    explicit ConnectionSlot(std::shared_ptr<std::atomic<std::size_t>> count) : count_(std::move(count))
    {
        ++*count_;
    }
    ~ConnectionSlot()
    {
        if (count_)
            --*count_;
    }
    ConnectionSlot(ConnectionSlot&&) = default;
    ConnectionSlot& operator=(ConnectionSlot&&) = delete;
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;

private:
    std::shared_ptr<std::atomic<std::size_t>> count_;
};

class ConnectionSlots {
public:
    ConnectionSlots() : count_(std::make_shared<std::atomic<std::size_t>>(0)) {}

    ConnectionSlot take() const { return ConnectionSlot(count_); }
    std::size_t open() const { return count_->load(); }

private:
    std::shared_ptr<std::atomic<std::size_t>> count_;
};

} // namespace tts
