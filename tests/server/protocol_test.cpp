// The request protocol over real sockets against the real server process.

#include "audio/wave_file_reader.h"
#include "support/test_data.h"
#include "support/protocol_client.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <thread>

namespace tts {
namespace {

namespace fs = std::filesystem;

// Stands above two_voices because that constant is built from it, and the globals of one source
// file are initialised in the order they are written.
const std::string slt_voice_file = test::slt_voice_file.string();

// A feature line of 66 columns: the phone, its neighbours and 1 in every other column.
std::string feature_line(const std::string& previous, const std::string& phone, const std::string& next)
{
    std::vector<std::string> columns(66, "1");
    columns[0] = previous;
    columns[1] = phone;
    columns[2] = next;
    // Columns 62 and 63 are the exceptions to the 1 in the remaining columns.
    columns[62] = "0";
    columns[63] = "0";
    std::string line;
    // The space is left out while the line is still empty, so only the first column goes without
    // one. This relies on a non-empty `previous`; callers pass "0" where there is no neighbour.
    for (const std::string& column : columns)
        line += (line.empty() ? "" : " ") + column;
    return line;
}

// A stand-in for Festival: answers every convert_text command with three segments.
void write_fake_festival(const fs::path& directory)
{
    fs::create_directories(directory / "festival" / "lib");
    // Four feature lines, for pau, hh, ay and pau, inside one pair of double quotes. The
    // neighbours in each line agree with the lines around it, and "0" marks the missing neighbour
    // at either end.
    const std::string reply = "\"" + feature_line("0", "pau", "hh") + "\n" + feature_line("pau", "hh", "ay") +
                              "\n" + feature_line("hh", "ay", "pau") + "\n" + feature_line("ay", "pau", "0") +
                              "\"";
    const fs::path program = directory / "festival" / "festival";
    // The reply is pasted between single quotes of the shell script, line feeds included, so it
    // must not contain a single quote itself. Lines without convert_text get no output, and the
    // loop ends when the input is closed.
    test::write_file(program, "#!/bin/sh\n"
                              "while IFS= read -r line; do\n"
                              "  case \"$line\" in\n"
                              "  *convert_text*) printf '%s\\n' '" + reply + "' ;;\n"
                              "  esac\n"
                              "done\n");
    fs::permissions(program, fs::perms::owner_all);
}

// Alpha comes first and has no data entry: it can be selected, but a text line then fails with "No
// voice model loaded". Slt has a real model. The capitals let the tests tell voice-list, which
// keeps the spelling of the file, from get-voice, which answers in lower case.
const std::string two_voices = "voice\n{\n  name Alpha\n  festival { script none.scm }\n}\n"
                               "voice\n{\n  name Slt\n  data { path " + slt_voice_file + " }\n"
                               "  festival { script none.scm }\n}\n";

// Gives each test a runtime folder of its own. The server is a local variable of the test body, so
// it is destroyed before the folder it was started in.
class ProtocolTest : public testing::Test {
protected:
    // Also called while a server is running: several tests replace the file to see that the next
    // request uses the new contents.
    void write_config(const std::string& contents) { test::write_file(directory.path() / "config.cf", contents); }

