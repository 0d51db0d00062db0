/*
 * Completes a request's record and passes it on twice: its duration and success go to the
 * statistics, then the whole entry goes to the log if that is enabled.
 */
#include "connection/request_recorder.h"

#include <utility>

namespace tts {

RequestRecorder::RequestRecorder(RequestLog& log, RequestStats& stats, std::string_view front_end,
                                 std::uint64_t connection, std::string peer)
    : log_(log), stats_(stats), front_end_(front_end), connection_(connection), peer_(std::move(peer))
{
}

void RequestRecorder::record(RequestRecord entry, std::chrono::steady_clock::time_point start) const
{
    entry.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Done before the log check, so that requests are counted with logging off too.
    if (entry.outcome != client_left_outcome)
        stats_.record(entry.milliseconds, entry.outcome != "ok");
    if (!log_.enabled())
        return;
    entry.connection = connection_;
    entry.peer = peer_;
    entry.front_end = front_end_;
    log_.request(entry);
}

} // namespace tts
