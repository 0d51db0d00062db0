#pragma once
// OpenAI's speech API, so that its clients work against this server: POST
// /v1/audio/speech as OpenAI answers it, GET /v1/audio/voices and GET /v1/models.

#include "audio/answer_encoder.h"
#include "rendering/speech_request.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace tts {

// The rate of OpenAI's answers in every format, which its clients play "pcm" at without
// being told.
inline constexpr int openai_sample_rate = 24000;

struct OpenAiSpeechRequest {
    SpeechRequest speech;
    // "response_format" (mp3 by default), at openai_sample_rate.
    AudioOutput output{AudioFormat::mp3, openai_sample_rate};
    // "stream_format": absent, the whole file; "audio", the file's bytes sent as they
    // are rendered; "sse", server-sent events of its audio.
    enum class Stream { none, audio, sse } stream = Stream::none;
};

class OpenAiRequestError : public std::runtime_error {
public:
    OpenAiRequestError(const std::string& message, std::string param)
        : std::runtime_error(message), param(std::move(param))
    {
    }
    // The request member at fault; empty when none is.
    std::string param;
};

// {"model" (ignored), "input", "voice"?, "response_format"?: mp3 | opus | aac | flac | wav |
// pcm, "speed"?: 0.25..4 (each state lasts 1/speed as long), "instructions"? (see
// instructed_emotion), "stream_format"?: audio | sse}. Throws OpenAiRequestError.
OpenAiSpeechRequest parse_openai_request(std::string_view body);

// OpenAI's error body: {"error": {"message", "type", "param", "code"}}.
std::string openai_error_json(const std::string& message, const std::string& type, const std::string& param);

// OpenAI's own voice names (alloy, echo, ...), which its clients send unless told
// otherwise, are spoken by the default voice when config.cf names no voice so: for such
// a name the result is empty (the default voice), for any other `requested` itself.
// Throws RenderError when config.cf cannot be read.
std::string openai_voice(const std::string& requested, const std::string& config_path);

// {"voices": [names]} of config.cf's voices.
std::string openai_voices_json(const std::string& config_path);

// {"object": "list", "data": [{"id", "object": "model", "created", "owned_by"}]}: the
// models OpenAI's clients ask for, all served by this server's voices.
std::string openai_models_json();

// One server-sent event of OpenAI's speech stream: "speech.audio.delta" with its base64
// audio, or "speech.audio.done".
std::string openai_audio_delta(std::string_view audio_bytes);
std::string openai_audio_done();

} // namespace tts
