// Parameter generation alone, ours against hts_engine's own, on the same prepared state
// sequences of one voice: a short utterance (the label file once) and a long one (the
// file repeated). Runs alternate between the two generators so that both see the same
// machine load; prints the median times, their ratio, and the memory each generation's
// result holds (the allocator's bytes in use after it, less those before).
//
// usage: parameter_generation_bench <.htsvoice file> <label file> <runs>

#include "synthesis/hts_engine.h"
#include "synthesis/hts_stream_sets.h"
#include "synthesis/parameter_generation.h"
#include "synthesis/pipeline.h"
#include "synthesis/utterance_engine.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int long_repeats = 60;
constexpr double bytes_per_mib = 1024.0 * 1024.0;

// Takes its argument by value, so sorting leaves the caller's vector in run order. With an even
// count it returns the upper of the two middle values: for 4 runs, index 2 of the sorted times.
// The vector must not be empty, which main ensures by passing at least one run.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Large blocks that malloc maps on their own are counted in hblkhd and not in uordblks, so both
// are summed; without hblkhd, big parameter arrays would be missed.
double in_use_bytes()
{
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

template <class Work>
double time_ms(Work&& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void compare(tts::HtsEngine& voice, const std::string& name, const std::string& labels, int runs)
{
    tts::UtteranceEngine utterance(voice);
    // The states are prepared once, outside the timed loop, and both generators then read the same
    // engine.sss.
    if (!tts::prepare_states(utterance, labels, [](std::size_t) { return tts::EmotionProfile{}; }, {}))
        throw std::runtime_error("no states");
    HTS_Engine& engine = utterance.get();
    std::vector<double> ours, theirs;
    // Overwritten by each run, so the printed memory is that of the last run, while the times are
    // medians over all runs.
    double our_bytes = 0.0, their_bytes = 0.0;
    for (int run = 0; run < runs; ++run) {
        double before = in_use_bytes();
        tts::GeneratedParameters generated;
        // The result is assigned to a variable outside the lambda so that it is still held when
        // the memory is read on the next line.
        ours.push_back(time_ms([&] { generated = tts::generate_parameter_streams(engine.sss, engine.condition); }));
        our_bytes = in_use_bytes() - before;
        // Drops our result before the second baseline is taken, so the engine's generation doesn't
        // run beside it.
        generated = tts::GeneratedParameters();
        before = in_use_bytes();
        theirs.push_back(time_ms([&] {
            if (!HTS_Engine_generate_parameter_sequence(&engine))
                throw std::runtime_error("HTS_Engine_generate_parameter_sequence failed");
        }));
        their_bytes = in_use_bytes() - before;
        // Empties the engine's parameter streams, so that the next run generates into a cleared
        // set and its first baseline doesn't include them.
        HTS_PStreamSet_clear(&engine.pss);
    }
    const double our_ms = median(ours);
    const double their_ms = median(theirs);
    std::printf("%s: %zu frames; ours %.2f ms, hts_engine %.2f ms: %.2fx faster (target at least 2x); "
                "held after generation: ours %.1f MiB, hts_engine %.1f MiB (%.0f and %.0f bytes per frame)\n",
                name.c_str(), engine.sss.total_frame, our_ms, their_ms, their_ms / our_ms, our_bytes / bytes_per_mib,
                their_bytes / bytes_per_mib, our_bytes / static_cast<double>(engine.sss.total_frame),
                their_bytes / static_cast<double>(engine.sss.total_frame));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: parameter_generation_bench <.htsvoice file> <label file> <runs>\n";
        return 2;
    }
    try {
        std::string voice_path = argv[1];
        std::ifstream label_file(argv[2], std::ios::binary);
        const std::string labels{std::istreambuf_iterator<char>(label_file), std::istreambuf_iterator<char>()};
        // Zero or a negative count becomes 1; text that is not a number makes stoi throw, which
        // ends in the handler below with exit code 1.
        const int runs = std::max(1, std::stoi(argv[3]));
        tts::HtsEngine voice;
        char* voices[] = {voice_path.data()};
        if (!HTS_Engine_load(&voice.get(), voices, 1))
            throw std::runtime_error("cannot load " + voice_path);
        std::string long_labels;
        for (int i = 0; i < long_repeats; ++i)
            long_labels += labels;
        std::printf("runs: %d\n", runs);
        compare(voice, "label file once", labels, runs);
        // The long text gets a quarter of the runs, but at least one: 20 gives 5, and 3 gives 1
        // rather than 0.
        compare(voice, "label file " + std::to_string(long_repeats) + " times", long_labels,
                std::max(1, runs / 4));
    } catch (const std::exception& error) {
        std::cerr << "parameter_generation_bench: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
