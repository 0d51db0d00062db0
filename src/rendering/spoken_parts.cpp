#include "rendering/spoken_parts.h"

#include "slicing/slice_boundary.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace tts {
namespace {

// Helpers beside the request's thread: one less than the cores, at least one (so that the
// next part is analysed while this one renders), at most this many.
constexpr std::size_t max_part_helpers = 7;

std::size_t helper_count()
{
    const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(cores - 1, 1, max_part_helpers);
}

// Parts taken beyond the one being delivered: one for each thread, and one finished while
// the part before it is still delivered.
std::size_t look_ahead_parts() { return helper_count() + 2; }

// Ends a helper's rendering of a part nobody will deliver.
struct Abandoned {};

// What the delivering thread's delivery threw while it rendered a part of its own.
struct DeliveryFailure {
    std::exception_ptr error;
};

class PartPipeline {
public:
    PartPipeline(SpokenParts& parts, const std::function<void(StreamPiece)>& deliver)
        : parts_(parts), deliver_(deliver), window_(look_ahead_parts()), state_(parts.size())
    {
    }
    // Stops the helpers and waits for them, holding no worker.
    ~PartPipeline()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        helpers_.clear();
    }
    PartPipeline(const PartPipeline&) = delete;
    PartPipeline& operator=(const PartPipeline&) = delete;

    // The delivering thread's work: takes the first part, starts the helpers, then takes
    // parts and delivers pieces until every part is delivered.
    void run();

private:
    struct Part {
        std::deque<StreamPiece> pieces;
        bool rendered = false;
        std::exception_ptr failure;
    };

    bool may_take() const
    {
        return first_out_ && !failed_ && !stopping_ && next_ < state_.size() && next_ <= delivering_ + window_;
    }
    bool deliverable() const
    {
        if (delivering_ == state_.size())
            return false;
        const Part& part = state_[delivering_];
        return !part.pieces.empty() || part.rendered || part.failure;
    }
    // Waits until `ready` (with `lock` held on either side), holding no worker.
    template <class Ready>
    void wait(std::unique_lock<std::mutex>& lock, Ready ready);
    // Delivers what is ready, in order (`lock` is let go meanwhile); rethrows the failure
    // of the part whose turn it is.
    void deliver_ready(std::unique_lock<std::mutex>& lock);
    // deliver_ready() within process(): what it throws leaves as a DeliveryFailure.
    void deliver_or_fail(std::unique_lock<std::mutex>& lock);
    // Analyses part `part` in its turn and renders it; `delivers` on the delivering thread.
    void process(std::size_t part, bool delivers);
    void help();

    SpokenParts& parts_;
    const std::function<void(StreamPiece)>& deliver_;
    const std::size_t window_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Part> state_;
    // The next part to take.
    std::size_t next_ = 0;
    // Parts whose analysis ended.
    std::size_t analysed_ = 0;
    // The first part not delivered whole.
    std::size_t delivering_ = 0;
    // The first piece was delivered (or the first part gave none): until then no other part
    // is taken, so that nothing competes with the first audio for the cores or Festival.
    bool first_out_ = false;
    // A part failed: no more are taken.
    bool failed_ = false;
    // The delivering thread left.
    bool stopping_ = false;
    // Declared last: joined before the rest goes.
    std::vector<std::unique_ptr<RequestHelper>> helpers_;
};

template <class Ready>
void PartPipeline::wait(std::unique_lock<std::mutex>& lock, Ready ready)
{
    while (!ready()) {
        lock.unlock();
        {
            const WorkerReleased outside;
            std::unique_lock waiting(mutex_);
            changed_.wait(waiting, ready);
        }
        lock.lock();
    }
}

void PartPipeline::deliver_ready(std::unique_lock<std::mutex>& lock)
{
    while (deliverable()) {
        Part& part = state_[delivering_];
        if (!part.pieces.empty()) {
            StreamPiece piece = std::move(part.pieces.front());
            part.pieces.pop_front();
            lock.unlock();
            deliver_(std::move(piece));
            lock.lock();
            if (!first_out_) {
                first_out_ = true;
                changed_.notify_all();
            }
        } else if (part.failure) {
            std::rethrow_exception(part.failure);
        } else {
            ++delivering_;
            changed_.notify_all();
        }
    }
}

void PartPipeline::deliver_or_fail(std::unique_lock<std::mutex>& lock)
{
    try {
        deliver_ready(lock);
    } catch (...) {
        throw DeliveryFailure{std::current_exception()};
    }
}

void PartPipeline::process(std::size_t part, bool delivers)
{
    try {
        {
            std::unique_lock lock(mutex_);
            // The delivering thread goes on delivering the parts before this one while it
            // waits for this one's turn to be analysed.
            for (;;) {
                wait(lock, [&] { return analysed_ == part || failed_ || stopping_ || (delivers && deliverable()); });
                if (failed_ || stopping_)
                    return;
                if (analysed_ == part)
                    break;
                deliver_or_fail(lock);
            }
        }
        parts_.analyse(part);
        {
            const std::lock_guard lock(mutex_);
            ++analysed_;
        }
        changed_.notify_all();
        parts_.render(part, [&](StreamPiece piece) {
            std::unique_lock lock(mutex_);
            if (stopping_)
                throw Abandoned{};
            state_[part].pieces.push_back(std::move(piece));
            changed_.notify_all();
            if (delivers)
                deliver_or_fail(lock);
        });
        {
            const std::lock_guard lock(mutex_);
            state_[part].rendered = true;
            first_out_ = true;
        }
        changed_.notify_all();
    } catch (const Abandoned&) {
        // The answer ended before this part.
    } catch (const DeliveryFailure& failure) {
        std::rethrow_exception(failure.error);
    } catch (const RequestCancelled&) {
        if (delivers)
            throw;
        // A helper's end wakes the delivering thread, which is cancelled too.
        const std::lock_guard lock(mutex_);
        state_[part].failure = std::current_exception();
        failed_ = true;
        changed_.notify_all();
    } catch (...) {
        const std::lock_guard lock(mutex_);
        state_[part].failure = std::current_exception();
        failed_ = true;
        changed_.notify_all();
    }
}

void PartPipeline::help()
{
    for (;;) {
        std::size_t part = 0;
        {
            std::unique_lock lock(mutex_);
            wait(lock, [this] { return may_take() || failed_ || stopping_ || next_ == state_.size(); });
            if (!may_take())
                return;
            part = next_++;
        }
        process(part, false);
    }
}

void PartPipeline::run()
{
    if (state_.empty())
        return;
    next_ = 1;
    const std::size_t helpers = std::min(helper_count(), state_.size() - 1);
    for (std::size_t k = 0; k < helpers; ++k) {
        try {
            helpers_.push_back(start_helper([this] { help(); }));
        } catch (const std::system_error&) {
            // No thread to be had: the parts are rendered by those there are.
            break;
        }
    }
    process(0, true);
    std::unique_lock lock(mutex_);
    for (;;) {
        deliver_ready(lock);
        if (delivering_ == state_.size())
            return;
        if (may_take()) {
            const std::size_t part = next_++;
            lock.unlock();
            process(part, true);
            lock.lock();
            continue;
        }
        wait(lock, [this] { return deliverable() || may_take(); });
    }
}

} // namespace

void render_parts_in_order(SpokenParts& parts, const std::function<void(StreamPiece)>& deliver)
{
    PartPipeline pipeline(parts, deliver);
    pipeline.run();
}

} // namespace tts
