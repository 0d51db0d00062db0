#pragma once
// The module protocol's command loop: commands and their data lines on standard input,
// replies through ModuleOutput. Every command is answered at once; speech runs in a
// SpeechJob, so STOP is read and answered while audio is still arriving.

#include "speechd_module/module_config.h"
#include "speechd_module/module_log.h"
#include "speechd_module/module_output.h"
#include "speechd_module/module_settings.h"
#include "speechd_module/server_endpoint.h"
#include "speechd_module/speech_job.h"
#include "speechd_module/voice_choice.h"

#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tts::speechd {

class ModuleSession {
public:
    // `setup_error` (a configuration the module cannot use) makes INIT fail with it.
    ModuleSession(ModuleConfig config, ServerEndpoint endpoint, std::optional<std::string> setup_error,
                  ModuleOutput& output, ModuleLog& log);
    // Runs until QUIT or the end of `input`; returns the process's exit status.
    int run(std::istream& input);

private:
    enum class MessageType { text, character, key, sound_icon };

    void init();
    void audio(std::istream& input);
    void set(std::istream& input);
    void loglevel(std::istream& input);
    void debug(const std::string& line);
    void speak(std::istream& input, MessageType type);
    void stop();
    void list_voices();
    void refresh_voices();
    void start_job(std::vector<SpeechStep> steps, std::uint64_t message);
    void reap_jobs();

    ModuleConfig config_;
    ServerEndpoint endpoint_;
    std::optional<std::string> setup_error_;
    ModuleOutput& output_;
    ModuleLog& log_;
    ModuleSettings settings_;
    std::vector<OfferedVoice> server_voices_;
    std::unique_ptr<SpeechJob> job_;
    std::vector<std::unique_ptr<SpeechJob>> ending_jobs_;
};

} // namespace tts::speechd
