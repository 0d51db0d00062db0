#pragma once
// The phones of a rendered utterance with their times, from the final frame count of
// each label (emotion edits and random frames included), and its pitch contour.

#include "rendering/rendered_speech.h"

#include <string>
#include <string_view>

namespace tts {

// The phone of a full-context label: what stands between the first '-' and the '+'
// after it ("x^x-pau+hh=..." -> "pau"); the whole label when it has no such part.
std::string_view phone_of_label(std::string_view label);

// {"sampling_rate", "duration_ms", "phones": [{"phone", "start_ms", "end_ms"}],
// "marks": [{"name", "start_ms"}], "f0": {"frame_ms", "hz": [...]}}; the F0 is
// speech.pitch, which the rendering gives when its request asked for it.
std::string phone_timings_json(const RenderedSpeech& speech);

} // namespace tts
