#pragma once
// SSML say-as readings the voice's front end says in its own words: what the content of
// a say-as element of one of these kinds holds, read as its format says.
//
// | interpret-as | format | content |
// |---|---|---|
// | cardinal | | 1234, -7, 1,234,567, 3.25 |
// | ordinal | | 3, 21st, 1r, 2a |
// | date | mdy dmy ymd md dm ym my y m d | numbers in the format's order, separated by / - . or blanks: 12/18/2026 |
// | time | hms12 hms24 (none: by the content) | 3:45 PM, 15:45, 9:05:30 am |
// | telephone | | digit groups with blanks - . ( ) and a leading +: +1 (555) 123-4567 |
// | currency | an ISO code when the content has none | $12.50, 12,50 €, EUR 3, 7 GBP, ¥500 |

#include "markup/spoken_markup.h"

#include <optional>
#include <string_view>

namespace tts {

// The reading of `content` as `kind` in `format` (see SayAs for its fields); nothing for
// another kind, an unknown format, or a content that does not read as the kind says:
// such a content is spoken as it stands.
std::optional<SayAs> read_say_as(std::string_view kind, std::string_view format, std::string_view content);

} // namespace tts
