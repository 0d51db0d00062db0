#pragma once
// Test support: hand-made one-state voices in the hts_engine 1.0x layout, and the
// big-endian writer their files are made with.

#include "legacy_voice_writer.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace tts::test {

class BigEndian {
public:
    BigEndian& i(std::int32_t value)
    {
        put(static_cast<std::uint32_t>(value));
        return *this;
    }
    BigEndian& f(std::initializer_list<float> values);
    std::string bytes;

private:
    void put(std::uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<char>(value >> shift));
    }
};

// A one-state voice: the duration tree sends labels with "-a+" to pdf 2 (mean 7), others
// to pdf 1 (mean 2); mgc has a static size of 2; the lf0 tree has two leaves whose three
// HTK streams carry different weights (only the first voiced weight is kept); lpf has one
// tap; gv-mgc has no tree file, gv-lf0 has one.
void write_tiny_voice(const std::filesystem::path& dir, LegacyFormat format);

// A one-state voice for stage > 0 in the 1.03 format, without global variance: its
// spectrum stream holds line spectral pairs (`gain`, then 12 frequencies), two sets
// chosen like the durations (20 or 35 frames); lf0, lpf and windows as in the tiny voice.
void write_lsp_voice(const std::filesystem::path& dir, float gain);

} // namespace tts::test
