#pragma once
// A speech answer as a stream of server-sent events (text/event-stream):
//   event: audio  data: base64 of 16-bit little-endian PCM at the answer's rate
//   event: mark   data: {"name", "sample"}, the samples sent before the mark
//   event: end    data: {"samples"}, the total
//   event: error  data: {"error"}, a failure after the answer started
// Audio comes phrase by phrase as the streamed WAVE answer does; a marked-up text's
// pieces are cut at its marks, so that each mark stands exactly between the audio before
// it and the audio after it.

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
StreamedSpeech stream_speech_events(const SpeechRequest& request, const RenderSettings& settings,
                                    SpeechServices& services, const AnswerStream& stream);

} // namespace tts
