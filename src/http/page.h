#pragma once
// The web page GET / serves, built into the program from page.html.

#include <string_view>

namespace tts {

extern const std::string_view page_html;

} // namespace tts
