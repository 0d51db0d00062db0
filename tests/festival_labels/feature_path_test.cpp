// The feature code of tts-festival against Festival itself, which runs in this process
// with the English demo voice's script and an analysed utterance: FeaturePath reads what
// ffeature reads for names of every form at every item of the utterance's relations, the
// hts.scm stand-ins give what hts.scm's Scheme functions give, FeatureLines writes a line
// as the script writes it, and tts_feature_lines cuts its phrases at the pause it is
// given and reports a Scheme error the caller survives.
#include "festival_labels/feature_lines.h"
#include "festival_labels/feature_path.h"
#include "festival_labels/feature_text.h"
#include "festival_labels/hts_features.h"
#include "festival_labels/scheme_functions.h"

#include "festival.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tts {
namespace {

namespace fs = std::filesystem;

const fs::path festival_library = "/usr/share/festival";
const fs::path slt_voice = festival_library / "voices/us/cmu_us_slt_arctic_hts";
const fs::path slt_script = fs::path(TTS_SOURCE_DIR) / "voices/en_slt/text2lab.scm";
// Several phrases and sentences, a question, a number read as several words.
const std::string text = "Hello world, how are you today? In 1999 the old man walked slowly; fine, thanks!";
constexpr int heap_cells = 1'000'000;

class FestivalFeatures : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!fs::exists(slt_voice))
            return;
        festival_libdir = festival_library.c_str();
        festival_initialize(TRUE, heap_cells);
        define_scheme_functions();
        ready = festival_eval_command(EST_String("(load \"") + slt_script.c_str() + "\")") &&
                festival_eval_command(EST_String("(set! test_utt (text2lab_analyse (eval (list 'Utterance 'Text \"") +
                                      text.c_str() + "\"))))") &&
                // A Scheme function for a "lisp_" feature of no stand-in: ffeature calls it.
                festival_eval_command("(define (test_daughters i) (length (item.daughters i)))");
    }

    void SetUp() override
    {
        if (!fs::exists(slt_voice))
            GTEST_SKIP() << "festvox-us-slt-hts is not installed";
        ASSERT_TRUE(ready);
    }

    // The utterance, kept by a Scheme variable from the collector.
    static EST_Utterance* utt() { return utterance(siod_get_lval("test_utt", "no utterance")); }

    static std::vector<EST_Item*> items(const char* relation)
    {
        std::vector<EST_Item*> all;
        for (EST_Item* item = utt()->relation(relation)->head(); item != nullptr; item = next_item(item))
            all.push_back(item);
        return all;
    }

    static std::string festival_text(EST_Item* item, const std::string& name)
    {
        return feature_text(ffeature(item, name.c_str()));
    }

    static inline bool ready = false;
};

