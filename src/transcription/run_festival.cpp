#include "transcription/run_festival.h"

#include "slicing/slice_boundary.h"
#include "transcription/label_format.h"
#include "transcription/processor_time.h"

#include <array>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

namespace tts {
namespace {

constexpr std::string_view festival_program = "festival";
constexpr std::string_view festival_argument = "--pipe";
constexpr std::string_view library_variable = "FESTLIBDIR=";
constexpr std::string_view library_folder = "lib";
constexpr std::string_view ended_early_message = "the process ended before replying";
// How long the rest of an error text may take to follow its first bytes.
constexpr std::chrono::milliseconds error_settle_time{20};
constexpr std::string_view no_folder_message = "no Festival folder was found at start-up";
constexpr std::string_view reply_padding = " \t\r\n\"";
constexpr std::string_view convert_function = "convert_text";
// What Festival's Scheme interpreter reports when a text is too deeply nested or too
// irregular for its reader; it then goes on reading commands.
constexpr std::string_view stack_limit_error = "stack limit has been exceeded";
constexpr std::string_view unreadable_text_message = "Festival cannot read this text (its reader ran out of stack)";
constexpr std::chrono::milliseconds base_time_limit{10'000};
constexpr std::chrono::microseconds time_limit_per_byte{5'000};

// The script file as text; nothing when it cannot be read.
std::string read_script(const std::string& script_path)
{
    std::ifstream file(script_path, std::ios::binary);
    std::string script{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::string text;
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (!(script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n'))
            text += script[i];
    }
    return text;
}

// The printed string has been closed: a second double quote has arrived.
bool has_closing_quote(const std::string& output)
{
    const std::size_t opening = output.find('"');
    return opening != std::string::npos && output.find('"', opening + 1) != std::string::npos;
}

// The printed string and the line feed after it have arrived.
bool reply_complete(const std::string& output)
{
    const std::size_t opening = output.find('"');
    return opening != std::string::npos && output.find("\"\n", opening + 1) != std::string::npos;
}

std::string seconds_text(std::chrono::milliseconds limit)
{
    std::array<char, 32> text{};
    const double seconds = std::chrono::duration<double>(limit).count();
    const auto result = std::to_chars(text.data(), text.data() + text.size(), seconds);
    return std::string(text.data(), result.ptr);
}

struct Reply {
    std::string output;
    std::string errors;
    bool child_ended = false;
};

Reply collect_reply(FestivalPipe& pipe, std::chrono::milliseconds reply_limit, std::chrono::milliseconds time_limit,
                    Cancellable cancellable)
{
    using Clock = std::chrono::steady_clock;
    Reply reply;
    const Clock::time_point started = Clock::now();
    Clock::time_point last_progress = started;
    // A child that keeps using processor time is still working on the text (a long text
    // on a busy machine takes Festival longer than the limit before it prints anything).
    std::optional<long long> ticks_at_progress = processor_ticks(pipe.pid());
    for (;;) {
        if (!reply.errors.empty()) {
            // An error text may come in several writes: take what follows it closely.
            do
                pipe.wait_readable(error_settle_time);
            while (pipe.read_errors(reply.errors) > 0);
            return reply;
        }
        if (has_closing_quote(reply.output))
            return reply;
        if (!pipe.is_running()) {
            while (pipe.read_output(reply.output) > 0) {
            }
            while (pipe.read_errors(reply.errors) > 0) {
            }
            reply.child_ended = true;
            return reply;
        }
        // Wakes as soon as bytes arrive, a pipe reaches its end or the child ends; the
        // time left is always positive, as a silence reaching the limit ends the loop.
        Clock::duration left = reply_limit - (Clock::now() - last_progress);
        if (cancellable == Cancellable::yes)
            left = std::min<Clock::duration>(left, cancel_check_interval);
        pipe.wait_readable(std::chrono::ceil<std::chrono::milliseconds>(left));
        const std::size_t received = pipe.read_output(reply.output) + pipe.read_errors(reply.errors);
        const Clock::time_point now = Clock::now();
        if (cancellable == Cancellable::yes && request_cancelled()) {
            pipe.kill();
            throw RequestCancelled();
        }
        if (time_limit != std::chrono::milliseconds::max() && now - started >= time_limit) {
            pipe.kill();
            throw std::runtime_error(std::string(festival_error_prefix) + "no reply within " +
                                     seconds_text(time_limit) + " seconds, the limit for this text's length");
        }
        if (received > 0) {
            last_progress = now;
            ticks_at_progress = processor_ticks(pipe.pid());
        } else if (now - last_progress >= reply_limit) {
            const std::optional<long long> ticks = processor_ticks(pipe.pid());
            if (ticks && ticks_at_progress && *ticks > *ticks_at_progress) {
                last_progress = now;
                ticks_at_progress = ticks;
                continue;
            }
            pipe.kill();
            throw std::runtime_error(std::string(festival_error_prefix) + "no reply within " +
                                     seconds_text(reply_limit) + " seconds");
        }
    }
}

} // namespace

std::string_view festival_reply_text(std::string_view reply)
{
    const std::size_t first = reply.find_first_not_of(reply_padding);
    if (first == std::string_view::npos)
        return {};
    return reply.substr(first, reply.find_last_not_of(reply_padding) - first + 1);
}

std::string festival_reply_labels(std::string_view reply)
{
    std::string_view output = festival_reply_text(reply);
    if (output.empty())
        return {};
    std::string labels;
    for (;;) {
        const std::size_t end = output.find('\n');
        labels += convert_feature_line(output.substr(0, end));
        if (end == std::string_view::npos)
            return labels;
        output.remove_prefix(end + 1);
    }
}

std::string festival_call(std::string_view function, std::string_view text, const std::vector<TokenMark>& marks)
{
    const std::string call = "(print (" + std::string(function) + ' ' + scheme_string(text) + "))";
    if (marks.empty())
        return "(begin " + call + " (fflush nil))\n";
    // A failed analysis ends its process (or was never read), so the marks never outlive
    // their analysis. The prelude defines nothing that a second reading changes.
    return std::string(festival_prelude) + "(begin (text2lab_mark_tokens (quote " + scheme_marks(marks) + ")) " +
           call + " (text2lab_mark_tokens nil) (fflush nil))\n";
}

std::string festival_command(std::string_view text, const std::vector<TokenMark>& marks)
{
    return festival_call(convert_function, text, marks);
}

void start_festival(FestivalPipe& pipe, const std::string& festival_dir, const FestivalScript& script)
{
    const std::filesystem::path directory(festival_dir);
    pipe.start(directory / festival_program, {std::string(festival_argument)},
               {std::string(library_variable) + (directory / library_folder).string()});
    const std::string text = read_script(script.path());
    if (!text.empty())
        pipe.write_all(text);
    if (!script.lexicon().empty())
        pipe.write_all(script.lexicon());
}

void send_festival_command(FestivalPipe& pipe, const FestivalScript& script, const std::string& festival_dir,
                           std::string_view command)
{
    if (!pipe.is_running()) {
        if (festival_dir.empty())
            throw std::runtime_error(std::string(festival_error_prefix) + std::string(no_folder_message));
        start_festival(pipe, festival_dir, script);
    }
    pipe.write_all(command);
}

std::chrono::milliseconds festival_time_limit(std::size_t text_bytes)
{
    return base_time_limit +
           std::chrono::duration_cast<std::chrono::milliseconds>(time_limit_per_byte * static_cast<long long>(text_bytes));
}

std::string receive_festival_reply(FestivalPipe& pipe, std::chrono::milliseconds reply_limit,
                                   std::chrono::milliseconds time_limit, Cancellable cancellable)
{
    Reply reply = collect_reply(pipe, reply_limit, time_limit, cancellable);
    if (reply.output.empty() && !reply.child_ended && reply.errors.find(stack_limit_error) != std::string::npos)
        throw FestivalTextError(std::string(unreadable_text_message));
    if (reply.output.empty() && !reply.errors.empty())
        throw std::runtime_error(std::string(festival_error_prefix) + reply.errors);
    if (reply.child_ended && !reply_complete(reply.output))
        throw std::runtime_error(std::string(festival_error_prefix) + std::string(ended_early_message));
    return std::move(reply.output);
}

std::string run_festival(FestivalPipe& pipe, const FestivalScript& script, const std::string& text,
                         const std::string& festival_dir, std::chrono::milliseconds reply_limit,
                         const std::vector<TokenMark>& marks)
{
    send_festival_command(pipe, script, festival_dir, festival_command(text, marks));
    return festival_reply_labels(receive_festival_reply(pipe, reply_limit, festival_time_limit(text.size())));
}

} // namespace tts
