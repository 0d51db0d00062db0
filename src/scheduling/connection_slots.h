#pragma once
// Counts the open connections of a front end: each holds a slot from accept to its
// destruction, which may happen on any thread.

#include <atomic>
#include <cstddef>
#include <memory>

namespace tts {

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
