/*
 * Checks how 1.0x voice directories, .htsvoice files and an RHVoice folder become one voice image,
 * and how faulty input is refused. The tests that need one write a fresh voice into a temporary
 * directory and break or convert it there, so no change reaches another case. Read results are
 * judged by their header values and pdf blocks, by the text of the thrown error, or by loading the
 * image into hts_engine and comparing durations or samples. Sample comparisons are exact, with no
 * tolerance, so both renderings must go through the same engine stages with the same settings.
 */
#include "legacy_voice_writer.h"
#include "support/test_data.h"
#include "tiny_voice.h"

#include "synthesis/hts_engine.h"
#include "voice/gv_switch.h"
#include "voice/memory_file.h"
#include "voice/voice_image.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace tts {
namespace {

using test::LegacyFormat;
using test::BigEndian;
using test::TempDir;
using test::write_tiny_voice;

// An absolute path to an installed voice: the tests that read it depend on the machine they run
// on, unlike those built on the tiny voice.
const std::filesystem::path catalan_voice =
    "/usr/share/festival/voices/catalan/upc_ca_ona_hts/hts/upc_ca_ona.htsvoice";
const std::filesystem::path slt_voice = test::slt_voice_file;
const std::filesystem::path rhvoice_folder =
    std::filesystem::path(TTS_SHARED_DIR) / "rhvoice/voices/slt-eng/16000";
// These labels drive the Catalan and the RHVoice voice too; the tests compare renderings or look
// for sound, not for correct speech in the voice's language.
const std::filesystem::path hello_labels = test::fixture_file("hello_world_slt.lab");

// Values for a converted 1.0x voice, whose directory has no header to take them from. Passing
// std::nullopt instead leaves the engine with what the image itself says.
struct EngineSettings {
    std::size_t sampling_frequency;
    // Counted in samples, not in time: 80 at 16000 Hz is a frame of 5 ms.
    std::size_t frame_period;
    double alpha;
};

// Loads the image into a fresh engine through a memory file and renders the labels with
// the three-stage API; `gv_switch` (when given) decides each label's GV flags between the
// state and parameter stages.
std::vector<double> synthesize(const std::string& image, const std::vector<std::string>& labels,
                               const std::optional<EngineSettings>& settings,
                               const GvSwitch* gv_switch = nullptr)
{
    // The engine loads by path, so the bytes need a path for as long as the load runs. The path is
    // copied into a string of its own because the C API takes a mutable char pointer.
    const MemoryFile file(image);
    HtsEngine engine;
    std::string name = file.path();
    char* names[] = {name.data()};
    if (!HTS_Engine_load(&engine.get(), names, 1))
        throw std::runtime_error("HTS_Engine_load failed");
    // Must come after the load, which fills these settings from the voice and would overwrite
    // earlier ones.
    if (settings) {
        HTS_Engine_set_sampling_frequency(&engine.get(), settings->sampling_frequency);
        HTS_Engine_set_fperiod(&engine.get(), settings->frame_period);
        HTS_Engine_set_alpha(&engine.get(), settings->alpha);
    }
    // The C API wants mutable lines, so it gets copies; `labels` stays as given for the switch
    // below. `copies` must not grow once the pointers are taken, or they would dangle.
    std::vector<std::string> copies = labels;
    std::vector<char*> lines;
    for (std::string& line : copies)
        lines.push_back(line.data());
    if (!HTS_Engine_generate_state_sequence_from_strings(&engine.get(), lines.data(), lines.size()))
        throw std::runtime_error("state sequence failed");
    // The flags exist only once the state stage has run, and the parameter stage reads them, so
    // this is the one place to change them. They are laid out state by state over the whole
    // utterance: with 5 states, state 3 of label 2 is entry 2 * 5 + 3 = 13. A stream without GV
    // has a null array, which the loop condition skips.
    if (gv_switch != nullptr) {
        HTS_SStreamSet& states = engine.get().sss;
        for (std::size_t label = 0; label < labels.size(); ++label)
            for (std::size_t s = 0; s < states.nstream; ++s)
                for (std::size_t k = 0; k < states.nstate && states.sstream[s].gv_switch != nullptr; ++k)
                    states.sstream[s].gv_switch[label * states.nstate + k] = gv_switch->gv_on(labels[label]);
    }
    // The order of the operands matters: samples are made from the generated parameters, and the
    // short circuit keeps the sample stage from running after a failed parameter stage.
    if (!HTS_Engine_generate_parameter_sequence(&engine.get()) ||
        !HTS_Engine_generate_sample_sequence(&engine.get()))
        throw std::runtime_error("generation failed");
    // The samples belong to the engine, which ends with this function, so they are copied out one
    // by one.
    std::vector<double> samples(HTS_Engine_get_nsamples(&engine.get()));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = HTS_Engine_get_generated_speech(&engine.get(), i);
    return samples;
}

// Cuts the first match of the line together with its newline and throws when there is none, so
// that a test cannot go on with an unchanged image. The search does not check for a line start, so
// `line` should be a complete header line. Byte ranges in the header count from the start of the
// data, so removing a header line leaves them valid.
std::string without_line(std::string image, const std::string& line)
{
    const std::size_t at = image.find(line + "\n");
    if (at == std::string::npos)
        throw std::runtime_error("no line " + line);
    return image.erase(at, line.size() + 1);
}

// ---- hand-made 1.0x files -------------------------------------------------------------

class TinyVoice : public testing::TestWithParam<LegacyFormat> {};

// Both input formats hold the same numbers in different orders, so one set of expectations serves
// both parameters: whatever the input order, the image must come out the same.
TEST_P(TinyVoice, ConvertsPdfsIntoLittleEndianBlocks)
{
    const TempDir dir;
    write_tiny_voice(dir.path(), GetParam());
    const VoiceImage image = read_voice_image(dir.path(), true);
    const test::ImageSections sections = test::read_image_sections(image.bytes);

    EXPECT_EQ(sections.values.at("NUM_STATES"), "1");
    // The mgc pdf holds 6 means and there are three mgc windows, so the static size is 6 / 3 = 2.
    EXPECT_EQ(sections.values.at("VECTOR_LENGTH[MCP]"), "2");
    EXPECT_EQ(sections.values.at("VECTOR_LENGTH[LF0]"), "1");
    EXPECT_EQ(sections.values.at("IS_MSD[LF0]"), "1");
    EXPECT_EQ(sections.values.at("USE_GV[MCP]"), "1");
    EXPECT_EQ(sections.values.at("USE_GV[LPF]"), "0");
    // Only gv-lf0 has a tree file. The missing one for mgc must not become an empty section, and
    // reading must not fail over it.
    EXPECT_FALSE(sections.sections.contains("GV_TREE[MCP]"));
    EXPECT_EQ(sections.sections.at("GV_TREE[LF0]"), "{*}[2]\n   \"gv_lf0_1\"\n");
    EXPECT_EQ(sections.sections.at("STREAM_WIN[LF0]#2"), "3 -0.5 0.0 0.5\n");

    // `trees` tells the reader how many counts stand at the front of the block, one per tree;
    // `values` are the floats of all its pdfs, one pdf after the other.
    struct Expected {
        const char* key;
        std::size_t trees;
        std::vector<std::uint32_t> counts;
        std::vector<float> values;
    };
    // Each pdf has all its means first, then all its variances, and for lf0 the voiced weight
    // last. The first lf0 leaf is written as (5.0, 0.01, 0.75, 0.25), (0.1, 0.02, 0.5, 0.5), (0.2,
    // 0.03, 0.9, 0.1) and becomes 5.0, 0.1, 0.2, then 0.01, 0.02, 0.03, then 0.75. The weights 0.5
    // and 0.9 and the unvoiced ones are dropped. Floats are compared exactly because they are only
    // moved and byte-swapped, not computed.
    const Expected blocks[] = {
        {"DURATION_PDF", 1, {2}, {2.0f, 0.5f, 7.0f, 1.5f}},
        {"STREAM_PDF[MCP]", 1, {1}, {1, 2, 3, 4, 5, 6, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}},
        {"STREAM_PDF[LF0]",
         1,
         {2},
         {5.0f, 0.1f, 0.2f, 0.01f, 0.02f, 0.03f, 0.75f, 4.5f, 0.3f, 0.4f, 0.04f, 0.05f, 0.06f, 0.25f}},
        {"STREAM_PDF[LPF]", 1, {1}, {1.0f, 0.0f}},
        {"GV_PDF[MCP]", 1, {1}, {0.5f, 0.25f, 2.0f, 3.0f}},
        {"GV_PDF[LF0]", 1, {1}, {0.125f, 4.0f}},
    };
    for (const Expected& expected : blocks) {
        const test::PdfBlock block = test::read_pdf_block(sections.sections.at(expected.key), expected.trees);
        EXPECT_EQ(block.counts, expected.counts) << expected.key;
        EXPECT_EQ(block.values, expected.values) << expected.key;
    }

    // hts_engine loads it and picks the durations through the tree: NO -> pdf 1, YES -> pdf 2.
    const MemoryFile file(image.bytes);
    HtsEngine engine;
    std::string name = file.path();
    char* names[] = {name.data()};
    ASSERT_TRUE(HTS_Engine_load(&engine.get(), names, 1));
    std::string labels[] = {"x-b+y", "x-a+y"};
    char* lines[] = {labels[0].data(), labels[1].data()};
    ASSERT_TRUE(HTS_Engine_generate_state_sequence_from_strings(&engine.get(), lines, 2));
    // With one state per label, the state index is also the label index. The means 2 and 7 are
    // whole numbers, so rounding to frames cannot hide a wrong pdf.
    EXPECT_EQ(HTS_Engine_get_state_duration(&engine.get(), 0), 2u);
    EXPECT_EQ(HTS_Engine_get_state_duration(&engine.get(), 1), 7u);
}

// A TEST_P body runs only through such an instantiation; a further format has to be added here to
// be covered.
INSTANTIATE_TEST_SUITE_P(BothFormats, TinyVoice, testing::Values(LegacyFormat::v1_02, LegacyFormat::v1_03));

// One GV file is deleted first, so a reader that still opened it without being asked for GV would
// fail here instead of passing unnoticed.
TEST(LegacyVoice, WithoutGvReadsNoGvFiles)
{
    const TempDir dir;
    write_tiny_voice(dir.path(), LegacyFormat::v1_03);
    std::filesystem::remove(dir.path() / "gv-mgc.pdf");
    const VoiceImage image = read_voice_image(dir.path(), false);
    EXPECT_EQ(voice_image_info(image).use_gv, (std::vector<bool>{false, false, false}));
    // Looks through the entire image, so neither a header line nor a leftover section name may
    // mention a GV pdf.
    EXPECT_EQ(image.bytes.find("GV_PDF"), std::string::npos);
}

// The order is observable only when more than one file is missing: the error must name the one
// that is opened first.
TEST(LegacyVoice, NamesTheFirstMissingFileInLoadingOrder)
{
    struct Case {
        std::vector<const char*> removed;
        bool with_gv;
        const char* reported;
    };
    // The pairs fix the order step by step: durations before streams, all of mgc including its
    // windows before the lf0 pdf, a stream's tree before its windows, and stream files before GV
    // files. The last case removes a single file, to show that a missing GV pdf is an error when
    // GV is asked for.
    const Case cases[] = {
        {{"dur.pdf", "lpf.win1"}, false, "dur.pdf"},
        {{"mgc.win2", "lf0.pdf"}, false, "mgc.win2"},
        {{"tree-lpf.inf", "lpf.win1"}, false, "tree-lpf.inf"},
        {{"lpf.win1", "gv-mgc.pdf"}, true, "lpf.win1"},
        {{"gv-lf0.pdf"}, true, "gv-lf0.pdf"},
    };
    for (const Case& c : cases) {
        const TempDir dir;
        write_tiny_voice(dir.path(), LegacyFormat::v1_03);
        for (const char* file : c.removed)
            std::filesystem::remove(dir.path() / file);
        try {
            read_voice_image(dir.path(), c.with_gv);
            ADD_FAILURE() << c.reported << ": accepted";
        } catch (const std::runtime_error& error) {
            // Compares the whole message, with the full path, the final full stop and the newline,
            // so any change of wording in the reader shows up here.
            EXPECT_EQ(std::string(error.what()),
                      "HTS_fopen: Cannot open " + (dir.path() / c.reported).string() + ".\n");
        }
    }
}

TEST(LegacyVoice, RejectsMalformedFiles)
{
    // `bytes` replaces the whole of `file` in an otherwise valid voice, and `message` is a part of
    // the expected error.
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        const char* message;
    };
    // Each entry breaks one rule. Three examples: two duration pdfs of size 1 need 2 * 2 = 4
    // floats, and "one float missing" has 3; an mgc size of 5 cannot be split over 3 windows; a GV
    // size of 3 does not fit the stream's static size of 2. States are numbered from 2, so the
    // only state of this voice is 2 and a tree for state 3 fits nothing.
    const Case cases[] = {
        {"multi-space flag on durations", "dur.pdf",
         BigEndian().i(1).i(1).i(1).i(2).f({2, 0.5f, 7, 1.5f}).bytes, "not a pdf file of the 1.0x formats"},
        {"pdf count 0", "dur.pdf", BigEndian().i(0).i(1).i(1).i(0).bytes, "not a pdf file"},
        {"one float missing", "dur.pdf", BigEndian().i(0).i(1).i(1).i(2).f({2, 0.5f, 7}).bytes,
         "not a pdf file"},
        {"counts for a missing tree", "mgc.pdf", BigEndian().i(0).i(1).i(6).i(1).i(1).bytes,
         "not a pdf file"},
        {"voiced weight above 1", "lf0.pdf",
         BigEndian()
             .i(1)
             .i(3)
             .i(3)
             .i(2)
             .f({5, 1, 1.5f, 0, 0, 1, 1, 0, 0, 1, 1, 0})
             .f({5, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0})
             .bytes,
         "voiced weight outside [0, 1]"},
        {"mgc size not a multiple of the windows", "mgc.pdf",
         BigEndian().i(0).i(1).i(5).i(1).f({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}).bytes,
         "not a multiple of the 3 windows"},
        {"GV size differs from the stream", "gv-mgc.pdf",
         BigEndian().i(0).i(1).i(3).i(1).f({1, 1, 1, 1, 1, 1}).bytes, "differs from the stream's 2"},
        {"duration tree for state 3", "tree-dur.inf",
         "QS C-a { \"*-a+*\" }\n{*}[3]\n{\n   0 C-a \"d_1\" \"d_2\"\n}\n", "must be for state 2"},
        {"unknown question", "tree-lf0.inf", "{*}[2]\n{\n   0 C-b \"l_1\" \"l_2\"\n}\n",
         "cannot find question C-b"},
        {"leaf beyond the pdf count", "tree-lpf.inf", "{*}[2]\n   \"lpf_s2_2\"\n", "reaches pdf 2 of 1"},
        {"no tree for a state", "tree-lpf.inf", "{*-a+*}[2]\n   \"lpf_s2_1\"\n",
         "no tree for state 2 selects every label"},
        {"empty window", "lf0.win3", "", "the file is empty"},
        {"window without coefficients", "lf0.win3", "3 1.0\n", "coefficient count"},
        {"tree file without trees", "tree-mgc.inf", "QS C-a { \"*-a+*\" }\n", "holds no tree"},
    };
    // A new directory per case keeps the damage of one case from causing the error of the next. A
    // case that is accepted is recorded as a failure and the loop goes on, so one run reports all
    // of them.
    for (const Case& c : cases) {
        const TempDir dir;
        write_tiny_voice(dir.path(), LegacyFormat::v1_03);
        test::write_file(dir.path() / c.file, c.bytes);
        try {
            read_voice_image(dir.path(), true);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.name << ": " << error.what();
        }
    }
}

