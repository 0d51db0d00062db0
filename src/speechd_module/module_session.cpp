/*
 * Reads protocol commands line by line, answers them through ModuleOutput and keeps the state they
 * change: settings, voice list and speech jobs. SET only stores values; they take effect when a
 * later message is planned and its job started. A message passes from its data lines through
 * planning to begin_message and then to a SpeechJob, which writes its events under the number it
 * was given. At most one job is current; replaced or stopped jobs are cancelled and parked until
 * they report done, so that the loop can go on reading commands.
 */
#include "speechd_module/module_session.h"

#include "speechd_module/message_plan.h"
#include "speechd_module/server_voices.h"
#include "speechd_module/spoken_names.h"

#include <algorithm>
#include <optional>

namespace tts::speechd {
namespace {

constexpr std::string_view end_of_data = ".";
constexpr std::string_view speaking_reply = "200 OK SPEAKING\n";
constexpr std::string_view cannot_speak_reply = "301 ERROR CANT SPEAK\n";
constexpr std::string_view bad_value_reply = "303 ERROR INVALID PARAMETER OR VALUE\n";
constexpr std::string_view bad_syntax_reply = "302 ERROR BAD SYNTAX\n";
constexpr std::string_view server_audio_method = "server";

// The data lines after a command, up to the line holding a single dot; a line that starts
// with a dot had one more put in front of it. False at the end of input.
bool read_data(std::istream& input, std::vector<std::string>& lines)
{
    for (std::string line; std::getline(input, line);) {
        // Compared before the extra dot is removed: "." ends the data, while ".." is a data line
        // that becomes ".".
        if (line == end_of_data)
            return true;
        if (line.starts_with('.'))
            line.erase(0, 1);
        lines.push_back(std::move(line));
    }
    return false;
}

// "name=value" lines; false for a line without a name and '='.
struct Parameter {
    std::string name;
    std::string value;
};
bool parameters_of(const std::vector<std::string>& lines, std::vector<Parameter>& parameters)
{
    for (const std::string& line : lines) {
        // The first '=' splits the line, so a value may be empty or hold further '=' signs:
        // "a=b=c" gives the name "a" and the value "b=c".
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0)
            return false;
        parameters.push_back({line.substr(0, equals), line.substr(equals + 1)});
    }
    return true;
}

// Acknowledges a settings command with `acknowledgement` and reads its "name=value" data
// lines. Empty at the end of input, or after answering a line that is no parameter.
std::optional<std::vector<Parameter>> read_parameters(std::istream& input, ModuleOutput& output,
                                                      std::string_view acknowledgement)
{
    // The acknowledgement must go out before the read blocks; a client that waits for it before
    // sending its data would otherwise never send any.
    output.reply(acknowledgement);
    std::vector<std::string> lines;
    std::vector<Parameter> parameters;
    if (!read_data(input, lines))
        return std::nullopt;
    if (!parameters_of(lines, parameters)) {
        output.reply(bad_syntax_reply);
        return std::nullopt;
    }
    return parameters;
}

} // namespace

// output and log are kept as references and handed on to the jobs, so both must outlive the
// session.
ModuleSession::ModuleSession(ModuleConfig config, ServerEndpoint endpoint, std::optional<std::string> setup_error,
                             ModuleOutput& output, ModuleLog& log)
    : config_(std::move(config)), endpoint_(std::move(endpoint)), setup_error_(std::move(setup_error)),
      output_(output), log_(log)
{
}

int ModuleSession::run(std::istream& input)
{
    for (std::string line; std::getline(input, line);) {
        if (line == "SPEAK")
            speak(input, MessageType::text);
        else if (line == "CHAR")
            speak(input, MessageType::character);
        else if (line == "KEY")
            speak(input, MessageType::key);
        else if (line == "SOUND_ICON")
            speak(input, MessageType::sound_icon);
        else if (line == "STOP")
            stop();
        else if (line == "PAUSE")
            output_.request_pause();
        else if (line == "SET")
            set(input);
        else if (line.starts_with("LIST VOICES"))
            list_voices();
        else if (line == "AUDIO")
            audio(input);
        else if (line == "LOGLEVEL")
            loglevel(input);
        else if (line.starts_with("DEBUG"))
            debug(line);
        else if (line == "INIT")
            init();
        else if (line == "QUIT") {
            // Stopping first puts the 703 STOP of a message still being spoken ahead of the 210
            // reply.
            stop();
            output_.reply("210 OK QUIT\n");
            return 0;
        } else
            output_.reply("300 ERR UNKNOWN COMMAND\n");
    }
    stop();
    return 0;
}

