/*
 * Loads a configured voice into an engine record. Data paths are resolved and parameters read
 * first, then each model set becomes a validated image in a MemoryFile whose path is given to the
 * engine. Parameters and interpolation weights are applied once the engine has loaded, because
 * they change its loaded state. An entry without data skips the engine work but still gets a
 * sampling rate and, when configured, its global-variance switch.
 */
#include "voice/voice_loader.h"

#include "synthesis/error_hook.h"
#include "voice/gv_switch.h"
#include "voice/memory_file.h"
#include "voice/voice_image.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace tts {
namespace {

// Reported only for an entry with neither models nor a sampling rate of its own.
constexpr int default_sampling_rate = 48000;
constexpr int max_sampling_rate = 48000;
constexpr int max_frame_period = 48000;
constexpr int max_audio_buffer_size = 48000;
constexpr double max_beta = 0.8;
constexpr double max_gv_weight = 2.0;
constexpr std::size_t mgc_stream = 0;
constexpr std::size_t lf0_stream = 1;
constexpr std::size_t lpf_stream = 2;
constexpr std::size_t min_streams = 2;
constexpr std::size_t max_streams = 3;

// An empty value stays empty, so clamping never turns an absent setting into a present one.
template <class T>
std::optional<T> clamped(std::optional<T> value, T low, T high)
{
    if (value)
        value = std::clamp(*value, low, high);
    return value;
}

std::string with_forward_slashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool path_exists(const std::filesystem::path& path)
{
    // The error_code form does not throw on a failed query; the path then counts as absent and the
    // search goes on.
    std::error_code error;
    return std::filesystem::exists(path, error);
}


// Weight i is "data_interp.<i>", 0 when absent; when all are 0 the first becomes 1. The
// library divides by their sum, so a sum still 0 (as of 1 and -1) could synthesise nothing.
std::vector<double> read_interpolation_weights(const ConfigTree& voice_node, std::size_t count)
{
    std::vector<double> weights(count);
    // Index i matches the i-th "data" entry, since paths, images and engine voices keep the same
    // order.
    for (std::size_t i = 0; i < count; ++i)
        weights[i] = read_real(voice_node, "data_interp." + std::to_string(i)).value_or(0.0);
    const auto sum = [&weights] {
        double total = 0.0;
        for (const double weight : weights)
            total += weight;
        return total;
    };
    // Needs at least one weight, as front is undefined on an empty vector; the caller runs this
    // only with a model. Two voices without weights become 1 and 0. Weights 1 and -1 stay as they
    // are and throw below, while 0.5 and -0.5 become 1 and -0.5 and pass with a sum of 0.5.
    if (sum() == 0.0)
        weights.front() = 1.0;
    if (sum() == 0.0)
        throw std::runtime_error("The interpolation weights of the voice sum to 0");
    return weights;
}

void apply_parameters(HTS_Engine& engine, const VoiceParameters& parameters)
{
    const std::size_t streams = HTS_Engine_get_nstream(&engine);
    // Each setting is written only when present, so an absent one leaves the value the engine took
    // from the voice.
    if (parameters.sampling_rate)
        HTS_Engine_set_sampling_frequency(&engine, static_cast<std::size_t>(*parameters.sampling_rate));
    if (parameters.frame_period)
        HTS_Engine_set_fperiod(&engine, static_cast<std::size_t>(*parameters.frame_period));
    if (parameters.alpha)
        HTS_Engine_set_alpha(&engine, *parameters.alpha);
    if (parameters.beta)
        HTS_Engine_set_beta(&engine, *parameters.beta);
    // Written straight into the condition record; read_voice_parameters has already raised
    // negative values to 0, which the cast relies on.
    if (parameters.stage)
        engine.condition.stage = static_cast<std::size_t>(*parameters.stage);
    if (parameters.use_log_gain)
        engine.condition.use_log_gain = *parameters.use_log_gain ? TRUE : FALSE;
    if (parameters.uv_threshold)
        HTS_Engine_set_msd_threshold(&engine, lf0_stream, *parameters.uv_threshold);
    if (parameters.gv_weight_mgc)
        HTS_Engine_set_gv_weight(&engine, mgc_stream, *parameters.gv_weight_mgc);
    if (parameters.gv_weight_lf0)
        HTS_Engine_set_gv_weight(&engine, lf0_stream, *parameters.gv_weight_lf0);
    // A voice with two streams has no stream 2, so a configured weight for it is ignored instead
    // of indexing past the end.
    if (parameters.gv_weight_lpf && streams > lpf_stream)
        HTS_Engine_set_gv_weight(&engine, lpf_stream, *parameters.gv_weight_lpf);
}

void apply_interpolation_weights(HTS_Engine& engine, const std::vector<double>& weights)
{
    const std::size_t streams = HTS_Engine_get_nstream(&engine);
    // One weight per voice serves its durations, every stream's parameters and every stream's
    // global variance, so the voices mix in the same proportion throughout.
    for (std::size_t voice = 0; voice < weights.size(); ++voice) {
        HTS_Engine_set_duration_interpolation_weight(&engine, voice, weights[voice]);
        for (std::size_t stream = 0; stream < streams; ++stream) {
            HTS_Engine_set_parameter_interpolation_weight(&engine, voice, stream, weights[voice]);
            HTS_Engine_set_gv_interpolation_weight(&engine, voice, stream, weights[voice]);
        }
    }
}

std::filesystem::path find_data_path(const std::filesystem::path& config_dir, const ConfigTree& data_entry)
{
    const std::filesystem::path written = with_forward_slashes(data_entry.get<std::string>("path"));
    if (path_exists(written))
        return written;
    // Joining an absolute path just yields that path again, so only a relative one gets a second
    // place to be found.
    const std::filesystem::path joined = config_dir / written;
    if (path_exists(joined))
        return joined;
    throw std::invalid_argument("Can't find directory with language data");
}

} // namespace

