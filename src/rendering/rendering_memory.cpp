/*
 * Finds the longest stretch and the total pause the request could need and passes them, with the
 * text size, to the memory estimate.
 */
#include "rendering/rendering_memory.h"

#include "slicing/slice_boundary.h"
#include "speech/request_memory.h"

#include <algorithm>
#include <cstdint>

namespace tts {

void reserve_rendering_memory(const SpeechRequest& request)
{
    // Starts at 1, so faster speech never lowers the estimate; a span rate of 0.25 raises it to 4.
    double duration_factor = 1.0;
    std::uint64_t pause_milliseconds = 0;
    if (request.prosody)
        duration_factor = std::max(request.prosody->speed_start, request.prosody->speed_finish);
    if (request.markup) {
        for (const MarkupSpan& span : request.markup->spans)
            duration_factor = std::max(duration_factor, 1.0 / span.settings.rate);
        for (const MarkupBreak& pause : request.markup->breaks)
            pause_milliseconds += pause.milliseconds;
    }
    reserve_request_memory(synthesis_memory_cost(request.text.size(), duration_factor, pause_milliseconds));
}

} // namespace tts
