/*
 * Turns a rendered utterance into JSON that says when each phone and mark occurs and how the pitch
 * runs. Label lines and frame counts are walked in step, and positions stay in samples until they
 * are written as milliseconds.
 */
#include "http/phone_timings.h"

#include "rendering/speech_request.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <sstream>

namespace tts {
namespace {

// The contour's values are given to a tenth of a hertz, more than a drawing or a listener
// tells apart.
constexpr double tenths_per_hertz = 10.0;

nlohmann::json pitch_json(const F0Contour& pitch)
{
    nlohmann::json hz = nlohmann::json::array();
    // For example, 123.456 becomes 1234.56, is rounded to 1235 and written as 123.5.
    for (const float value : pitch.hz)
        hz.push_back(std::round(value * tenths_per_hertz) / tenths_per_hertz);
    return {{"frame_ms", pitch.frame_ms}, {"hz", std::move(hz)}};
}

} // namespace

std::string_view phone_of_label(std::string_view label)
{
    const std::size_t minus = label.find('-');
    if (minus == std::string_view::npos)
        return label;
    // The search starts after the minus, so a plus earlier in the label is passed over.
    const std::size_t plus = label.find('+', minus + 1);
    if (plus == std::string_view::npos)
        return label;
    return label.substr(minus + 1, plus - minus - 1);
}

std::string phone_timings_json(const RenderedSpeech& speech)
{
    const RenderedUtterance& utterance = speech.utterance;
    const double ms_per_sample = 1000.0 / speech.sampling_rate;
    nlohmann::json phones = nlohmann::json::array();
    std::istringstream labels(speech.labels);
    std::size_t sample = 0;
    std::string label;
    for (const std::size_t frames : utterance.label_frames) {
        // Whichever runs out first, labels or frame counts, ends the list.
        if (!std::getline(labels, label))
            break;
        // Each phone starts at the sample where the one before ended, so there are no gaps and
        // rounding does not add up. With a period of 80 samples at 16000 Hz, 5 frames are 400
        // samples, or 25 ms.
        const std::size_t end = sample + frames * utterance.frame_period;
        phones.push_back({{"phone", std::string(phone_of_label(label))},
                          {"start_ms", sample * ms_per_sample},
                          {"end_ms", end * ms_per_sample}});
        sample = end;
    }
    nlohmann::json marks = nlohmann::json::array();
    for (const auto& [name, mark_sample] : speech.marks)
        marks.push_back({{"name", name}, {"start_ms", mark_sample * ms_per_sample}});
    const nlohmann::json answer = {{"sampling_rate", answer_sampling_rate},
                                   {"duration_ms", utterance.samples.size() * ms_per_sample},
                                   {"phones", std::move(phones)},
                                   {"marks", std::move(marks)},
                                   {"f0", pitch_json(speech.pitch)}};
    return answer.dump();
}

} // namespace tts
