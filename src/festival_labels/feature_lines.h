#pragma once
// The feature line of each segment: the values of a voice's feature list (hts_feats_list)
// written as its Festival script writes them, separated by single blanks. A value that
// neighbouring segments share (their syllable's, word's, phrase's, utterance's) is read
// once for them.

#include "festival_labels/feature_path.h"
#include "festival_labels/hts_features.h"

#include "festival.h"

#include <optional>
#include <string>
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
    // value that takes an offset is not a number. The segments of an utterance are asked
    // in order, and of one utterance only.
    std::string line(EST_Item* segment);

private:
    // A step that the paths of one or more columns take, after the steps of its parent
    // node; the paths that begin alike share their nodes, which are followed once per
    // segment.
    struct Node {
        std::size_t parent;
        FeaturePath::Step step;
    };
    struct Column {
        FeaturePath path;
        std::optional<double> offset;
        // The node of the path's last step (no_node for a path without steps).
        std::size_t node;
        // The item the column's value was last read from (null: none reached) and its
        // text: the next segment most often reaches the same one.
        bool read_once = false;
        const EST_Item* last_item = nullptr;
        std::string last_text;
    };
    static constexpr std::size_t no_node = static_cast<std::size_t>(-1);

    // The node for `step` after `parent`, added when new.
    std::size_t node_after(std::size_t parent, const FeaturePath::Step& step);
    // The item the path of `column` reaches from `segment`, once reached_ holds the nodes'
    // items for it.
    EST_Item* target(const Column& column, EST_Item* segment) const;
    // The text of `column` at `segment`. Throws as line() does.
    const std::string& text(Column& column, EST_Item* segment) const;

    // Declared before the columns, whose paths refer to it.
    HtsFeatures hts_;
    std::vector<Node> nodes_;
    // For the segment of the line being made, the item each node leads to, or null.
    std::vector<EST_Item*> reached_;
    std::vector<Column> columns_;
    // The length of the last line, which the next one is likely to reach.
    std::size_t line_length_ = 0;
};

} // namespace tts
