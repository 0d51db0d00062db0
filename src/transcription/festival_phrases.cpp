/*
 * Holds a command-and-reply dialogue with a Festival child over a pipe. The constructor probes
 * what the script can do, then either fetches the whole sequence or has the text analysed and
 * requests the first phrase. From then on at most one phrase request is outstanding, tracked by
 * `reply_owed_`, and the running label count decides whether another is sent. Replies carry no
 * mark of their command, so they must be read in the order sent; failures other than
 * FestivalTextError kill the child rather than leave a stray reply for the next dialogue.
 */
#include "transcription/festival_phrases.h"

#include "transcription/run_festival.h"

#include <charconv>
#include <stdexcept>

namespace tts {
namespace {

constexpr std::string_view begin_function = "convert_text_begin";
constexpr std::string_view piecewise_answer = "piecewise";
// Prints one word in either case, so there is always a reply to compare. The flush pushes it
// through the pipe at once instead of leaving it in the child's buffer.
constexpr std::string_view probe_command =
    "(begin (print (if (symbol-bound? 'convert_text_next) \"piecewise\" \"whole\")) (fflush nil))\n";
constexpr std::string_view next_command = "(begin (print (convert_text_next)) (fflush nil))\n";
constexpr std::string_view bad_count_message = "convert_text_begin did not give a number: ";
constexpr std::string_view no_tokens_answer = "none";
constexpr std::string_view tokens_command =
    "(begin (print (if (symbol-bound? 'convert_text_tokens) (convert_text_tokens) \"none\")) (fflush nil))\n";
constexpr std::string_view bad_tokens_message = "convert_text_tokens did not give a token per segment: ";

// The number must fill the whole text: "12" gives 12, while "12 x", "-1" and an empty text throw.
std::size_t reply_count(const std::string& reply)
{
    const std::string_view text = festival_reply_text(reply);
    std::size_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error != std::errc() || end != text.data() + text.size())
        throw std::runtime_error(std::string(festival_error_prefix) + std::string(bad_count_message) +
                                 std::string(text));
    return count;
}

// The blank-separated token indices of a convert_text_tokens reply; exactly `count`.
std::vector<int> reply_tokens(const std::string& reply, std::size_t count)
{
    const std::string_view text = festival_reply_text(reply);
    std::vector<int> tokens;
    const char* position = text.data();
    const char* const end = text.data() + text.size();
    while (position != end) {
        int token = 0;
        const auto [next, error] = std::from_chars(position, end, token);
        // Checking the size before storing rejects a surplus token as soon as it is read. With a
        // count of 3, "0 1 -1" passes, "0 1 -1 2" fails here and "0 1" fails after the loop.
        if (error != std::errc() || token < -1 || (next != end && *next != ' ') || tokens.size() == count)
            throw std::runtime_error(std::string(festival_error_prefix) + std::string(bad_tokens_message) +
                                     std::string(text.substr(0, 80)));
        tokens.push_back(token);
        // Steps over exactly one blank: a second one in a row makes the next from_chars fail,
        // while a single blank at the very end is accepted.
        position = next == end ? end : next + 1;
    }
    if (tokens.size() != count)
        throw std::runtime_error(std::string(festival_error_prefix) + std::string(bad_tokens_message) +
                                 std::string(text.substr(0, 80)));
    return tokens;
}

} // namespace

FestivalPhrases::FestivalPhrases(FestivalPipe& pipe, const FestivalScript& script, const std::string& festival_dir,
                                 const std::string& text, std::chrono::milliseconds reply_limit,
                                 SegmentTokens tokens, const std::vector<TokenMark>& marks)
    : pipe_(pipe), reply_limit_(reply_limit), time_limit_(festival_time_limit(text.size()))
{
    try {
        send_festival_command(pipe_, script, festival_dir, probe_command);
        // The probe does no work on the text, so its reply is read without the limit derived from
        // the text's length.
        if (festival_reply_text(receive_festival_reply(pipe_, reply_limit_)) != piecewise_answer) {
            // `reply_owed_` stays false on this path, so the destructor has nothing to collect.
            whole_.emplace(run_festival(pipe_, script, text, festival_dir, reply_limit_, marks));
            label_count_ = whole_->label_count();
            return;
        }
        send_festival_command(pipe_, script, festival_dir, festival_call(begin_function, text, marks));
        label_count_ = reply_count(receive_festival_reply(pipe_, reply_limit_, time_limit_));
        // This exchange has to finish before the first phrase is requested, or its reply would be
        // mixed up with the phrase's.
        if (tokens == SegmentTokens::ask && label_count_ > 0) {
            pipe_.write_all(tokens_command);
            const std::string reply = receive_festival_reply(pipe_, reply_limit_, time_limit_);
            if (festival_reply_text(reply) != no_tokens_answer)
                segment_tokens_ = reply_tokens(reply, label_count_);
        }
        // Without labels nothing is requested, and next_phrase() returns an empty string straight
        // away.
        if (label_count_ > 0)
            ask_next();
    } catch (const FestivalTextError&) {
        throw;
    } catch (...) {
        // The destructor does not run when a constructor throws, so the pipe has to be dealt with
        // here.
        pipe_.kill();
        throw;
    }
}

FestivalPhrases::~FestivalPhrases()
{
    if (!reply_owed_)
        return;
    // A phrase's reply is short: collected even for a cancelled request, so that the
    // process stays warm.
    try {
        receive_festival_reply(pipe_, reply_limit_, time_limit_, Cancellable::no);
    } catch (const std::exception&) {
        // The reply may be partly unread, so the child cannot serve another dialogue; the
        // exception itself must not leave a destructor.
        pipe_.kill();
    }
}

void FestivalPhrases::ask_next()
{
    // Never to a fresh child: only the one that analysed the text can go on with it.
    pipe_.write_all(next_command);
    reply_owed_ = true;
}

std::string FestivalPhrases::next_phrase()
{
    if (whole_)
        return whole_->next_phrase();
    // Nothing is owed once the sequence is complete or a read has failed, so further calls keep
    // returning an empty string.
    if (!reply_owed_)
        return {};
    try {
        // Cleared before the read, so that after a failure the destructor does not wait for the
        // same reply again.
        reply_owed_ = false;
        std::string labels = festival_reply_labels(receive_festival_reply(pipe_, reply_limit_, time_limit_));
        labels_given_ += label_lines(labels);
        // With 10 labels in phrases of 6 and 4, the first reply leads to another request (6 < 10)
        // and the second does not. An empty reply also ends the sequence, even below the announced
        // count.
        if (!labels.empty() && labels_given_ < label_count_)
            ask_next();
        return labels;
    } catch (const FestivalTextError&) {
        throw;
    } catch (...) {
        pipe_.kill();
        throw;
    }
}

} // namespace tts
