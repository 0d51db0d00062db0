/*
 * Answers a describe event with the configured voices, and turns one text into audio events on the
 * connection's channel. speak() fills a SpeechRequest from the event's JSON, and render_phrases
 * hands its samples to an AudioEventSink, which sends them as they arrive. The AudioEvents object
 * is the caller's, so successive pieces of a streaming session continue one stream. Refusals and a
 * departed client are signalled by exceptions, which speak() turns into a log outcome and, for
 * refusals, an error event.
 */
#include "wyoming/wyoming_speech.h"

#include "audio/pcm_encoder.h"
#include "markup/ssml_reader.h"
#include "platform/ascii_case.h"
#include "rendering/phrase_rendering.h"
#include "rendering/render_error.h"
#include "rendering/request_configuration.h"
#include "connection/request_recorder.h"
#include "speech/text_limits.h"
#include "wyoming/voice_catalog.h"
#include "wyoming/wyoming_event.h"

namespace tts {
namespace {

using nlohmann::json;

constexpr std::string_view missing_text_text = "Missing text";
constexpr std::string_view unknown_speaker_text = "Unknown speaker";

// Rendering stops here when the client has left.
struct ClientLeft {};

// A refusal of the request itself, told in an error event.
struct Refusal {
    std::string text;
};

// The session's audio events of each piece, as the rendering delivers it.
class AudioEventSink final : public SpeechSink {
public:
    AudioEventSink(WyomingChannel& channel, AudioEvents& audio) : channel_(channel), audio_(audio) {}

    void begin(int) override
    {
        if (channel_.gone())
            throw ClientLeft{};
        // A later piece of a session finds the stream already started and adds only its audio.
        if (!audio_.started())
            channel_.send(audio_.start());
    }
    void audio(std::span<const std::int16_t> samples) override
    {
        // Asked again for each piece, because the client can leave while the next one is being
        // rendered.
        if (channel_.gone())
            throw ClientLeft{};
        channel_.send(audio_.chunks(little_endian_pcm(samples)));
        // Comes after the send, so the bytes just handed over count towards how far this step is
        // ahead of its client.
        channel_.wait_for_client();
    }
    void mark(const std::string&, std::size_t) override {}

private:
    WyomingChannel& channel_;
    AudioEvents& audio_;
};

} // namespace

void describe(WyomingChannel& channel, const RenderSettings& settings)
{
    const auto start = std::chrono::steady_clock::now();
    RequestRecord entry;
    entry.kind = "describe";
    try {
        // The configuration is read before anything is sent, so when reading fails the error event
        // is the only answer.
        channel.send(encode_event("info", wyoming_info(read_request_configuration(settings.config_path))));
        entry.outcome = "ok";
    } catch (const RenderError& error) {
        channel.send(encode_event("error", {{"text", error.what()}}));
        entry.outcome = error.what();
    }
    channel.record(std::move(entry), start);
}

void speak(WyomingChannel& channel, const WyomingText& text, AudioEvents& audio, const RenderSettings& settings,
           SpeechServices& services)
{
    const auto start = std::chrono::steady_clock::now();
    // The stream's total so far: a piece that takes it from 2.0 to 3.5 seconds is logged as 1.5.
    const double seconds_before = audio.seconds();
    SpeechRequest request;
    request.text = text_member(text.data, "text");
    request.emotion = text_member(text.data, "emotion");
    RequestRecord entry;
    entry.kind = text.kind;
    entry.text_bytes = request.text.size();
    // Writes to entry by reference, so it must run before entry is moved into record().
    const auto refuse = [&](const std::string& reason) {
        channel.send(encode_event("error", {{"text", reason}}));
        entry.outcome = reason;
    };
    try {
        // Only an absent or non-string text is refused here; an empty string goes on to rendering.
        if (const auto field = text.data.find("text"); field == text.data.end() || !field->is_string())
            throw Refusal{std::string(missing_text_text)};
        if (ascii_lower(text_member(text.data, "text_format")) == "ssml") {
            try {
                request.markup = read_markup(request.text, max_text_bytes);
            } catch (const MarkupError& error) {
                throw Refusal{error.what()};
            }
            // entry.text_bytes was taken earlier and stays the size of the markup as received.
            request.text = request.markup->text;
        }
        // Voice and speaker are both looked up in this one reading, so a change to the file in
        // between cannot mix them.
        const ConfigTree tree = read_request_configuration(settings.config_path);
        const auto requested = text.data.find("voice");
        const json voice = requested == text.data.end() ? json() : *requested;
        request.voice = wyoming_voice_name(tree, voice);
        // A speaker is one of the voice's emotion profiles; an explicit emotion request wins.
        if (const std::string speaker = text_member(voice, "speaker"); !speaker.empty() && request.emotion.empty()) {
            const std::optional<std::string> emotion =
                speaker_emotion(tree, request.voice, settings.default_voice, speaker);
            if (!emotion)
                throw Refusal{std::string(unknown_speaker_text)};
            request.emotion = *emotion;
        }
        // The sink sends samples without converting them, so they have to be rendered at the
        // stream's own rate.
        request.sampling_rate = audio.rate();
        AudioEventSink sink(channel, audio);
        entry.voice = render_phrases(request, settings, services, sink).voice;
        // A session's piece leaves the stream open for the pieces that follow.
        if (text.whole) {
            // A text without words still gets its (empty) audio.
            if (!audio.started())
                channel.send(audio.start());
            channel.send(audio.stop());
        }
        entry.outcome = "ok";
    } catch (const ClientLeft&) {
        entry.outcome = client_left_outcome;
    } catch (const RequestCancelled&) {
        // The connection went and cancelled the step at a slice boundary.
        entry.outcome = client_left_outcome;
        // The rethrow skips the common ending below, so the log entry is completed here first.
        entry.audio_seconds = audio.seconds() - seconds_before;
        channel.record(std::move(entry), start);
        throw;
    } catch (const Refusal& refusal) {
        refuse(refusal.text);
    } catch (const RenderError& error) {
        refuse(error.what());
    }
    // Reached after success, refusal and ClientLeft alike; audio made before a failure still
    // counts.
    entry.audio_seconds = audio.seconds() - seconds_before;
    channel.record(std::move(entry), start);
}

} // namespace tts
