#include "pools/festival_pool.h"

#include "transcription/festival_phrases.h"

#include <algorithm>
#include <optional>

namespace tts {
namespace {

// How often a waiting borrower looks whether its request was cancelled.
constexpr std::chrono::milliseconds cancel_check_interval{50};

bool is_long_analysis(std::size_t text_bytes) { return text_bytes > short_text_bytes; }

// Processes of a pool of `max_processes` that long analyses leave to short texts.
std::size_t long_analysis_reserve(std::size_t max_processes) { return max_processes >= 2 ? 1 : 0; }

std::string pool_key(const std::string& festival_dir, const std::string& script_path)
{
    return festival_dir + '\0' + script_path;
}

// Phrases from a borrowed process, given back once they are gone.
class LeasedPhrases final : public PhraseSource {
public:
    LeasedPhrases(FestivalPool& pool, const std::string& festival_dir, const std::string& script_path,
                  const std::string& text, std::chrono::milliseconds reply_limit, SegmentTokens tokens)
        : lease(pool, festival_dir, script_path, text.size()),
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
    : settings_{std::max<std::size_t>(settings.max_processes, 1), settings.spare_lent_limit, settings.idle_limit,
                settings.reply_limit},
      starter_([this](std::stop_token stop) { start_queued_processes(stop); }),
      retirer_([this](std::stop_token stop) { retire_idle_processes(stop); })
{
}

FestivalPool::~FestivalPool()
{
    retirer_.request_stop();
    retirer_.join();
    starter_.request_stop();
    starter_.join();
    // The idle processes are told to quit as their pipes go.
}

FestivalPool::Lease::Lease(FestivalPool& pool, const std::string& festival_dir, const std::string& script_path,
                           std::size_t text_bytes)
    : pool_(pool), key_(pool_key(festival_dir, script_path)), long_analysis_(is_long_analysis(text_bytes))
{
    std::unique_ptr<FestivalPipe> retired;
    pipe_ = pool_.borrow(key_, festival_dir, script_path, text_bytes, retired);
}

FestivalPool::Lease::~Lease()
{
    pool_.give_back(key_, long_analysis_, std::move(pipe_), request_cancelled());
}

std::string FestivalPool::transcribe(const std::string& festival_dir, const std::string& script_path,
                                     const std::string& text)
{
    Lease lease(*this, festival_dir, script_path, text.size());
    try {
        return run_festival(lease.pipe(), script_path, text, festival_dir, settings_.reply_limit);
    } catch (const FestivalTextError&) {
        throw;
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

void FestivalPool::keep_warm(const std::string& festival_dir, const std::vector<std::string>& scripts)
{
    const std::lock_guard lock(mutex_);
    floor_.clear();
    if (!festival_dir.empty()) {
        for (const std::string& script_path : scripts) {
            const std::string key = pool_key(festival_dir, script_path);
            script_of(key, festival_dir, script_path);
            if (!in_floor(key))
                floor_.push_back(key);
        }
    }
    std::erase_if(scripts_, [this](const auto& entry) {
        return entry.second.processes == 0 && !in_floor(entry.first);
    });
    refill_floor();
    announce_change();
}

std::unique_ptr<FestivalPipe> FestivalPool::borrow(const std::string& key, const std::string& festival_dir,
                                                   const std::string& script_path, std::size_t text_bytes,
                                                   std::unique_ptr<FestivalPipe>& retired)
{
    // Read before the lock: a waiting request holds no worker, so its order stays put.
    Borrower borrower;
    borrower.order = current_service_order();
    borrower.order.work += festival_cost_per_byte * static_cast<long long>(text_bytes);
    borrower.key = key;
    borrower.festival_dir = festival_dir;
    borrower.script_path = script_path;
    borrower.long_analysis = is_long_analysis(text_bytes);
    std::unique_lock lock(mutex_);
    borrower.sequence = borrowers_++;
    waiting_.insert(&borrower);
    serve_waiting();
    while (!changed_.wait_for(lock, cancel_check_interval, [&borrower] { return borrower.served; })) {
        if (request_cancelled()) {
            waiting_.erase(&borrower);
            const auto entry = scripts_.find(key);
            if (entry != scripts_.end() && entry->second.processes == 0 && !in_floor(key))
                scripts_.erase(entry);
            throw RequestCancelled();
        }
    }
    retired = std::move(borrower.retired);
    return std::move(borrower.pipe);
}

bool FestivalPool::serve(Borrower& borrower)
{
    if (borrower.long_analysis && long_leases_ + long_analysis_reserve(settings_.max_processes) >= settings_.max_processes)
        return false;
    if (!lend(borrower))
        return false;
    if (borrower.long_analysis)
        ++long_leases_;
    return true;
}

bool FestivalPool::lend(Borrower& borrower)
{
    const std::string& key = borrower.key;
    const auto of_key = [&key](const IdleProcess& idle) { return idle.key == key; };
    // While another long analysis runs, a long analysis starts its own process rather than
    // take its script's last idle one or wait for one being started: those stay ready for
    // short texts.
    const bool start_own = borrower.long_analysis && long_leases_ > 0;
    const auto idle_of_key = std::count_if(idle_.begin(), idle_.end(), of_key);
    if (idle_of_key > (start_own ? 1 : 0)) {
        // The most recently used process of the key, the one most likely still warm; one
        // that still holds a long utterance goes to a long analysis, for which freeing it
        // is a small part, and to a short text only when no other is idle.
        auto same_key = std::find_if(idle_.rbegin(), idle_.rend(), [&](const IdleProcess& idle) {
            return of_key(idle) && idle.holds_long_utterance == borrower.long_analysis;
        });
        if (same_key == idle_.rend())
            same_key = std::find_if(idle_.rbegin(), idle_.rend(), of_key);
        borrower.pipe = std::move(same_key->pipe);
        idle_.erase(std::next(same_key).base());
        // The next request of this script finds a process ready, not one to start.
        if (std::none_of(idle_.begin(), idle_.end(), of_key) && scripts_.at(key).starting == 0
            && (settings_.spare_lent_limit == 0 || lent() < settings_.spare_lent_limit))
            start_in_background(key);
        return true;
    }
    Script& script = script_of(key, borrower.festival_dir, borrower.script_path);
    if (script.starting > 0 && !start_own) {
        // One is on its way; starting another would not be sooner.
        return false;
    }
    if (processes_ < settings_.max_processes) {
        ++processes_;
        ++script.processes;
        borrower.pipe = std::make_unique<FestivalPipe>();
        return true;
    }
    const auto other_key = std::find_if_not(idle_.begin(), idle_.end(), of_key);
    if (other_key != idle_.end()) {
        borrower.retired = std::move(other_key->pipe);
        const std::string retired_key = std::move(other_key->key);
        idle_.erase(other_key);
        count_ended(retired_key);
        ++processes_;
        ++script_of(key, borrower.festival_dir, borrower.script_path).processes;
        borrower.pipe = std::make_unique<FestivalPipe>();
        return true;
    }
    return false;
}

void FestivalPool::serve_waiting()
{
    for (auto next = waiting_.begin(); next != waiting_.end();) {
        Borrower& borrower = **next;
        if (serve(borrower)) {
            borrower.served = true;
            next = waiting_.erase(next);
        } else {
            ++next;
        }
    }
}

void FestivalPool::give_back(const std::string& key, bool long_analysis, std::unique_ptr<FestivalPipe> pipe,
                             bool cancelled)
{
    const bool running = pipe->is_running();
    if (!running)
        pipe.reset();
    const std::lock_guard lock(mutex_);
    if (long_analysis)
        --long_leases_;
    if (running) {
        idle_.push_back({key, std::move(pipe), Clock::now(), long_analysis});
    } else if (cancelled) {
        // Killed because its client left, not for anything it did: its place is filled
        // again in the background, so that the pool keeps its floor and spares.
        ++scripts_.at(key).starting;
        to_start_.push_back(key);
    } else {
        count_ended(key);
        refill_floor();
    }
    announce_change();
}

FestivalPool::Script& FestivalPool::script_of(const std::string& key, const std::string& festival_dir,
                                              const std::string& script_path)
{
    const auto [entry, added] = scripts_.try_emplace(key);
    if (added) {
        entry->second.festival_dir = festival_dir;
        entry->second.path = script_path;
    }
    return entry->second;
}

void FestivalPool::count_ended(const std::string& key)
{
    --processes_;
    const auto entry = scripts_.find(key);
    if (--entry->second.processes == 0 && !in_floor(key))
        scripts_.erase(entry);
}

bool FestivalPool::in_floor(const std::string& key) const
{
    return std::find(floor_.begin(), floor_.end(), key) != floor_.end();
}

void FestivalPool::start_in_background(const std::string& key)
{
    if (processes_ >= settings_.max_processes)
        return;
    Script& script = scripts_.at(key);
    ++processes_;
    ++script.processes;
    ++script.starting;
    to_start_.push_back(key);
    wake();
}

std::size_t FestivalPool::lent() const
{
    std::size_t starting = 0;
    for (const auto& [key, script] : scripts_)
        starting += script.starting;
    return processes_ - idle_.size() - starting;
}

void FestivalPool::refill_floor()
{
    for (const std::string& key : floor_)
        if (scripts_.at(key).processes == 0)
            start_in_background(key);
}

void FestivalPool::announce_change()
{
    serve_waiting();
    wake();
}

void FestivalPool::wake()
{
    ++generation_;
    changed_.notify_all();
}

FestivalPool::Counts FestivalPool::counts() const
{
    const std::lock_guard lock(mutex_);
    return {processes_, idle_.size(), waiting_.size()};
}

std::size_t FestivalPool::processes_of(const std::string& festival_dir, const std::string& script_path) const
{
    const std::lock_guard lock(mutex_);
    const auto entry = scripts_.find(pool_key(festival_dir, script_path));
    return entry == scripts_.end() ? 0 : entry->second.processes;
}

void FestivalPool::start_queued_processes(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    while (changed_.wait(lock, stop, [this] { return !to_start_.empty(); })) {
        const std::string key = std::move(to_start_.front());
        to_start_.pop_front();
        const Script& script = scripts_.at(key);
        const std::string festival_dir = script.festival_dir;
        const std::string script_path = script.path;
        lock.unlock();
        auto pipe = std::make_unique<FestivalPipe>();
        bool started = false;
        try {
            start_festival(*pipe, festival_dir, script_path);
            // Festival loads parts of its models at its first analysis: a process started
            // ahead of need analyses a text of its own, so that the first request it serves
            // takes no longer than the next.
            run_festival(*pipe, script_path, std::string(warm_up_text), festival_dir);
            started = true;
        } catch (const std::exception&) {
            // The request that borrows next starts its own and is told why it failed.
            pipe.reset();
        }
        lock.lock();
        --scripts_.at(key).starting;
        if (started)
            idle_.push_back({key, std::move(pipe), Clock::now()});
        else
            count_ended(key);
        announce_change();
    }
}

void FestivalPool::retire_idle_processes(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        const Clock::time_point now = Clock::now();
        std::vector<std::unique_ptr<FestivalPipe>> expired;
        std::optional<Clock::time_point> next_due;
        // Oldest first, so that a script above the floor keeps its most recently used one.
        for (auto idle = idle_.begin(); idle != idle_.end();) {
            if (in_floor(idle->key) && scripts_.at(idle->key).processes <= 1) {
                ++idle;
                continue;
            }
            const Clock::time_point due = idle->since + settings_.idle_limit;
            if (due > now) {
                next_due = next_due ? std::min(*next_due, due) : due;
                ++idle;
                continue;
            }
            expired.push_back(std::move(idle->pipe));
            count_ended(idle->key);
            idle = idle_.erase(idle);
        }
        if (!expired.empty()) {
            // Room below the bound goes to a floor script that lost its process.
            refill_floor();
            announce_change();
            lock.unlock();
            expired.clear();
            lock.lock();
            continue;
        }
        const std::uint64_t seen = generation_;
        const auto changed = [this, seen] { return generation_ != seen; };
        if (next_due)
            changed_.wait_until(lock, stop, *next_due, changed);
        else
            changed_.wait(lock, stop, changed);
    }
}

} // namespace tts
