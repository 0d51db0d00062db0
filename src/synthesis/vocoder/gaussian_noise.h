#pragma once
// The white noise of hts_engine's unvoiced and mixed excitation: a linear congruential
// generator started from seed 1 whose 15-bit outputs feed the polar (Marsaglia) method,
// which hands out its two normal values one after the other. Every utterance starts a new
// generator, so the same parameters give the same noise.

#include <cmath>
#include <cstdint>

namespace tts::vocoder {

class GaussianNoise {
public:
    double next()
    {
        if (have_second_) {
            have_second_ = false;
            return second_ * scale_;
        }
        have_second_ = true;
        double square = 0.0;
        do {
            first_ = 2 * uniform() - 1;
            second_ = 2 * uniform() - 1;
            square = first_ * first_ + second_ * second_;
        } while (square > 1 || square == 0);
        scale_ = std::sqrt(-2 * std::log(square) / square);
        return first_ * scale_;
    }

private:
    // Bits 16 to 30 of the state only depend on its low 32 bits, so a 32-bit state gives
    // the same sequence as the library's unsigned long on every platform.
    static constexpr std::uint32_t seed = 1;
    static constexpr std::uint32_t multiplier = 1103515245U;
    static constexpr std::uint32_t increment = 12345;
    static constexpr double uniform_steps = 32767.0;

    // One step of the generator: bits 16 to 30 of the state, scaled to [0, 1].
    double uniform()
    {
        state_ = state_ * multiplier + increment;
        return static_cast<double>((state_ >> 16) & 0x7fffU) / uniform_steps;
    }

    std::uint32_t state_ = seed;
    bool have_second_ = false;
    double first_ = 0.0;
    double second_ = 0.0;
    double scale_ = 0.0;
};

} // namespace tts::vocoder