// ---- image validation -----------------------------------------------------------------

TEST(VoiceImageValidation, RejectsImagesThatWouldStopOrCrashTheLibrary)
{
    // Every case below is derived from this one valid image by a small edit, so the expected error
    // can be traced to that edit.
    const TempDir dir;
    write_tiny_voice(dir.path(), LegacyFormat::v1_03);
    const std::string good = read_voice_image(dir.path(), true).bytes;
    const test::ImageSections sections = test::read_image_sections(good);
    // Changes the first occurrence only and throws if the text is absent, so a change in the
    // header's wording cannot turn a case into a test of the valid image. The new text may differ
    // in length when it stands in the header, since ranges count from the start of the data.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string image = good;
        const std::size_t at = image.find(from);
        if (at == std::string::npos)
            throw std::runtime_error("no " + from);
        return image.replace(at, from.size(), to);
    };
    // The 7 is the length of "[DATA]\n", which makes this the offset of the first data byte.
    const auto header_end = good.find("[DATA]\n") + 7;
    const auto data_size = good.size() - header_end;
    const std::string duration_tree = sections.sections.at("DURATION_TREE");
    // The edits below search from here, because other trees hold the same text: "{*}[2]" and "0
    // C-a" also occur in the lf0 tree.
    const std::size_t duration_tree_at = good.find(duration_tree, header_end);

    struct Case {
        const char* name;
        std::string image;
        const char* message;
    };
    // Counts are little-endian, 2 being the bytes 02 00 00 00, so clearing the first byte is
    // enough to make the count 0.
    std::string zero_count = good;
    zero_count[header_end] = '\0'; // the duration block's first count (2) becomes 0
    // This edit and the next two inside the tree keep the length, so the ranges in the header
    // still fit and only the tree's content is wrong.
    std::string duration_tree_3 = good;
    duration_tree_3.replace(duration_tree_3.find("{*}[2]", duration_tree_at), 6, "{*}[3]");
    std::string unknown_question = good;
    unknown_question.replace(unknown_question.find("0 C-a", duration_tree_at), 5, "0 C-z");
    std::string nul_in_leaf = good;
    // The explicit length 8 is needed: without it the string would end at the NUL and hold only
    // "d".
    nul_in_leaf.replace(nul_in_leaf.find("dur_s2_1", duration_tree_at), 8, std::string("d\0r_s2_1", 8));
    std::string crlf = good.substr(0, header_end);
    // Inserting "\r" moves the newline to at + 1, so the search resumes at at + 2; a smaller step
    // would find the same newline forever. Only the header is changed, and the data is appended as
    // it was.
    for (std::size_t at = 0; (at = crlf.find('\n', at)) != std::string::npos; at += 2)
        crlf.insert(at, "\r");
    crlf += good.substr(header_end);
    const std::string range = sections.values.at("DURATION_PDF");
    // Ranges include their last byte, so the last valid offset is data_size - 1 and this range
    // ends one byte too far.
    const std::string past_end = "0-" + std::to_string(data_size);

    // Lengths are chosen to reach one check and not another. The comment line has 8 + 1100
    // characters, over the limit of 1023. The GV_OFF_CONTEXT line has 15 + 2 + 1001 = 1018, which
    // stays under it, so the pattern's own limit must catch it. The range 0-20 is one byte more
    // than the block needs, and 0-2 is 3 bytes, too few for a single 4-byte count.
    const Case cases[] = {
        {"no [GLOBAL] first", replaced("[GLOBAL]\n", "[global]\n"), "does not start with [GLOBAL]"},
        {"no [DATA]", good.substr(0, good.find("[DATA]")), "no [DATA] line"},
        {"CRLF header", crlf, "CRLF"},
        {"overlong header line", replaced("HTS_VOICE_VERSION:1.0", "COMMENT:" + std::string(1100, 'c')),
         "longer than 1023"},
        {"missing OPTION of stream 0", without_line(good, "OPTION[MCP]:ALPHA=0.55"), "no OPTION[MCP] line"},
        {"OPTION without ALPHA", replaced("OPTION[MCP]:ALPHA=0.55", "OPTION[MCP]:GAMMA=0"),
         "gives no ALPHA="},
        {"four streams", replaced("NUM_STREAMS:3", "NUM_STREAMS:4"), "NUM_STREAMS is 4"},
        {"one stream", replaced("NUM_STREAMS:3", "NUM_STREAMS:1"), "NUM_STREAMS is 1"},
        {"too few stream names", replaced("STREAM_TYPE:MCP,LF0,LPF", "STREAM_TYPE:MCP,LF0"),
         "fewer than NUM_STREAMS"},
        {"no NUM_STATES", without_line(good, "NUM_STATES:1"), "no NUM_STATES line"},
        {"NUM_STATES 0", replaced("NUM_STATES:1", "NUM_STATES:0"), "NUM_STATES must be at least 1"},
        {"NUM_STATES 2 against the data", replaced("NUM_STATES:1", "NUM_STATES:2"),
         "shorter than its pdf counts say"},
        {"log F0 not multi-space", replaced("IS_MSD[LF0]:1", "IS_MSD[LF0]:0"), "must be multi-space"},
        {"log F0 of size 2", replaced("VECTOR_LENGTH[LF0]:1", "VECTOR_LENGTH[LF0]:2"),
         "must have VECTOR_LENGTH 1"},
        {"even low-pass filter", replaced("VECTOR_LENGTH[LPF]:1", "VECTOR_LENGTH[LPF]:2"),
         "odd VECTOR_LENGTH"},
        {"window count against NUM_WINDOWS", replaced("NUM_WINDOWS[LF0]:3", "NUM_WINDOWS[LF0]:2"),
         "NUM_WINDOWS says 2"},
        {"no pdf of a stream", without_line(good, "STREAM_PDF[LPF]:" + sections.values.at("STREAM_PDF[LPF]")),
         "no STREAM_PDF[LPF] line"},
        {"GV used without a GV pdf", without_line(good, "GV_PDF[MCP]:" + sections.values.at("GV_PDF[MCP]")),
         "no GV_PDF[MCP] line"},
        {"range past the data", replaced("DURATION_PDF:" + range, "DURATION_PDF:" + past_end),
         "runs past the end"},
        {"backwards range", replaced("DURATION_PDF:" + range, "DURATION_PDF:9-3"), "is not a byte range"},
        {"pdf block with a byte too many", replaced("DURATION_PDF:0-19", "DURATION_PDF:0-20"),
         "1 bytes after its pdfs"},
        {"pdf block shorter than its counts", replaced("DURATION_PDF:0-19", "DURATION_PDF:0-2"),
         "shorter than its 1 pdf counts"},
        {"pdf count 0", zero_count, "pdf count 1 is 0"},
        {"duration tree for state 3", duration_tree_3, "must be for state 2"},
        {"unknown question", unknown_question, "cannot find question C-z"},
        {"NUL byte in a leaf name", nul_in_leaf, "a token holds a NUL byte: d"},
        {"GV_OFF_CONTEXT too long",
         replaced("HTS_VOICE_VERSION:1.0", "GV_OFF_CONTEXT:\"" + std::string(1001, '*') + "\""),
         "GV_OFF_CONTEXT is longer"},
    };
    // The cases with the ranges 0-20 and 0-2 rest on this value: one 4-byte count and four 4-byte
    // floats are 20 bytes, numbered 0 to 19.
    ASSERT_EQ(range, "0-19");
    // The unedited image must pass, otherwise the cases could be refused for a reason that has
    // nothing to do with their edits.
    ASSERT_NO_THROW(validate_voice_image(good, "good"));
    for (const Case& c : cases) {
        try {
            validate_voice_image(c.image, "image.htsvoice");
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.name << ": " << error.what();
            // The name given by the caller has to lead the message, so that a user can tell which
            // voice was refused.
            EXPECT_TRUE(std::string(error.what()).starts_with("image.htsvoice: ")) << c.name;
        }
    }
}

