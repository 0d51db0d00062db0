#pragma once
// The optional request log ("-v"): one line when the server starts and one per request,
// on standard error. It never holds the text of a request. Lines of different threads
// never mix.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace tts {

struct RequestRecord {
    std::uint64_t connection = 0;
    // "address:port" of the client.
    std::string peer;
    // "line" for the line protocol, "http" for the web front end, "wyoming" for Wyoming.
    std::string_view front_end;
    // What was asked: "voice-list", "set-voice", "get-voice", "text", or an HTTP route.
    std::string kind;
    std::string voice;
    std::size_t text_bytes = 0;
    double audio_seconds = 0.0;
    double milliseconds = 0.0;
    // "ok", or the error text the client was told.
    std::string outcome;
};

class RequestLog {
public:
    // A disabled log writes nothing.
    explicit RequestLog(bool enabled);

    bool enabled() const { return enabled_; }

    // Writes `text` as one line with the time in front.
    void note(std::string_view text);

    void request(const RequestRecord& record);

private:
    void write_line(const std::string& line);

    const bool enabled_;
    std::mutex output_mutex_;
};

} // namespace tts
