// An RHVoice voice (its voice.data, with the band-aperiodicity stream left out) rendered by
// hts_engine's vocoder from labels made by RHVoice's English label generator.

#include "speech/synthesizer.h"
#include "support/test_data.h"

#include <boost/property_tree/info_parser.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tts {
namespace {

const std::filesystem::path voice_folder = TTS_SHARED_DIR "/rhvoice/voices/slt-eng/16000";

ConfigTree voice_node(const std::string& path)
{
    std::istringstream input("data { path \"" + path + "\" }\ntranscription_mode rhvoice\n");
    ConfigTree tree;
    boost::property_tree::read_info(input, tree);
    return tree;
}

std::string fixture_labels()
{
    std::ifstream input(test::fixture_file("hello_world_rhvoice.lab"), std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

double rms(const std::vector<std::int16_t>& samples)
{
    double sum = 0;
    for (std::int16_t sample : samples)
        sum += static_cast<double>(sample) * sample;
    return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

TEST(RhvoiceVoice, FolderAndFileSpeakTheFixtureAt16kHz)
{
    for (const std::filesystem::path& path : {voice_folder, voice_folder / "voice.data"}) {
        Synthesizer synthesizer(std::make_shared<const Voice>(voice_folder, voice_node(path.string())));
        EXPECT_EQ(synthesizer.sampling_rate(), 16000);
        const std::vector<std::int16_t> samples = synthesizer.synthesize_labels(fixture_labels(), "").samples;
        // "Hello world." spoken at a natural rate: between half a second and three seconds.
        EXPECT_GT(samples.size(), 8000u) << path;
        EXPECT_LT(samples.size(), 48000u) << path;
        EXPECT_GT(rms(samples), 300.0) << path;
    }
}

} // namespace
} // namespace tts
