#pragma once
// A speech answer as a stream of server-sent events (text/event-stream):
//   event: audio  data: base64 of the answer's audio: 16-bit little-endian PCM at the
//                 answer's rate for "wav" and "pcm", else the bytes of its format's stream
//                 as its encoder gives them
//   event: mark   data: {"name", "sample"}, the samples before the mark at the answer's
//                 rate (Opus: the rate it is encoded at)
//   event: end    data: {"samples"}, the total
//   event: error  data: {"error"}, a failure after the answer started
// Audio comes phrase by phrase as the streamed WAVE answer does; a marked-up text's
// pieces are cut at its marks, so that each mark stands exactly between the audio before
// it and the audio after it.

#include "audio/answer_encoder.h"
#include "http/answer_stream.h"
#include "rendering/phrase_rendering.h"

#include <string>
#include <string_view>

namespace tts {

inline constexpr std::string_view event_stream_type = "text/event-stream";

// One event: "event: <name>\ndata: <data>\n\n".
std::string server_event(std::string_view name, std::string_view data);

// Renders `request` and hands each event to `stream`. Throws RenderError, as
// render_phrases does, for a failure before the first event; a failure after it becomes
// an error event.
StreamedSpeech stream_speech_events(const SpeechRequest& request, const AudioOutput& output,
                                    const RenderSettings& settings, SpeechServices& services,
                                    const AnswerStream& stream);

} // namespace tts
