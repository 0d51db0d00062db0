/*
 * Decodes an encoded answer by running ffmpeg in a temporary directory, and measures what a
 * comparison of lossy sound with its source needs. The rate the decoder gives selects the codec's
 * frame length and also cuts the samples into 10 ms levels. Correlating two such level curves
 * compares loudness over time, which survives lossy coding better than single sample values do.
 */
#include "audio/decoded_audio.h"

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "audio/wave_file_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tts::test {

DecodedAudio decode_with_ffmpeg(const std::string& bytes, AudioFormat format, int pcm_rate)
{
    const TempDir directory;
    const std::string input = "answer." + std::string(format_name(format).extension);
    write_file(directory.path() / input, bytes);
    std::vector<std::string> arguments{"-nostdin", "-v", "error"};
    // Raw samples have no header, so their layout, rate and channel count are stated. They stand
    // before -i because ffmpeg applies options to the file that follows them.
    if (format == AudioFormat::pcm)
        arguments.insert(arguments.end(), {"-f", "s16le", "-ar", std::to_string(pcm_rate), "-ac", "1"});
    arguments.insert(arguments.end(), {"-i", input, "-f", "wav", "-c:a", "pcm_s16le", "-bitexact", "decoded.wav"});
    const ProcessResult result = run_process("ffmpeg", arguments, directory.path());
    if (result.exit_status != 0) {
        ADD_FAILURE() << "ffmpeg could not decode the " << format_name(format).name
                      << " answer: " << result.standard_error;
        return {};
    }
    const DecodedWave wave = decode_wave(read_file(directory.path() / "decoded.wav"));
    return {wave.info.samplerate, wave.samples};
}

CodecFrame codec_frame(AudioFormat format, int decoded_rate)
{
    constexpr int mpeg1_lowest_rate = 32000;
    switch (format) {
    case AudioFormat::mp3:
        // MPEG-1 Layer III frames hold 1152 samples, those of the lower-rate versions 576: 44100
        // gives 1152, 24000 gives 576.
        return {decoded_rate >= mpeg1_lowest_rate ? 1152u : 576u, 0};
    case AudioFormat::opus:
        // A fiftieth of a second, 20 ms: 960 samples at 48000.
        return {static_cast<std::size_t>(decoded_rate / 50), 0};
    case AudioFormat::aac:
        return {1024, 1024};
    default:
        return {0, 0};
    }
}

std::vector<double> envelope(const std::vector<std::int16_t>& samples, int rate)
{
    constexpr int windows_per_second = 100;
    std::vector<double> levels;
    for (std::size_t k = 0;; ++k) {
        // Both bounds are computed from k instead of adding a rounded width, so no drift builds
        // up: at 22050 the windows start at 0, 220, 441.
        const std::size_t begin = k * static_cast<std::size_t>(rate) / windows_per_second;
        const std::size_t end = (k + 1) * static_cast<std::size_t>(rate) / windows_per_second;
        // A last window that is not full is dropped.
        if (end > samples.size())
            return levels;
        double sum = 0.0;
        for (std::size_t i = begin; i < end; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        levels.push_back(std::sqrt(sum / static_cast<double>(end - begin)));
    }
}

double correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    double mean_a = 0.0;
    double mean_b = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        mean_a += a[i] / static_cast<double>(n);
        mean_b += b[i] / static_cast<double>(n);
    }
    double ab = 0.0;
    double aa = 0.0;
    double bb = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += (a[i] - mean_a) * (b[i] - mean_b);
        aa += (a[i] - mean_a) * (a[i] - mean_a);
        bb += (b[i] - mean_b) * (b[i] - mean_b);
    }
    // The sums are not divided by n, since that factor cancels in the quotient.
    return ab / std::sqrt(aa * bb);
}

} // namespace tts::test
