#pragma once
// The model set a config `data` entry names, as a complete .htsvoice image in memory,
// ready for HTS_Engine_load (through a MemoryFile).

#include "voice/voice_image_validator.h"

#include <filesystem>
#include <string>

namespace tts {

struct VoiceImage {
    std::string bytes;
};

// Reads the model set at `data_path` (an existing path with "/" separators):
//  - a directory holding voice.data (an RHVoice voice) or that file itself;
//  - a directory holding exactly one *.htsvoice file, or such a file itself;
//  - otherwise a directory in the hts_engine 1.0x layout, converted (see legacy_voice.h;
//    sampling frequency 48000, frame period 240 and alpha 0.55 until the caller sets its own).
// A stream named BAP in third place (band aperiodicity, which hts_engine's vocoder does not
// use, as in RHVoice voices) is dropped, leaving two streams. A voice file keeps the global
// variance it declares; `with_gv` decides whether a 1.0x directory's GV files are read. Every image is validated; a missing file fails with
// "HTS_fopen: Cannot open <path>.\n", any other problem with std::runtime_error naming it.
VoiceImage read_voice_image(const std::filesystem::path& data_path, bool with_gv);

// The header values of an image that read_voice_image returned.
VoiceImageInfo voice_image_info(const VoiceImage& image);

} // namespace tts
