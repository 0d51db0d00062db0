#include "wyoming/wyoming_event.h"

namespace tts {

std::string encode_event(std::string_view type, const nlohmann::json& data, std::string_view payload)
{
    // Texts the server did not write itself (voice names from config.cf) may hold bytes
    // that are not UTF-8: they are replaced rather than refused.
    const auto dump = [](const nlohmann::json& value) {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    const std::string data_bytes = data.empty() ? std::string() : dump(data);
    nlohmann::json header = {{"type", type}, {"version", wyoming_version}};
    if (!data_bytes.empty())
        header["data_length"] = data_bytes.size();
    if (!payload.empty())
        header["payload_length"] = payload.size();
    std::string bytes = dump(header);
    bytes += '\n';
    bytes += data_bytes;
    bytes += payload;
    return bytes;
}

std::string text_member(const nlohmann::json& data, const char* name)
{
    if (!data.is_object())
        return {};
    const auto found = data.find(name);
    return found != data.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace tts