    test::TempDir directory;
};

TEST_F(ProtocolTest, NewConnectionHasNoVoice)
{
    write_config(two_voices);
    test::ServerProcess server(directory.path());
    // "ok" with a space and an empty name is the answer for no voice. The configuration has
    // voices, so this shows that connecting alone does not select one.
    EXPECT_EQ(server.connect().request_line("get-voice"), "ok \n");
}

TEST_F(ProtocolTest, VoiceListFollowsTheFileAsItIsEdited)
{
    struct Case {
        std::string config; // empty: no file at all
        std::string response;
    };
    // An unnamed voice between two named ones leaves an empty item ("A;;B"), while an unnamed
    // first one leaves no trace ("B", not ";B"). Sections other than voice are ignored. The valid
    // last case shows that the connection still works after the two errors.
    const std::vector<Case> cases = {
        {two_voices, "ok Alpha;Slt\n"},
        {"voice { name A }\nvoice { data { path x } }\nvoice { name B }\n", "ok A;;B\n"},
        {"voice { data { path x } }\nvoice { name B }\nother { name C }\n", "ok B\n"},
        {"; nothing but a comment\n", "ok \n"},
        {"voice {\n", "error Exception\n"},
        {"", "error Can't open configuration file\n"},
        {"voice { name \"Two Words\" }\n", "ok Two Words\n"},
    };
    write_config(two_voices);
    test::ServerProcess server(directory.path());
    // One connection serves all the cases, so a changed answer comes from reading the file again,
    // not from connecting again.
    test::ProtocolClient client = server.connect();
    for (const Case& c : cases) {
        if (c.config.empty())
            fs::remove(directory.path() / "config.cf");
        else
            write_config(c.config);
        EXPECT_EQ(client.request_line("voice-list"), c.response) << c.config;
    }
}

TEST_F(ProtocolTest, VoiceSelection)
{
    write_config(two_voices);
    test::ServerProcess server(directory.path());

    test::ProtocolClient client = server.connect();
    // Neither an unknown name nor bytes that are not UTF-8 select anything, so the connection can
    // still choose a voice afterwards.
    EXPECT_EQ(client.request_line("set-voice nobody"), "error Unknown voice\n");
    EXPECT_EQ(client.request_line("set-voice \xff\xfe"), "error Exception\n");
    EXPECT_EQ(client.request_line("get-voice"), "ok \n");
    // Names match regardless of case. A successful choice is final for the connection: the later
    // request for slt is refused and alpha stays.
    EXPECT_EQ(client.request_line("set-voice ALPHA"), "ok\n");
    EXPECT_EQ(client.request_line("get-voice"), "ok alpha\n");
    EXPECT_EQ(client.request_line("set-voice slt"), "error Already initialized\n");
    EXPECT_EQ(client.request_line("get-voice"), "ok alpha\n");

    // A second connection is needed because the first already has its voice. Without the -l
    // option, an empty name selects the first entry of the file.
    test::ProtocolClient first_voice = server.connect();
    EXPECT_EQ(first_voice.request_line("set-voice "), "ok\n");
    EXPECT_EQ(first_voice.request_line("get-voice"), "ok alpha\n");
}

TEST_F(ProtocolTest, FirstTextLineSelectsTheDefaultVoice)
{
    write_config(two_voices);
    // The default is the second entry, so an answer of "slt" cannot come from falling back to the
    // first one. Its upper case shows that this name is matched regardless of case too.
    test::ServerProcess server(directory.path(), {"-l", "SLT"});
    test::ProtocolClient client = server.connect();
    EXPECT_EQ(client.request_line("set-voice nobody"), "error Unknown voice\n");
    // The byte c3 opens a two-byte UTF-8 sequence, but 28 cannot continue one. The text is
    // refused, yet the default voice has been selected by then, as the next answer shows.
    EXPECT_EQ(client.request_line("Invalid \xc3\x28 text"), "error Exception. Detail: Invalid UTF-8\n");
    EXPECT_EQ(client.request_line("get-voice"), "ok slt\n");
}

TEST_F(ProtocolTest, TextLineErrors)
{
    write_config(two_voices);
    test::ServerProcess server(directory.path());
    test::ProtocolClient client = server.connect();
    // The carriage return is kept as part of the line, so this is not the voice-list command but a
    // text to speak. It selects alpha, which has no model.
    EXPECT_EQ(client.request_line("voice-list\r"), "error Exception. Detail: No voice model loaded\n");
    EXPECT_EQ(client.request_line("get-voice"), "ok alpha\n");
    EXPECT_EQ(client.request_line("\xff@text"), "error Exception. Detail: Invalid UTF-8\n");
    // Only the part after the @ counts towards the limit: here it is one byte too long. The length
    // is reported ahead of the missing model.
    EXPECT_EQ(client.request_line("emotion@" + std::string(16385, 'a')),
              "error Exception. Detail: Text too long (at most 16384 bytes)\n");
    // The whole line has 16384 + 1 + 5 = 16390 bytes, but its text is just "short", so it passes
    // the length check and fails on the missing model.
    EXPECT_EQ(client.request_line(std::string(16384, 'a') + "@short"),
              "error Exception. Detail: No voice model loaded\n");

    // The new connection has no voice yet, so its first text line needs the configuration file.
    // The failure leaves it without a voice.
    fs::remove(directory.path() / "config.cf");
    test::ProtocolClient without_config = server.connect();
    EXPECT_EQ(without_config.request_line("hello"), "error Can't open configuration file\n");
    EXPECT_EQ(without_config.request_line("get-voice"), "ok \n");
}

TEST_F(ProtocolTest, FailedLoadCanBeRetried)
{
    write_config("voice { name broken\n data { path no/such/voice } }\n");
    test::ServerProcess server(directory.path());
    test::ProtocolClient client = server.connect();
    // A failed load must not count as a selection, or the second attempt would be answered with
    // "Already initialized". That attempt also has to read the file again to find the corrected
    // path under the same name.
    EXPECT_EQ(client.request_line("set-voice broken"), "error Exception\n");
    EXPECT_EQ(client.request_line("get-voice"), "ok \n");
    write_config("voice { name broken\n data { path " + slt_voice_file + " } }\n");
    EXPECT_EQ(client.request_line("set-voice broken"), "ok\n");
    EXPECT_EQ(client.request_line("get-voice"), "ok broken\n");
}

// Samples of a sound response, which must be a WAVE file.
std::size_t sample_count(const std::string& file)
{
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions can only be used in
    // functions that return void.
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    return test::decode_wave(file).samples.size();
}

// A voice whose load fails on its second emotion entry (no emo_finish) must leave no
// emotion setting to the voice the connection loads next.
TEST_F(ProtocolTest, FailedLoadLeavesNoEmotionSettingBehind)
{
    const std::string slow_happiness = "  emotion { emo_start happiness\n emo_finish neutral\n"
                                       "            speed_start 2.0\n speed_finish 2.0 }\n";
    const std::string slt = "  data { path " + slt_voice_file + " }\n  festival { script none.scm }\n";
    // In "broken" the complete happiness entry comes before the incomplete one, so it has been
    // read when the load fails. If it survived, "plain", which has no emotion entries, would speak
    // the happiness line at the slow speed.
    write_config("voice\n{\n  name broken\n" + slt + slow_happiness + "  emotion { emo_start neutral }\n}\n"
                 "voice\n{\n  name plain\n" + slt + "}\n"
                 "voice\n{\n  name slow\n" + slt + slow_happiness + "}\n");
    write_fake_festival(directory.path());
    test::ServerProcess server(directory.path());
    const std::string emotion_line = "emo-start:happiness@Hi there.\n";

    // The slow voice is tried first to prove that the setting does lengthen the speech. Otherwise
    // the equal lengths expected at the end would also hold if emotions had no effect at all.
    test::ProtocolClient slow = server.connect();
    ASSERT_EQ(slow.request_line("set-voice slow"), "ok\n");
    const std::size_t plain_samples = sample_count(slow.request_sound("Hi there."));
    // Twice as long, and one extra frame in every second state.
    EXPECT_GT(sample_count(slow.request_sound(emotion_line.substr(0, emotion_line.size() - 1))),
              2 * plain_samples);

    test::ProtocolClient client = server.connect();
    EXPECT_EQ(client.request_line("set-voice broken"), "error Exception\n");
    EXPECT_EQ(client.request_line("set-voice plain"), "ok\n");
    // Both lines must have the length measured without emotion: the first would be longer with a
    // leftover happiness setting, the second is the plain text itself.
    client.send(emotion_line + "Hi there.\n");
    EXPECT_EQ(sample_count(client.read_sound()), plain_samples);
    EXPECT_EQ(sample_count(client.read_sound()), plain_samples);
}

TEST_F(ProtocolTest, PipelinedLinesAreAnsweredInOrder)
{
    write_config(two_voices);
    test::ServerProcess server(directory.path());
    test::ProtocolClient client = server.connect();
    // All five lines are sent before any answer is read. The two get-voice answers differ, empty
    // before set-voice and slt after it, so lines handled out of order would show.
    client.send("get-voice\nvoice-list\nset-voice slt\nget-voice\nset-voice alpha\n");
    EXPECT_EQ(client.read_line(), "ok \n");
    EXPECT_EQ(client.read_line(), "ok Alpha;Slt\n");
    EXPECT_EQ(client.read_line(), "ok\n");
    EXPECT_EQ(client.read_line(), "ok slt\n");
    EXPECT_EQ(client.read_line(), "error Already initialized\n");
}

TEST_F(ProtocolTest, LineSplitAcrossManyPackets)
{
    write_config(two_voices);
    test::ServerProcess server(directory.path());
    test::ProtocolClient client = server.connect();
    // The pause gives each byte the chance to arrive alone. The loop ends in the middle of the
    // second command: "get-" has to be kept while the first line is answered, until "voice" and
    // the line feed complete it.
    for (char byte : std::string("voice-list\nget-"))  {
        client.send(std::string(1, byte));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(client.read_line(), "ok Alpha;Slt\n");
    client.send("voice\n");
    EXPECT_EQ(client.read_line(), "ok \n");
}

TEST_F(ProtocolTest, HalfClosedClientGetsEveryCompleteLineAnswered)
{
    write_config(two_voices);
    test::ServerProcess server(directory.path());
    test::ProtocolClient client = server.connect();
    // The last voice-list has no line feed, so it is not a complete line: two answers are
    // expected, then the end of the stream.
    client.send("voice-list\nget-voice\nvoice-list");
    client.shutdown_send();
    EXPECT_EQ(client.read_line(), "ok Alpha;Slt\n");
    EXPECT_EQ(client.read_line(), "ok \n");
    EXPECT_TRUE(client.at_end());
}

TEST_F(ProtocolTest, OverlongLineIsRefusedAndOnlyItsConnectionClosed)
{
    write_config(two_voices);
    test::ServerProcess server(directory.path());
    test::ProtocolClient other = server.connect();
    test::ProtocolClient client = server.connect();
    // The unfinished line has exactly 1 << 20 = 1048576 bytes, which is still allowed. The "b"
    // sent later makes it 1048577, and the refusal comes without waiting for a line feed.
    client.send("get-voice\n" + std::string(1 << 20, 'a'));
    EXPECT_EQ(client.read_line(), "ok \n");
    EXPECT_EQ(other.request_line("get-voice"), "ok \n");
    client.send("b");
    EXPECT_EQ(client.read_line(), "error Request line too long\n");
    EXPECT_TRUE(client.at_end());
    EXPECT_EQ(other.request_line("voice-list"), "ok Alpha;Slt\n");
}

// The text of one LIST/INFO entry of a WAVE file, read from its bytes (libsndfile's reader
// drops entries of a few thousand bytes); empty when there is none.
std::string info_text(const std::string& file, const std::string& id)
{
    // The chunks of a WAVE file start at byte 12, after "RIFF", the size and "WAVE". In a LIST
    // chunk, 8 bytes of id and size come first, then the 4 bytes of "INFO", so its entries start
    // at offset + 12 and end at offset + 8 + size.
    for (const test::Chunk& list : test::chunks_in(file, 12, file.size())) {
        if (list.id != "LIST" || file.compare(list.offset + 8, 4, "INFO") != 0)
            continue;
        for (const test::Chunk& entry : test::chunks_in(file, list.offset + 12, list.offset + 8 + list.size)) {
            if (entry.id == id) {
                const std::string text = file.substr(entry.offset + 8, entry.size);
                // Cuts off the terminating zero byte and any padding; without a zero byte, find
                // returns npos and the whole text is kept.
                return text.substr(0, text.find('\0'));
            }
        }
    }
    return {};
}

// Whether the server has sent something within `limit`.
bool answer_arrives(const test::ProtocolClient& client, std::chrono::milliseconds limit)
{
    // A closed connection also counts as readable, so a false result means neither an answer nor a
    // hang-up came in time. Nothing is read here, so an answer stays in the socket for the next
    // read.
    pollfd readable{client.fd(), POLLIN, 0};
    return ::poll(&readable, 1, static_cast<int>(limit.count())) > 0;
}

TEST_F(ProtocolTest, LineOfExactlyTheLimitWaitsForItsLineFeed)
{
    write_config(two_voices);
    test::ServerProcess server(directory.path());
    test::ProtocolClient client = server.connect();
    client.send(std::string(1 << 20, 'a'));
    EXPECT_FALSE(answer_arrives(client, std::chrono::milliseconds(500)));
    // The line feed is not counted in the line limit. The completed line is therefore accepted as
    // a line and fails only on the smaller limit for texts, after alpha has been selected for it.
    client.send("\n");
    EXPECT_EQ(client.read_line(), "error Exception. Detail: Text too long (at most 16384 bytes)\n");
    EXPECT_EQ(client.request_line("get-voice"), "ok alpha\n");

    test::ProtocolClient longer = server.connect();
    longer.send(std::string((1 << 20) + 1, 'a'));
    EXPECT_EQ(longer.read_line(), "error Request line too long\n");
    EXPECT_TRUE(longer.at_end());
}

TEST_F(ProtocolTest, TextOfExactlyTheLimitIsSpoken)
{
    write_config(two_voices);
    write_fake_festival(directory.path());
    test::ServerProcess server(directory.path());
    test::ProtocolClient client = server.connect();
    // Alpha, the default, has no model, so slt has to be chosen before anything can be spoken.
    ASSERT_EQ(client.request_line("set-voice slt"), "ok\n");
    const std::string longest(16384, 'a');
    const std::string file = client.request_sound("calm@" + longest);
    EXPECT_GT(sample_count(file), 0u);
    // The title must hold the text in full, without "calm@". One more byte in the next request is
    // refused, which pins the limit from both sides.
    EXPECT_EQ(info_text(file, "INAM"), longest);
    EXPECT_EQ(client.request_line("calm@" + longest + "a"),
              "error Exception. Detail: Text too long (at most 16384 bytes)\n");
}

TEST_F(ProtocolTest, TextLineIsAnsweredWithAWaveFile)
{
    write_config(two_voices);
    write_fake_festival(directory.path());
    test::ServerProcess server(directory.path());
    test::ProtocolClient client = server.connect();
    ASSERT_EQ(client.request_line("set-voice slt"), "ok\n");
    // Only the first @ separates the emotion from the text; the second one stays in the text and
    // so in the title.
    client.send("calm@Hi there @ you\nsecond\n");
    for (const std::string title : {"Hi there @ you", "second"}) {
        const std::string file = client.read_sound();
        ASSERT_GT(file.size(), 44u);
        EXPECT_EQ(file.substr(0, 4), "RIFF");
        EXPECT_EQ(file.substr(8, 4), "WAVE");
        EXPECT_NE(file.find(title), std::string::npos);
    }
    EXPECT_EQ(client.request_line("get-voice"), "ok slt\n");
}

// TTS_SHARED_DIR must be a string literal, since it is joined to its neighbours at compile time.
// Both branches of the #ifdef below use this entry.
const std::string rhvoice_voice = "voice\n{\n  name rh\n  transcription_mode rhvoice\n"
                                  "  data { path " TTS_SHARED_DIR "/rhvoice/voices/slt-eng/16000 }\n}\n";

#ifdef TTS_HAVE_RHVOICE
TEST_F(ProtocolTest, RhvoiceVoiceSpeaks)
{
    write_config(rhvoice_voice);
    fs::create_directory_symlink(TTS_SHARED_DIR "/rhvoice/en/rh-data", directory.path() / "rh-data");
    fs::create_directory_symlink(TTS_SHARED_DIR "/rhvoice/en/rh-config", directory.path() / "rh-config");
    test::ServerProcess server(directory.path());
    test::ProtocolClient client = server.connect();
    // Bytes 24 to 27 of the header are the sample rate, lowest byte first: 80 3e 00 00 is 0x3e80 =
    // 16000. At 2 bytes a sample, a second takes 32000 bytes, so the bounds are 16000 and 96000
    // bytes, with 1024 more for headers.
    const std::string file = (client.send("Hello world.\n"), client.read_sound());
    // 16-bit mono at 16 kHz: "Hello world." takes between half a second and three seconds.
    EXPECT_EQ(file.substr(24, 4), std::string("\x80\x3e\0\0", 4));
    EXPECT_GT(file.size(), 16000u);
    EXPECT_LT(file.size(), 96000u + 1024u);
}

// An RHVoice voice entry named `name` whose text RHVoice analyses in `locale` (none when empty).
std::string rhvoice_voice_named(const std::string& name, const std::string& locale)
{
    return "voice\n{\n  name " + name + "\n  transcription_mode rhvoice\n" +
           (locale.empty() ? "" : "  locale " + locale + "\n") +
           "  data { path " TTS_SHARED_DIR "/rhvoice/voices/slt-eng/16000 }\n}\n";
}

// With English and Russian data in one folder, each voice's text is analysed in its
// entry's language, so the same text sounds different; an entry whose language no RHVoice
// voice speaks, or without a locale among several languages, fails to load.
TEST_F(ProtocolTest, RhvoiceVoicesOfTwoLanguagesEachSpeakTheirOwn)
{
    // The four entries share the same voice data and differ only in name and locale, so a
    // difference in sound has to come from the language of the analysis.
    write_config(rhvoice_voice_named("english", "en_US") + rhvoice_voice_named("russian", "ru_RU") +
                 rhvoice_voice_named("german", "de_DE") + rhvoice_voice_named("unsaid", ""));
    // Both languages have a "languages" and a "voices" folder, so linking whole folders could not
    // combine them. Each entry is linked by itself into a real folder; a name found in both
    // languages would make the link fail.
    for (const char* kind : {"languages", "voices"})
        for (const char* language : {"en", "ru"})
            for (const fs::directory_entry& entry :
                 fs::directory_iterator(fs::path(TTS_SHARED_DIR "/rhvoice") / language / "rh-data" / kind)) {
                fs::create_directories(directory.path() / "rh-data" / kind);
                fs::create_directory_symlink(entry.path(),
                                             directory.path() / "rh-data" / kind / entry.path().filename());
            }
    fs::create_directory_symlink(TTS_SHARED_DIR "/rhvoice/en/rh-config", directory.path() / "rh-config");
    test::ServerProcess server(directory.path());

    std::map<std::string, std::string> answers;
    for (const std::string voice : {"english", "russian"}) {
        // A connection keeps its voice once it is set, so each voice gets a new one.
        test::ProtocolClient client = server.connect();
        ASSERT_EQ(client.request_line("set-voice " + voice), "ok\n");
        for (const std::string text : {"Hello world.", "Привет, мир."}) {
            client.send(text + "\n");
            answers[voice + ' ' + text] = client.read_sound();
        }
    }
    EXPECT_NE(answers["english Hello world."], answers["russian Hello world."]);
    EXPECT_NE(answers["english Привет, мир."], answers["russian Привет, мир."]);

    for (const std::string voice : {"german", "unsaid"}) {
        test::ProtocolClient client = server.connect();
        EXPECT_EQ(client.request_line("set-voice " + voice), "error Exception\n") << voice;
        EXPECT_EQ(client.request_line("get-voice"), "ok \n") << voice;
    }
}
#else
TEST_F(ProtocolTest, RhvoiceVoiceWithoutRhvoiceSupport)
{
    write_config(rhvoice_voice);
    test::ServerProcess server(directory.path());
    test::ProtocolClient client = server.connect();
    // The entry can be selected in this build too; it is the text line that fails, and rh remains
    // the voice of the connection.
    EXPECT_EQ(client.request_line("Hello world."),
              "error Exception. Detail: RHVoice support is not available in this build\n");
    EXPECT_EQ(client.request_line("get-voice"), "ok rh\n");
}
#endif

TEST_F(ProtocolTest, ListenerFailureIsReported)
{
    write_config(two_voices);
    test::ServerProcess server(directory.path());
    // The second server gets the address and port the first is still listening on, in the same
    // folder with the same valid configuration, so bind is what fails.
    const test::ProcessResult second = test::run_process(
        TTS_SERVER_PATH, {"-a", "127.0.0.1", "-p", std::to_string(server.port())}, directory.path());
    EXPECT_EQ(second.exit_status, 1);
    EXPECT_EQ(second.standard_error, "Exception: bind: Address already in use\n");
}

} // namespace
} // namespace tts
