#include "http/speech_events.h"

#include "audio/pcm_encoder.h"
#include "http/base64.h"
#include "rendering/render_error.h"

#include <nlohmann/json.hpp>

#include <deque>

namespace tts {
namespace {

// Frames a rendering as events: its audio cut at the marks announced before it.
class EventStreamSink final : public SpeechSink {
public:
    explicit EventStreamSink(const AnswerStream& stream) : stream_(stream) {}

    void begin(int sampling_rate) override { sampling_rate_ = sampling_rate; }

    void mark(const std::string& name, std::size_t sample) override { marks_.emplace_back(name, sample); }

    void audio(std::span<const std::int16_t> samples) override
    {
        std::size_t sent = 0;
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

    void finish() { send("end", nlohmann::json{{"samples", samples_}}.dump()); }

    void fail(const std::string& message) { send("error", nlohmann::json{{"error", message}}.dump()); }

    bool started() const { return started_; }
    double seconds() const { return sampling_rate_ > 0 ? static_cast<double>(samples_) / sampling_rate_ : 0.0; }

private:
    void send_audio(std::span<const std::int16_t> samples) { send("audio", base64_encode(little_endian_pcm(samples))); }
    void send(std::string_view name, std::string_view data)
    {
        started_ = true;
        stream_(server_event(name, data));
    }

    const AnswerStream& stream_;
    int sampling_rate_ = 0;
    std::size_t samples_ = 0;
    std::deque<std::pair<std::string, std::size_t>> marks_;
    bool started_ = false;
};

} // namespace

std::string server_event(std::string_view name, std::string_view data)
{
    std::string event = "event: ";
    event += name;
    event += "\ndata: ";
    event += data;
    event += "\n\n";
    return event;
}

StreamedSpeech stream_speech_events(const SpeechRequest& request, const RenderSettings& settings,
                                    SpeechServices& services, const AnswerStream& stream)
{
    EventStreamSink sink(stream);
    StreamedSpeech streamed;
    try {
        streamed = render_phrases(request, settings, services, sink);
    } catch (const RenderError& error) {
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
