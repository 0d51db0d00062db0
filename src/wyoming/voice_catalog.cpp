/*
 * Builds the JSON that describes the server from the configuration tree, and resolves the voice,
 * language or speaker a client sends back. voice_speakers() serves both directions: wyoming_info()
 * publishes its names and speaker_emotion() matches against them, so a change to the naming there
 * changes both alike. Nothing is kept between calls; each reads the tree it is given.
 */
#include "wyoming/voice_catalog.h"

#include "synthesis/emotion_request.h"
#include "voice/voice_language.h"

#include <vector>

namespace tts {
namespace {

using nlohmann::json;

constexpr const char* program_name = "tts-server";
constexpr const char* program_description = "Emotional HMM speech synthesis (hts_engine with Festival or RHVoice)";
// The voices are HMM voices rendered by hts_engine.
constexpr const char* attribution_name = "HMM-based Speech Synthesis Engine (hts_engine)";
constexpr const char* attribution_url = "https://hts-engine.sourceforge.net/";

constexpr std::string_view neutral = "neutral";

struct CatalogVoice {
    std::string name;
    std::string locale;
    std::string gender;
    std::vector<Speaker> speakers;
};

std::vector<CatalogVoice> catalog_voices(const ConfigTree& tree)
{
    std::vector<CatalogVoice> voices;
    // The key "voice" may occur many times, so the entries are walked rather than looked up; the
    // answer lists them in the tree's order.
    for (const auto& [key, entry] : tree)
        if (key == "voice")
            voices.push_back({read_text(entry, "name", ""), read_text(entry, "locale", ""),
                              read_text(entry, "gender", ""), voice_speakers(entry)});
    return voices;
}

json attribution() { return {{"name", attribution_name}, {"url", attribution_url}}; }

} // namespace

json wyoming_info(const ConfigTree& tree)
{
    json voices = json::array();
    for (const CatalogVoice& voice : catalog_voices(tree)) {
        std::string description = voice.name;
        // A voice "anna" with locale "en_US" and gender "female" becomes "anna (en_US, female)";
        // with the locale alone it is "anna (en_US)", and with neither the brackets are left out.
        if (!voice.locale.empty() || !voice.gender.empty())
            description += " (" + voice.locale + (voice.locale.empty() || voice.gender.empty() ? "" : ", ") +
                           voice.gender + ")";
        json speakers = json::array();
        for (const Speaker& speaker : voice.speakers)
            speakers.push_back({{"name", speaker.name}});
        voices.push_back({{"name", voice.name},
                          {"description", description},
                          {"speakers", std::move(speakers)},
                          {"languages", voice.locale.empty() ? json::array() : json::array({voice.locale})},
                          {"attribution", attribution()},
                          {"installed", true},
                          {"version", TTS_VERSION}});
    }
    json program = {{"name", program_name},
                    {"description", program_description},
                    {"attribution", attribution()},
                    {"installed", true},
                    {"version", TTS_VERSION},
                    {"voices", std::move(voices)},
                    {"supports_synthesize_streaming", true}};
    return {{"tts", json::array({std::move(program)})}};
}

std::vector<Speaker> voice_speakers(const ConfigTree& voice_entry)
{
    std::vector<Speaker> speakers;
    // Other settings of the voice are children of the same entry, so only those with the key
    // "emotion" are taken.
    for (const auto& [key, emotion] : voice_entry) {
        if (key != "emotion")
            continue;
        // Lowered before the comparison with `neutral` below, so that "Neutral" in the
        // configuration counts as well; the speaker's name and its emotion request are therefore
        // in lower case.
        const std::string start = ascii_lower(read_text(emotion, "emo_start", ""));
        const std::string finish = ascii_lower(read_text(emotion, "emo_finish", ""));
        // A profile needs both ends: one without either is neither listed nor found by
        // speaker_emotion().
        if (start.empty() || finish.empty())
            continue;
        speakers.push_back({finish == neutral ? start : start + "-" + finish,
                            emotion_request_text(start, finish)});
    }
    return speakers;
}

std::optional<std::string> speaker_emotion(const ConfigTree& tree, std::string_view voice,
                                           std::string_view default_voice, std::string_view speaker)
{
    const std::optional<ConfigTree> entry = select_voice_node(tree, voice, default_voice);
    if (!entry)
        return std::nullopt;
    // The first match wins: if two profiles yield the same name, the later one cannot be reached
    // by it.
    for (const Speaker& known : voice_speakers(*entry))
        if (equals_ignoring_ascii_case(known.name, speaker))
            return known.emotion_request;
    return std::nullopt;
}

std::string wyoming_voice_name(const ConfigTree& tree, const json& voice)
{
    // A null or a plain string asks for no voice; the empty name returned stands for the default
    // one.
    if (!voice.is_object())
        return {};
    if (const auto name = voice.find("name"); name != voice.end() && name->is_string() && !name->empty())
        return ascii_lower(name->get<std::string>());
    const auto language = voice.find("language");
    if (language == voice.end() || !language->is_string() || language->empty())
        return {};
    // Lowered like a name given outright, so callers get the same form whichever way the voice was
    // found.
    return ascii_lower(voice_of_language(tree, language->get<std::string>()));
}

} // namespace tts
