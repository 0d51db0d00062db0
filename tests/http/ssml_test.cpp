// Speech markup through the HTTP API of the real server process with Debian's Festival
// and the demo voice: marks, prosody, breaks, say-as and sub act on the words they name
// inside one analysis of the text, and documents that are not SSML are refused.

#include "audio/wave_file_reader.h"
#include "festival_http_suite.h"
#include "http_client.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tts {
namespace {

namespace http = boost::beast::http;
using nlohmann::json;

// Samples per second of the decoded answers. A phone's start in milliseconds times this over 1000
// is its index in the samples, so 500 ms is sample 8000. Tests below that multiply by 16.0 use the
// same rate per millisecond.
constexpr double answer_rate = 16000.0;

using Phone = test::TimedPhone;

class SsmlApi : public test::FestivalHttpSuite {
protected:
    // Sends only the markup, without a voice or a contour, so the server's defaults for both
    // apply. Tests that need the voice's own pace call timings_of with a "prosody" object instead.
    static json timings(const std::string& ssml) { return timings_of({{"ssml", ssml}}); }

    // Drops the times, so that two answers can first be shown to have the same phones. Only then
    // does comparing their durations index by index mean anything.
    static std::vector<std::string> names(const std::vector<Phone>& phones)
    {
        std::vector<std::string> result;
        for (const Phone& phone : phones)
            result.push_back(phone.name);
        return result;
    }
};

// The index of the phone that starts at `start_ms`.
std::size_t phone_starting_at(const std::vector<Phone>& phones, double start_ms)
{
    // The times have been through JSON as floating point, hence the small tolerance in place of
    // equality.
    for (std::size_t i = 0; i < phones.size(); ++i)
        if (std::abs(phones[i].start_ms - start_ms) < 1e-6)
            return i;
    // No phone starts there. The result is then one past the last index, which callers have to
    // rule out before they index with it.
    return phones.size();
}

TEST_F(SsmlApi, MarksStandAtTheFirstPhoneOfTheNextWord)
{
    // "123" becomes "one hundred twenty three"; the comma gives a pause before "please".
    const json answer = timings("<speak><mark name=\"start\"/>Call <mark name=\"number\"/>123 <mark name=\"now\"/>"
                                "now, <mark name=\"please\"/>please.<mark name=\"end\"/></speak>");
    const std::vector<Phone> said = phones(answer);
    const json& marks = answer["marks"];
    ASSERT_EQ(marks.size(), 5U) << answer.dump();
    // Only four of the five marks are listed: "end" has no word after it, so no phone starts
    // there, and it is checked apart at the end of the test.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"start", "k"}, {"number", "w"}, {"now", "n"}, {"please", "p"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(marks[i]["name"], expected[i].first);
        // A mark has to coincide with the start of some phone; one that fell inside a phone would
        // give said.size() and stop the test here.
        const std::size_t phone = phone_starting_at(said, marks[i]["start_ms"]);
        ASSERT_LT(phone, said.size()) << marks[i].dump();
        EXPECT_EQ(said[phone].name, expected[i].second) << marks[i].dump();
    }
    // The marks before and after the number enclose all its phones ("one hundred twenty three").
    const std::vector<Phone> number(said.begin() + static_cast<std::ptrdiff_t>(phone_starting_at(said, marks[1]["start_ms"])),
                                    said.begin() + static_cast<std::ptrdiff_t>(phone_starting_at(said, marks[2]["start_ms"])));
    // The range ends just before the phone of the "now" mark, so the pause spoken between the
    // number and "now" belongs to it as the last "pau".
    EXPECT_EQ(names(number), (std::vector<std::string>{"w", "ah", "n", "hh", "ah", "n", "d", "r", "ax", "d", "t", "w",
                                                      "eh", "n", "t", "iy", "th", "r", "iy", "pau"}));
    // A mark with no word after it stands where the audio ends.
    EXPECT_EQ(marks[4]["start_ms"], answer["duration_ms"]);
}

