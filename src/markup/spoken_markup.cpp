/*
 * Finds the settings of a text offset by binary search over the ordered spans.
 */
#include "markup/spoken_markup.h"

#include <algorithm>

namespace tts {

const SpanSettings& settings_at(const SpokenMarkup& markup, std::size_t offset)
{
    static const SpanSettings defaults;
    if (markup.spans.empty())
        return defaults;
    // The first span ending after `offset`; an offset equal to a span's end belongs to the next.
    const auto after = std::upper_bound(markup.spans.begin(), markup.spans.end(), offset,
                                        [](std::size_t value, const MarkupSpan& span) { return value < span.end; });
    return after == markup.spans.end() ? markup.spans.back().settings : after->settings;
}

} // namespace tts
