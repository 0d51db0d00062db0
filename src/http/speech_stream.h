#pragma once
// A speech answer sent while it is rendered: a WAVE header whose sizes say "unknown"
// (0xFFFFFFFF), then 16 kHz PCM phrase by phrase. The whole text is analysed once and its
// contour chosen for all its states; each phrase is rendered with its slice of the
// contour as soon as its labels are ready, while the next phrase's are worked out. The
// audio differs from the whole-file answer only at the joins. A marked-up text is sent as
// its MarkupRenderer pieces, the very samples of its whole-file answer.

#include "http/speech_rendering.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tts {

// The 44-byte header of a mono 16-bit PCM WAVE stream of unknown length.
std::string streaming_wave_header(int sampling_rate);

// Where the pieces of a streamed answer's body go, in order, from the request's thread.
struct AnswerStream {
    // Hands a piece to the connection. When the client is behind by more than the
    // stream may render ahead, waits until it has read enough, holding no worker.
    std::function<void(std::string body_piece)> send;
    // Whether the next send would wait.
    std::function<bool()> behind;
};

// How far a streamed answer may render ahead of its client: three seconds of the
// answer's audio not yet handed to the connection's socket.
inline constexpr std::size_t stream_ahead_bytes = 3 * answer_sampling_rate * 2;

// Little-endian 16-bit PCM.
std::string pcm_bytes(const std::vector<std::int16_t>& samples);

// `samples` at `sampling_rate` as little-endian 16-bit PCM at `output_rate`.
std::string answer_pcm(const std::vector<std::int16_t>& samples, int sampling_rate,
                       int output_rate = answer_sampling_rate);

// Renders `request` (as render_speech would) and hands the header, then each piece's
// little-endian PCM, to `emit` as soon as it is ready. Throws HttpError before the first
// call of `emit` for what render_speech refuses; a failure after it throws too. Once
// the first phrase is sent it takes the rest of the text's labels from Festival and
// gives the process back, so that a long or slowly read stream holds no Festival process.
// Returns the voice's name and the seconds of audio sent.
struct StreamedSpeech {
    std::string voice;
    double audio_seconds = 0.0;
};
StreamedSpeech stream_speech(const SpeechRequest& request, const HttpSettings& settings, SpeechServices& services,
                             const AnswerStream& emit);

} // namespace tts
