#pragma once
// What a speech markup document asks to be spoken: its text, the settings of every part
// of that text (prosody, emotion, voice, language), and the breaks and marks between
// words. Offsets are byte offsets into `text`; any front end renders from this.

#include "markup/phone_alphabet.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tts {

// A pitch relative to what the voice would say: the base frequency when one is set
// (else the voice's own), raised by `semitones`, then moved by `hertz`.
struct MarkupPitch {
    std::optional<double> base_hz;
    double semitones = 0.0;
    double hertz = 0.0;

    bool operator==(const MarkupPitch&) const = default;
};

// A point of a pitch contour: `position` from 0 (the contour's first word) to 1 (its end).
struct ContourPoint {
    double position = 0.0;
    MarkupPitch pitch;

    bool operator==(const ContourPoint&) const = default;
};

// A pitch contour over the text from `begin` to `end`, which may hold several spans.
struct PitchContour {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::vector<ContourPoint> points;

    bool operator==(const PitchContour&) const = default;
};

// The settings of a part of the text, nested markup already combined.
struct SpanSettings {
    // Speaking rate as a multiple of the voice's own (durations are divided by it).
    double rate = 1.0;
    MarkupPitch pitch;
    // Amplitude factor; 0 is silence.
    double volume = 1.0;
    std::optional<PitchContour> contour;
    // An EmotionML category name as written; none where no emotion is marked.
    std::optional<std::string> emotion;
    // A voice name; empty where the request's voice speaks.
    std::string voice;
    // An xml:lang value; empty where none is given.
    std::string language;

    bool operator==(const SpanSettings&) const = default;
};

struct MarkupSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    SpanSettings settings;
};

// Silence of `milliseconds` before the word at or after `offset`.
struct MarkupBreak {
    std::size_t offset = 0;
    std::uint32_t milliseconds = 0;
};

// A named point before the word at or after `offset`.
struct MarkupMark {
    std::size_t offset = 0;
    std::string name;
};

// A reading of words in the voice's own words (SSML say-as), read from the text as
// `kind` says: "cardinal" (sign "-" or empty, integer digits, fraction digits or empty),
// "ordinal" (digits), "date" (year, month, day: numbers, each empty when the format
// leaves it out), "time" (hours as written, minutes, seconds or empty, "am", "pm" or
// empty, hours of the day 00 to 23), "telephone" ("+" or empty, then the groups of
// digits), "currency" (ISO code, units, cents or empty, the currency's sign).
struct SayAs {
    std::string kind;
    std::vector<std::string> fields;

    bool operator==(const SayAs&) const = default;
};

// Phones written in a phonetic alphabet (SSML phoneme).
struct MarkupPhones {
    PhoneAlphabet alphabet = PhoneAlphabet::ipa;
    std::string transcription;

    bool operator==(const MarkupPhones&) const = default;
};

// Whole words of the text whose pronunciation the markup gives: one of phones or a reading.
struct MarkupPronunciation {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::optional<MarkupPhones> phones;
    std::optional<SayAs> reading;
};

struct SpokenMarkup {
    // Words separated by single spaces, no space at either end.
    std::string text;
    // In order, adjacent, covering the whole text; neighbours differ in their settings.
    std::vector<MarkupSpan> spans;
    // In document order, offsets never decreasing.
    std::vector<MarkupBreak> breaks;
    std::vector<MarkupMark> marks;
    // In text order; none overlap.
    std::vector<MarkupPronunciation> pronunciations;
};

// The settings in force at `offset` (the last span's past its end, defaults when there
// are no spans).
const SpanSettings& settings_at(const SpokenMarkup& markup, std::size_t offset);

} // namespace tts
