#pragma once
// The features that Festival's hts.scm defines in Scheme and a voice's feature list reads
// through "lisp_": the distances to the previous and next stressed and accented syllable
// and content word, the syllables and words of a phrase, and the syllables, words and
// phrases of the utterance. Computed here the way hts.scm computes them, without a Scheme
// call for every item.

#include "festival_labels/feature_path.h"

#include "festival.h"

#include <map>
#include <string_view>
#include <utility>

namespace tts {

class HtsFeatures {
public:
    HtsFeatures() = default;
    HtsFeatures(const HtsFeatures&) = delete;
    HtsFeatures& operator=(const HtsFeatures&) = delete;

    // The stand-in for the feature `name` ("lisp_distance_to_p_stress"), or an empty
    // function when hts.scm defines no such feature. The stand-ins refer to this object.
    FeaturePath::Native native(std::string_view name);

private:
    enum class Direction { previous, next };
    enum class Count { words, syllables, phrases };

    // hts.scm's distance_to_p_stress and the like: counting syllables from `syllable`
    // towards `direction` while the syllable break between them is 0 or 1, the count at
    // the first one whose `wanted` feature is 1, else 0.
    int syllable_distance(EST_Item* syllable, Direction direction, const FeaturePath& wanted) const;
    // distance_to_p_content and distance_to_n_content: the same over the words of a
    // phrase, to the first content word, with no bound.
    int content_distance(EST_Item* word, Direction direction) const;
    // Of the utterance that holds `item`, counted once.
    int utterance_count(EST_Item* item, Count count);

    const FeaturePath content_{"contentp"};
    const FeaturePath syllable_break_{"syl_break"};
    const FeaturePath previous_syllable_break_{"p.syl_break"};
    const FeaturePath accented_{"accented"};
    const FeaturePath stress_{"stress"};
    std::map<std::pair<const EST_Utterance*, Count>, int> counts_;
};

} // namespace tts