TEST_F(SsmlApi, ProsodyChangesOnlyTheDurationsOfItsWords)
{
    // At the voice's own pace: the voice's default emotion profile would shape the words the
    // markup says nothing of, and only those.
    const json own_pace = {{"f0_start", 0}, {"f0_finish", 0}, {"speed_start", 1}, {"speed_finish", 1}};
    // Both documents go through the same request contour, so what differs between the two answers
    // comes from the markup alone.
    const auto said = [&](const std::string& ssml) {
        return phones(timings_of({{"ssml", ssml}, {"prosody", own_pace}}));
    };
    const std::vector<Phone> plain = said("<speak>One two three four.</speak>");
    const std::vector<Phone> slow = said("<speak>One <prosody rate=\"50%\">two</prosody> three four.</speak>");
    // The markup must not change which phones are said. An assertion, because the loop below reads
    // both lists with one index.
    ASSERT_EQ(names(plain), names(slow));
    ASSERT_EQ(names(plain), (std::vector<std::string>{"pau", "w", "ah", "n", "t", "uw", "th", "r", "iy", "f", "ao",
                                                     "r", "pau"}));
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const double before = plain[i].end_ms - plain[i].start_ms;
        const double after = slow[i].end_ms - slow[i].start_ms;
        // Phones 4 and 5 are the "t" and "uw" of "two". Half the rate means twice the length, and
        // the tolerance accepts ratios from 1.75 to 2.25; the other phones must keep their length
        // exactly.
        if (i == 4 || i == 5)
            EXPECT_NEAR(after / before, 2.0, 0.25) << plain[i].name;
        else
            EXPECT_DOUBLE_EQ(after, before) << plain[i].name;
    }
}

TEST_F(SsmlApi, EmotionChangesOnlyTheDurationsOfItsWords)
{
    const std::vector<Phone> plain = phones(timings("<speak>One two three four.</speak>"));
    const std::vector<Phone> happy = phones(timings(
        "<speak xmlns:e=\"http://www.w3.org/2009/10/emotionml\">One <e:emotion><e:category name=\"happy\"/>"
        "two three</e:emotion> four.</speak>"));
    ASSERT_EQ(names(plain), names(happy));
    // The contour may leave some of the enclosed phones at their old length, so it is enough that
    // one of them differs.
    bool changed = false;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const double before = plain[i].end_ms - plain[i].start_ms;
        const double after = happy[i].end_ms - happy[i].start_ms;
        // Phones 4 to 8 are "t uw th r iy", the words "two three" inside the emotion. The phones
        // of "One" and "four" and the pauses at both ends must keep their length exactly.
        if (i >= 4 && i <= 8)
            changed = changed || after != before;
        else
            EXPECT_DOUBLE_EQ(after, before) << plain[i].name;
    }
    EXPECT_TRUE(changed) << "the demo voice's happiness contour shortens or lengthens the enclosed words";
}

TEST_F(SsmlApi, AnEmotionMLDocumentIsSpokenAsMaryTtsSpeaksIt)
{
    const std::string document = "<emotionml xmlns=\"http://www.w3.org/2009/10/emotionml\">"
                                 "<emotion><category name=\"happiness\"/>What a lovely day.</emotion></emotionml>";
    test::HttpClient client = server->client();
    const test::HttpAnswer answer = client.post("/api/speech", json{{"ssml", document}}.dump());
    ASSERT_EQ(answer.result(), http::status::ok) << answer.body();
    std::string query = "/process?INPUT_TYPE=EMOTIONML&OUTPUT_TYPE=AUDIO&AUDIO=WAVE_FILE&INPUT_TEXT=";
    // Percent-encodes each byte that is not a letter or digit, as the document travels in a query
    // string: "<" is 0x3C and becomes "%3C". The byte is unsigned because isalnum is undefined for
    // negative values and the shift must give an index from 0 to 15.
    for (const unsigned char c : document) {
        static constexpr char digits[] = "0123456789ABCDEF";
        query += std::isalnum(c) ? std::string(1, static_cast<char>(c))
                                 : std::string{'%', digits[c >> 4], digits[c & 15]};
    }
    const test::HttpAnswer mary = client.get(query);
    ASSERT_EQ(mary.result(), http::status::ok) << mary.body();
    // Compares the complete files, header included, so both interfaces must also agree on the
    // audio format.
    EXPECT_EQ(answer.body(), mary.body());
}

