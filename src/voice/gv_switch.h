#pragma once
// The global-variance switch of a voice: a decision-tree file (usually one question
// listing the pauses) that decides per label whether global variance is used for the
// label's states. The first tree whose header selects the label is walked (its state
// number does not matter); a leaf with index 1 switches global variance off.

#include "voice/decision_tree.h"

#include <string>
#include <string_view>

namespace tts {

class GvSwitch {
public:
    // A missing file fails with "HTS_fopen: Cannot open <path>.\n"; a malformed one with
    // std::runtime_error naming the problem.
    static GvSwitch load(const std::string& path);
    // Parses the text of a switch file; `source` names it in error messages.
    static GvSwitch parse(std::string_view text, std::string_view source);

    bool gv_on(std::string_view label) const;

private:
    explicit GvSwitch(TreeSection section);

    TreeSection section_;
};

} // namespace tts
