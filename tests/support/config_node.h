#pragma once
// Test support: configuration entries written inline in INFO form.

#include "voice/configuration.h"

#include <string>

namespace tts::test {

// The tree of `info`, as config.cf's reader would give it.
ConfigTree config_node(const std::string& info);

} // namespace tts::test