std::vector<std::filesystem::path> resolve_data_paths(const std::filesystem::path& config_dir,
                                                      const ConfigTree& voice_node)
{
    std::vector<std::filesystem::path> paths;
    // Keeps the order of the entries and any repeats; the position in the result decides which
    // data_interp weight applies.
    for (const auto& [key, entry] : voice_node)
        if (key == "data")
            paths.push_back(find_data_path(config_dir, entry));
    return paths;
}

VoiceParameters read_voice_parameters(const ConfigTree& voice_node)
{
    VoiceParameters parameters;
    // The lower bound of 1 keeps zero and negative rates away from the unsigned cast in
    // apply_parameters; the frame period is bounded likewise.
    parameters.sampling_rate = clamped(read_int(voice_node, "parameters.sampling_rate"), 1, max_sampling_rate);
    parameters.frame_period = clamped(read_int(voice_node, "parameters.fperiod"), 1, max_frame_period);
    parameters.alpha = clamped(read_real(voice_node, "parameters.alpha"), 0.0, 1.0);
    parameters.beta = clamped(read_real(voice_node, "parameters.beta"), -max_beta, max_beta);
    parameters.stage = read_int(voice_node, "parameters.stage");
    // Only a lower bound applies here, so clamped, which needs both ends, is not used.
    if (parameters.stage)
        parameters.stage = std::max(*parameters.stage, 0);
    parameters.use_log_gain = read_bool(voice_node, "parameters.use_log_gain");
    parameters.audio_buffer_size =
        read_int_clamped(voice_node, "parameters.audio_buff_size", 0, 0, max_audio_buffer_size);
    parameters.uv_threshold = clamped(read_real(voice_node, "parameters.uv_threshold"), 0.0, 1.0);
    parameters.gv_weight_mgc = clamped(read_real(voice_node, "parameters.gv_weight_mgc"), 0.0, max_gv_weight);
    parameters.gv_weight_lf0 = clamped(read_real(voice_node, "parameters.gv_weight_lf0"), 0.0, max_gv_weight);
    parameters.gv_weight_lpf = clamped(read_real(voice_node, "parameters.gv_weight_lpf"), 0.0, max_gv_weight);
    parameters.gv_switch_path = with_forward_slashes(read_text(voice_node, "parameters.gw_switch_path", ""));
    return parameters;
}

LoadedVoice load_voice_models(HtsEngine& engine_record, const std::filesystem::path& config_dir,
                              const ConfigTree& voice_node)
{
    // Comes before anything that can throw, so a failed load never leaves the earlier voice in
    // place.
    engine_record.reset();
    // All paths are resolved before any model is read, so a missing one fails early.
    const std::vector<std::filesystem::path> data_paths = resolve_data_paths(config_dir, voice_node);
    const VoiceParameters parameters = read_voice_parameters(voice_node);
    // A configured switch file also decides whether a legacy directory's global-variance files are
    // read.
    const bool with_gv = !parameters.gv_switch_path.empty();

    std::vector<MemoryFile> images;
    // Room for all images up front means that no MemoryFile has to be moved as the vector grows.
    images.reserve(data_paths.size());
    for (const auto& path : data_paths)
        images.emplace_back(read_voice_image(path, with_gv).bytes);

    LoadedVoice voice;
    voice.has_model = !images.empty();
    // Stands only when there is no model; otherwise the engine's own figure replaces it below.
    voice.sampling_rate = parameters.sampling_rate.value_or(default_sampling_rate);
    if (voice.has_model) {
        std::vector<std::string> names;
        for (const MemoryFile& image : images)
            names.push_back(image.path());
        // Pointers are taken only once names is complete. A growing vector may move its strings,
        // and pointers into short ones would then dangle.
        std::vector<char*> name_pointers;
        for (std::string& name : names)
            name_pointers.push_back(name.data());
        HTS_Engine& engine = engine_record.get();
        hts_checked("HTS_Engine_load",
                    [&] { return HTS_Engine_load(&engine, name_pointers.data(), name_pointers.size()); });
        // Counted again from the engine, because the functions below address streams 0 and 1
        // without checking that they exist.
        const std::size_t streams = HTS_Engine_get_nstream(&engine);
        if (streams < min_streams || streams > max_streams)
            throw std::runtime_error("The voice has " + std::to_string(streams) + " streams; 2 or 3 are needed");
        apply_parameters(engine, parameters);
        apply_interpolation_weights(engine, read_interpolation_weights(voice_node, images.size()));
        // Read back after the parameters are applied, so it is the configured rate if there is one
        // and the voice's own if not.
        voice.sampling_rate = static_cast<int>(HTS_Engine_get_sampling_frequency(&engine));
    }
    // Runs without a model too. If loading the switch throws, the engine keeps the models it has
    // just loaded until the next call resets it.
    if (with_gv)
        voice.gv_switch = std::make_unique<GvSwitch>(GvSwitch::load(parameters.gv_switch_path));
    return voice;
}

} // namespace tts
