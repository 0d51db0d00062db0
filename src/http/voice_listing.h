#pragma once
// The voices of config.cf as the HTTP front end lists them.

#include <string>

namespace tts {

// JSON array: per voice entry its name, transcription mode, sampling rate when set and
// the emotion start/finish pairs it configures. Throws RenderError when the file cannot
// be read, with the line protocol's text.
std::string voice_list_json(const std::string& config_path);

} // namespace tts
