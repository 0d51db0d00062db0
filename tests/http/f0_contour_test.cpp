// The pitch contour of /api/timings ("f0") from the real server process with Debian's
// Festival and the demo voices, for plain text and for marked-up text whose runs have two
// voices: its frames cover the audio, pauses and breaks are unvoiced, and an octave's
// prosody doubles every voiced frame.

#include "festival_http_suite.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace tts {
namespace {

using nlohmann::json;
using test::TimedPhone;

// Two sentences, the second in the Catalan voice, with a break in the first.
constexpr int break_ms = 400;
const std::string two_voices = "<speak>Hello <break time=\"" + std::to_string(break_ms) +
                               "ms\"/>world, how are you? <voice name=\"ona\">Bon dia a tothom.</voice></speak>";

struct Body {
    std::string name;
    json request;
    // The vocoder's own frames (one voice's plain text) tile the audio exactly; the frames
    // a marked-up text's runs are joined on end within half a frame of it.
    bool whole_frames;
};

const std::vector<Body> bodies = {
    {"plain English", {{"text", "Hello world, how are you today?"}, {"voice", "slt"}}, true},
    {"plain Catalan", {{"text", "Bon dia a tothom. Com estàs?"}, {"voice", "ona"}}, true},
    {"two voices", {{"ssml", two_voices}, {"voice", "slt"}}, false},
};

struct Contour {
    double frame_ms = 0.0;
    std::vector<double> hz;

    // The frames whose middle lies in [from_ms, to_ms).
    std::vector<double> between(double from_ms, double to_ms) const
    {
        std::vector<double> frames;
        for (std::size_t k = 0; k < hz.size(); ++k) {
            const double middle = (static_cast<double>(k) + 0.5) * frame_ms;
            if (middle >= from_ms && middle < to_ms)
                frames.push_back(hz[k]);
        }
        return frames;
    }
};

std::vector<double> voiced(const std::vector<double>& hz)
{
    std::vector<double> result;
    std::copy_if(hz.begin(), hz.end(), std::back_inserter(result), [](double value) { return value > 0.0; });
    return result;
}

class F0ContourApi : public test::FestivalHttpSuite {
protected:
    static Contour contour(const json& timings)
    {
        return {timings["f0"]["frame_ms"].get<double>(), timings["f0"]["hz"].get<std::vector<double>>()};
    }
};

TEST_F(F0ContourApi, FramesCoverTheAudioAndPausesAreUnvoiced)
{
    for (const Body& body : bodies) {
        SCOPED_TRACE(body.name);
        const json answer = timings_of(body.request);
        const Contour f0 = contour(answer);
        const double duration_ms = answer["duration_ms"];
        ASSERT_GT(f0.frame_ms, 0.0);
        const double covered_ms = static_cast<double>(f0.hz.size()) * f0.frame_ms;
        EXPECT_NEAR(covered_ms, duration_ms, body.whole_frames ? 1e-6 : f0.frame_ms / 2);

        // The opening pause is unvoiced throughout; a later one's first state may carry the
        // voicing of the phone before it, its second half is unvoiced.
        std::size_t pauses = 0;
        for (const TimedPhone& phone : phones(answer)) {
            if (phone.name != "pau")
                continue;
            const double from_ms = pauses++ == 0 ? phone.start_ms : (phone.start_ms + phone.end_ms) / 2;
            const std::vector<double> unvoiced = f0.between(from_ms, phone.end_ms);
            EXPECT_FALSE(unvoiced.empty());
            EXPECT_TRUE(voiced(unvoiced).empty()) << "in the pause at " << phone.start_ms << " ms";
        }
        EXPECT_GE(pauses, 2U);
        const std::vector<double> sounding = voiced(f0.hz);
        EXPECT_GT(sounding.size(), f0.hz.size() / 4);
        for (const double hz : sounding) {
            EXPECT_GT(hz, 60.0);
            EXPECT_LT(hz, 500.0);
        }
    }
}

TEST_F(F0ContourApi, ABreakIsUnvoicedAndTheSecondVoiceIsVoiced)
{
    const json answer = timings_of(bodies.back().request);
    const Contour f0 = contour(answer);
    const std::vector<TimedPhone> said = phones(answer);
    // The break's silence ends where "world" starts; the Catalan run starts at its "b".
    const auto world = std::find_if(said.begin(), said.end(), [](const TimedPhone& p) { return p.name == "w"; });
    const auto catalan = std::find_if(said.begin(), said.end(), [](const TimedPhone& p) { return p.name == "b"; });
    ASSERT_NE(world, said.end());
    ASSERT_NE(catalan, said.end());
    const std::vector<double> silence = f0.between(world->start_ms - break_ms + f0.frame_ms, world->start_ms);
    EXPECT_GE(silence.size(), static_cast<std::size_t>(break_ms / f0.frame_ms) - 2);
    EXPECT_TRUE(voiced(silence).empty());
    EXPECT_GT(voiced(f0.between(catalan->start_ms, answer["duration_ms"])).size(), 20U);
}

TEST_F(F0ContourApi, AnOctaveOfProsodyDoublesEveryVoicedFrame)
{
    const auto at_pitch = [](json request, double semitones) {
        request["prosody"] = {
            {"f0_start", semitones}, {"f0_finish", semitones}, {"speed_start", 1}, {"speed_finish", 1}};
        return contour(timings_of(request));
    };
    for (const Body& body : bodies) {
        SCOPED_TRACE(body.name);
        const Contour plain = at_pitch(body.request, 0.0);
        const Contour octave = at_pitch(body.request, 12.0);
        ASSERT_EQ(plain.hz.size(), octave.hz.size());
        std::size_t compared = 0;
        for (std::size_t k = 0; k < plain.hz.size(); ++k) {
            ASSERT_EQ(plain.hz[k] > 0.0, octave.hz[k] > 0.0) << "voicing of frame " << k;
            if (plain.hz[k] == 0.0)
                continue;
            ++compared;
            EXPECT_NEAR(octave.hz[k] / plain.hz[k], 2.0, 0.01) << "frame " << k;
        }
        EXPECT_GT(compared, plain.hz.size() / 4);
    }
}

} // namespace
} // namespace tts
