#pragma once
// What /api/status (JSON) and /metrics (Prometheus text) report: the version, uptime,
// open connections per front end, the HTTP requests answered and failed with their
// recent median and 95th-percentile time, requests in progress and waiting, Festival
// processes and loaded voices.

#include "logging/request_stats.h"
#include "scheduling/request_scheduler.h"
#include "connection/open_connections.h"
#include "speech/speech_services.h"

#include <string>

namespace tts {

struct StatusSources {
    const RequestScheduler& scheduler;
    const SpeechServices& services;
    OpenConnections connections;
    const RequestStats& stats;
};

std::string status_json(const StatusSources& sources);
std::string metrics_text(const StatusSources& sources);

} // namespace tts
