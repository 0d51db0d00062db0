// The pitch contour of /api/timings ("f0") from the real server process with Debian's
// Festival and the demo voices, for plain text and for marked-up text whose runs have two
// voices: its frames cover the audio, pauses and breaks are unvoiced, and an octave's
// prosody doubles every voiced frame.

#include "http_client.h"
#include "server/runtime_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tts {
namespace {

namespace http = boost::beast::http;
using nlohmann::json;

// Two sentences, the second in the Catalan voice, with a break in the first.
constexpr double break_ms = 400.0;
const std::string two_voices = "<speak>Hello <break time=\"400ms\"/>world, how are you? "
                               "<voice name=\"ona\">Bon dia a tothom.</voice></speak>";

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

struct Phone {
    std::string name;
    double start_ms;
    double end_ms;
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

class F0ContourApi : public test::RealFestivalSuite {
protected:
    static void SetUpTestSuite()
    {
        RealFestivalSuite::SetUpTestSuite();
        server = std::make_unique<test::HttpServerProcess>(runtime->path());
    }
    static void TearDownTestSuite()
    {
        server.reset();
        RealFestivalSuite::TearDownTestSuite();
    }

    static json timings(const json& body)
    {
        test::HttpClient client = server->client();
        const test::HttpAnswer answer = client.post("/api/timings", body.dump());
        EXPECT_EQ(answer.result(), http::status::ok) << answer.body();
        return json::parse(answer.body());
    }

    static Contour contour(const json& timings)
    {
        return {timings["f0"]["frame_ms"].get<double>(), timings["f0"]["hz"].get<std::vector<double>>()};
    }

    static std::vector<Phone> phones(const json& timings)
    {
        std::vector<Phone> result;
        for (const json& phone : timings["phones"])
            result.push_back({phone["phone"], phone["start_ms"], phone["end_ms"]});
        return result;
    }

    static inline std::unique_ptr<test::HttpServerProcess> server;
};

TEST_F(F0ContourApi, FramesCoverTheAudioAndPausesAreUnvoiced)
{
    for (const Body& body : bodies) {
        SCOPED_TRACE(body.name);
        const json answer = timings(body.request);
        const Contour f0 = contour(answer);
        const double duration_ms = answer["duration_ms"];
        ASSERT_GT(f0.frame_ms, 0.0);
        const double covered_ms = static_cast<double>(f0.hz.size()) * f0.frame_ms;
        EXPECT_NEAR(covered_ms, duration_ms, body.whole_frames ? 1e-6 : f0.frame_ms / 2);

        // The opening pause is unvoiced throughout; a later one's first state may carry the
        // voicing of the phone before it, its second half is unvoiced.
        std::size_t pauses = 0;
        for (const Phone& phone : phones(answer)) {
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
    const json answer = timings(bodies.back().request);
    const Contour f0 = contour(answer);
    const std::vector<Phone> said = phones(answer);
    // The break's silence ends where "world" starts; the Catalan run starts at its "b".
    const auto world = std::find_if(said.begin(), said.end(), [](const Phone& p) { return p.name == "w"; });
    const auto catalan = std::find_if(said.begin(), said.end(), [](const Phone& p) { return p.name == "b"; });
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
        request["prosody"] = {{"f0_start", semitones}, {"f0_finish", semitones}, {"speed_start", 1}, {"speed_finish", 1}};
        return contour(timings(request));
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