TEST_F(SsmlApi, BreakAddsItsSilenceBeforeTheNextWord)
{
    const json plain = timings("<speak>One two.</speak>");
    const json paused = timings("<speak>One <break time=\"500ms\"/><mark name=\"two\"/>two.</speak>");
    // The break has to lengthen the whole by its own time, not replace or merge with a pause; 10
    // ms are left for rounding to the voice's frames.
    EXPECT_NEAR(paused["duration_ms"].get<double>() - plain["duration_ms"].get<double>(), 500.0, 10.0);
    const std::vector<Phone> said = phones(paused);
    // The mark after the break locates "two" by time, which shows as well that a mark following a
    // break stands behind its silence.
    const std::size_t two = phone_starting_at(said, paused["marks"][0]["start_ms"]);
    ASSERT_LT(two, said.size());
    EXPECT_EQ(said[two].name, "t");
    // The same index is used in the plain answer, so the break must lengthen what is there and not
    // add a phone of its own.
    EXPECT_NEAR(said[two].start_ms - phones(plain)[two].start_ms, 500.0, 10.0);

    // The silence is in the audio.
    test::HttpClient client = server->client();
    const test::DecodedWave wave = test::decode_wave(
        client.post("/api/speech", json{{"ssml", "<speak>One <break time=\"500ms\"/>two.</speak>"}}.dump()).body());
    // The position comes from the timings of the document with the mark, while the audio is from
    // one without it. That works because a mark adds no sound.
    const auto start = static_cast<std::size_t>(said[two].start_ms * answer_rate / 1000.0);
    // More than the 8000 samples of the break must come before "two". This also keeps the unsigned
    // subtraction of 6000 below from wrapping round.
    ASSERT_GT(start, 8000U);
    int loudest = 0;
    // Looks from 375 ms to 62.5 ms before "two" (6000 and 1000 samples), well inside the 500 ms of
    // silence. The margins keep the end of "One" and the onset of "two" out of the measurement.
    for (std::size_t i = start - 6000; i < start - 1000; ++i)
        loudest = std::max(loudest, std::abs(static_cast<int>(wave.samples[i])));
    EXPECT_LT(loudest, 50);
}

TEST_F(SsmlApi, SayAsSpellsAndSubSpeaksItsAlias)
{
    // The letters are said by their names: "ey" for a, "b iy" for b and "s iy" for c.
    EXPECT_EQ(names(phones(timings("<speak><say-as interpret-as=\"characters\">abc</say-as></speak>"))),
              (std::vector<std::string>{"pau", "ey", "b", "iy", "s", "iy", "pau"}));
    EXPECT_EQ(names(phones(timings("<speak><sub alias=\"hello\">HLO</sub></speak>"))),
              (std::vector<std::string>{"pau", "hh", "ax", "l", "ow", "pau"}));
}

TEST_F(SsmlApi, RefusesDocumentsThatAreNotSsmlQuickly)
{
    // Builds nested entities: lol1 holds ten times "lol", and each further level holds ten times
    // the one below, so expanding &lol9; would give 10^9 copies. The expected message shows that
    // the document is turned away for its declaration.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int level = 1; level < 10; ++level) {
        laughs += "<!ENTITY lol" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += "&lol" + (level == 1 ? std::string() : std::to_string(level - 1)) + ";";
        laughs += "\">";
    }
    laughs += "]><speak>&lol9;</speak>";
    // Each pair is a request body and the start of its error. In the first, "<speak>Hello</" takes
    // 14 characters, so the wrong closing name begins at column 15. The last two are well-formed
    // JSON requests with both or neither of "text" and "ssml".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {json{{"ssml", "<speak>Hello</speek>"}}.dump(), "SSML: mismatched tag at line 1, column 15"},
        {json{{"ssml", "<!DOCTYPE speak [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><speak>&x;</speak>"}}.dump(),
         "SSML: document type declarations are not allowed"},
        {json{{"ssml", laughs}}.dump(), "SSML: document type declarations are not allowed"},
        {json{{"ssml", "<p>Hello</p>"}}.dump(), "SSML: the root element must be <speak> or <emotionml> at line 1, column 1"},
        {json{{"ssml", "<speak>Hi</speak>"}, {"text", "Hi"}}.dump(),
         "Exception. Detail: Give only one of \"text\" and \"ssml\""},
        {json{{"voice", "slt"}}.dump(), "Exception. Detail: Missing \"text\""},
    };
    test::HttpClient client = server->client();
    for (const auto& [body, message] : cases) {
        // The clock covers the whole exchange, so a document that was expanded before being
        // refused would fail here even with the right message.
        const auto start = std::chrono::steady_clock::now();
        const test::HttpAnswer answer = client.post("/api/speech", body);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << body;
        EXPECT_EQ(answer.result(), http::status::bad_request) << body;
        // Only the beginning has to match; the error may go on after it.
        EXPECT_TRUE(test::error_text(answer).starts_with(message)) << body << "\n" << answer.body();
    }
}

// One server-sent event: the text after "event: " and the text after "data: ", still encoded as
// base64 or JSON.
struct Event {
    std::string name;
    std::string data;
};

