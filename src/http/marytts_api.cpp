/*
 * Translates MaryTTS parameters into the server's own SpeechRequest. parse_form turns a query
 * string or form body into a map, mary_voices lists the configured voices, and parse_mary_request
 * combines the two: it checks the requested types, reads the text or markup and then picks a
 * voice. The order of the voices matters, since a search by locale takes the first match.
 */
#include "http/marytts_api.h"

#include "markup/ssml_reader.h"
#include "platform/ascii_case.h"
#include "rendering/request_configuration.h"
#include "speech/text_limits.h"
#include "voice/configuration.h"

#include <algorithm>

namespace tts {
namespace {

// The standard language tag for an undetermined language, handed to read_text as the fallback for
// a voice entry's locale.
constexpr std::string_view unknown_locale = "und";
constexpr std::string_view unknown_gender = "unknown";

// Gives -1 for a character that is no hexadecimal digit, by which url_decode tells an escape from
// a plain '%'.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string url_decode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs both digits inside the text: "%41" is 4 * 16 + 1 = 65, the letter A,
        // while the '%' in "100%" or "%4" is kept as it stands. Each escape yields one byte, so a
        // UTF-8 letter such as "%C3%A9" is put together from two.
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::string parameter(const std::map<std::string, std::string>& parameters, const std::string& name)
{
    // A missing parameter and an empty one look the same to the caller. INPUT_TEXT is looked up
    // directly for that reason: empty is accepted there, missing is not.
    const auto found = parameters.find(name);
    return found == parameters.end() ? std::string() : found->second;
}

// The first voice of `locale`, else, for a locale that names only a language ("ca"), the
// first voice of that language (ca_ES).
const MaryVoice* voice_of_locale(const std::vector<MaryVoice>& voices, const std::string& locale)
{
    // Two passes let an exact match win over an earlier voice that shares only the language: with
    // voices ca_ES and ca, "ca" finds the second. A locale that names more than a language gets no
    // second pass, so "ca_FR" does not find ca_ES. The result points into voices and is valid only
    // as long as that vector is unchanged.
    const std::string wanted = ascii_lower(locale);
    for (const MaryVoice& voice : voices)
        if (ascii_lower(voice.locale) == wanted)
            return &voice;
    if (locale_language(wanted) != wanted)
        return nullptr;
    for (const MaryVoice& voice : voices)
        if (ascii_lower(locale_language(voice.locale)) == wanted)
            return &voice;
    return nullptr;
}

} // namespace

std::map<std::string, std::string> parse_form(std::string_view form)
{
    std::map<std::string, std::string> pairs;
    while (!form.empty()) {
        const std::size_t end = form.find('&');
        // Splitting comes before decoding, so an escaped '&' or '=' stays part of its name or
        // value. "a=1&a=2&b&=x" gives a as "1" and b as empty: emplace leaves the first a in
        // place, and the pair without a name is dropped.
        const std::string_view pair = form.substr(0, end);
        const std::size_t equals = pair.find('=');
        std::string name = url_decode(pair.substr(0, equals));
        std::string value = equals == std::string_view::npos ? std::string() : url_decode(pair.substr(equals + 1));
        if (!name.empty())
            pairs.emplace(std::move(name), std::move(value));
        form = end == std::string_view::npos ? std::string_view() : form.substr(end + 1);
    }
    return pairs;
}

std::vector<MaryVoice> mary_voices(const std::string& config_path)
{
    const ConfigTree tree = read_request_configuration(config_path);
    std::vector<MaryVoice> voices;
    // The order of the configuration is kept, and with it which voice is the first of a locale.
    for (const auto& [key, entry] : tree)
        if (key == "voice")
            voices.push_back({read_text(entry, "name", ""), read_text(entry, "locale", std::string(unknown_locale)),
                              read_text(entry, "gender", std::string(unknown_gender))});
    return voices;
}

SpeechRequest parse_mary_request(const std::map<std::string, std::string>& parameters,
                                 const std::vector<MaryVoice>& voices)
{
    const std::string input_type = parameter(parameters, "INPUT_TYPE");
    // Without INPUT_TYPE the string is empty and refused here, and OUTPUT_TYPE is just as
    // mandatory; only AUDIO may be left out.
    if (input_type != "TEXT" && input_type != "SSML" && input_type != "EMOTIONML")
        throw BadRequestError("Unsupported INPUT_TYPE '" + input_type + "': only TEXT, SSML and EMOTIONML are accepted");
    const std::string output_type = parameter(parameters, "OUTPUT_TYPE");
    if (output_type != "AUDIO")
        throw BadRequestError("Unsupported OUTPUT_TYPE '" + output_type + "': only AUDIO is produced");
    const std::string audio = parameter(parameters, "AUDIO");
    if (!audio.empty() && audio != "WAVE_FILE" && audio != "WAVE")
        throw BadRequestError("Unsupported AUDIO '" + audio + "': only WAVE_FILE and WAVE are produced");
    const auto text = parameters.find("INPUT_TEXT");
    if (text == parameters.end())
        throw BadRequestError("Missing INPUT_TEXT");
    SpeechRequest request;
    try {
        if (input_type == "SSML")
            request.markup = read_ssml(text->second, max_text_bytes);
        else if (input_type == "EMOTIONML")
            request.markup = read_emotionml(text->second, max_text_bytes);
    } catch (const MarkupError& error) {
        throw BadRequestError(error.what());
    }
    // For markup the text is what the reader drew from it, not the document the client sent.
    request.text = request.markup ? request.markup->text : text->second;
    const std::string voice = parameter(parameters, "VOICE");
    const std::string locale = parameter(parameters, "LOCALE");
    const auto named = std::find_if(voices.begin(), voices.end(), [&voice](const MaryVoice& entry) {
        return ascii_lower(entry.name) == ascii_lower(voice);
    });
    // An empty VOICE is ruled out separately, because a voice entry without a name is listed with
    // an empty one and would match it. A known VOICE returns before LOCALE is considered, so a
    // LOCALE that disagrees with it has no effect.
    if (!voice.empty() && named != voices.end()) {
        request.voice = voice;
        return request;
    }
    // When an unknown VOICE comes with a LOCALE that finds nothing, or neither is given,
    // request.voice is left as it was, which stands for the default voice.
    if (!locale.empty()) {
        if (const MaryVoice* found = voice_of_locale(voices, locale))
            request.voice = found->name;
        else if (voice.empty())
            throw BadRequestError("No voice for LOCALE '" + locale + "'");
    }
    return request;
}

} // namespace tts
