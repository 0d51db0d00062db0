// Pronunciation through the HTTP API of the real server process with Debian's Festival
// and the demo voices, read from the phones of /api/timings: a voice's PLS lexicon
// (phonemes and aliases) for that voice only, SSML phonemes in IPA and X-SAMPA, symbols a
// voice cannot say refused by name, say-as readings in each front end's own words, and a
// lexicon read again once its file changes.

#include "http_client.h"
#include "support/runtime_folder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace tts {
namespace {

namespace http = boost::beast::http;
using nlohmann::json;

constexpr std::string_view lexicon_head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                          "<lexicon version=\"1.0\" alphabet=\"ipa\" xml:lang=\"en-US\"\n"
                                          "    xmlns=\"http://www.w3.org/2005/01/pronunciation-lexicon\">\n";

std::string lexicon(const std::string& lexemes) { return std::string(lexicon_head) + lexemes + "</lexicon>\n"; }

const std::string names_lexicon = lexicon("  <lexeme><grapheme>Siobhan</grapheme><phoneme>ʃɪˈvɔːn</phoneme></lexeme>\n"
                                          "  <lexeme><grapheme>W3C</grapheme><alias>World Wide Web Consortium</alias></lexeme>\n");

// `text` with `addition` put after the first occurrence of `after`.
std::string with_after(std::string text, const std::string& after, const std::string& addition)
{
    const std::size_t at = text.find(after);
    EXPECT_NE(at, std::string::npos) << after;
    return text.insert(at + after.size(), addition);
}

class PronunciationApi : public test::RealFestivalSuite {
protected:
    static void SetUpTestSuite()
    {
        RealFestivalSuite::SetUpTestSuite();
        const std::filesystem::path folder = runtime->path();
        test::write_file(folder / "names.pls", names_lexicon);
        test::write_file(folder / "changing.pls", names_lexicon);
        // The phoneme's line (3) has a symbol the English phones lack.
        test::write_file(folder / "broken.pls", lexicon("  <lexeme><grapheme>rue</grapheme><phoneme>ʁy</phoneme></lexeme>\n"));
        const std::string demo = test::read_file(folder / "config.cf");
        const std::string slt = demo.substr(0, demo.find("voice\n{\n    name ona"));
        const std::string ona = demo.substr(slt.size());
        const auto slt_named = [&](const std::string& name, const std::string& lexicon_file) {
            std::string entry = with_after(slt, "    name slt\n", "    lexicon " + lexicon_file + "\n");
            return entry.replace(entry.find("name slt"), 8, "name " + name);
        };
        // "plain" speaks with the same script as slt, without its lexicon or phone table.
        std::string plain = slt;
        plain.replace(plain.find("name slt"), 8, "name plain");
        const std::string english_phones = "        phones \"voices/phones/radio.txt\"\n";
        ASSERT_NE(plain.find(english_phones), std::string::npos) << plain;
        plain.erase(plain.find(english_phones), english_phones.size());
        runtime->write_config(slt_named("slt", "names.pls") + ona + plain + slt_named("changing", "changing.pls") +
                              slt_named("broken", "broken.pls"));
        server = std::make_unique<test::HttpServerProcess>(folder);
    }
    static void TearDownTestSuite()
    {
        server.reset();
        RealFestivalSuite::TearDownTestSuite();
    }

    static test::HttpAnswer timings(const json& request)
    {
        test::HttpClient client = server->client();
        return client.post("/api/timings", request.dump());
    }

    // The phones said, separated by blanks.
    static std::string said(const json& request)
    {
        const test::HttpAnswer answer = timings(request);
        EXPECT_EQ(answer.result(), http::status::ok) << request.dump() << answer.body();
        if (answer.result() != http::status::ok)
            return {};
        const json body = json::parse(answer.body());
        std::string phones;
        for (const json& phone : body["phones"])
            phones += (phones.empty() ? "" : " ") + phone["phone"].get<std::string>();
        return phones;
    }

    static json ssml(const std::string& voice, const std::string& body)
    {
        return {{"voice", voice}, {"ssml", "<speak>" + body + "</speak>"}};
    }