// The events of a text/event-stream body.
std::vector<Event> parse_events(const std::string& body)
{
    std::vector<Event> events;
    std::size_t at = 0;
    while (at < body.size()) {
        // An empty line ends an event. If the last one lacks it, the search gives npos, substr
        // stops at the end of the body, and the loop ends after that block.
        const std::size_t end = body.find("\n\n", at);
        const std::string block = body.substr(at, end - at);
        const std::size_t line = block.find('\n');
        // Expects exactly two lines, the event's name and then its data. "event: " has 7
        // characters, and line + 7 skips the line break and the 6 of "data: ". For "event:
        // mark\ndata: {}" the break is at 11, so the name is the 4 characters from 7 and the data
        // begins at 18.
        events.push_back({block.substr(7, line - 7), block.substr(line + 7)});
        at = end == std::string::npos ? body.size() : end + 2;
    }
    return events;
}

std::string base64_decode(const std::string& text)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    std::uint32_t group = 0;
    // How many of the low bits in `group` have not yet been written out. It is 0, 2, 4 or 6
    // between characters, so `group` may lose its high bits to the shift without harm.
    int bits = 0;
    for (const char c : text) {
        // Padding ends the text, so every event's data has to be decoded by itself; joined texts
        // would be cut at the first padding.
        if (c == '=')
            break;
        group = (group << 6) | static_cast<std::uint32_t>(alphabet.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Takes the oldest 8 waiting bits, and the mask removes those already written. "TWE="
            // has the values 19, 22 and 4: after two characters 12 bits wait and the upper 8 give
            // 77, "M"; after the third 10 wait and give 97, "a".
            bytes += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return bytes;
}

TEST_F(SsmlApi, EventStreamCutsTheWholeAudioAtTheMarksOfTheTimings)
{
    const std::string ssml = "<speak>One <mark name=\"a\"/>123, <break time=\"200ms\"/><mark name=\"b\"/>"
                             "<prosody pitch=\"+4st\">three</prosody> four.<mark name=\"end\"/></speak>";
    test::HttpClient client = server->client();
    const test::DecodedWave wave = test::decode_wave(client.post("/api/speech", json{{"ssml", ssml}}.dump()).body());
    // The marks of the same document from the timings, as the reference for the marks in the
    // stream.
    const json marks = timings(ssml)["marks"];
    // The loop takes a marked-up document, compared with its whole file and timings, and a plain
    // text, compared with its streamed file.
    for (const json& body : {json{{"ssml", ssml}, {"events", true}},
                             json{{"text", "One two. Three four."}, {"events", true}}}) {
        SCOPED_TRACE(body.dump());
        const test::HttpClient::ChunkedAnswer answer = client.post_chunked("/api/speech", body.dump());
        ASSERT_EQ(answer.head.result(), http::status::ok);
        EXPECT_EQ(answer.head[http::field::content_type], "text/event-stream");
        std::string stream;
        // Joined before parsing, so that the result does not depend on how events are spread over
        // the chunks.
        for (const auto& chunk : answer.chunks)
            stream += chunk.bytes;
        const std::vector<Event> events = parse_events(stream);
        ASSERT_FALSE(events.empty());
        std::string pcm;
        std::vector<json> seen_marks;
        // Leaves out the last event, which has to be "end" and is checked after the loop. Before
        // it only "audio" and "mark" may occur.
        for (std::size_t i = 0; i + 1 < events.size(); ++i) {
            if (events[i].name == "audio") {
                pcm += base64_decode(events[i].data);
            } else {
                ASSERT_EQ(events[i].name, "mark");
                json mark = json::parse(events[i].data);
                // A sample is two bytes, so half the length of the audio so far is the sample the
                // next audio event begins at. The mark has to name exactly that one.
                EXPECT_EQ(mark["sample"].get<std::size_t>(), pcm.size() / 2) << "a mark stands between audio events";
                seen_marks.push_back(std::move(mark));
            }
        }
        ASSERT_EQ(events.back().name, "end");
        // The closing event states the total in samples, which lets a client tell that it received
        // everything.
        EXPECT_EQ(json::parse(events.back().data)["samples"].get<std::size_t>(), pcm.size() / 2);
        if (body.contains("ssml")) {
            EXPECT_EQ(pcm.size() / 2, wave.samples.size());
            ASSERT_EQ(seen_marks.size(), marks.size());
            for (std::size_t i = 0; i < marks.size(); ++i) {
                EXPECT_EQ(seen_marks[i]["name"], marks[i]["name"]);
                // At 16 samples a millisecond a mark at 250 ms belongs at sample 4000; one sample
                // of difference is allowed for rounding.
                EXPECT_NEAR(seen_marks[i]["sample"].get<double>(), marks[i]["start_ms"].get<double>() * 16.0, 1.0);
            }
        } else {
            // A plain text's events carry the samples of its streamed file, sentence by sentence.
            const test::HttpClient::ChunkedAnswer streamed =
                client.post_chunked("/api/speech", json{{"text", "One two. Three four."}, {"stream", true}}.dump());
            std::string streamed_pcm;
            // Starts at the second chunk: the first carries the file's header, which the audio
            // events do not have.
            for (std::size_t k = 1; k < streamed.chunks.size(); ++k)
                streamed_pcm += streamed.chunks[k].bytes;
            EXPECT_TRUE(seen_marks.empty());
            // More than 16000 bytes is over half a second of sound, so the equality below cannot
            // hold merely because both are empty.
            EXPECT_GT(pcm.size(), 16000U);
            EXPECT_EQ(pcm, streamed_pcm);
        }
    }
}

// The PCM of an event stream's audio events, its marks' samples and its audio event count.
struct EventAudio {
    std::string pcm;
    // Name and sample position, in the order the marks arrive.
    std::vector<std::pair<std::string, std::size_t>> marks;
    // Shows how finely the answer was cut, which the joined audio no longer tells.
    std::size_t audio_events = 0;
};

// Takes the body by value because it sets "events" in it; callers go on using theirs for other
// requests. The closing "end" event is passed over.
EventAudio event_audio(test::HttpClient& client, json body)
{
    body["events"] = true;
    const test::HttpClient::ChunkedAnswer answer = client.post_chunked("/api/speech", body.dump());
    EXPECT_EQ(answer.head.result(), http::status::ok);
    std::string stream;
    for (const auto& chunk : answer.chunks)
        stream += chunk.bytes;
    EventAudio audio;
    for (const Event& event : parse_events(stream)) {
        if (event.name == "audio") {
            audio.pcm += base64_decode(event.data);
            ++audio.audio_events;
        } else if (event.name == "mark") {
            const json mark = json::parse(event.data);
            audio.marks.emplace_back(mark["name"], mark["sample"]);
        }
    }
    return audio;
}

std::string samples_pcm(const std::vector<std::int16_t>& samples)
{
    // Copies the samples as they lie in memory, two bytes each. That equals the little-endian data
    // of a WAVE file or stream on a little-endian machine.
    return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

TEST_F(SsmlApi, EveryAnswerCarriesTheSamplesOfThePhraseByPhraseRendering)
{
    // Spans, an emotion and a contour reaching across sentences, breaks and marks.
    const std::string ssml =
        "<speak xmlns:e=\"http://www.w3.org/2009/10/emotionml\"><s>The first sentence <mark name=\"a\"/>is short.</s> "
        "<prosody rate=\"80%\" contour=\"(0%,+2st) (100%,-2st)\">The second <break time=\"300ms\"/>one, with a pause, "
        "follows.</prosody> <e:emotion><e:category name=\"happy\"/>A third <mark name=\"b\"/>comes.</e:emotion> "
        "Then a fourth. <mark name=\"c\"/>The fifth ends it.<break strength=\"weak\"/><mark name=\"end\"/></speak>";
    test::HttpClient client = server->client();
    // The request emotion comes on top of the markup, so the three renderings must also agree on a
    // contour that spans the whole text.
    const json body = {{"ssml", ssml}, {"emotion", "emo-start:neutral;emo-finish:happiness"}};
    const test::DecodedWave wave = test::decode_wave(client.post("/api/speech", body.dump()).body());
    const std::string whole = samples_pcm(wave.samples);

    json streamed_body = body;
    streamed_body["stream"] = true;
    const test::HttpClient::ChunkedAnswer streamed = client.post_chunked("/api/speech", streamed_body.dump());
    std::string stream;
    for (const auto& chunk : streamed.chunks)
        stream += chunk.bytes;
    // A WAVE header of 44 bytes precedes the samples in the stream. Without more than that, the
    // substr below would have nothing to compare.
    ASSERT_GT(stream.size(), 44U);
    // Compares inside EXPECT_TRUE and prints the sizes, since EXPECT_EQ would dump both strings of
    // binary audio on failure.
    EXPECT_TRUE(stream.substr(44) == whole) << "streamed " << stream.size() - 44 << " bytes, whole " << whole.size();

    const EventAudio events = event_audio(client, body);
    EXPECT_TRUE(events.pcm == whole) << "events " << events.pcm.size() << " bytes, whole " << whole.size();
    // Rendered whole, the audio would be cut at the marks only: four events.
    EXPECT_GE(events.audio_events, 6U) << "sent phrase by phrase, five sentences and a comma";
    const json marks = json::parse(client.post("/api/timings", body.dump()).body())["marks"];
    ASSERT_EQ(events.marks.size(), 4U);
    ASSERT_EQ(marks.size(), 4U);
    for (std::size_t i = 0; i < marks.size(); ++i) {
        EXPECT_EQ(events.marks[i].first, marks[i]["name"]);
        // Far tighter than one sample: the timings and the event stream have to place a mark on
        // the very same sample.
        EXPECT_NEAR(static_cast<double>(events.marks[i].second), marks[i]["start_ms"].get<double>() * 16.0, 1e-6);
    }
    // The weak break before "end" is followed by no word, and the mark still stands after the last
    // sample.
    EXPECT_EQ(events.marks.back().second, whole.size() / 2);
}

TEST_F(SsmlApi, RequestContourAppliesWhereTheMarkupSaysNothing)
{
    const std::string ssml = "<speak>One <prosody rate=\"50%\">two</prosody> three four.</speak>";
    test::HttpClient client = server->client();
    const auto said = [&](const json& body) {
        const test::HttpAnswer answer = client.post("/api/timings", body.dump());
        EXPECT_EQ(answer.result(), http::status::ok) << answer.body();
        return phones(json::parse(answer.body()));
    };
    // Against the same request at the voice's own pace (without "prosody" the voice's
    // default emotion profile would shape the text).
    const std::vector<Phone> plain =
        said({{"ssml", ssml}, {"prosody", {{"f0_start", 0}, {"f0_finish", 0}, {"speed_start", 1}, {"speed_finish", 1}}}});
    // A speed of 2 stretches a phone to twice its length, so the value works as a factor on
    // durations, not as a rate.
    const std::vector<Phone> slower =
        said({{"ssml", ssml}, {"prosody", {{"f0_start", 0}, {"f0_finish", 0}, {"speed_start", 2}, {"speed_finish", 2}}}});
    ASSERT_EQ(names(plain), names(slower));
    // The first and last phones, the pauses around the text, are left out of the comparison.
    for (std::size_t i = 1; i + 1 < plain.size(); ++i) {
        const double before = plain[i].end_ms - plain[i].start_ms;
        const double after = slower[i].end_ms - slower[i].start_ms;
        // Phones 4 and 5 are the "t uw" of "two". Its rate of 50% replaces the request's contour
        // and is not multiplied with it, so both answers give it the same length.
        if (i == 4 || i == 5)
            EXPECT_DOUBLE_EQ(after, before) << "the marked-up word keeps its own rate: " << plain[i].name;
        else
            EXPECT_NEAR(after / before, 2.0, 0.01) << plain[i].name;
    }
}

TEST_F(SsmlApi, VoiceAndLangSwitchVoicesInOneAnswer)
{
    test::HttpClient client = server->client();
    const auto wave_of = [&](const json& body) {
        const test::HttpAnswer answer = client.post("/api/speech", body.dump());
        EXPECT_EQ(answer.result(), http::status::ok) << answer.body();
        return samples_pcm(test::decode_wave(answer.body()).samples);
    };
    // Each run is one utterance of its voice, so the answer is the runs' answers joined,
    // the 32 kHz and the 16 kHz voice alike at the answer's rate.
    const std::string english = wave_of({{"ssml", "<speak>Good morning.</speak>"}});
    // The same Catalan text spoken alone by "ona", for comparison with the part inside the mixed
    // documents.
    const std::string catalan = wave_of({{"ssml", "<speak>Bon dia a tothom.</speak>"}, {"voice", "ona"}});
    const std::string farewell = wave_of({{"ssml", "<speak>Good bye.</speak>"}});
    // Where the first word of a run's audio starts, after the run's leading pause.
    const auto first_word = [&](const json& body) {
        const test::HttpAnswer answer = client.post("/api/timings", body.dump());
        // Phone 0 is the leading pause, so phone 1 begins the first word. Rounding to the nearest
        // sample undoes small errors of the millisecond value, which truncation could turn into
        // one sample less.
        return static_cast<std::size_t>(std::lround(json::parse(answer.body())["phones"][1]["start_ms"].get<double>() * 16.0));
    };
    const std::size_t catalan_word = first_word({{"ssml", "<speak>Bon dia a tothom.</speak>"}, {"voice", "ona"}});
    const std::size_t farewell_word = first_word({{"ssml", "<speak>Good bye.</speak>"}});
    // Makes sure that there is a leading pause; at 0 the checks below could not tell the start of
    // a run from the start of its first word.
    ASSERT_GT(catalan_word, 0U);
    // Three ways to change the voice: by its name, by a language with its region, and by a bare
    // language on a paragraph.
    for (const std::string& inner : {std::string("<voice name=\"ona\">Bon dia a tothom.</voice>"),
                                     std::string("<lang xml:lang=\"ca-ES\">Bon dia a tothom.</lang>"),
                                     std::string("<p xml:lang=\"ca\">Bon dia a tothom.</p>")}) {
        SCOPED_TRACE(inner);
        const std::string ssml =
            "<speak xml:lang=\"en-US\">Good morning. <mark name=\"ca\"/>" + inner + " <mark name=\"en\"/>Good bye.</speak>";
        EXPECT_TRUE(wave_of({{"ssml", ssml}}) == english + catalan + farewell);
        const EventAudio events = event_audio(client, {{"ssml", ssml}});
        EXPECT_TRUE(events.pcm == english + catalan + farewell);
        ASSERT_EQ(events.marks.size(), 2U);
        // A mark before a change of voice stands at the first word of the new run, not at the
        // seam: the English samples come first, then the pause that opens the Catalan run.
        EXPECT_EQ(events.marks[0].second, english.size() / 2 + catalan_word);
        // Back in the first voice, the position counts both earlier runs. The byte sizes are
        // halved to get samples.
        EXPECT_EQ(events.marks[1].second, (english.size() + catalan.size()) / 2 + farewell_word);
        const json marks = timings(ssml)["marks"];
        ASSERT_EQ(marks.size(), 2U);
        // The timings run on across the runs too and do not start again with each voice.
        EXPECT_DOUBLE_EQ(marks[1]["start_ms"].get<double>(), static_cast<double>(events.marks[1].second) / 16.0);
    }
    // A voice that does not exist is an error for the whole request; its text is not read by the
    // default voice.
    const test::HttpAnswer unknown =
        client.post("/api/speech", json{{"ssml", "<speak><voice name=\"nobody\">Hi.</voice></speak>"}}.dump());
    EXPECT_EQ(unknown.result(), http::status::bad_request);
    EXPECT_EQ(test::error_text(unknown), "Unknown voice");
}

#ifdef TTS_HAVE_RHVOICE
// An RHVoice voice's run is analysed whole, each label given to the word its RHVoice token
// came from: a mark leaves the speech as it is without the mark and stands at its word's
// first phone, a break adds exactly its silence there, also between sentences.
TEST(SsmlRhvoice, MarksLeaveTheSpeechAsItIsAndStandAtTheirWordsFirstPhoneAndBreaksAddTheirSilence)
{
    // Declared before the server, so it is destroyed after it and the configuration outlives the
    // process that uses it.
    test::TempDir directory;
    test::write_file(directory.path() / "config.cf", "voice\n{\n  name rh\n  transcription_mode rhvoice\n"
                                                     "  data { path " TTS_SHARED_DIR "/rhvoice/voices/slt-eng/16000 }\n}\n");
    // The configuration names only the voice's own data. The language data and RHVoice's
    // configuration are linked in beside it from the shared folder.
    std::filesystem::create_directory_symlink(TTS_SHARED_DIR "/rhvoice/en/rh-data", directory.path() / "rh-data");
    std::filesystem::create_directory_symlink(TTS_SHARED_DIR "/rhvoice/en/rh-config", directory.path() / "rh-config");
    test::HttpServerProcess rhvoice(directory.path());
    test::HttpClient client = rhvoice.client();
    const auto document = [](const std::string& text) { return json{{"ssml", "<speak>" + text + "</speak>"}, {"voice", "rh"}}; };
    // The samples of the document's whole answer, and the sample each of its phones starts at.
    const auto said = [&](const std::string& text) {
        const test::HttpAnswer answer = client.post("/api/speech", document(text).dump());
        EXPECT_EQ(answer.result(), http::status::ok) << answer.body();
        return samples_pcm(test::decode_wave(answer.body()).samples);
    };
    const auto phones = [&](const std::string& text) {
        const test::HttpAnswer answer = client.post("/api/timings", document(text).dump());
        const json timings = json::parse(answer.body());
        std::vector<std::pair<std::string, std::size_t>> starts;
        // Converts milliseconds to samples, so that the starts can be compared directly with the
        // marks of an event stream.
        for (const json& phone : timings["phones"])
            starts.emplace_back(phone["phone"], static_cast<std::size_t>(phone["start_ms"].get<double>() * 16.0));
        return starts;
    };
    // In bytes of 16-bit PCM: `pcm` with `silence` inserted at sample `at`.
    const auto with_silence = [](const std::string& pcm, std::size_t at, const std::string& silence) {
        // Positions are in samples and the string in bytes, hence the doubling; an odd offset
        // would split a sample.
        return pcm.substr(0, 2 * at) + silence + pcm.substr(2 * at);
    };
    const std::string pause(2 * 8000, '\0'); // 500 ms at 16 kHz

    // "world" starts with the one "w" of "Hello world.".
    const std::string hello = said("Hello world.");
    std::size_t world = 0;
    for (const auto& [phone, start] : phones("Hello world."))
        if (phone == "w")
            world = start;
    // Still 0 if no "w" was found, as the pause before "Hello" keeps a word from starting there.
    ASSERT_GT(world, 0U);
    const EventAudio marked = event_audio(client, document("Hello <mark name=\"w\"/>world."));
    EXPECT_TRUE(marked.pcm == hello) << marked.pcm.size() << " bytes against " << hello.size();
    EXPECT_EQ(marked.marks, (std::vector<std::pair<std::string, std::size_t>>{{"w", world}}));
    const EventAudio paused = event_audio(client, document("Hello <break time=\"500ms\"/><mark name=\"w\"/>world."));
    EXPECT_TRUE(paused.pcm == with_silence(hello, world, pause)) << paused.pcm.size() << " bytes";
    // The mark follows the break, so it moves by the 8000 samples of the silence and stays on the
    // "w".
    EXPECT_EQ(paused.marks, (std::vector<std::pair<std::string, std::size_t>>{{"w", world + 8000}}));
    // Prosody reaches the words it encloses: "world" (460 ms) at half its rate is longer.
    const std::string slow = said("Hello <prosody rate=\"50%\">world</prosody>.");
    // Asks for at least 300 ms more: 300 times 16 samples times 2 bytes. Doubling the 460 ms of
    // "world" would add about 460, which leaves room for rounding and the final pause.
    EXPECT_GT(slow.size(), hello.size() + 2 * 16 * 300) << slow.size() << " bytes against " << hello.size();

    // Three sentences: the second and third start with the first phone after a pause.
    const std::string text = "Hello there. How are you today? Fine, thanks.";
    const std::string whole = said(text);
    std::vector<std::size_t> after_pauses;
    // True while the previous phone was a pause, so that just the first phone after each pause is
    // collected.
    bool pause_before = false;
    for (const auto& [phone, start] : phones(text)) {
        if (phone != "pau" && pause_before)
            after_pauses.push_back(start);
        pause_before = phone == "pau";
    }
    // At least three, since the comma after "Fine" may add a pause and with it a fourth entry.
    // Entry 0 begins the first sentence, after the leading pause.
    ASSERT_GE(after_pauses.size(), 3U);
    const std::size_t how = after_pauses[1];
    const std::size_t fine = after_pauses[2];
    const EventAudio events =
        event_audio(client, document("Hello there. <mark name=\"second\"/>How are you today? "
                                     "<break time=\"500ms\"/><mark name=\"third\"/>Fine, thanks.<mark name=\"end\"/>"));
    // The silence goes in right before the third sentence's first phone, after the pause that was
    // already there; the speech on both sides stays the same to the byte.
    EXPECT_TRUE(events.pcm == with_silence(whole, fine, pause)) << events.pcm.size() << " bytes";
    // "second" lies before the break and does not move, "third" moves by its 8000 samples, and
    // "end" stands after the last sample.
    EXPECT_EQ(events.marks, (std::vector<std::pair<std::string, std::size_t>>{
                                {"second", how}, {"third", fine + 8000}, {"end", events.pcm.size() / 2}}));
}
#else
// Has the same name as the real test, so a build without RHVoice reports it as skipped instead of
// leaving it out of the results.
TEST(SsmlRhvoice, MarksLeaveTheSpeechAsItIsAndStandAtTheirWordsFirstPhoneAndBreaksAddTheirSilence)
{
    GTEST_SKIP() << "this build has no RHVoice (configure with -DRHVOICE_ROOT)";
}
#endif

} // namespace
} // namespace tts
