#include "pools/festival_pool.h"

#include "transcription/festival_phrases.h"

#include <algorithm>
#include <vector>

namespace tts {
namespace {

std::string pool_key(const std::string& festival_dir, const std::string& script_path)
{
    return festival_dir + '\0' + script_path;
}

// Phrases from a borrowed process, given back once they are gone.
class LeasedPhrases final : public PhraseSource {
public:
    LeasedPhrases(FestivalPool& pool, const std::string& festival_dir, const std::string& script_path,
                  const std::string& text, std::chrono::milliseconds reply_limit, SegmentTokens tokens)
        : lease(pool, pool_key(festival_dir, script_path)),
          phrases(lease.pipe(), script_path, festival_dir, text, reply_limit, tokens)
    {
    }

    std::size_t label_count() const override { return phrases.label_count(); }
    const std::vector<int>& segment_tokens() const override { return phrases.segment_tokens(); }
    std::string next_phrase() override { return phrases.next_phrase(); }

private:
    // Declared first: the phrases' last reply is collected before the process goes back.
    FestivalPool::Lease lease;
    FestivalPhrases phrases;
};

} // namespace

FestivalPool::FestivalPool(const FestivalPoolSettings& settings)
    : settings_{std::max<std::size_t>(settings.max_processes, 1), settings.idle_limit, settings.reply_limit},
      retirer_([this](std::stop_token stop) { retire_idle_processes(stop); })
{
}

FestivalPool::~FestivalPool()
{
    retirer_.request_stop();
    retirer_.join();
    // The idle processes are told to quit as their pipes go.
}

FestivalPool::Lease::Lease(FestivalPool& pool, std::string key) : pool_(pool), key_(std::move(key))
{
    std::unique_ptr<FestivalPipe> retired;
    pipe_ = pool_.borrow(key_, retired);
}

FestivalPool::Lease::~Lease()
{
    pool_.give_back(key_, std::move(pipe_));
}

std::string FestivalPool::transcribe(const std::string& festival_dir, const std::string& script_path,
                                     const std::string& text)
{
    Lease lease(*this, pool_key(festival_dir, script_path));
    try {
        return run_festival(lease.pipe(), script_path, text, festival_dir, settings_.reply_limit);
    } catch (...) {
        lease.pipe().kill();
        throw;
    }
}

std::unique_ptr<PhraseSource> FestivalPool::phrases(const std::string& festival_dir, const std::string& script_path,
                                                    const std::string& text, SegmentTokens tokens)
{
    return std::make_unique<LeasedPhrases>(*this, festival_dir, script_path, text, settings_.reply_limit, tokens);
}

std::unique_ptr<FestivalPipe> FestivalPool::borrow(const std::string& key, std::unique_ptr<FestivalPipe>& retired)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // The most recently used process of the key: the one most likely still warm.
        const auto same_key =
            std::find_if(idle_.rbegin(), idle_.rend(), [&key](const IdleProcess& idle) { return idle.key == key; });
        if (same_key != idle_.rend()) {
            std::unique_ptr<FestivalPipe> pipe = std::move(same_key->pipe);
            idle_.erase(std::next(same_key).base());
            return pipe;
        }
        if (processes_ < settings_.max_processes) {
            ++processes_;
            return std::make_unique<FestivalPipe>();
        }
        if (!idle_.empty()) {
            retired = std::move(idle_.front().pipe);
            idle_.pop_front();
            return std::make_unique<FestivalPipe>();
        }
        changed_.wait(lock);
    }
}

void FestivalPool::give_back(const std::string& key, std::unique_ptr<FestivalPipe> pipe)
{
    if (!pipe->is_running()) {
        pipe.reset();
        drop_borrowed();
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        idle_.push_back({key, std::move(pipe), Clock::now()});
    }
    changed_.notify_all();
}

void FestivalPool::drop_borrowed()
{
    {
        const std::lock_guard lock(mutex_);
        --processes_;
    }
    changed_.notify_all();
}

FestivalPool::Counts FestivalPool::counts() const
{
    const std::lock_guard lock(mutex_);
    return {processes_, idle_.size()};
}

void FestivalPool::retire_idle_processes(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        const Clock::time_point now = Clock::now();
        std::vector<std::unique_ptr<FestivalPipe>> expired;
        while (!idle_.empty() && now - idle_.front().since >= settings_.idle_limit) {
            expired.push_back(std::move(idle_.front().pipe));
            idle_.pop_front();
            --processes_;
        }
        if (!expired.empty()) {
            lock.unlock();
            expired.clear();
            changed_.notify_all();
            lock.lock();
            continue;
        }
        if (idle_.empty())
            changed_.wait(lock, stop, [this] { return !idle_.empty(); });
        else
            changed_.wait_until(lock, stop, idle_.front().since + settings_.idle_limit, [] { return false; });
    }
}

} // namespace tts