    static inline std::unique_ptr<test::HttpServerProcess> server;
};

TEST_F(PronunciationApi, ALexiconSpeaksItsEntriesAndAliasesForItsVoiceOnly)
{
    struct Case {
        std::string voice;
        std::string expected;
    };
    // slt first, so that its process, holding the lexicon, is idle when plain asks: plain
    // shares its script but must never get that process.
    const std::vector<Case> cases = {
        {"slt", "pau sh ih v ao n ae n d w er l d w ay d w eh b k ax n s ao r sh iy ax m pau"},
        {"plain", "pau sh aw b aa n ae n d d ah b ah l y uw th r iy s iy pau"},
        {"slt", "pau sh ih v ao n ae n d w er l d w ay d w eh b k ax n s ao r sh iy ax m pau"},
        {"plain", "pau sh aw b aa n ae n d d ah b ah l y uw th r iy s iy pau"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(said({{"voice", c.voice}, {"text", "Siobhan and W3C."}}), c.expected) << c.voice;
}

TEST_F(PronunciationApi, PhonemesSpeakExactlyTheirPhones)
{
    struct Case {
        std::string voice;
        std::string body;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"slt", "a <phoneme alphabet=\"ipa\" ph=\"təˈmɑːtoʊ\">tomato</phoneme>", "pau ax t ax m aa t ow pau"},
        {"slt", "a <phoneme alphabet=\"x-sampa\" ph='t@\"mA:toU'>tomato</phoneme>", "pau ax t ax m aa t ow pau"},
        {"slt", "a <phoneme ph=\"ˈpoʊ ˈteɪtoʊ\">tomato soup</phoneme>.", "pau ax p ow t ey t ow pau"},
        // Catalan stress is the vowel's own phone.
        {"ona", "<phoneme alphabet=\"ipa\" ph=\"ˈkwatɾə\">quatre</phoneme>", "pau k w a1 t r ax pau"},
        {"ona", "<phoneme alphabet=\"x-sampa\" ph='p@\"4E'>pare</phoneme>", "pau p ax r E1 pau"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(said(ssml(c.voice, c.body)), c.expected) << c.body;
    // The written words are what the front end would have said.
    EXPECT_EQ(said(ssml("slt", "a tomato")), "pau ax t ax m ey t ow pau");
}

TEST_F(PronunciationApi, SymbolsAVoiceCannotSayAreRefusedByName)
{
    struct Case {
        std::string voice;
        std::string body;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"slt", "<phoneme ph=\"ʁuʁ\">roux</phoneme>", "phonemes the voice cannot say: ʁ"},
        {"slt", "<phoneme alphabet=\"x-sampa\" ph=\"Ry~\">roux</phoneme>", "phonemes the voice cannot say: R, y, ~"},
        {"ona", "<phoneme ph=\"ˈvaθ\">vaz</phoneme>", "phonemes the voice cannot say: v, θ"},
        {"plain", "<phoneme ph=\"tə\">to</phoneme>", "<phoneme> needs a phone table for this voice"},
    };
    for (const Case& c : cases) {
        const test::HttpAnswer answer = timings(ssml(c.voice, c.body));
        EXPECT_EQ(answer.result(), http::status::bad_request) << c.body;
        EXPECT_NE(test::error_text(answer).find(c.error), std::string::npos) << test::error_text(answer);
    }
}

TEST_F(PronunciationApi, SayAsReadsInTheFrontEndsOwnWords)
{
    struct Case {
        std::string voice;
        std::string body;
        std::string expected;
    };
    const auto say_as = [](const std::string& kind, const std::string& format, const std::string& content) {
        return "<say-as interpret-as=\"" + kind + "\"" + (format.empty() ? "" : " format=\"" + format + "\"") + ">" +
               content + "</say-as>";
    };
    const std::vector<Case> cases = {
        // December eighteenth twenty twenty six
        {"slt", say_as("date", "mdy", "12/18/2026"),
         "pau d ih s eh m b er ey t iy n th t w eh n t iy t w eh n t iy s ih k s pau"},
        {"slt", say_as("date", "dmy", "18.12.2026"),
         "pau d ih s eh m b er ey t iy n th t w eh n t iy t w eh n t iy s ih k s pau"},
        // the third
        {"slt", say_as("date", "d", "3"), "pau dh ax th er d pau"},
        // three forty five P M
        {"slt", say_as("time", "hms12", "3:45 pm"), "pau th r iy f ao r t iy f ay v p iy eh m pau"},
        // fifteen hundred and five seconds
        {"slt", say_as("time", "hms24", "15:00:05"),
         "pau f ih f t iy n hh ah n d r ax d ae n d f ay v s eh k ax n d z pau"},
        // minus twelve point five
        {"slt", say_as("cardinal", "", "-12.5"), "pau m ay n ax s t w eh l v p oy n t f ay v pau"},
        {"slt", say_as("ordinal", "", "3"), "pau th er d pau"},
        // plus one, five five five one two: a digit a word, a comma between groups
        {"slt", say_as("telephone", "", "+1 555-12"),
         "pau p l ah s w ah n pau f ay v f ay v f ay v w ah n t uw pau"},
        // twelve dollars and fifty cents
        {"slt", say_as("currency", "", "$12.50"),
         "pau t w eh l v d aa l er z ae n d f ih f t iy s eh n t s pau"},
        // divuit de desembre del dos mil vint-i-sis
        {"ona", say_as("date", "dmy", "18/12/2026"),
         "pau d i b u1 j t d ax d ax z e1 m b r ax d ax l d o1 s m i1 l b i n t i s i1 s pau"},
        // tercer
        {"ona", say_as("ordinal", "", "3"), "pau t ax rr s e1 pau"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(said(ssml(c.voice, c.body)), c.expected) << c.body;
    // An unknown format, or a content that is not of its kind, reads as it stands.
    const std::vector<std::vector<std::string>> as_written = {
        {"date", "xyz", "12/18/2026"}, {"time", "hms24", "25:00"}, {"ordinal", "", "third"}, {"currency", "", "12 apples"}};
    for (const auto& c : as_written)
        EXPECT_EQ(said(ssml("slt", say_as(c[0], c[1], c[2]))), said(ssml("slt", c[2]))) << c[0] << " " << c[2];
}

TEST_F(PronunciationApi, AChangedLexiconIsReadAgain)
{
    const json request = {{"voice", "changing"}, {"text", "Siobhan."}};
    EXPECT_EQ(said(request), "pau sh ih v ao n pau");
    test::write_file(runtime->path() / "changing.pls",
                     lexicon("  <lexeme><grapheme>Siobhan</grapheme><phoneme>ˈʃɪvɑn</phoneme></lexeme>\n"));
    EXPECT_EQ(said(request), "pau sh ih v aa n pau");
    EXPECT_EQ(said({{"voice", "slt"}, {"text", "Siobhan."}}), "pau sh ih v ao n pau");
}

TEST_F(PronunciationApi, ALexiconThatCannotBeSaidFailsItsVoiceAlone)
{
    const test::HttpAnswer answer = timings({{"voice", "broken"}, {"text", "rue"}});
    EXPECT_EQ(answer.result(), http::status::bad_request);
    EXPECT_EQ(test::error_text(answer), "Exception");
    EXPECT_EQ(said({{"voice", "slt"}, {"text", "Siobhan."}}), "pau sh ih v ao n pau");
}

} // namespace
} // namespace tts
