/*
 * Reports the server's state in two forms, JSON and Prometheus text. Both writers first call
 * gather, which copies the figures out of the live sources, and then format that copy. Nothing is
 * stored between calls, so each report reads the sources again.
 */
#include "http/server_status.h"

#include <nlohmann/json.hpp>

#include <sstream>

namespace tts {
namespace {

// One report's figures, held by value so that a number used twice, such as the idle Festival
// processes, is the same in both places.
struct Figures {
    RequestStats::Snapshot requests;
    RequestScheduler::Counts scheduler;
    FestivalPool::Counts festival;
    std::size_t voices = 0;
    std::size_t line_connections = 0;
    std::size_t http_connections = 0;
    std::size_t wyoming_connections = 0;
};

Figures gather(const StatusSources& sources)
{
    Figures figures;
    // The sources are asked one after another, not under a common lock, so figures from different
    // sources may be moments apart. Those within one snapshot or counts result come from a single
    // call.
    figures.requests = sources.stats.snapshot();
    figures.scheduler = sources.scheduler.counts();
    figures.festival = sources.services.festival.counts();
    figures.voices = sources.services.voices.voices();
    figures.line_connections = sources.connections.line.open();
    figures.http_connections = sources.connections.http.open();
    figures.wyoming_connections = sources.connections.wyoming.open();
    return figures;
}

} // namespace

std::string status_json(const StatusSources& sources)
{
    const Figures f = gather(sources);
    // Lists of pairs that begin with a string become JSON objects, at each depth. The over_last
    // members give the classes' recent_requests values, not a count taken from this report's
    // figures.
    const nlohmann::json status = {
        {"version", TTS_VERSION},
        {"uptime_seconds", f.requests.uptime_seconds},
        {"connections", {{"line", f.line_connections}, {"http", f.http_connections}, {"wyoming", f.wyoming_connections}}},
        {"threads", f.scheduler.threads},
        {"requests",
         {{"served", f.requests.served},
          {"failed", f.requests.failed},
          {"in_progress", f.scheduler.in_progress},
          {"waiting", f.scheduler.waiting},
          {"parked", f.scheduler.parked},
          {"cancelled", f.scheduler.cancelled}}},
        {"slices_run", f.scheduler.slices_run},
        {"wait_ms", {{"median", f.scheduler.wait_median_ms}, {"p95", f.scheduler.wait_p95_ms}, {"over_last", RequestScheduler::recent_requests}}},
        {"festival", {{"running", f.festival.processes - f.festival.idle}, {"idle", f.festival.idle}}},
        {"voices_cached", f.voices},
        {"request_ms", {{"median", f.requests.median_ms}, {"p95", f.requests.p95_ms}, {"over_last", RequestStats::recent_requests}}},
    };
    return status.dump();
}

std::string metrics_text(const StatusSources& sources)
{
    const Figures f = gather(sources);
    std::ostringstream out;
    // Writes a metric that has a single sample: help, type, then the value. The text format allows
    // one HELP and one TYPE line for a name, so metrics with several labelled samples are written
    // out by hand below instead of by repeated calls.
    const auto metric = [&out](const char* name, const char* type, const char* help, auto value,
                               const char* labels = "") {
        out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n'
            << name << labels << ' ' << value << '\n';
    };
    // The value is a constant 1 and the label carries the version. It is inserted without
    // escaping, so TTS_VERSION must hold no quote, backslash or line break.
    out << "# HELP tts_build_info Version of the server.\n# TYPE tts_build_info gauge\n"
        << "tts_build_info{version=\"" << TTS_VERSION << "\"} 1\n";
    metric("tts_uptime_seconds", "gauge", "Seconds since the server started.", f.requests.uptime_seconds);
    out << "# HELP tts_open_connections Open connections per front end.\n# TYPE tts_open_connections gauge\n"
        << "tts_open_connections{front_end=\"line\"} " << f.line_connections << '\n'
        << "tts_open_connections{front_end=\"http\"} " << f.http_connections << '\n'
        << "tts_open_connections{front_end=\"wyoming\"} " << f.wyoming_connections << '\n';
    metric("tts_requests_total", "counter", "Requests answered, line protocol and HTTP.", f.requests.served);
    metric("tts_requests_failed_total", "counter",
           "Requests answered with an error line or an HTTP error status.", f.requests.failed);
    metric("tts_requests_in_progress", "gauge", "Requests running on a worker.", f.scheduler.in_progress);
    metric("tts_requests_waiting", "gauge", "Requests waiting for a worker.", f.scheduler.waiting);
    metric("tts_requests_parked", "gauge", "Streamed requests waiting for their clients to read.", f.scheduler.parked);
    metric("tts_requests_cancelled_total", "counter", "Requests dropped because their clients left.",
           f.scheduler.cancelled);
    metric("tts_slices_total", "counter", "Slices of work run.", f.scheduler.slices_run);
    metric("tts_request_threads", "gauge", "Threads that carry requests, busy or idle.", f.scheduler.threads);
    // The median and the 95th percentile are two samples of one gauge, told apart by the quantile
    // label, and must stay together under the same header.
    out << "# HELP tts_request_wait_milliseconds Time a request waited for a worker, over the recent requests.\n"
        << "# TYPE tts_request_wait_milliseconds gauge\n"
        << "tts_request_wait_milliseconds{quantile=\"0.5\"} " << f.scheduler.wait_median_ms << '\n'
        << "tts_request_wait_milliseconds{quantile=\"0.95\"} " << f.scheduler.wait_p95_ms << '\n';
    // Running is derived by subtraction, as in the JSON report: with 5 processes of which 2 are
    // idle, 3 are running.
    out << "# HELP tts_festival_processes Festival processes by state.\n# TYPE tts_festival_processes gauge\n"
        << "tts_festival_processes{state=\"running\"} " << f.festival.processes - f.festival.idle << '\n'
        << "tts_festival_processes{state=\"idle\"} " << f.festival.idle << '\n';
    metric("tts_voices_cached", "gauge", "Voices loaded in the cache.", f.voices);
    out << "# HELP tts_http_request_milliseconds HTTP request time over the recent requests.\n"
        << "# TYPE tts_http_request_milliseconds gauge\n"
        << "tts_http_request_milliseconds{quantile=\"0.5\"} " << f.requests.median_ms << '\n'
        << "tts_http_request_milliseconds{quantile=\"0.95\"} " << f.requests.p95_ms << '\n';
    return out.str();
}

} // namespace tts