void ModuleSession::init()
{
    // Only INIT reports the setup error. The loop keeps running afterwards, so the client can
    // still send QUIT.
    if (setup_error_) {
        output_.reply("399-" + *setup_error_ + "\n399 ERR CANT INIT MODULE\n");
        return;
    }
    refresh_voices();
    output_.reply("299-sd_tts: server " + endpoint_.host + ":" + endpoint_.port + ", " +
                  std::to_string(offered_voices(config_, server_voices_).size()) +
                  " voices\n299 OK LOADED SUCCESSFULLY\n");
}

void ModuleSession::refresh_voices()
{
    try {
        // The list is assigned only once the fetch has succeeded, so a failure leaves the earlier
        // voices in place. The failure is logged and not passed on: INIT succeeds even when the
        // server cannot be reached.
        server_voices_ = fetch_server_voices(endpoint_, config_.token);
    } catch (const std::exception& error) {
        log_.write(ModuleLog::errors, error.what());
    }
}

void ModuleSession::audio(std::istream& input)
{
    const std::optional<std::vector<Parameter>> read = read_parameters(input, output_, "207 OK RECEIVING AUDIO SETTINGS\n");
    if (!read)
        return;
    const std::vector<Parameter>& parameters = *read;
    const auto method = std::find_if(parameters.begin(), parameters.end(),
                                     [](const Parameter& p) { return p.name == "audio_output_method"; });
    // A missing method is refused like a wrong one and is reported as "none".
    if (method == parameters.end() || method->value != server_audio_method) {
        const std::string asked = method == parameters.end() ? "none" : method->value;
        log_.write(ModuleLog::errors, "audio output method " + asked + " refused");
        return output_.reply("300-sd_tts sends its audio through speech-dispatcher only (audio_output_method=server), "
                             "not " + asked + "\n300 MODULE ERROR\n");
    }
    output_.reply("203 OK AUDIO INITIALIZED\n");
}

void ModuleSession::set(std::istream& input)
{
    const std::optional<std::vector<Parameter>> read = read_parameters(input, output_, "203 OK RECEIVING SETTINGS\n");
    if (!read)
        return;
    const std::vector<Parameter>& parameters = *read;
    bool all_taken = true;
    for (const Parameter& parameter : parameters) {
        // Each parameter stands alone. With rate=200 followed by volume=50, the rate is refused
        // and keeps its old value, the volume is still applied, and the reply is 303. A name
        // apply_setting does not know is logged but does not spoil the reply.
        try {
            if (!apply_setting(settings_, parameter.name, parameter.value))
                log_.write(ModuleLog::messages, "setting " + parameter.name + " ignored");
        } catch (const SettingError& error) {
            log_.write(ModuleLog::errors, error.what());
            all_taken = false;
        }
    }
    output_.reply(all_taken ? "203 OK SETTINGS RECEIVED\n" : bad_value_reply);
}

void ModuleSession::loglevel(std::istream& input)
{
    const std::optional<std::vector<Parameter>> read = read_parameters(input, output_, "207 OK RECEIVING LOGLEVEL SETTINGS\n");
    if (!read)
        return;
    const std::vector<Parameter>& parameters = *read;
    for (const Parameter& parameter : parameters) {
        if (parameter.name != "log_level")
            continue;
        try {
            // std::stoi throws when the value does not start with a number or does not fit an int;
            // the level then stays as it was.
            log_.set_level(std::stoi(parameter.value));
        } catch (const std::exception&) {
            return output_.reply(bad_value_reply);
        }
    }
    output_.reply("203 OK LOGLEVEL SET\n");
}

void ModuleSession::debug(const std::string& line)
{
    constexpr std::string_view on = "DEBUG ON ";
    if (line == "DEBUG OFF") {
        log_.debug_off();
        return output_.reply("200 OK DEBUGGING OFF\n");
    }
    if (!line.starts_with(on))
        return output_.reply(bad_syntax_reply);
    try {
        // Everything after "DEBUG ON " is the path, blanks included.
        log_.debug_to(line.substr(on.size()));
    } catch (const std::exception& error) {
        log_.write(ModuleLog::errors, error.what());
        return output_.reply("303 CANT OPEN CUSTOM DEBUG FILE\n");
    }
    output_.reply("200 OK DEBUGGING ON\n");
}

