#pragma once
// The request protocol: every request line of a connection becomes one answer.

#include "rendering/render_settings.h"
#include "speech/speech_services.h"
#include "speech/synthesizer.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tts {

// What the protocol keeps per connection.
struct ConnectionState {
    // A voice has been loaded; never reset.
    bool initialized = false;
    // Lower-cased name of the loaded voice.
    std::string voice_name;
    // Set once a voice has been loaded.
    std::optional<Synthesizer> synthesizer;
};

// The bytes of one answer: a line, then for a text line the WAVE file. Kept apart so
// that the file is sent as it was written, without a copy.
struct Answer {
    std::string head;
    std::string body;
    // Length of the speech in the body.
    double audio_seconds = 0.0;
};

class RequestHandler {
public:
    RequestHandler(const RenderSettings& settings, SpeechServices& services);

    // `line` is one request without its line feed. Never throws for anything the
    // client sends; failures become "error ..." answers. Requests of different
    // connections may be handled at once on different threads.
    Answer handle_request(std::string_view line, ConnectionState& state) const;

    // Whether `line` is answered from the connection's own state alone, without any
    // file, voice or synthesis work.
    static bool is_immediate(std::string_view line);

    // The request's kind for the request log: "voice-list", "set-voice", "get-voice" or
    // "text".
    static std::string_view kind(std::string_view line);

    // Bytes of text a text line carries (0 for the other requests).
    static std::size_t text_bytes(std::string_view line);
    // The voice a "set-voice" line names; empty for other lines.
    static std::string_view requested_voice(std::string_view line);

    // Bytes a request may hold at its peak, for the scheduler's memory budget.
    static std::size_t memory_cost(std::string_view line);

private:
    std::string handle_voice_list() const;
    std::string handle_set_voice(std::string_view name, ConnectionState& state) const;
    std::string handle_get_voice(const ConnectionState& state) const;
    Answer handle_text(std::string_view line, ConnectionState& state) const;

    const RenderSettings& settings;
    SpeechServices& services;
};

} // namespace tts
