// Sample generation from the same generated streams: our vocoder against hts_engine's own
// (HTS_Engine_generate_sample_sequence), interleaved runs on one voice and label file,
// with the voice's own settings and with the postfilter on. Prints the medians in
// milliseconds, the time per second of speech and the speed-up.
//
// usage: vocoder_bench <.htsvoice file> <label file> <runs>

#include "synthesis/hts_engine.h"
#include "synthesis/vocoder/vocoder.h"
#include "support/temp_dir.h"

#include "timing.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tts::bench::median;
using tts::bench::time_milliseconds;

// Needs at least one time, since the smallest element is dereferenced; main's minimum of one run
// ensures it.
double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

// Generates the streams of `labels` afresh (not timed).
void generate_streams(HTS_Engine& engine, std::vector<std::string> labels)
{
    // Drops the streams and samples of the run before, while the loaded voice and its settings
    // stay in the engine.
    HTS_Engine_refresh(&engine);
    std::vector<char*> lines;
    // The engine's call takes mutable char pointers, hence the copy of the labels; the pointers
    // lead into it and hold until this function returns.
    for (std::string& line : labels)
        lines.push_back(line.data());
    // States come first, as the parameter streams are generated from them; a failed first step
    // skips the second.
    if (!HTS_Engine_generate_state_sequence_from_strings(&engine, lines.data(), lines.size()) ||
        !HTS_Engine_generate_parameter_sequence(&engine))
        throw std::runtime_error("parameter generation failed");
}

void compare(HTS_Engine& engine, const std::vector<std::string>& labels, int runs, const char* title)
{
    std::vector<double> theirs, ours;
    std::size_t samples = 0;
    for (int run = 0; run < runs; ++run) {
        // Both vocoders of a run then work from one set of streams, and the engine has no samples
        // left from the run before.
        generate_streams(engine, labels);
        ours.push_back(time_milliseconds([&] { samples = tts::vocoder::synthesize(engine).size(); }));
        theirs.push_back(time_milliseconds([&] {
            if (!HTS_Engine_generate_sample_sequence(&engine))
                throw std::runtime_error("HTS_Engine_generate_sample_sequence failed");
        }));
    }
    // Our vocoder's sample count gives the length for both: 96000 samples at 48000 Hz are 2 s, so
    // 100 ms of work counts as 50 ms per second of speech.
    const double seconds =
        static_cast<double>(samples) / static_cast<double>(engine.condition.sampling_frequency);
    const double engine_ms = median(theirs);
    const double our_ms = median(ours);
    std::cout << title << " (" << samples << " samples, " << seconds << " s of speech)\n"
              << "  hts_engine sample generation: " << engine_ms << " ms (" << engine_ms / seconds
              << " ms per second of speech)\n"
              << "  our vocoder:                  " << our_ms << " ms (" << our_ms / seconds
              << " ms per second of speech)\n"
              << "  speed-up:                     " << engine_ms / our_ms << "x (goal: at least 3)\n"
              << "  fastest runs:                 " << fastest(theirs) << " ms against " << fastest(ours)
              << " ms, " << fastest(theirs) / fastest(ours) << "x\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: vocoder_bench <.htsvoice file> <label file> <runs>\n";
        return 2;
    }
    std::string voice = argv[1];
    const std::vector<std::string> labels = tts::test::read_lines(argv[2]);
    // Zero or negative counts become one run, because the median and the fastest time both read an
    // element.
    const int runs = std::max(1, std::stoi(argv[3]));
    try {
        tts::HtsEngine engine;
        char* voices[] = {voice.data()};
        if (!HTS_Engine_load(&engine.get(), voices, 1))
            throw std::runtime_error("cannot load " + voice);
        const HTS_Condition& condition = engine.get().condition;
        std::cout << "runs: " << runs << "; " << condition.sampling_frequency << " Hz, frame period "
                  << condition.fperiod << ", alpha " << condition.alpha << "\n";
        // The order matters: beta stays set in the engine across refreshes, so the comparison
        // without the postfilter has to come before the change.
        compare(engine.get(), labels, runs, "voice settings, beta 0");
        HTS_Engine_set_beta(&engine.get(), 0.4);
        compare(engine.get(), labels, runs, "postfilter, beta 0.4");
    } catch (const std::exception& error) {
        std::cerr << "vocoder_bench: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
