/*
 * Lends Festival processes to requests and takes them back, with a lease as the route in and out.
 * Building a lease queues the request and blocks in borrow() until announce_change() has put a
 * loan into its borrower. Destroying it hands the process to the lending, which may let the next
 * waiter be served. The lending and the queue are touched with the core's mutex held, while
 * dialogues run outside it.
 */
#include "pools/festival_pool.h"

#include "slicing/slice_boundary.h"
#include "transcription/festival_phrases.h"
#include "transcription/run_festival.h"

namespace tts {
namespace {

// Phrases from a borrowed process, given back once they are gone.
class LeasedPhrases final : public PhraseSource {
public:
    // The lease is built first, so this blocks until a process is lent. If the phrases then throw
    // while being built, the finished lease still returns the process.
    LeasedPhrases(FestivalPool& pool, const std::string& festival_dir, const FestivalScript& script,
                  const std::string& text, std::chrono::milliseconds reply_limit, SegmentTokens tokens,
                  const std::vector<TokenMark>& marks)
        : lease(pool, festival_dir, script, text.size()),
          phrases(lease.pipe(), script, festival_dir, text, reply_limit, tokens, marks)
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

// The core comes first because both threads use it as soon as they are constructed.
FestivalPool::FestivalPool(const FestivalPoolSettings& settings) : core_(settings), starter_(core_), retirer_(core_) {}

FestivalPool::Lease::Lease(FestivalPool& pool, const std::string& festival_dir, const FestivalScript& script,
                           std::size_t text_bytes)
    : pool_(pool), key_(festival_pool_key(festival_dir, script)), long_analysis_(is_long_analysis(text_bytes))
{
    // The address of `script` is enough, as the borrower holding it ends with this call. When
    // borrow() throws, the destructor does not run, so a request that got nothing gives nothing
    // back.
    pipe_ = pool_.borrow({key_, festival_dir, &script, long_analysis_}, text_bytes);
}

FestivalPool::Lease::~Lease()
{
    pool_.give_back(key_, long_analysis_, std::move(pipe_), request_cancelled());
}

std::string FestivalPool::transcribe(const std::string& festival_dir, const FestivalScript& script,
                                     const std::string& text)
{
    Lease lease(*this, festival_dir, script, text.size());
    try {
        return run_festival(lease.pipe(), script, text, festival_dir, core_.settings.reply_limit);
    } catch (const FestivalTextError&) {
        // The process is left alive after this error and goes back with the lease; after other
        // errors it is killed first, so that give_back() does not file it as idle.
        throw;
    } catch (...) {
        lease.pipe().kill();
        throw;
    }
}

std::unique_ptr<PhraseSource> FestivalPool::phrases(const std::string& festival_dir, const FestivalScript& script,
                                                    const std::string& text, SegmentTokens tokens,
                                                    const std::vector<TokenMark>& marks)
{
    return std::make_unique<LeasedPhrases>(*this, festival_dir, script, text, core_.settings.reply_limit, tokens,
                                           marks);
}

void FestivalPool::keep_warm(const std::string& festival_dir, const std::vector<FestivalScript>& scripts)
{
    const std::lock_guard lock(core_.mutex);
    core_.lending.keep_warm(festival_dir, scripts);
    core_.announce_change();
}

std::unique_ptr<FestivalPipe> FestivalPool::borrow(FestivalLending::Borrowing borrowing, std::size_t text_bytes)
{
    // Its order is read before the lock: a waiting request holds no worker, so it stays put.
    Borrower borrower(std::move(borrowing), text_bytes);
    std::unique_ptr<FestivalPipe> retired;
    std::unique_lock lock(core_.mutex);
    // Announcing right after queueing lets a process be lent at once; the wait below then finds
    // the loan at its first test and does not sleep.
    core_.waiting.add(borrower);
    core_.announce_change();
    // Waiting in intervals notices a cancellation even while the pool does not change. A false
    // result means there is no loan, tested under the lock, so no process is lost when the
    // borrower leaves.
    while (!core_.changed.wait_for(lock, cancel_check_interval, [&borrower] { return borrower.loan.has_value(); })) {
        if (request_cancelled()) {
            // The queue refers to `borrower` on this stack, so it must be taken out before the
            // throw destroys it.
            core_.waiting.remove(borrower);
            core_.lending.forget_unused(borrower.borrowing.key);
            throw RequestCancelled();
        }
    }
    retired = std::move(borrower.loan->retired);
    lock.unlock();
    // The idle process of another script that made room is told to quit outside the lock.
    retired.reset();
    return std::move(borrower.loan->pipe);
}

void FestivalPool::give_back(const std::string& key, bool long_analysis, std::unique_ptr<FestivalPipe> pipe,
                             bool cancelled)
{
    // Expects a pipe, not null; from here on null tells the lending that the child has stopped.
    if (!pipe->is_running())
        pipe.reset();
    const std::lock_guard lock(core_.mutex);
    core_.lending.give_back(key, long_analysis, std::move(pipe), cancelled, FestivalLending::Clock::now());
    core_.announce_change();
}

FestivalPool::Counts FestivalPool::counts() const
{
    const std::lock_guard lock(core_.mutex);
    return {core_.lending.processes(), core_.lending.idle(), core_.waiting.size()};
}

std::size_t FestivalPool::processes_of(const std::string& festival_dir, const FestivalScript& script) const
{
    const std::lock_guard lock(core_.mutex);
    return core_.lending.processes_of(festival_pool_key(festival_dir, script));
}

bool FestivalPool::floor_warm() const
{
    const std::lock_guard lock(core_.mutex);
    // A queued spare or replacement makes this false again, even while every floor script has its
    // process.
    return core_.lending.floor_started() && !core_.lending.starting();
}

} // namespace tts
