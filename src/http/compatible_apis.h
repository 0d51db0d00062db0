#pragma once
// The request and answer formats of two widely used speech APIs, so that their existing
// clients work against this server: OpenAI's POST /v1/audio/speech and MaryTTS's
// GET /locales, GET /voices and GET or POST /process.

#include "http/speech_request_json.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tts {

// OpenAI's request, turned into ours. Throws OpenAiRequestError.
// The rate of OpenAI's "pcm" answers, which its clients play without being told.
inline constexpr int openai_pcm_rate = 24000;

struct OpenAiSpeechRequest {
    SpeechRequest speech;
    // "wav": a WAVE file; "pcm": the samples alone, at openai_pcm_rate.
    bool raw_pcm = false;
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

// {"model" (ignored), "input", "voice"?, "response_format"?: "wav" | "pcm", "speed"?:
// 0.25..4, a rate: each state lasts 1/speed as long}.
OpenAiSpeechRequest parse_openai_request(std::string_view body);

// OpenAI's error body: {"error": {"message", "type", "param", "code"}}.
std::string openai_error_json(const std::string& message, const std::string& type, const std::string& param);

// The name=value pairs of a query string or form body, decoded ('+' is a space, %XX a
// byte); the first of a repeated name counts.
std::map<std::string, std::string> parse_form(std::string_view form);

// OpenAI's own voice names (alloy, echo, ...), which its clients send unless told
// otherwise, are spoken by the default voice when config.cf names no voice so: for such
// a name the result is empty (the default voice), for any other `requested` itself.
std::string openai_voice(const std::string& requested, const std::string& config_path);

// The voice entries of config.cf as MaryTTS lists them.
struct MaryVoice {
    std::string name;
    std::string locale;
    std::string gender;
};
// Throws RenderError when config.cf cannot be read.
std::vector<MaryVoice> mary_voices(const std::string& config_path);

// MaryTTS /process parameters as our request: plain text to a WAVE file. The voice is
// VOICE when config.cf has a voice of that name. Otherwise (no VOICE, or a name such as
// MaryTTS's own "cmu-slt-hsmm" that its clients send by default) it is the first voice
// whose locale is LOCALE, or whose language is LOCALE when LOCALE names only a language
// ("ca" finds ca_ES); else, for an unknown VOICE, the default voice. A LOCALE without
// VOICE that no voice has is refused. Throws BadRequestError with a plain-text reason,
// also for any other input, output or audio type.
SpeechRequest parse_mary_request(const std::map<std::string, std::string>& parameters,
                                 const std::vector<MaryVoice>& voices);

} // namespace tts
