#pragma once
// A connection's request run on the scheduler: `work` runs on a worker, and its result
// comes back to the connection's I/O thread, to `done`. A request whose client left
// (cancelled) unwinds at its next slice boundary and comes back to nothing; one that
// runs out of memory comes back with what `out_of_memory` makes instead (the work answers
// every other failure itself).

#include "scheduling/request_scheduler.h"
#include "slicing/slice_boundary.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace tts {

template <class Result>
struct WorkerRequest {
    std::function<Result()> work;
    std::function<Result()> out_of_memory;
    std::function<void(Result)> done;
};

template <class Result>
RequestScheduler::Handle submit_to_worker(RequestScheduler& scheduler, std::size_t cost,
                                          boost::asio::any_io_executor executor, WorkerRequest<Result> request)
{
    return scheduler.submit(cost, [executor = std::move(executor), request = std::move(request)]() mutable {
        std::optional<Result> result;
        try {
            result.emplace(request.work());
        } catch (const std::exception&) {
            result.emplace(request.out_of_memory());
        }
        // A client that left gets nothing.
        slice_boundary();
        boost::asio::post(executor, [done = std::move(request.done), result = std::move(*result)]() mutable {
            done(std::move(result));
        });
    });
}

} // namespace tts
