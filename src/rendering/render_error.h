#pragma once
// Why a request could not be rendered. what() is the text the line protocol puts after
// "error " for it, which every front end tells its client in its own framing; the cause
// tells the front end how (whose fault it is, which field was wrong).

#include <stdexcept>
#include <string>

namespace tts {

class RenderError : public std::runtime_error {
public:
    enum class Cause {
        // config.cf cannot be opened.
        configuration_unreadable,
        // config.cf cannot be read as a configuration.
        configuration_invalid,
        // No voice entry of the name asked for.
        unknown_voice,
        // The voice entry or its files cannot be used.
        voice_unusable,
        // The text or emotion request is refused (too long, not UTF-8).
        text_refused,
        // Festival's reader cannot take the text.
        text_unreadable,
        // Analysis or synthesis failed.
        rendering_failed,
    };
    enum class Kind {
        // The request can be changed to be rendered.
        client,
        // The server failed it.
        server,
    };

    RenderError(Cause cause, const std::string& message) : std::runtime_error(message), cause_(cause) {}

    Cause cause() const { return cause_; }
    // A voice entry that cannot be loaded is the request's to change as an unknown
    // one is: another voice may be asked for.
    Kind kind() const
    {
        switch (cause_) {
        case Cause::configuration_unreadable:
        case Cause::configuration_invalid:
        case Cause::rendering_failed:
            return Kind::server;
        default:
            return Kind::client;
        }
    }

private:
    Cause cause_;
};

} // namespace tts
