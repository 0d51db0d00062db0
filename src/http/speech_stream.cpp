/*
 * Streams a spoken answer as a WAVE header followed by PCM, either from a MarkupRenderer or phrase
 * by phrase from a PhraseSource. In both paths the first piece is obtained before anything is
 * emitted, so an early failure can still be reported as an error instead of a broken stream. For
 * plain text one emotion profile is made for all states, and a running state offset picks each
 * phrase's slice of it. Samples are counted at the answer's rate to give the returned duration.
 */
#include "http/speech_stream.h"

#include "audio/resample.h"
#include "http/markup_rendering.h"
#include "http/speech_rendering.h"
#include "speech/speech_request.h"
#include "synthesis/emotion_request.h"
#include "synthesis/profile_slice.h"
#include "transcription/phrase_source.h"

#include <memory>

namespace tts {
namespace {

constexpr std::uint32_t unknown_size = 0xFFFFFFFF;
constexpr std::uint16_t pcm_format = 1;
constexpr std::uint16_t bits_per_sample = 16;

// Appends the low `bytes` bytes of `value`, least significant first: 16000 (0x3E80) in 4 bytes
// becomes 80 3E 00 00.
void put_le(std::string& out, std::uint32_t value, int bytes)
{
    for (int k = 0; k < bytes; ++k)
        out += static_cast<char>((value >> (8 * k)) & 0xFF);
}

} // namespace

std::string streaming_wave_header(int sampling_rate)
{
    const std::uint32_t block = bits_per_sample / 8;
    std::string header = "RIFF";
    put_le(header, unknown_size, 4);
    header += "WAVEfmt ";
    // The format chunk's length: the fields up to "data" take 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes.
    put_le(header, 16, 4);
    put_le(header, pcm_format, 2);
    put_le(header, 1, 2);
    put_le(header, static_cast<std::uint32_t>(sampling_rate), 4);
    // Bytes per second, 16000 * 2 = 32000 at 16 kHz.
    put_le(header, static_cast<std::uint32_t>(sampling_rate) * block, 4);
    put_le(header, block, 2);
    put_le(header, bits_per_sample, 2);
    header += "data";
    put_le(header, unknown_size, 4);
    return header;
}

std::string pcm_bytes(const std::vector<std::int16_t>& samples)
{
    std::string bytes;
    bytes.reserve(samples.size() * 2);
    // The cast to unsigned keeps a negative sample's bit pattern: -2 is 0xFFFE and is written as
    // FE FF.
    for (const std::int16_t sample : samples)
        put_le(bytes, static_cast<std::uint16_t>(sample), 2);
    return bytes;
}

std::string answer_pcm(const std::vector<std::int16_t>& samples, int sampling_rate, int output_rate)
{
    return pcm_bytes(resample(samples, sampling_rate, output_rate));
}


StreamedSpeech stream_speech(const SpeechRequest& request, const HttpSettings& settings, SpeechServices& services,
                             const AnswerStream& emit)
{
    reserve_rendering_memory(request);
    if (request.markup) {
        MarkupRenderer renderer(request, settings, services);
        std::optional<MarkupPiece> piece;
        try {
            piece = renderer.next();
        } catch (const HttpError&) {
            // Rethrown unchanged; other exceptions go through rendering_failure.
            throw;
        } catch (const std::exception& error) {
            throw rendering_failure(error);
        }
        emit.send(streaming_wave_header(answer_sampling_rate));
        std::size_t samples_sent = 0;
        // The header is already out here, so a failure of a later piece leaves as it is, without
        // rendering_failure.
        for (; piece; piece = renderer.next()) {
            samples_sent += piece->samples.size();
            emit.send(pcm_bytes(piece->samples));
        }
        return {renderer.voice(), static_cast<double>(samples_sent) / answer_sampling_rate};
    }
    SelectedVoice selected = select_checked_voice(request, settings, services);
    Synthesizer& synthesizer = selected.synthesizer;
    const int rate = synthesizer.sampling_rate();
    // Festival analyses the rest of the text while the first phrases are rendered; a
    // failure before the first phrase is ready is an ordinary error answer.
    std::unique_ptr<PhraseSource> phrases;
    std::string piece;
    try {
        phrases = services.transcriber.phrases(synthesizer.voice(), request.text);
        piece = phrases->next_phrase();
    } catch (const std::exception& error) {
        throw rendering_failure(error);
    }
    const std::size_t states_per_label = synthesizer.voice().engine().get().ms.num_states;
    // The profile is laid out over states, not labels: 40 labels of 5 states make 200.
    const std::size_t total_states = phrases->label_count() * states_per_label;
    const EmotionProfile whole = request_profile(request, synthesizer.voice(), total_states);

    StreamedSpeech streamed{selected.name, 0.0};
    emit.send(streaming_wave_header(answer_sampling_rate));
    std::size_t first_state = 0;
    std::size_t samples_sent = 0;
    bool process_given_back = false;
    // An empty piece marks the end of the text.
    for (; !piece.empty(); piece = phrases->next_phrase()) {
        // The callback is told how many states this phrase has and cuts that many from the whole
        // profile, starting at first_state.
        RenderedUtterance rendered = synthesizer.render_labels(piece, [&](std::size_t state_count) {
            return slice_profile(whole, first_state, state_count, total_states);
        });
        // Moved on only after rendering, because the callback reads first_state by reference. A
        // phrase of 8 labels with 5 states moves it by 40.
        first_state += label_lines(piece) * states_per_label;
        std::string pcm = answer_pcm(rendered.samples, rate);
        // Counted after resampling, two bytes a sample, and before the move below empties pcm.
        samples_sent += pcm.size() / 2;
        emit.send(std::move(pcm));
        // The rest of the labels come at once and the process goes back: a stream
        // holds a Festival process only for the analysis and its first phrase, however
        // slowly its client reads.
        if (!process_given_back) {
            // The new source is built from the old one before the assignment destroys it; the loop
            // then takes its next phrase from the new one.
            phrases = remaining_phrases(*phrases);
            process_given_back = true;
        }
    }
    streamed.audio_seconds = static_cast<double>(samples_sent) / answer_sampling_rate;
    return streamed;
}

} // namespace tts
