/*
 * Composes one line of text per request or note and writes it to standard error. Each line is
 * built in full before the output lock is taken, so threads wait for each other only while
 * writing. A disabled log returns before any formatting.
 */
#include "logging/request_log.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace tts {
namespace {

// UTC with milliseconds, as "2026-12-15T10:05:00.123Z".
std::string timestamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The remainder keeps just the part within the current second.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    // gmtime_r fills this local value; gmtime would share one static result between logging
    // threads.
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    std::array<char, 32> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &parts);
    std::array<char, 8> fraction{};
    std::snprintf(fraction.data(), fraction.size(), ".%03dZ", static_cast<int>(milliseconds));
    return std::string(text.data(), length) + fraction.data();
}

std::string fixed(double value, int decimals)
{
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    return text.data();
}

// A name as one word of the log line: a client may have sent it, so blanks, control
// characters and bytes outside ASCII become '?', and it is cut at max_logged_name bytes.
std::string log_word(std::string_view name)
{
    constexpr std::size_t max_logged_name = 64;
    // Cutting by bytes may split a UTF-8 character, which does no harm as its bytes become '?'
    // below.
    std::string word(name.substr(0, max_logged_name));
    // Bytes outside ASCII are caught whether char is signed (negative, so below the blank) or
    // unsigned (above '~').
    for (char& byte : word)
        if (byte <= ' ' || byte > '~')
            byte = '?';
    return word;
}

} // namespace

RequestLog::RequestLog(bool enabled) : enabled_(enabled) {}

void RequestLog::note(std::string_view text)
{
    if (enabled_)
        write_line(timestamp() + ' ' + std::string(text));
}

void RequestLog::request(const RequestRecord& record)
{
    if (!enabled_)
        return;
    std::string line = timestamp();
    line += " connection=" + std::to_string(record.connection);
    line += " peer=" + record.peer;
    line += " front=" + std::string(record.front_end);
    line += " request=" + record.kind;
    // The dash keeps the field from being empty when no voice is known.
    line += " voice=" + (record.voice.empty() ? std::string("-") : log_word(record.voice));
    line += " text_bytes=" + std::to_string(record.text_bytes);
    line += " audio_s=" + fixed(record.audio_seconds, 2);
    line += " ms=" + fixed(record.milliseconds, 1);
    // Stands last and without a key, since an error text may contain blanks.
    line += ' ' + record.outcome;
    write_line(line);
}

void RequestLog::write_line(const std::string& line)
{
    // Held over all three calls, so that a line and its newline stay together. Times are taken
    // earlier, so neighbouring lines may be slightly out of time order.
    const std::lock_guard lock(output_mutex_);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace tts
