#pragma once
// A model set in the hts_engine 1.0x directory layout, converted into an .htsvoice image.

#include <filesystem>
#include <string>

namespace tts {

// Header values of a converted image; the caller overrides them with engine setters.
inline constexpr int legacy_default_sampling_frequency = 48000;
inline constexpr int legacy_default_frame_period = 240;
inline constexpr const char* legacy_default_spectrum_option = "ALPHA=0.55";

// Reads dur.pdf, tree-dur.inf, mgc.pdf, tree-mgc.inf, mgc.win1..3, lf0.pdf, tree-lf0.inf,
// lf0.win1..3, lpf.pdf, tree-lpf.inf, lpf.win1 and, with global variance, gv-mgc.pdf,
// tree-gv-mgc.inf, gv-lf0.pdf, tree-gv-lf0.inf from `directory`, in that order. A missing
// file fails with "HTS_fopen: Cannot open <path>.\n", except the tree-gv files: without
// one, the global-variance model has no tree. The image is not validated here.
std::string convert_legacy_voice(const std::filesystem::path& directory, bool with_gv);

} // namespace tts
