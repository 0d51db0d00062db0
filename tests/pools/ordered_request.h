#pragma once
// Test support for the pool's tests: a request as the scheduler would run it on a test
// thread, with a fixed place in the order of service, cancelled when the test says so.

#include "slicing/slice_boundary.h"

#include <atomic>
#include <cstddef>

namespace tts::test {

class OrderedRequest final : public SliceHost {
public:
    explicit OrderedRequest(ServiceOrder order) : order_(order) {}
    void boundary() override {}
    void release_worker() override {}
    void take_worker() noexcept override {}
    void park() override {}
    void reserve_memory(std::size_t) override {}
    bool cancelled() const override { return cancelled_; }
    ServiceOrder order() const override { return order_; }

    std::atomic<bool> cancelled_{false};

private:
    const ServiceOrder order_;
};

} // namespace tts::test
