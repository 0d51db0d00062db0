#pragma once
// The voices of config.cf as the HTTP front end lists them.

#include "voice/configuration.h"

#include <string>

namespace tts {

// JSON array: per voice entry its name, transcription mode, sampling rate when set and
// the emotion start/finish pairs it configures. Throws HttpError when the file cannot be
// read, with the line protocol's text.
// config.cf for an HTTP request; a file that cannot be opened or read is an HttpError 500
// with the line protocol's text.
ConfigTree read_http_configuration(const std::string& config_path);

std::string voice_list_json(const std::string& config_path);

} // namespace tts
