#pragma once
// A feature value as a voice's Festival script writes it: what Scheme's (format nil "%s"
// (item.feat ITEM NAME)) prints.

#include "festival.h"

#include <optional>
#include <string>

namespace tts {

// Numbers as C's "%.8g" of their value (a float widened to double, and zero without a
// sign), strings as they are. Other values go through Festival's own conversion, which
// reports a Scheme error for one that is not atomic.
std::string feature_text(const EST_Val& value);

// The value as a number, as Scheme's arithmetic takes it; nothing for a string or any
// other value Scheme would not add.
std::optional<double> feature_number(const EST_Val& value);

} // namespace tts