// The directory holds nothing but the broken file, so the second read has to find it by itself.
// This shows that validation is applied on both ways in, by file and by directory.
TEST(VoiceImageValidation, ReadVoiceImageValidatesHtsvoiceFiles)
{
    const TempDir dir;
    const std::string image = test::read_file(catalan_voice);
    test::write_file(dir.path() / "broken.htsvoice", without_line(image, "OPTION[MCP]:ALPHA=0.420000"));
    EXPECT_THROW(read_voice_image(dir.path() / "broken.htsvoice", true), std::runtime_error);
    try {
        read_voice_image(dir.path(), true);
        ADD_FAILURE() << "broken voice in a directory accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("no OPTION[MCP] line"), std::string::npos) << error.what();
    }
}

// ---- real voices ----------------------------------------------------------------------

class CatalanRoundTrip : public testing::TestWithParam<LegacyFormat> {};

// Writes an .htsvoice image out as a 1.0x directory, converts it back and demands equal sections
// and equal sound, first without any GV switch and then with it.
TEST_P(CatalanRoundTrip, ConvertedDirectorySynthesisesLikeTheOriginal)
{
    const std::string original = test::read_file(catalan_voice);
    const TempDir dir;
    test::write_legacy_voice(original, dir.path(), GetParam());
    const VoiceImage converted = read_voice_image(dir.path(), true);

    const test::ImageSections before = test::read_image_sections(original);
    const test::ImageSections after = test::read_image_sections(converted.bytes);
    for (const auto& [key, bytes] : before.sections)
        EXPECT_TRUE(after.sections.contains(key) && after.sections.at(key) == bytes) << key;
    // Together with the loop above this makes the two sets of sections the same: each original one
    // is present, and there is no room for an extra one.
    EXPECT_EQ(after.sections.size(), before.sections.size());

    const std::vector<std::string> labels = test::read_lines(hello_labels);
    ASSERT_FALSE(labels.empty());
    // The voice's own sampling rate, frame period and alpha, set by hand because the 1.0x files do
    // not carry them; the original image brings its own.
    const EngineSettings catalan{16000, 80, 0.42};
    // Without the switch in both: the conversion alone.
    const std::vector<double> expected = synthesize(
        without_line(original, "GV_OFF_CONTEXT:" + before.values.at("GV_OFF_CONTEXT")), labels, std::nullopt);
    // Two empty renderings would also be equal, so a minimum length is required first.
    ASSERT_GT(expected.size(), 1000u);
    EXPECT_EQ(synthesize(converted.bytes, labels, catalan), expected);

    // With the 1.0x switch file written from GV_OFF_CONTEXT and applied per label.
    const GvSwitch gv_switch = GvSwitch::load((dir.path() / "gv-switch.inf").string());
    const std::vector<double> with_context = synthesize(original, labels, std::nullopt);
    // Shows that the switch changes the sound for these labels; if it did not, the next comparison
    // would hold even with a switch that was ignored.
    EXPECT_NE(with_context, expected);
    EXPECT_EQ(synthesize(converted.bytes, labels, catalan, &gv_switch), with_context);
}

