#pragma once
// The request protocol: every request line of a connection becomes one response.

#include "server/server_settings.h"
#include "voice/synthesizer.h"

#include <string>
#include <string_view>

namespace tts {

// What the protocol keeps per connection.
struct ConnectionState {
    // A voice has been loaded; never reset.
    bool initialized = false;
    // Lower-cased name of the loaded voice.
    std::string voice_name;
    Synthesizer synthesizer;
};

// Text after the first "@" longer than this is refused: its synthesis would take
// gigabytes and block every client for minutes.
inline constexpr std::size_t max_text_bytes = 16384;

class RequestHandler {
public:
    explicit RequestHandler(const ServerSettings& settings);

    // `line` is one request without its line feed. Never throws for anything the
    // client sends; failures become "error ..." responses.
    std::string handle_request(std::string_view line, ConnectionState& state) const;

private:
    std::string handle_voice_list() const;
    std::string handle_set_voice(std::string_view name, ConnectionState& state) const;
    std::string handle_get_voice(const ConnectionState& state) const;
    std::string handle_text(std::string_view line, ConnectionState& state) const;

    const ServerSettings& settings;
};

} // namespace tts