void ModuleSession::speak(std::istream& input, MessageType type)
{
    output_.reply("202 OK RECEIVING MESSAGE\n");
    std::vector<std::string> lines;
    if (!read_data(input, lines))
        return;
    std::string text;
    // Lines are joined with line feeds, but none is added while the text is still empty: "a", "",
    // "b" give "a\n\nb", and data made of empty lines alone counts as no text and is refused
    // below.
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    if (text.empty())
        return output_.reply(cannot_speak_reply);
    if (type != MessageType::text && lines.size() > 1)
        return output_.reply("305 DATA MORE THAN ONE LINE\n");
    // Finished jobs are released here, once per accepted message, which keeps ending_jobs_ from
    // growing over a long session.
    reap_jobs();
    const NameLanguage language = name_language(settings_.language);
    std::vector<SpeechStep> steps;
    try {
        switch (type) {
        case MessageType::text:
            // Planning comes before begin_message: a document that cannot be read is answered with
            // 301 alone, and a message already being spoken goes on undisturbed.
            steps = plan_message(text, settings_);
            break;
        case MessageType::character:
            steps.push_back({SpeechStep::Kind::text, character_text(text, settings_.capitals, language)});
            break;
        case MessageType::key:
            steps.push_back({SpeechStep::Kind::text, key_text(text, settings_.capitals, language)});
            break;
        case MessageType::sound_icon: {
            // speech-dispatcher plays its own sound for the icon.
            const std::uint64_t message = output_.begin_message(speaking_reply);
            // No job is needed: the icon and end events are written straight from the command
            // loop, giving 701 BEGIN, 706 ICON and 702 END after the reply.
            output_.icon(message, text);
            output_.end(message);
            return;
        }
        }
    } catch (const MessageError& error) {
        log_.write(ModuleLog::errors, std::string("message refused: ") + error.what());
        return output_.reply(cannot_speak_reply);
    }
    log_.write(ModuleLog::messages, "speaking " + std::to_string(steps.size()) + " steps");
    // begin_message writes the 200 reply before the job exists, so no event of the job can precede
    // it.
    start_job(std::move(steps), output_.begin_message(speaking_reply));
}

void ModuleSession::start_job(std::vector<SpeechStep> steps, std::uint64_t message)
{
    if (server_voices_.empty() && config_.voices.empty() && !settings_.language.empty())
        log_.write(ModuleLog::messages, "no voice list yet: the server's default voice speaks");
    SpeechSettings speech;
    // The voice and the three factors are worked out now and handed to the job, so a SET that
    // arrives during speech affects the next message only.
    speech.voice = choose_voice(settings_, config_, offered_voices(config_, server_voices_));
    speech.duration_factor = duration_factor(settings_.rate);
    speech.pitch_semitones = pitch_semitones(settings_.pitch);
    speech.gain = volume_gain(settings_.volume);
    if (job_) { // a message that speech-dispatcher did not wait for: the new one replaces it
        job_->cancel();
        // The cancelled job is parked, not destroyed, because its work may still be winding down.
        // Its events are already refused, since begin_message has moved on to a new number.
        ending_jobs_.push_back(std::move(job_));
    }
    job_ = std::make_unique<SpeechJob>(endpoint_, config_.token, std::move(steps), std::move(speech), message, output_, log_);
}

void ModuleSession::stop()
{
    // Output is stopped first, so 703 STOP goes out without waiting for the job to react to
    // cancel(), and whatever the job still tries to write is dropped. When nothing is being
    // spoken, nothing is written.
    output_.stop();
    if (job_) {
        job_->cancel();
        ending_jobs_.push_back(std::move(job_));
    }
}

void ModuleSession::reap_jobs()
{
    std::erase_if(ending_jobs_, [](const std::unique_ptr<SpeechJob>& job) { return job->done(); });
}

void ModuleSession::list_voices()
{
    // Another chance to fetch the voices when the fetch at INIT failed. With voices in the
    // configuration the server is not asked again here.
    if (server_voices_.empty() && config_.voices.empty())
        refresh_voices();
    const std::vector<OfferedVoice> voices = offered_voices(config_, server_voices_);
    if (voices.empty())
        return output_.reply("304 CANT LIST VOICES\n");
    std::string lines;
    // Each voice is one line of name, language and variant separated by tabs, with the variant
    // given as "none".
    for (const OfferedVoice& voice : voices)
        lines += "200-" + voice.name + "\t" + voice.language + "\tnone\n";
    output_.reply(lines + "200 OK VOICE LIST SENT\n");
}

} // namespace tts::speechd