INSTANTIATE_TEST_SUITE_P(BothFormats, CatalanRoundTrip,
                         testing::Values(LegacyFormat::v1_02, LegacyFormat::v1_03));

// Asks GvSwitch and the library about the same labels, the one through the written switch file and
// the other through GV_OFF_CONTEXT in the original image, and requires the same answer each time.
TEST(GvSwitchAgainstLibrary, AgreesWithGvOffContextOnEveryLabel)
{
    const std::string original = test::read_file(catalan_voice);
    const TempDir dir;
    test::write_legacy_voice(original, dir.path(), LegacyFormat::v1_03);
    const GvSwitch gv_switch = GvSwitch::load((dir.path() / "gv-switch.inf").string());

    const MemoryFile file(original);
    HtsEngine engine;
    std::string name = file.path();
    char* names[] = {name.data()};
    ASSERT_TRUE(HTS_Engine_load(&engine.get(), names, 1));
    std::vector<std::string> labels = test::read_lines(hello_labels);
    labels.push_back("x^x-h#+x=x@x");
    labels.push_back("a^b-brth+c=d");
    std::vector<char*> lines;
    for (std::string& line : labels)
        lines.push_back(line.data());
    ASSERT_TRUE(HTS_Engine_generate_state_sequence_from_strings(&engine.get(), lines.data(), lines.size()));
    const HTS_SStreamSet& states = engine.get().sss;
    std::size_t off = 0;
    for (std::size_t label = 0; label < labels.size(); ++label) {
        // Reads the flag of the label's first state in stream 0; with 5 states, label 2 starts at
        // entry 10.
        const bool library_on = states.sstream[0].gv_switch[label * states.nstate] != 0;
        EXPECT_EQ(gv_switch.gv_on(labels[label]), library_on) << labels[label];
        off += library_on ? 0 : 1;
    }
    // If every label were on, agreement would prove little, so at least three must be switched
    // off.
    EXPECT_GE(off, 3u);
}

