/*
 * Checks that read_voice_parameters forces out-of-range numbers to the nearest bound and leaves
 * out what a voice does not give. Each case passes INFO text through voice_node, and the resulting
 * tree goes to the reader. Three inputs cover the absent, too low and too high sides, so a changed
 * bound shows up in one of the last two.
 */
#include "voice/voice_loader.h"

#include <boost/property_tree/info_parser.hpp>
#include <gtest/gtest.h>

#include <sstream>

namespace tts {
namespace {

ConfigTree voice_node(const std::string& text)
{
    std::istringstream input(text);
    ConfigTree tree;
    boost::property_tree::read_info(input, tree);
    return tree;
}

TEST(VoiceParameters, AreClampedWhenPresentAndEmptyWhenAbsent)
{
    // The block exists but holds only `yes`, which is not accepted as a boolean: use_log_gain must
    // come out as if it were missing, while `true` below is read.
    const VoiceParameters absent = read_voice_parameters(voice_node("parameters { use_log_gain yes }"));
    EXPECT_FALSE(absent.sampling_rate || absent.frame_period || absent.alpha || absent.beta || absent.stage ||
                 absent.use_log_gain || absent.uv_threshold || absent.gv_weight_mgc || absent.gv_weight_lf0 ||
                 absent.gv_weight_lpf);
    EXPECT_EQ(absent.audio_buffer_size, 0);
    EXPECT_EQ(absent.gv_switch_path, "");

    const VoiceParameters low = read_voice_parameters(voice_node(R"(parameters {
        sampling_rate 0
        fperiod -5
        alpha -0.5
        beta -2
        stage -3
        use_log_gain true
        audio_buff_size -1
        uv_threshold -1
        gv_weight_mgc -1
        gv_weight_lf0 -0.5
        gv_weight_lpf -2
        gw_switch_path "voices\\demo\\switch.inf" })"));
    EXPECT_EQ(low.sampling_rate, 1);
    EXPECT_EQ(low.frame_period, 1);
    EXPECT_EQ(low.alpha, 0.0);
    EXPECT_EQ(low.beta, -0.8);
    EXPECT_EQ(low.stage, 0);
    EXPECT_EQ(low.use_log_gain, true);
    EXPECT_EQ(low.audio_buffer_size, 0);
    EXPECT_EQ(low.uv_threshold, 0.0);
    EXPECT_EQ(low.gv_weight_mgc, 0.0);
    EXPECT_EQ(low.gv_weight_lf0, 0.0);
    EXPECT_EQ(low.gv_weight_lpf, 0.0);
    // The raw string keeps both backslashes, the INFO parser reduces each pair to one, and the
    // reader turns that one into a slash.
    EXPECT_EQ(low.gv_switch_path, "voices/demo/switch.inf");

    const VoiceParameters high = read_voice_parameters(voice_node(R"(parameters {
        sampling_rate 96000
        fperiod 50000
        alpha 1.5
        beta 2
        stage 7
        audio_buff_size 100000
        uv_threshold 3
        gv_weight_mgc 2.5
        gv_weight_lf0 1.5
        gv_weight_lpf 9 })"));
    EXPECT_EQ(high.sampling_rate, 48000);
    EXPECT_EQ(high.frame_period, 48000);
    EXPECT_EQ(high.alpha, 1.0);
    EXPECT_EQ(high.beta, 0.8);
    // Unlike its neighbours, 7 comes back unchanged; only the negative stage above is raised, to
    // 0.
    EXPECT_EQ(high.stage, 7);
    EXPECT_EQ(high.audio_buffer_size, 48000);
    EXPECT_EQ(high.uv_threshold, 1.0);
    EXPECT_EQ(high.gv_weight_mgc, 2.0);
    EXPECT_EQ(high.gv_weight_lf0, 1.5);
    EXPECT_EQ(high.gv_weight_lpf, 2.0);
}

} // namespace
} // namespace tts
