/*
 * Reads the configuration and turns a failure into a RenderError with a fixed text for its cause;
 * the caught exception's own message is dropped.
 */
#include "rendering/request_configuration.h"

#include "rendering/render_error.h"
#include "speech/voice_selection.h"

namespace tts {

ConfigTree read_request_configuration(const std::string& config_path)
{
    try {
        return read_configuration(config_path);
    } catch (const ConfigurationOpenError&) {
        throw RenderError(RenderError::Cause::configuration_unreadable, std::string(cannot_open_configuration_text));
    } catch (const std::exception&) {
        throw RenderError(RenderError::Cause::configuration_invalid, std::string(exception_text));
    }
}

} // namespace tts
