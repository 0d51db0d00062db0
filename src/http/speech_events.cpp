/*
 * Renders a request and sends the result as server-sent events. stream_speech_events gives
 * render_phrases a sink, which takes the rate, marks and samples, passes the samples through one
 * encoder and hands each event to the stream. The rate must come before audio, and a mark before
 * the audio it falls in.
 */
#include "http/speech_events.h"

#include "audio/audio_format.h"
#include "platform/base64.h"
#include "rendering/render_error.h"

#include <nlohmann/json.hpp>

#include <deque>

namespace tts {
namespace {

// An event's audio is the answer's format, but a WAVE answer's is its samples alone: each
// event carries a piece, not a file.
AudioOutput event_output(AudioOutput output)
{
    if (output.format == AudioFormat::wav)
        output.format = AudioFormat::pcm;
    return output;
}

// Frames a rendering as events: its audio cut at the marks announced before it.
class EventStreamSink final : public SpeechSink {
public:
    EventStreamSink(const AnswerStream& stream, const AudioOutput& output)
        : stream_(stream), encoder_(event_output(output), Delivery::streamed)
    {
    }

    void begin(int sampling_rate) override { sampling_rate_ = sampling_rate; }

    void mark(const std::string& name, std::size_t sample) override { marks_.emplace_back(name, sample); }

    void audio(std::span<const std::int16_t> samples) override
    {
        std::size_t sent = 0;
        // A mark at the block's very end is sent now, ahead of the next audio. With 1000 samples
        // done and a block of 500, a mark at 1200 sends 200 samples, the mark, then 300. Marks
        // must come in order and not lie before samples_, since only the front is examined and the
        // subtraction is unsigned.
        while (!marks_.empty() && marks_.front().second <= samples_ + samples.size()) {
            const std::size_t at = marks_.front().second - samples_;
            if (at > sent) {
                send_audio(samples.subspan(sent, at - sent));
                sent = at;
            }
            send("mark", nlohmann::json{{"name", marks_.front().first}, {"sample", samples_ + sent}}.dump());
            marks_.pop_front();
        }
        if (samples.size() > sent)
            send_audio(samples.subspan(sent));
        samples_ += samples.size();
    }

    void finish()
    {
        // The encoder may still hold audio, which has to go out before the end event.
        send_bytes(encoder_.finish());
        send("end", nlohmann::json{{"samples", samples_}}.dump());
    }

    void fail(const std::string& message) { send("error", nlohmann::json{{"error", message}}.dump()); }

    bool started() const { return started_; }
    double seconds() const { return sampling_rate_ > 0 ? static_cast<double>(samples_) / sampling_rate_ : 0.0; }

private:
    void send_audio(std::span<const std::int16_t> samples) { send_bytes(encoder_.push(samples, sampling_rate_)); }
    void send_bytes(const std::string& bytes)
    {
        // A push may give no bytes yet; that makes no event.
        if (!bytes.empty())
            send("audio", base64_encode(bytes));
    }
    void send(std::string_view name, std::string_view data)
    {
        // Set before the call, so an event whose delivery throws counts as started too.
        started_ = true;
        stream_(event_stream_type, server_event(name, data));
    }

    const AnswerStream& stream_;
    AnswerEncoder encoder_;
    int sampling_rate_ = 0;
    std::size_t samples_ = 0;
    std::deque<std::pair<std::string, std::size_t>> marks_;
    bool started_ = false;
};

} // namespace

// The data must be a single line, since a line break would end its field. Unindented JSON meets
// this, as line breaks in strings are escaped.
std::string server_event(std::string_view name, std::string_view data)
{
    std::string event = "event: ";
    event += name;
    event += "\ndata: ";
    event += data;
    event += "\n\n";
    return event;
}

StreamedSpeech stream_speech_events(const SpeechRequest& request, const AudioOutput& output,
                                    const RenderSettings& settings, SpeechServices& services,
                                    const AnswerStream& stream)
{
    EventStreamSink sink(stream, output);
    StreamedSpeech streamed;
    try {
        streamed = render_phrases(request, settings, services, sink);
    } catch (const RenderError& error) {
        // Nothing has been sent, so the caller can still answer with an ordinary error. Later
        // failures become an error event, and no end event follows.
        if (!sink.started())
            throw;
        sink.fail(error.what());
        streamed.audio_seconds = sink.seconds();
        return streamed;
    }
    sink.finish();
    return streamed;
}

} // namespace tts
