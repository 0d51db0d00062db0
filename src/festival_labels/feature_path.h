#pragma once
// A feature name as Festival's ffeature reads it ("R:SylStructure.parent.R:Syllable.stress":
// the steps from an item to the one that holds the feature, then the feature), read once,
// so that the same feature of many items is found without splitting its name for each.

#include "festival.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tts {

class FeaturePath {
public:
    // A function of the item that stands in for the Scheme function a "lisp_" feature
    // calls; empty when there is none.
    using Native = std::function<EST_Val(EST_Item*)>;
    // The stand-in for the feature named by its argument ("lisp_total_syls"), if any.
    using NativeLookup = std::function<Native(std::string_view)>;

    // The steps of ffeature's names ("n", "p", "parent", "R:<relation>", ...).
    enum class StepKind {
        next,
        previous,
        next_next,
        previous_previous,
        up,
        down,
        parent,
        parent_to,
        daughter1_to,
        daughtern_to,
        root,
        daughter1,
        daughter2,
        daughtern,
        last,
        first,
        relation,
    };
    // One step from an item to another.
    struct Step {
        StepKind kind;
        // The relation of a step that names one.
        EST_String relation;
        bool operator==(const Step& other) const { return kind == other.kind && relation == other.relation; }
    };

    explicit FeaturePath(std::string_view name, const NativeLookup& natives = {});

    const std::vector<Step>& steps() const { return steps_; }
    // Where `step` leads from `item` (not null); null when nowhere.
    static EST_Item* follow(const Step& step, EST_Item* item);

    // The item the feature is read from, reached from `item` by the steps; null when a
    // step leads nowhere.
    EST_Item* target(EST_Item* item) const;

    // The feature of `target` (not null), as ffeature gives it.
    EST_Val read(EST_Item* target) const;

    // What ffeature gives for the whole name at `item` (not null).
    EST_Val value(EST_Item* item) const;

    // The value ffeature gives where a step leads nowhere.
    static const EST_Val& missing();

private:
    // How the feature at the end of the steps is read.
    enum class Reading {
        // A name without steps: a feature function, then the stand-in, then ffeature.
        simple,
        // After steps: a feature the item holds, then a feature function, the stand-in,
        // then ffeature.
        stepped,
        // The whole name goes to ffeature at the item: one that ffeature's reader splits
        // differently, or one ending in a step (ffeature reports it).
        festival,
    };

    // Held as Festival's strings, which its functions take.
    EST_String name_;
    std::vector<Step> steps_;
    Reading reading_ = Reading::festival;
    // The name after the steps, and that name with the names after it.
    EST_String feature_;
    EST_String feature_path_;
    EST_Item_featfunc function_ = nullptr;
    Native native_;
};

} // namespace tts