// An .htsvoice file is taken over byte for byte, whether it is named directly or found in its
// directory.
TEST(RealVoices, HtsvoiceFileAndDirectoryGiveTheSameImage)
{
    const VoiceImage file = read_voice_image(catalan_voice, true);
    EXPECT_EQ(file.bytes, test::read_file(catalan_voice));
    const VoiceImage directory = read_voice_image(catalan_voice.parent_path(), true);
    EXPECT_EQ(directory.bytes, file.bytes);
    const VoiceImageInfo info = voice_image_info(file);
    EXPECT_EQ(info.sampling_frequency, 16000u);
    EXPECT_EQ(info.frame_period, 80u);
    EXPECT_EQ(info.num_states, 5u);
    EXPECT_EQ(info.stream_names, (std::vector<std::string>{"MCP", "LF0", "LPF"}));
    EXPECT_EQ(info.use_gv, (std::vector<bool>{true, true, false}));

    EXPECT_EQ(voice_image_info(read_voice_image(slt_voice, true)).stream_names.size(), 2u);

    // A voice file keeps its own global variance whether or not a switch is configured.
    EXPECT_EQ(read_voice_image(catalan_voice, false).bytes, file.bytes);

    // With two voice files in one directory there is no telling which is meant, so the read must
    // fail. Links are enough here and save copying the voice.
    const TempDir two;
    std::filesystem::create_symlink(catalan_voice, two.path() / "a.htsvoice");
    std::filesystem::create_symlink(catalan_voice, two.path() / "b.htsvoice");
    EXPECT_THROW(read_voice_image(two.path(), true), std::runtime_error);
}

