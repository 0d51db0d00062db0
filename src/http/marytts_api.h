#pragma once
// MaryTTS's request and answer formats, so that its existing clients (Home Assistant's
// MaryTTS integration, speech-dispatcher's MaryTTS module) work against this server:
// GET /locales, GET /voices and GET or POST /process.

#include "http/speech_request_json.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tts {

// The name=value pairs of a query string or form body, decoded ('+' is a space, %XX a
// byte); the first of a repeated name counts.
std::map<std::string, std::string> parse_form(std::string_view form);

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
