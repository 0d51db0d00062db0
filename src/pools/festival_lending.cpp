#include "pools/festival_lending.h"

#include <algorithm>

namespace tts {
namespace {

// Processes of a pool of `max_processes` that long analyses leave to short texts.
std::size_t long_analysis_reserve(std::size_t max_processes) { return max_processes >= 2 ? 1 : 0; }

} // namespace

bool is_long_analysis(std::size_t text_bytes) { return text_bytes > short_text_bytes; }

std::string festival_pool_key(const std::string& festival_dir, const FestivalScript& script)
{
    return festival_dir + '\0' + script.key();
}

FestivalLending::FestivalLending(const FestivalPoolSettings& settings) : settings_(settings)
{
    settings_.max_processes = std::max<std::size_t>(settings_.max_processes, 1);
}

std::optional<FestivalLending::Loan> FestivalLending::lend(const Borrowing& borrowing)
{
    if (borrowing.long_analysis &&
        long_leases_ + long_analysis_reserve(settings_.max_processes) >= settings_.max_processes)
        return std::nullopt;
    std::optional<Loan> loan = lend_process(borrowing);
    if (loan && borrowing.long_analysis)
        ++long_leases_;
    return loan;
}

std::optional<FestivalLending::Loan> FestivalLending::lend_process(const Borrowing& borrowing)
{
    const std::string& key = borrowing.key;
    const auto of_key = [&key](const IdleProcess& idle) { return idle.key == key; };
    // While another long analysis runs, a long analysis starts its own process rather than
    // take its script's last idle one or wait for one being started: those stay ready for
    // short texts.
    const bool start_own = borrowing.long_analysis && long_leases_ > 0;
    const auto idle_of_key = std::count_if(idle_.begin(), idle_.end(), of_key);
    if (idle_of_key > (start_own ? 1 : 0)) {
        // The most recently used process of the key, the one most likely still warm; one
        // that still holds a long utterance goes to a long analysis, for which freeing it
        // is a small part, and to a short text only when no other is idle.
        auto same_key = std::find_if(idle_.rbegin(), idle_.rend(), [&](const IdleProcess& idle) {
            return of_key(idle) && idle.holds_long_utterance == borrowing.long_analysis;
        });
        if (same_key == idle_.rend())
            same_key = std::find_if(idle_.rbegin(), idle_.rend(), of_key);
        Loan loan{std::move(same_key->pipe), nullptr};
        idle_.erase(std::next(same_key).base());
        // The next request of this script finds a process ready, not one to start.
        if (std::none_of(idle_.begin(), idle_.end(), of_key) && scripts_.at(key).starting == 0 &&
            (settings_.spare_lent_limit == 0 || lent() < settings_.spare_lent_limit))
            start_in_background(key);
        return loan;
    }
    Script& script = script_of(key, borrowing.festival_dir, *borrowing.script);
    if (script.starting > 0 && !start_own) {
        // One is on its way; starting another would not be sooner.
        return std::nullopt;
    }
    if (processes_ < settings_.max_processes) {
        ++processes_;
        ++script.processes;
        return Loan{std::make_unique<FestivalPipe>(), nullptr};
    }
    const auto other_key = std::find_if_not(idle_.begin(), idle_.end(), of_key);
    if (other_key == idle_.end())
        return std::nullopt;
    Loan loan{std::make_unique<FestivalPipe>(), std::move(other_key->pipe)};
    const std::string retired_key = std::move(other_key->key);
    idle_.erase(other_key);
    count_ended(retired_key);
    ++processes_;
    ++script_of(key, borrowing.festival_dir, *borrowing.script).processes;
    return loan;
}

void FestivalLending::give_back(const std::string& key, bool long_analysis, std::unique_ptr<FestivalPipe> pipe,
                                bool cancelled, Clock::time_point now)
{
    if (long_analysis)
        --long_leases_;
    if (pipe) {
        idle_.push_back({key, std::move(pipe), now, long_analysis});
    } else if (cancelled) {
        // Killed because its client left, not for anything it did: its place is filled
        // again in the background, so that the pool keeps its floor and spares.
        ++scripts_.at(key).starting;
        to_start_.push_back(key);
    } else {
        count_ended(key);
        refill_floor();
    }
}

void FestivalLending::forget_unused(const std::string& key)
{
    const auto entry = scripts_.find(key);
    if (entry != scripts_.end() && entry->second.processes == 0 && !in_floor(key))
        scripts_.erase(entry);
}

void FestivalLending::keep_warm(const std::string& festival_dir, const std::vector<FestivalScript>& scripts)
{
    floor_.clear();
    if (!festival_dir.empty()) {
        for (const FestivalScript& script : scripts) {
            const std::string key = festival_pool_key(festival_dir, script);
            script_of(key, festival_dir, script);
            if (!in_floor(key))
                floor_.push_back(key);
        }
    }
    std::erase_if(scripts_, [this](const auto& entry) {
        return entry.second.processes == 0 && !in_floor(entry.first);
    });
    refill_floor();
    if (floor_.empty())
        return;
    // Spares of the first script where the bound leaves room after the whole floor, each
    // started right after the first script's own process.
    const std::string& first = floor_.front();
    Script& script = scripts_.at(first);
    const std::size_t wanted = settings_.spares_ahead + 1;
    const std::size_t spares = std::min(wanted - std::min(script.processes, wanted), settings_.max_processes - processes_);
    // (libstdc++'s deque empties the element at the position when it inserts none.)
    if (spares == 0)
        return;
    const auto own_start = std::find(to_start_.begin(), to_start_.end(), first);
    const auto position = own_start == to_start_.end() ? to_start_.end() : std::next(own_start);
    to_start_.insert(position, spares, first);
    processes_ += spares;
    script.processes += spares;
    script.starting += spares;
}

FestivalLending::Start FestivalLending::next_start()
{
    std::string key = std::move(to_start_.front());
    to_start_.pop_front();
    const Script& script = scripts_.at(key);
    return {std::move(key), script.festival_dir, script.script};
}

void FestivalLending::start_ended(const std::string& key, std::unique_ptr<FestivalPipe> pipe, Clock::time_point now)
{
    --scripts_.at(key).starting;
    if (pipe)
        idle_.push_back({key, std::move(pipe), now});
    else
        count_ended(key);
}

FestivalLending::Retirement FestivalLending::retire_idle(Clock::time_point now)
{
    Retirement retirement;
    // Oldest first, so that a script above the floor keeps its most recently used one.
    for (auto idle = idle_.begin(); idle != idle_.end();) {
        if (in_floor(idle->key) && scripts_.at(idle->key).processes <= 1) {
            ++idle;
            continue;
        }
        const Clock::time_point due = idle->since + settings_.idle_limit;
        if (due > now) {
            retirement.next_due = retirement.next_due ? std::min(*retirement.next_due, due) : due;
            ++idle;
            continue;
        }
        retirement.expired.push_back(std::move(idle->pipe));
        count_ended(idle->key);
        idle = idle_.erase(idle);
    }
    if (!retirement.expired.empty())
        refill_floor();
    return retirement;
}

std::size_t FestivalLending::processes_of(const std::string& key) const
{
    const auto entry = scripts_.find(key);
    return entry == scripts_.end() ? 0 : entry->second.processes;
}

bool FestivalLending::starting() const
{
    return std::any_of(scripts_.begin(), scripts_.end(), [](const auto& entry) { return entry.second.starting > 0; });
}

bool FestivalLending::floor_started() const
{
    return std::all_of(floor_.begin(), floor_.end(), [this](const std::string& key) {
        const Script& script = scripts_.at(key);
        return script.processes > script.starting;
    });
}

FestivalLending::Script& FestivalLending::script_of(const std::string& key, const std::string& festival_dir,
                                                    const FestivalScript& script)
{
    const auto [entry, added] = scripts_.try_emplace(key);
    if (added) {
        entry->second.festival_dir = festival_dir;
        entry->second.script = script;
    }
    return entry->second;
}

bool FestivalLending::in_floor(const std::string& key) const
{
    return std::find(floor_.begin(), floor_.end(), key) != floor_.end();
}

void FestivalLending::count_ended(const std::string& key)
{
    --processes_;
    const auto entry = scripts_.find(key);
    if (--entry->second.processes == 0 && !in_floor(key))
        scripts_.erase(entry);
}

void FestivalLending::start_in_background(const std::string& key)
{
    if (processes_ >= settings_.max_processes)
        return;
    Script& script = scripts_.at(key);
    ++processes_;
    ++script.processes;
    ++script.starting;
    to_start_.push_back(key);
}

std::size_t FestivalLending::lent() const
{
    std::size_t starting = 0;
    for (const auto& [key, script] : scripts_)
        starting += script.starting;
    return processes_ - idle_.size() - starting;
}

void FestivalLending::refill_floor()
{
    for (const std::string& key : floor_)
        if (scripts_.at(key).processes == 0)
            start_in_background(key);
}

} // namespace tts