TEST_F(FestivalFeatures, PathsReadWhatFfeatureReads)
{
    // Every step, steps that lead nowhere, empty names between separators, features an
    // item holds (by path too), feature functions, prefixed features ("ph_" segments only:
    // Festival stops on a phone it does not know), names ffeature's reader splits
    // differently, and features nothing defines.
    const std::vector<std::string> names = {
        "name", "p.name", "n.name", "pp.name", "nn.name", "p.p.p.name", "n.n.n.n.n.n.n.name", "up.name",
        "down.name", "parent.name", "daughter1.name", "daughter2.name", "daughtern.name", "first.name", "last.name",
        "root.name", "R:SylStructure.parent.name", "R:SylStructure.parent.parent.name",
        "R:SylStructure.parent.R:Syllable.stress", "R:SylStructure.parent.R:Syllable.p.stress",
        "R:SylStructure.parent.R:Syllable.n.syl_numphones", "R:SylStructure.parent.parent.R:Word.gpos",
        "R:SylStructure.parent.parent.R:Word.n.gpos", "R:SylStructure.parent.parent.R:Phrase.parent.name",
        "R:SylStructure.parent.parent.R:Phrase.parent.daughtern.R:SylStructure.daughtern.tobi_endtone",
        "R:SylStructure.daughter1.name", "R:SylStructure.daughter2.name", "R:SylStructure.daughtern.name",
        "R:SylStructure.daughter1.daughter1.name", "R:SylStructure.root.name", "R:SylStructure.first.name",
        "R:SylStructure.last.name", "R:SylStructure.parent_to.Word.name",
        "R:SylStructure.daughter1_to.Segment.name", "R:SylStructure.daughtern_to.Segment.name",
        "R:Token.parent.name", "R:NoSuchRelation.name", "segment_start", "segment_end", "p.segment_end",
        "syl_break", "p.syl_break", "R:Syllable.syl_break", "stress", "stress.extra", "R:SylStructure.stress",
        "pos_in_syl", "R:SylStructure.parent.R:Syllable.syl_in", "R:SylStructure.parent.parent.R:Word.pos_in_phrase",
        "lisp_test_daughters", "R:SylStructure.lisp_test_daughters", "..name", "n..name", "p.(name", "p.[n].name",
        "no_such_feature", "p.no_such_feature",
    };
    const std::vector<std::string> segment_names = {"ph_vc", "p.ph_vc", "n.ph_ctype"};
    std::size_t checked = 0;
    for (const char* relation : {"Segment", "Syllable", "Word", "Token", "Phrase", "SylStructure", "Intonation"}) {
        for (EST_Item* item : items(relation)) {
            std::vector<std::string> all = names;
            if (std::string(relation) == "Segment")
                all.insert(all.end(), segment_names.begin(), segment_names.end());
            for (const std::string& name : all) {
                EXPECT_EQ(feature_text(FeaturePath(name).value(item)), festival_text(item, name))
                    << relation << " " << item->name() << ": " << name;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 10'000U);
}

TEST_F(FestivalFeatures, HtsStandInsGiveWhatHtsScmGives)
{
    HtsFeatures hts;
    const FeaturePath::NativeLookup natives = [&hts](std::string_view name) { return hts.native(name); };
    struct Feature {
        const char* name;
        const char* relation; // of the items it is read at
    };
    const std::vector<Feature> features = {
        {"lisp_distance_to_p_stress", "Syllable"}, {"lisp_distance_to_n_stress", "Syllable"},
        {"lisp_distance_to_p_accent", "Syllable"}, {"lisp_distance_to_n_accent", "Syllable"},
        {"lisp_distance_to_p_content", "Word"},    {"lisp_distance_to_n_content", "Word"},
        {"lisp_num_syls_in_phrase", "Phrase"},     {"lisp_num_words_in_phrase", "Phrase"},
        {"lisp_total_words", "Segment"},           {"lisp_total_syls", "Word"},
        {"lisp_total_phrases", "Syllable"},
    };
    for (const Feature& feature : features) {
        ASSERT_TRUE(hts.native(feature.name)) << feature.name;
        // At the items it belongs to, and at the others, where it still gives a value.
        for (const char* relation : {feature.relation, "Segment", "SylStructure"}) {
            const std::vector<EST_Item*> at = items(relation);
            ASSERT_FALSE(at.empty()) << relation;
            for (EST_Item* item : at)
                EXPECT_EQ(feature_text(FeaturePath(feature.name, natives).value(item)),
                          festival_text(item, feature.name))
                    << feature.name << " at " << relation << " " << item->name();
        }
    }
    EXPECT_FALSE(hts.native("lisp_test_daughters"));
}

TEST_F(FestivalFeatures, LinesHoldEveryColumnWithItsOffset)
{
    const std::string content_words = "R:SylStructure.parent.parent.R:Word.content_words_in";
    // An empty value keeps its place between blanks.
    ASSERT_TRUE(festival_eval_command("(item.set_feat (utt.relation.first test_utt 'Segment) \"blank\" \"\")"));
    FeatureLines lines({"name", "blank", "segment_end", content_words}, {{content_words, -1}});
    bool shifted = false;
    for (EST_Item* segment : items("Segment")) {
        const int count = ffeature(segment, content_words.c_str()).Int();
        shifted = shifted || count > 0;
        EXPECT_EQ(lines.line(segment), festival_text(segment, "name") + " " + festival_text(segment, "blank") + " " +
                                           festival_text(segment, "segment_end") + " " + std::to_string(count - 1));
    }
    EXPECT_TRUE(shifted);
    // Scheme cannot add a number to a name.
    FeatureLines names({"name"}, {{"name", 1}});
    EXPECT_THROW(names.line(items("Segment").front()), std::invalid_argument);
}

TEST_F(FestivalFeatures, SchemeFunctionCutsPhrasesAtThePauseAndReportsErrors)
{
    // Each phrase ends with the first pause after its first segment; with a pause name no
    // segment has, the whole utterance is one phrase.
    ASSERT_TRUE(festival_eval_command("(set! test_phrases (tts_feature_lines test_utt '(name p.name) nil \"pau\"))"));
    ASSERT_TRUE(festival_eval_command("(set! test_whole (tts_feature_lines test_utt '(name p.name) nil \"none\"))"));
    std::vector<std::string> phrases;
    for (LISP phrase = siod_get_lval("test_phrases", "none"); phrase != NIL; phrase = cdr(phrase))
        phrases.emplace_back(get_c_string(car(phrase)));
    const LISP whole = siod_get_lval("test_whole", "none");
    ASSERT_EQ(siod_llength(whole), 1);

    std::string expected_whole;
    for (EST_Item* segment : items("Segment"))
        expected_whole += (expected_whole.empty() ? "" : "\n") + festival_text(segment, "name") + " " +
                          festival_text(segment, "p.name");
    EXPECT_EQ(get_c_string(car(whole)), expected_whole);

    std::string joined;
    for (std::size_t n = 0; n < phrases.size(); ++n) {
        joined += (n == 0 ? "" : "\n") + phrases[n];
        std::vector<std::string> pauses;
        for (std::size_t start = 0; start < phrases[n].size();) {
            const std::size_t end = std::min(phrases[n].find('\n', start), phrases[n].size());
            pauses.push_back(phrases[n].compare(start, 4, "pau ") == 0 ? "pau" : "");
            start = end + 1;
        }
        SCOPED_TRACE(phrases[n]);
        // A pause only first and last, and last in all but the final phrase.
        for (std::size_t line = 1; line + 1 < pauses.size(); ++line)
            EXPECT_EQ(pauses[line], "");
        if (n + 1 < phrases.size()) {
            EXPECT_GE(pauses.size(), 2U);
            EXPECT_EQ(pauses.back(), "pau");
        }
    }
    EXPECT_EQ(joined, expected_whole);
    EXPECT_GE(phrases.size(), 5U);

    // An offset on a name fails the call as a Scheme error; the next call works.
    EXPECT_FALSE(festival_eval_command("(tts_feature_lines test_utt '(name) '((name 1)) \"pau\")"));
    EXPECT_TRUE(festival_eval_command("(tts_feature_lines test_utt '(name) nil \"pau\")"));
}

} // namespace
} // namespace tts
