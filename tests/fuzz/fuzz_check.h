#pragma once
// Invariant checks for the fuzz targets: a broken invariant aborts the run, so that
// libFuzzer keeps the input that broke it.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tts::fuzz {

inline void require(bool condition, std::string_view what, std::string_view detail = {})
{
    if (condition)
        return;
    std::fprintf(stderr, "invariant broken: %.*s [%.*s]\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

} // namespace tts::fuzz
