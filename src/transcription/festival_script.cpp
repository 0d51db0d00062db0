#include "transcription/festival_script.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <utility>

namespace tts {
namespace {

// FNV-1a: the lexicon comes from the configuration, so a digest of 64 bits with its
// length tells lexicons apart.
std::uint64_t digest(const std::string& text)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : text) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

} // namespace

FestivalScript::FestivalScript(std::string path, std::string lexicon)
    : path_(std::move(path)), lexicon_(std::move(lexicon)), key_(path_)
{
    if (lexicon_.empty())
        return;
    std::array<char, 16> hex{};
    const auto written = std::to_chars(hex.data(), hex.data() + hex.size(), digest(lexicon_), 16);
    key_ += "\nlexicon " + std::to_string(lexicon_.size()) + ' ' + std::string(hex.data(), written.ptr);
}

} // namespace tts
