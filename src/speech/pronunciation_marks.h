#pragma once
// The pronunciations a marked-up text gives its words, as the voice's transcription takes
// them: for a Festival voice, marks on the tokens of the text Festival is sent (long
// words cut into pieces, see long_words.h); an RHVoice voice takes none (its front end
// reads say-as contents as plain text) and refuses phones.

#include "markup/voice_runs.h"
#include "transcription/festival_scheme.h"
#include "voice/voice.h"

#include <string_view>
#include <vector>

namespace tts {

// The marks of `text`'s pronunciations for `voice`: the first token Festival is sent of
// each pronunciation's words gets its phones (in the voice's phone set) or its reading
// (fields in the voice's encoding), the rest none of their own. Throws FestivalTextError
// (the request's to change): PhoneSymbolError naming what the voice's phone table lacks,
// or phones asked of a voice without a phone table or of an RHVoice voice.
std::vector<TokenMark> pronunciation_marks(const Voice& voice, std::string_view text,
                                           const std::vector<TokenPronunciation>& pronunciations);

} // namespace tts
