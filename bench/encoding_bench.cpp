// The cost of each answer format against a warm request for the same sentence.
//
// In the runtime folder's slt voice, each sentence's warm request is timed in this process
// as the server serves it: the Festival dialogue with a warm child, the rendering, and the
// conversion to 16 kHz with the WAVE encoding. Then each format's whole answer of the
// rendered samples (the conversion from the voice's 48 kHz to the answer's rate included)
// at 16, 24 and 48 kHz, and its streamed answer pushed phrase by phrase in three pieces at
// 24 kHz. Runs interleave the steps, so all see the same machine load. Prints the medians
// in milliseconds, per second of audio, and as a share of the warm request.
//
// usage: encoding_bench <runtime dir> <runs>

#include "audio/answer_encoder.h"
#include "audio/wave_file.h"
#include "speech/synthesizer.h"
#include "transcription/run_festival.h"
#include "voice/configuration.h"

#include "timing.h"

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tts::bench::median;
using tts::bench::time_milliseconds;

namespace fs = std::filesystem;

const std::vector<std::string> sentences = {
    "Hello world.",
    "The train to the coast leaves at half past nine.",
};
const std::string voice_name = "slt";
const std::vector<int> whole_rates = {16000, 24000, 48000};
constexpr int streamed_rate = 24000;
constexpr int streamed_pieces = 3;
// The share of a warm request the lossy formats may take.
constexpr double lossy_goal_percent = 10.0;

// One answer to time: a whole one at `rate`, or a streamed one at streamed_rate.
struct Answer {
    tts::AudioFormat format;
    int rate;
    bool streamed;
};

std::vector<Answer> answers()
{
    std::vector<Answer> list;
    for (const tts::AudioFormatName& format : tts::audio_formats) {
        for (const int rate : whole_rates)
            list.push_back({format.format, rate, false});
        list.push_back({format.format, streamed_rate, true});
    }
    return list;
}

std::string name(const Answer& answer)
{
    return std::string(tts::format_name(answer.format).name) + " " + std::to_string(answer.rate / 1000) + " kHz"
           + (answer.streamed ? " streamed" : "");
}

bool lossy(tts::AudioFormat format)
{
    return format == tts::AudioFormat::mp3 || format == tts::AudioFormat::opus || format == tts::AudioFormat::aac;
}

void encode(const Answer& answer, const std::vector<std::int16_t>& samples, int rate)
{
    if (!answer.streamed) {
        tts::encode_answer(samples, rate, {answer.format, answer.rate});
        return;
    }
    tts::AnswerEncoder encoder({answer.format, answer.rate}, tts::Delivery::streamed);
    const std::size_t piece = samples.size() / streamed_pieces + 1;
    for (std::size_t offset = 0; offset < samples.size(); offset += piece)
        encoder.push(std::span(samples).subspan(offset, std::min(piece, samples.size() - offset)), rate);
    encoder.finish();
}

void measure(const fs::path& directory, int runs)
{
    // The emotion entries read their random bits files from the current directory, as the
    // server does.
    fs::current_path(directory);
    const tts::ConfigTree configuration = tts::read_configuration(directory / "config.cf");
    const tts::ConfigTree voice = tts::select_voice_node(configuration, voice_name, "").value();
    const std::string festival_dir = (directory / "festival").string();
    const std::string script = tts::read_text(voice, "festival.script", "");
    tts::Synthesizer synthesizer(std::make_shared<const tts::Voice>(directory, voice));
    const int rate = synthesizer.sampling_rate();
    tts::FestivalPipe festival;
    tts::run_festival(festival, script, sentences.front(), festival_dir);

    const std::vector<Answer> timed = answers();
    for (const std::string& sentence : sentences) {
        std::vector<double> request;
        std::vector<std::vector<double>> times(timed.size());
        std::vector<std::int16_t> samples;
        for (int run = 0; run < runs; ++run) {
            request.push_back(time_milliseconds([&] {
                const std::string labels = tts::run_festival(festival, script, sentence, festival_dir);
                samples = synthesizer.synthesize_labels(labels, "").samples;
                tts::encode_wave_file(samples, rate, sentence, "");
            }));
            for (std::size_t i = 0; i < timed.size(); ++i)
                times[i].push_back(time_milliseconds([&] { encode(timed[i], samples, rate); }));
        }
        const double request_ms = median(request);
        const double audio_seconds = static_cast<double>(samples.size()) / rate;
        std::cout << std::fixed << std::setprecision(2) << '"' << sentence << "\": " << audio_seconds
                  << " s of audio at " << rate << " Hz; warm request (Festival, rendering, 16 kHz WAVE) "
                  << request_ms << " ms; medians of " << runs << " runs\n"
                  << "  answer                      ms   ms per s of audio   % of the request\n";
        double worst_lossy = 0.0;
        for (std::size_t i = 0; i < timed.size(); ++i) {
            const double ms = median(times[i]);
            const double percent = 100.0 * ms / request_ms;
            if (lossy(timed[i].format))
                worst_lossy = std::max(worst_lossy, percent);
            std::cout << "  " << std::left << std::setw(23) << name(timed[i]) << std::right << std::setw(8) << ms
                      << std::setw(15) << ms / audio_seconds << std::setw(17) << percent << '\n';
        }
        std::cout << "  most of mp3, opus and aac: " << worst_lossy << " % of the request (goal: at most "
                  << lossy_goal_percent << " %)\n";
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <runtime dir> <runs>\n";
        return 2;
    }
    try {
        const int runs = std::stoi(argv[2]);
        if (runs < 1)
            throw std::invalid_argument("runs must be positive");
        measure(fs::absolute(argv[1]), runs);
    } catch (const std::exception& error) {
        std::cerr << "encoding_bench: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
