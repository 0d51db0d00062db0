/*
 * Turns a client's emotion text into a pair of classes and, with the stored table, into a profile
 * sized for one utterance. select_emotion_profile parses the request, tries keys from the
 * requested pair down to neutral and hands the match to take_emotion_profile. That step copies the
 * settings and moves the cursor, the state that carries over between utterances. The text builders
 * write the format that the parser reads.
 */
#include "synthesis/emotion_request.h"

#include "platform/ascii_case.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace tts {
namespace {

constexpr char item_separator = ';';
constexpr char field_separator = ':';
constexpr std::string_view start_key = "emo-start";
constexpr std::string_view finish_key = "emo-finish";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view text)
{
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// Returns at least one part: an empty text gives one empty part, and "a:" gives "a" and an empty
// part. The parts view the caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (std::size_t begin = 0;;) {
        const std::size_t end = text.find(separator, begin);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(begin));
            return parts;
        }
        parts.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
}

} // namespace

EmotionKey parse_emotion_request(std::string_view request)
{
    // Later items overwrite earlier ones, so "emo-start:neutral;emo-start:boredom" starts as
    // negative.
    std::map<std::string, std::string, std::less<>> values;
    for (const std::string_view item : split(request, item_separator)) {
        if (item.empty())
            continue;
        const auto fields = split(item, field_separator);
        if (fields.size() == 1)
            values[std::string(item)].clear();
        else if (fields.size() == 2)
            values[ascii_lower(trim(fields[0]))] = ascii_lower(trim(fields[1]));
    }
    const auto class_of = [&values](std::string_view key) {
        const auto found = values.find(key);
        return emotion_class_from_name(found == values.end() ? std::string_view{} : found->second);
    };
    return {class_of(start_key), class_of(finish_key)};
}

EmotionProfile take_emotion_profile(const EmotionProfile& stored, std::uint32_t& cursor,
                                    std::size_t state_count, std::size_t first_state)
{
    EmotionProfile utterance;
    utterance.f0_start = stored.f0_start;
    utterance.f0_finish = stored.f0_finish;
    utterance.speed_start = stored.speed_start;
    utterance.speed_finish = stored.speed_finish;
    utterance.random_bits.reserve(state_count);
    const std::size_t available = stored.random_bits.size();
    const std::size_t first = cursor + first_state;
    // Without this test the unsigned available - first would wrap once the cursor is past the
    // stored bits.
    if (first < available) {
        // With 10 stored bits, cursor 7, first_state 1 and four states, first is 8 and last is 10;
        // the fill then adds 0 and 1 for utterance positions 3 and 4.
        const std::size_t last = first + std::min(state_count, available - first);
        utterance.random_bits.assign(stored.random_bits.begin() + static_cast<std::ptrdiff_t>(first),
                                     stored.random_bits.begin() + static_cast<std::ptrdiff_t>(last));
    }
    // The fill alternates by the state's place in the whole utterance.
    for (std::size_t i = utterance.random_bits.size(); i < state_count; ++i)
        utterance.random_bits.push_back((first_state + i) % 2 == 0);
    cursor += static_cast<std::uint32_t>(first_state + state_count);
    return utterance;
}

EmotionProfile select_emotion_profile(const EmotionTable& table, EmotionCursors& cursors,
                                      std::string_view request, std::size_t state_count,
                                      std::size_t first_state)
{
    const auto [start, finish] = parse_emotion_request(request);
    for (const EmotionKey& key : {EmotionKey{start, finish}, EmotionKey{start, EmotionClass::neutral},
                                 EmotionKey{EmotionClass::neutral, EmotionClass::neutral}}) {
        // The cursor belongs to the key that matched, not the one requested, so requests falling
        // back to the same profile move through its bits together. A key's first use creates its
        // cursor at 0.
        const auto found = table.find(key);
        if (found != table.end())
            return take_emotion_profile(found->second, cursors[key], state_count, first_state);
    }
    // Without a match random_bits is empty, not filled up to state_count, and no cursor moves.
    return {};
}

std::string emotion_request_text(std::string_view start, std::string_view finish)
{
    std::string request(start_key);
    request += field_separator;
    request += start;
    request += item_separator;
    request += finish_key;
    request += field_separator;
    request += finish;
    return request;
}

std::string steady_emotion_request(EmotionClass emotion)
{
    // emotion_class_from_name has no case for "other", so the text reads back as `other` like an
    // unknown name.
    std::string name = "other";
    switch (emotion) {
    case EmotionClass::positive: name = "happiness"; break;
    case EmotionClass::negative: name = "boredom"; break;
    case EmotionClass::neutral: name = "neutral"; break;
    case EmotionClass::other: break;
    }
    return emotion_request_text(name, name);
}

} // namespace tts
