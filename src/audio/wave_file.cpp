/*
 * Runs a SoundFileEncoder through its steps for one utterance.
 */
#include "audio/wave_file.h"

#include "audio/sound_file_encoder.h"

#include <sndfile.h>

namespace tts {

std::string encode_wave_file(std::vector<std::int16_t> samples, int sample_rate, std::string title,
                             std::string comment)
{
    SoundFileEncoder encoder;
    encoder.sample_rate = sample_rate;
    encoder.assign_samples(0, std::move(samples));
    encoder.set_string(SF_STR_TITLE, std::move(title));
    encoder.set_string(SF_STR_COMMENT, std::move(comment));
    // Needs the rate and samples set above, and must precede writing, which uses whatever rate the
    // encoder then holds.
    encoder.convert_to_16k();
    return encoder.write_to_stream();
}

} // namespace tts
