// The utterances Festival's own text-to-speech mode (tts_file: its tokenizer and
// end-of-utterance tree) cuts the texts of utterance_break_cases.h into, with each demo
// voice's front end selected: they hold as many tokens as the utterances the cases name,
// which utterance_breaks_test checks utterance_spans against.
#include "transcription/festival_encoding.h"
#include "transcription/festival_pipe.h"
#include "transcription/run_festival.h"

#include "debian_festival.h"
#include "support/temp_dir.h"
#include "utterance_break_cases.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace tts {
namespace {

namespace fs = std::filesystem;

const fs::path slt_script = fs::path(TTS_SOURCE_DIR) / "voices/en_slt/text2lab.scm";
const fs::path ona_script = fs::path(TTS_SOURCE_DIR) / "voices/ca_ona/text2lab.scm";
const fs::path ona_voice = test::debian_library / "voices/catalan/upc_ca_ona_hts";

// Records the number of tokens of each utterance tts_file makes, instead of speaking it.
constexpr std::string_view recorder =
    "(defvar test_chunk_sizes nil)\n"
    "(define (test_record_chunk utt)\n"
    "  (set! test_chunk_sizes (cons (length (utt.relation.items utt 'Token)) test_chunk_sizes))\n"
    "  utt)\n"
    "(set! tts_hooks (list test_record_chunk))\n";

std::size_t token_count(const std::string& text)
{
    std::istringstream words(text);
    std::size_t count = 0;
    for (std::string word; words >> word;)
        ++count;
    return count;
}

// "(5 2 2)", as Festival formats a list of numbers; "nil" for none.
std::string festival_list(const std::vector<std::string>& utterances)
{
    if (utterances.empty())
        return "nil";
    std::string list = "(";
    for (const std::string& utterance : utterances)
        list += std::to_string(token_count(utterance)) + " ";
    list.back() = ')';
    return list;
}

class FestivalUtterances : public testing::Test {
protected:
    static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }

    void SetUp() override
    {
        if (!fs::exists(test::debian_festival) || !fs::exists(ona_voice))
            GTEST_SKIP() << "Debian's festival and festvox-ca-ona-hts are not installed";
        fs::create_directory(festival_dir());
        test::make_festival_folder(festival_dir(), test::debian_festival);
    }

    // The token counts of the utterances Festival makes of `text` with `script`'s front end.
    std::string festival_utterances(FestivalPipe& pipe, const fs::path& script, const std::string& text)
    {
        if (!pipe.is_running()) {
            start_festival(pipe, festival_dir().string(), script.string());
            pipe.write_all(recorder);
        }
        const fs::path file = directory.path() / "text.txt";
        test::write_file(file, text);
        pipe.write_all("(begin (set! test_chunk_sizes nil) (tts_file \"" + file.string() +
                       "\" nil) (print (format nil \"%l\" (reverse test_chunk_sizes))) (fflush nil))\n");
        return std::string(festival_reply_text(receive_festival_reply(pipe, festival_reply_limit)));
    }

    fs::path festival_dir() const { return directory.path() / "festival"; }

    test::TempDir directory;
};

TEST_F(FestivalUtterances, FestivalCutsTheCasesWhereTheyExpectIt)
{
    FestivalPipe english;
    FestivalPipe catalan;
    for (const test::UtteranceCase& c : test::utterance_cases()) {
        SCOPED_TRACE(c.name);
        const bool is_catalan = c.front_end == test::FrontEnd::catalan;
        const std::string said =
            is_catalan ? festival_utterances(catalan, ona_script, festival_text(c.text, FestivalEncoding::iso_8859_15))
                       : festival_utterances(english, slt_script, c.text);
        EXPECT_EQ(said, festival_list(c.utterances));
    }
}

} // namespace
} // namespace tts
