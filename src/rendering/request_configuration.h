#pragma once
// config.cf as a request reads it (to list or find voices).

#include "voice/configuration.h"

#include <string>

namespace tts {

// Throws RenderError: configuration_unreadable when the file cannot be opened,
// configuration_invalid when it cannot be read.
ConfigTree read_request_configuration(const std::string& config_path);

} // namespace tts