// The folder and its voice.data must give the same image, with mcp and lf0 as the only streams.
TEST(RealVoices, RhvoiceVoiceLoadsAsTwoStreams)
{
    const VoiceImage folder = read_voice_image(rhvoice_folder, false);
    EXPECT_EQ(read_voice_image(rhvoice_folder / "voice.data", false).bytes, folder.bytes);
    const VoiceImageInfo info = voice_image_info(folder);
    EXPECT_EQ(info.stream_names, (std::vector<std::string>{"MCP", "LF0"}));
    EXPECT_EQ(info.sampling_frequency, 16000u);
    // Searches the header alone, since the binary data could contain these three letters by
    // chance.
    EXPECT_EQ(folder.bytes.substr(0, folder.bytes.find("[DATA]")).find("BAP"), std::string::npos);

    const std::vector<double> samples = synthesize(folder.bytes, test::read_lines(hello_labels), std::nullopt);
    // 8000 samples are half a second at 16000 Hz. The amplitude check after it rules out a
    // rendering of the right length that is silent.
    EXPECT_GT(samples.size(), 8000u);
    EXPECT_TRUE(
        std::any_of(samples.begin(), samples.end(), [](double sample) { return std::abs(sample) > 100.0; }));
}

} // namespace
} // namespace tts
