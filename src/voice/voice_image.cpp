/*
 * Turns a voice path into one complete, checked .htsvoice image held in memory. The path's kind
 * picks the source: a file is read directly, a directory is searched for a voice file, and a
 * directory without one is converted. Voice files pass through adapt_htsvoice, which edits header
 * lines only. Whatever the source, the bytes go through validate_voice_image before they are
 * handed out.
 */
#include "voice/voice_image.h"

#include "voice/file_bytes.h"
#include "voice/htsvoice_header.h"
#include "voice/legacy_voice.h"

#include <stdexcept>
#include <vector>

namespace tts {
namespace {

constexpr const char* rhvoice_file_name = "voice.data";
constexpr const char* htsvoice_extension = ".htsvoice";
constexpr const char* dropped_stream_name = "BAP";
constexpr std::size_t streams_with_filter = 3;

// Whether `line` is a "<KEY>[<stream>]:" line.
bool is_stream_line(std::string_view line, std::string_view stream)
{
    // The order of the tests matters: substr throws when its start lies past the end, and the
    // first starts_with has already shown that the name fits. The closing "]:" keeps a longer name
    // such as BAPX from matching BAP.
    const std::size_t open = line.find('[');
    return open != std::string_view::npos && line.substr(open + 1).starts_with(stream) &&
           line.substr(open + 1 + stream.size()).starts_with("]:");
}

void replace_global(std::vector<std::string>& lines, std::string_view key, const std::string& value)
{
    // The colon must follow the key at once, so a longer key that merely begins with this one is
    // left alone.
    for (std::string& line : lines)
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
            line = std::string(key) + ":" + value;
}

// Removes a trailing BAP stream: its lines go, NUM_STREAMS and STREAM_TYPE shrink. The
// data keeps its bytes; nothing points at them any more.
bool drop_bap_stream(HtsVoiceHeader& header)
{
    const auto count = header_value(header.global_lines, "NUM_STREAMS");
    const auto types = header_value(header.global_lines, "STREAM_TYPE");
    if (!count || !types || library_atoi(*count) != static_cast<long long>(streams_with_filter))
        return false;
    // Both NUM_STREAMS and the list of names must say three; otherwise the header stays untouched.
    const std::vector<std::string> names = stream_type_names(*types);
    if (names.size() != streams_with_filter || names.back() != dropped_stream_name)
        return false;
    for (auto* lines : {&header.stream_lines, &header.position_lines})
        std::erase_if(*lines,
                      [](const std::string& line) { return is_stream_line(line, dropped_stream_name); });
    replace_global(header.global_lines, "NUM_STREAMS", std::to_string(streams_with_filter - 1));
    replace_global(header.global_lines, "STREAM_TYPE", names[0] + "," + names[1]);
    return true;
}

std::string adapt_htsvoice(std::string image, const std::string& source)
{
    HtsVoiceHeader header = split_htsvoice_header(image, source);
    if (!drop_bap_stream(header))
        return image;
    // Byte ranges in the position lines count from the start of the data, so a shorter header
    // leaves them valid.
    return join_htsvoice_header(header) + image.substr(header.data_start);
}

std::vector<std::filesystem::path> htsvoice_files(const std::filesystem::path& directory)
{
    std::vector<std::filesystem::path> found;
    // The extension is compared with case, so a file ending in ".HTSVOICE" is not found.
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.path().extension() == htsvoice_extension && entry.is_regular_file())
            found.push_back(entry.path());
    return found;
}

} // namespace

VoiceImage read_voice_image(const std::filesystem::path& data_path, bool with_gv)
{
    const std::string source = data_path.string();
    std::string image;
    // A path that does not exist is not a directory either, so it comes here and the file reader
    // reports it.
    if (!std::filesystem::is_directory(data_path)) {
        image = adapt_htsvoice(read_voice_file(data_path), source);
    } else if (std::filesystem::exists(data_path / rhvoice_file_name)) {
        image = adapt_htsvoice(read_voice_file(data_path / rhvoice_file_name),
                               (data_path / rhvoice_file_name).string());
    } else if (const auto files = htsvoice_files(data_path); files.size() > 1) {
        throw std::runtime_error(source + ": the directory holds " + std::to_string(files.size()) +
                                 " .htsvoice files; one is expected");
    } else if (files.size() == 1) {
        image = adapt_htsvoice(read_voice_file(files.front()), files.front().string());
    } else {
        image = convert_legacy_voice(data_path, with_gv);
    }
    validate_voice_image(image, source);
    return VoiceImage{std::move(image)};
}

VoiceImageInfo voice_image_info(const VoiceImage& image)
{
    // Runs the whole validation again, since VoiceImage keeps the bytes and not the values read
    // from them.
    return validate_voice_image(image.bytes, "voice image");
}

} // namespace tts
