// Times the synthesis pipeline against Debian's hts_engine command on one voice and label
// file. Each run times, back to back so that both see the same machine load: the command
// (a process that loads the voice, renders the labels and writes a WAVE file to /dev/null),
// and the pipeline loading the voice and rendering the labels. Rendering alone with the
// voice loaded and the conversion of its samples to 16 kHz are timed separately. Prints
// the median of each in milliseconds and the ratios.
//
// usage: synthesis_bench <.htsvoice file> <label file> <runs>

#include "audio/sound_file_encoder.h"
#include "support/child_process.h"
#include "speech/synthesizer.h"

#include "timing.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tts::bench::median;
using tts::bench::time_milliseconds;

void run_command(const std::string& program, const std::vector<std::string>& arguments)
{
    const tts::test::ProcessResult result = tts::test::run_process(program, arguments, ".");
    if (result.exit_status != 0)
        throw std::runtime_error(program + " failed: " + result.standard_error);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: synthesis_bench <.htsvoice file> <label file> <runs>\n";
        return 2;
    }
    const std::string voice_path = argv[1];
    const std::string label_path = argv[2];
    std::ifstream label_file(label_path, std::ios::binary);
    const std::string labels{std::istreambuf_iterator<char>(label_file), std::istreambuf_iterator<char>()};
    const int runs = std::max(1, std::stoi(argv[3]));
    tts::ConfigTree entry;
    entry.put("data.path", voice_path);

    try {
        std::vector<double> command, load_and_render, render, resample;
        tts::Synthesizer loaded(std::make_shared<const tts::Voice>(".", entry));
        std::vector<std::int16_t> samples;
        for (int run = 0; run < runs; ++run) {
            command.push_back(time_milliseconds(
                [&] { run_command("hts_engine", {"-m", voice_path, "-ow", "/dev/null", label_path}); }));
            load_and_render.push_back(time_milliseconds([&] {
                tts::Synthesizer synthesizer(std::make_shared<const tts::Voice>(".", entry));
                synthesizer.synthesize_labels(labels, "");
            }));
            render.push_back(time_milliseconds([&] { samples = loaded.synthesize_labels(labels, "").samples; }));
            resample.push_back(time_milliseconds([&] {
                tts::SoundFileEncoder encoder;
                encoder.sample_rate = loaded.sampling_rate();
                encoder.set_frame_count(samples.size());
                encoder.write_samples(0, samples);
                encoder.convert_to_16k();
            }));
        }
        const double command_ms = median(command);
        std::cout << "runs: " << runs << "; " << samples.size() << " samples at " << loaded.sampling_rate()
                  << " Hz\n"
                  << "hts_engine command (start, load, render, write): " << command_ms << " ms\n"
                  << "pipeline, load + render:                        " << median(load_and_render) << " ms\n"
                  << "pipeline, render only:                          " << median(render) << " ms\n"
                  << "resampling to 16 kHz (timed separately):        " << median(resample) << " ms\n"
                  << "ratio load + render / command:                  " << median(load_and_render) / command_ms
                  << " (goal: at most 1.1)\n"
                  << "ratio render only / command:                    " << median(render) / command_ms << "\n";
    } catch (const std::exception& error) {
        std::cerr << "synthesis_bench: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
