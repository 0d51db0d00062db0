#pragma once
// The feature line of each segment: the values of a voice's feature list (hts_feats_list)
// written as its Festival script writes them, separated by single blanks. A value that
// several segments share (their syllable's, word's, phrase's, utterance's) is read once.

#include "festival_labels/feature_path.h"
#include "festival_labels/hts_features.h"

#include "festival.h"

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tts {

// A number the script adds to a feature's value before writing it, as a whole number.
struct FeatureOffset {
    std::string name;
    double offset = 0;
};

class FeatureLines {
public:
    // `names` as ffeature reads them; a name in `offsets` is written as the whole part of
    // its value plus the offset, at every segment (its value must be a number there).
    FeatureLines(const std::vector<std::string>& names, const std::vector<FeatureOffset>& offsets);
    FeatureLines(const FeatureLines&) = delete;
    FeatureLines& operator=(const FeatureLines&) = delete;

    // The line of `segment`, without line feed. Throws std::invalid_argument when a
    // value that takes an offset is not a number.
    std::string line(EST_Item* segment);

private:
    struct Column {
        FeaturePath path;
        // Which of the distinct readings this column's path makes (see FeaturePath::key).
        std::size_t reading;
        std::optional<double> offset;
    };
    struct ValueKey {
        const EST_Item* item;
        std::size_t reading;
        bool operator==(const ValueKey&) const = default;
    };
    struct ValueKeyHash {
        std::size_t operator()(const ValueKey& key) const noexcept;
    };

    // The value text of `column` at `segment`, read once per item and reading.
    const std::string& text(const Column& column, EST_Item* segment);

    // Declared before the columns, whose paths refer to it.
    HtsFeatures hts_;
    std::vector<Column> columns_;
    std::unordered_map<ValueKey, std::string, ValueKeyHash> texts_;
};

} // namespace tts
