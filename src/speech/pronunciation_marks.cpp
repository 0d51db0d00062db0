/*
 * Turns the pronunciations of a marked-up text into marks on the tokens Festival is sent. Requests
 * the voice cannot honour are refused first; then each pronunciation's word range is mapped to the
 * pieces its words were cut into. The first piece carries the phones or the reading and the others
 * are silent, so a word cut in three is still spoken once.
 */
#include "speech/pronunciation_marks.h"

#include "transcription/long_words.h"

#include <algorithm>

namespace tts {
namespace {

constexpr std::string_view rhvoice_phones_message =
    "<phoneme> is not supported by RHVoice voices, which say words as their own dictionaries do";
constexpr std::string_view no_phone_table_message =
    "<phoneme> needs a phone table for this voice (festival.phones in config.cf)";

} // namespace

std::vector<TokenMark> pronunciation_marks(const Voice& voice, std::string_view text,
                                           const std::vector<TokenPronunciation>& pronunciations)
{
    const bool any_phones = std::any_of(pronunciations.begin(), pronunciations.end(),
                                        [](const TokenPronunciation& p) { return p.pronunciation->phones.has_value(); });
    // Say-as readings are dropped here without an error; only phones are refused.
    if (voice.transcription_mode() == TranscriptionMode::rhvoice) {
        if (any_phones)
            throw FestivalTextError(std::string(rhvoice_phones_message));
        return {};
    }
    // This check is what lets the loop below dereference phone_set() for phones.
    if (any_phones && !voice.phone_set())
        throw FestivalTextError(std::string(no_phone_table_message));
    std::vector<TokenMark> marks;
    if (pronunciations.empty())
        return marks;
    // The tokens Festival is sent, each with the token of `text` it is (a piece of).
    const std::vector<int> origins = cut_token_origins(text);
    for (const TokenPronunciation& each : pronunciations) {
        const MarkupPronunciation& pronunciation = *each.pronunciation;
        TokenMark first;
        if (pronunciation.phones) {
            first.kind = TokenMark::Kind::phones;
            first.phones = voice.phone_set()->transcribe(pronunciation.phones->transcription,
                                                         pronunciation.phones->alphabet);
        } else {
            // A pronunciation without phones must hold a reading. The list starts with its kind,
            // followed by the fields in the voice's encoding.
            first.kind = TokenMark::Kind::say_as;
            first.reading.push_back(pronunciation.reading->kind);
            for (const std::string& field : pronunciation.reading->fields)
                first.reading.push_back(festival_text(field, voice.festival_encoding()));
        }
        // Origins never decrease: the pieces of the words are one range.
        const auto begin = std::lower_bound(origins.begin(), origins.end(), static_cast<int>(each.first_token));
        // With origins 0 1 1 1 2, a pronunciation of one token starting at token 1 gets the range
        // of indices 1 to 3: index 1 takes the content, 2 and 3 are silent.
        const auto end = std::lower_bound(begin, origins.end(), static_cast<int>(each.first_token + each.tokens));
        for (auto piece = begin; piece != end; ++piece) {
            const auto token = static_cast<std::size_t>(piece - origins.begin());
            // `first` is moved from only once, as `begin` is met once; an empty range adds no
            // mark.
            if (piece == begin) {
                first.token = token;
                marks.push_back(std::move(first));
            } else {
                marks.push_back({token, TokenMark::Kind::silent, {}, {}});
            }
        }
    }
    return marks;
}

} // namespace tts
