// Request lines of one connection, as a client may send them, against a configuration
// whose voices load without models: every response keeps the protocol's shape, and the
// emotion request before "@" of a text line is read the way its grammar says.

#include "fuzz_check.h"
#include "server/request_handler.h"
#include "support/temp_dir.h"
#include "synthesis/emotion_request.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tts {
namespace {

using fuzz::require;

// The first voice has an emotion entry whose random bits file exists; the second fails
// to load (unknown transcription mode); the third has a non-ASCII name.
constexpr std::string_view configuration = "voice\n{\n  name Alpha\n  festival { script none.scm }\n"
                                           "  emotion\n  {\n    emo_start neutral\n    emo_finish happiness\n"
                                           "    f0_start 0\n    f0_finish 3\n  }\n}\n"
                                           "voice\n{\n  name \"Beta Voice\"\n  transcription_mode none\n}\n"
                                           "voice\n{\n  name \xc3\x9cn\xc3\xaf\n}\n";
constexpr std::string_view random_bits_file = "random.neutral-happiness.data";
constexpr std::string_view set_voice_prefix = "set-voice ";
constexpr std::string_view sound_prefix = "ok ";
constexpr std::string_view wave_magic = "RIFF";
const std::string already_initialized = "error Already initialized\n";

// A directory with config.cf, made the current directory so that emotion entries find
// their random bits there.
struct Setup {
    test::TempDir directory;
    RenderSettings settings;
    SpeechServices services{FestivalPoolSettings{}, ""};

    Setup()
    {
        test::write_file(directory.path() / "config.cf", std::string(configuration));
        test::write_file(directory.path() / random_bits_file, "\x5a\xc3");
        std::filesystem::current_path(directory.path());
        settings.config_path = (directory.path() / "config.cf").string();
    }
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

// "ok <size>\n" followed by exactly <size> bytes of a WAVE file.
bool is_sound(std::string_view response)
{
    if (!response.starts_with(sound_prefix))
        return false;
    const std::size_t line_end = response.find('\n');
    if (line_end == std::string_view::npos || line_end == sound_prefix.size())
        return false;
    std::size_t size = 0;
    const char* first = response.data() + sound_prefix.size();
    const char* last = response.data() + line_end;
    const auto [end, error] = std::from_chars(first, last, size);
    const std::string_view payload = response.substr(line_end + 1);
    return error == std::errc{} && end == last && payload.size() == size && payload.starts_with(wave_magic);
}

void check_response(std::string_view line, std::string_view response)
{
    require(response.starts_with("ok") || response.starts_with("error "), "response starts with ok or error",
            line);
    if (is_sound(response))
        return;
    require(!response.empty() && response.back() == '\n' && response.find('\n') == response.size() - 1,
            "a response other than a sound is one line", line);
}

// Properties of the emotion request grammar that hold for any request: empty items count
// for nothing, a request said twice means what it means once, and a later item overrides
// only the key it sets (keys and values read without case and surrounding spaces).
void check_emotion_grammar(std::string_view request)
{
    const std::string text(request);
    const EmotionKey key = parse_emotion_request(text);
    require(parse_emotion_request(";" + text + ";;") == key, "empty items change nothing", request);
    require(parse_emotion_request(text + ";" + text) == key, "a repeated request means the same", request);
    require(parse_emotion_request(text + "; EMO-START : Happiness ") == EmotionKey{EmotionClass::positive, key.second},
            "a later emo-start item sets the start only", request);
    require(parse_emotion_request(text + ";emo-finish:boredom") == EmotionKey{key.first, EmotionClass::negative},
            "a later emo-finish item sets the finish only", request);
    require(parse_emotion_request(text + ";emo-start:neutral:x;happiness") == key,
            "an item with two colons or a bare word other than a key changes nothing", request);
    require(parse_emotion_request(text + ";emo-finish") == EmotionKey{key.first, EmotionClass::other},
            "a bare key clears its setting", request);
}

void check_emotion_request(std::string_view line, EmotionTable& table)
{
    const std::size_t at = line.find('@');
    const std::string_view request = at == std::string_view::npos ? std::string_view() : line.substr(0, at);
    check_emotion_grammar(request);
    const std::size_t state_count = line.size() % 64;
    EmotionCursors cursors;
    const EmotionProfile profile = select_emotion_profile(table, cursors, request, state_count);
    require(profile.random_bits.size() == state_count, "one random bit per state", request);
}

} // namespace
} // namespace tts

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tts;
    const RequestHandler handler(setup().settings, setup().services);
    ConnectionState state;
    EmotionTable emotions;
    emotions[{EmotionClass::neutral, EmotionClass::neutral}].random_bits = {true, false, true};
    emotions[{EmotionClass::negative, EmotionClass::neutral}].f0_start = -2.0;

    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        const std::size_t end = std::min(input.find('\n'), input.size());
        const std::string_view line = input.substr(0, end);
        input.remove_prefix(std::min(end + 1, input.size()));

        const bool was_initialized = state.initialized;
        const Answer answer = handler.handle_request(line, state);
        const std::string response = answer.head + answer.body;
        check_response(line, response);
        if (was_initialized && line.starts_with(set_voice_prefix))
            require(response == already_initialized, "a voice is chosen once per connection", line);
        if (line != "voice-list" && line != "get-voice" && !line.starts_with(set_voice_prefix))
            check_emotion_request(line, emotions);
    }
    return 0;
}
