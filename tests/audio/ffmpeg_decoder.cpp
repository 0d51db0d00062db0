/*
 * Writes the encoded bytes to a temporary directory, has ffmpeg turn them into a 16-bit WAV file
 * there, and reads that file back as samples with their rate.
 */
#include "ffmpeg_decoder.h"

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "wave_file_reader.h"

#include <gtest/gtest.h>

namespace tts::test {

DecodedAudio decode_with_ffmpeg(const std::string& bytes, AudioFormat format, int pcm_rate)
{
    const TempDir directory;
    const std::string input = "answer." + std::string(format_name(format).extension);
    write_file(directory.path() / input, bytes);
    std::vector<std::string> arguments{"-nostdin", "-v", "error"};
    if (format == AudioFormat::pcm)
        arguments.insert(arguments.end(), {"-f", "s16le", "-ar", std::to_string(pcm_rate), "-ac", "1"});
    // These names are relative: ffmpeg runs in the temporary directory, where the result is read
    // afterwards.
    arguments.insert(arguments.end(), {"-i", input, "-f", "wav", "-c:a", "pcm_s16le", "-bitexact", "decoded.wav"});
    const ProcessResult result = run_process("ffmpeg", arguments, directory.path());
    if (result.exit_status != 0) {
        // ADD_FAILURE records the failure without returning; the fatal assertions cannot be used
        // in a function that returns a value.
        ADD_FAILURE() << "ffmpeg could not decode the " << format_name(format).name
                      << " answer: " << result.standard_error;
        return {};
    }
    const DecodedWave wave = decode_wave(read_file(directory.path() / "decoded.wav"));
    return {wave.info.samplerate, wave.samples};
}

} // namespace tts::test
