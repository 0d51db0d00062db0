#pragma once
// One message being spoken: its server requests made one after another on a thread of
// their own, each answer's events read as they arrive and passed on as 705 AUDIO and 700
// INDEX MARK through ModuleOutput, then 702 END. cancel() may be called from any thread:
// the connection closes at once, which ends the server's work on the request.

#include "speechd_module/message_plan.h"
#include "speechd_module/module_log.h"
#include "speechd_module/module_output.h"
#include "speechd_module/server_endpoint.h"

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tts::speechd {

// What every request of a message shares.
struct SpeechSettings {
    std::string voice; // empty: the server's default voice
    double duration_factor = 1.0;
    double pitch_semitones = 0.0;
    double gain = 1.0;
};

// The JSON body of POST /api/speech for a text or SSML step.
std::string speech_request_body(const SpeechStep& step, const SpeechSettings& settings);

class SpeechJob {
public:
    SpeechJob(const ServerEndpoint& endpoint, const std::string& token, std::vector<SpeechStep> steps,
              SpeechSettings settings, std::uint64_t message, ModuleOutput& output, ModuleLog& log);
    // Cancels and joins.
    ~SpeechJob();
    SpeechJob(const SpeechJob&) = delete;
    SpeechJob& operator=(const SpeechJob&) = delete;

    void cancel();
    bool done() const { return done_; }

private:
    void run();

    ServerEndpoint endpoint_;
    std::string token_;
    std::vector<SpeechStep> steps_;
    SpeechSettings settings_;
    std::uint64_t message_;
    ModuleOutput& output_;
    ModuleLog& log_;
    boost::asio::io_context io_;
    std::atomic<bool> done_ = false;
    std::thread thread_;
};

} // namespace tts::speechd
