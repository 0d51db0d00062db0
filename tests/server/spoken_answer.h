#pragma once
// Test support: checks a sound response of the server.

#include <string>
#include <string_view>

namespace tts::test {

// Fails the current test unless `file` is a complete WAVE file as the server sends it
// (mono, 16-bit PCM at 16000 Hz, at least one sample, RIFF size matching the bytes).
void expect_wave(const std::string& file);

// expect_wave, and the file's title is `text` and its comment `emotion_request`.
void expect_spoken(const std::string& file, std::string_view text, std::string_view emotion_request = {});

} // namespace tts::test
