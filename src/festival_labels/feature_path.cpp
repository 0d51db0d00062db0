/*
 * Parses a feature name once, in the constructor, into a list of steps and a final feature, then
 * replays that list for whichever item is asked about. value calls target, which applies follow
 * step by step, and hands the item reached to read, which picks the source of the feature by the
 * Reading chosen while parsing. A name that cannot be split here keeps no steps, so target returns
 * the starting item and read passes the whole name to ffeature. No method changes the object after
 * construction.
 */
#include "festival_labels/feature_path.h"

#include <array>
#include <optional>
#include <utility>

namespace tts {
namespace {

constexpr char name_separator = '.';
// Characters that ffeature's reader makes names of their own; a name holding one is left
// to ffeature.
constexpr std::string_view single_character_names = "(){}[]";
constexpr std::string_view relation_prefix = "R:";
constexpr std::string_view native_prefix = "lisp_";

// The names between separators, empty ones left out as ffeature's reader leaves them.
std::vector<std::string> split_name(std::string_view name)
{
    // For "a..b." this gives a and b: the second separator is found at position 0 and skipped, and
    // removing the last one leaves nothing to search.
    std::vector<std::string> names;
    while (!name.empty()) {
        const std::size_t end = name.find(name_separator);
        if (end != 0)
            names.emplace_back(name.substr(0, end));
        if (end == std::string_view::npos)
            break;
        name.remove_prefix(end + 1);
    }
    return names;
}

// The item's counterpart in `relation`, as EST_Item::as_relation finds it (the first link
// of that name), without making a string of the name for every look-up.
EST_Item* in_relation(EST_Item* item, const EST_String& relation, bool& found)
{
    const EST_TKVL<EST_String, EST_Val>& links = item->relations();
    for (EST_Litem* link = links.list.head(); link != nullptr; link = link->next()) {
        if (links.list(link).k == relation) {
            found = true;
            // The global qualifier is needed because the parameter item hides Festival's function
            // of that name.
            return ::item(links.list(link).v);
        }
    }
    found = false;
    return nullptr;
}

// For callers that treat a missing link and a link holding no item alike: both give null.
EST_Item* in_relation(EST_Item* item, const EST_String& relation)
{
    bool found = false;
    return in_relation(item, relation, found);
}

// Applies move until an item has a link named relation. The walk ends on found and not on a
// non-null counterpart, so a link that holds no item also stops it, with null.
EST_Item* up_to_relation(EST_Item* item, const EST_String& relation, EST_Item* (*move)(const EST_Item*))
{
    // The item itself is looked at first.
    for (; item != nullptr; item = move(item)) {
        bool found = false;
        EST_Item* const counterpart = in_relation(item, relation, found);
        if (found)
            return counterpart;
    }
    return nullptr;
}

// up_to_relation takes a plain function pointer, and these wrappers have exactly its signature.
EST_Item* parent_of(const EST_Item* item) { return parent(item); }
EST_Item* daughter1_of(const EST_Item* item) { return daughter1(item); }
EST_Item* daughtern_of(const EST_Item* item) { return daughtern(item); }

} // namespace

FeaturePath::FeaturePath(std::string_view name, const NativeLookup& natives) : name_(std::string(name).c_str())
{
    static constexpr std::array<std::pair<std::string_view, StepKind>, 16> step_names{{
        {"n", StepKind::next},
        {"p", StepKind::previous},
        {"nn", StepKind::next_next},
        {"pp", StepKind::previous_previous},
        {"up", StepKind::up},
        {"down", StepKind::down},
        {"parent", StepKind::parent},
        {"parent_to", StepKind::parent_to},
        {"daughter1_to", StepKind::daughter1_to},
        {"daughtern_to", StepKind::daughtern_to},
        {"root", StepKind::root},
        {"daughter1", StepKind::daughter1},
        {"daughter2", StepKind::daughter2},
        {"daughtern", StepKind::daughtern},
        {"last", StepKind::last},
        {"first", StepKind::first},
    }};
    const auto step_kind = [](std::string_view part) -> std::optional<StepKind> {
        for (const auto& [step_name, kind] : step_names)
            if (part == step_name)
                return kind;
        return std::nullopt;
    };

    // Tested before the brackets and the step names, so a lone "n" is a feature and not a step.
    if (name.find(name_separator) == std::string_view::npos) {
        // ffeature reads a name without separators as a feature at once.
        reading_ = Reading::simple;
        feature_ = name_;
        feature_path_ = name_;
    } else if (name.find_first_of(single_character_names) == std::string_view::npos) {
        const std::vector<std::string> parts = split_name(name);
        std::size_t part = 0;
        for (; part < parts.size(); ++part) {
            // "R:SylStructure.parent.R:Syllable.stress" gives three steps, relation, parent and
            // relation, and the loop breaks at "stress" with part at 3.
            if (const std::optional<StepKind> kind = step_kind(parts[part])) {
                Step step{*kind, EST_String()};
                if (*kind == StepKind::parent_to || *kind == StepKind::daughter1_to ||
                    *kind == StepKind::daughtern_to) {
                    // The next name is the relation; none when the name ends here.
                    ++part;
                    if (part < parts.size())
                        step.relation = parts[part].c_str();
                }
                steps_.push_back(std::move(step));
            } else if (std::string_view(parts[part]).starts_with(relation_prefix)) {
                steps_.push_back({StepKind::relation, parts[part].substr(relation_prefix.size()).c_str()});
            } else {
                break;
            }
        }
        // A name that ends in "parent_to" leaves part one beyond parts.size(), because both the
        // step and the loop advance it, so this must stay a less-than test. When only steps were
        // found, reading_ remains festival.
        if (part < parts.size()) {
            reading_ = Reading::stepped;
            feature_ = parts[part].c_str();
            // For "n.a.b" feature_ becomes "a" and feature_path_ "a.b". read needs both: the first
            // to test for and compute the feature, the second to descend into a value the item
            // holds.
            std::string rest = parts[part];
            for (++part; part < parts.size(); ++part)
                rest += name_separator + parts[part];
            feature_path_ = rest.c_str();
        }
    }

    // ffeature will take the steps itself from the starting item, so keeping them here would apply
    // them twice.
    if (reading_ == Reading::festival) {
        steps_.clear();
        return;
    }
    const std::string_view feature(feature_.str(), static_cast<std::size_t>(feature_.length()));
    function_ = get_featfunc(feature_);
    // natives is empty by default, and calling an empty std::function throws. The view passed on
    // points into feature_, so a look-up must not keep it beyond this object.
    if (natives && feature.starts_with(native_prefix))
        native_ = natives(feature);
}

EST_Item* FeaturePath::follow(const Step& step, EST_Item* item)
{
    switch (step.kind) {
    case StepKind::next:
        return inext(item);
    case StepKind::previous:
        return iprev(item);
    case StepKind::next_next:
        return inext(inext(item));
    case StepKind::previous_previous:
        return iprev(iprev(item));
    case StepKind::up:
        return iup(item);
    case StepKind::down:
        return idown(item);
    case StepKind::parent:
        return parent(item);
    case StepKind::parent_to:
        return up_to_relation(item, step.relation, parent_of);
    case StepKind::daughter1_to:
        return up_to_relation(item, step.relation, daughter1_of);
    case StepKind::daughtern_to:
        return up_to_relation(item, step.relation, daughtern_of);
    case StepKind::root:
        return root(item);
    case StepKind::daughter1:
        return daughter1(item);
    case StepKind::daughter2:
        return daughter2(item);
    case StepKind::daughtern:
        return daughtern(item);
    case StepKind::last:
        return last(item);
    case StepKind::first:
        return first(item);
    case StepKind::relation:
        return in_relation(item, step.relation);
    }
    return nullptr;
}

EST_Item* FeaturePath::target(EST_Item* item) const
{
    // Without steps the item itself is the target.
    for (const Step& step : steps_) {
        item = follow(step, item);
        if (item == nullptr)
            return nullptr;
    }
    return item;
}

EST_Val FeaturePath::read(EST_Item* target) const
{
    switch (reading_) {
    case Reading::stepped:
        // A value held by the item wins over a feature function only after steps; a simple name
        // starts at the function below.
        if (target->f_present(feature_))
            return target->f(feature_path_, missing());
        [[fallthrough]];
    case Reading::simple:
        if (function_ != nullptr)
            return function_(target);
        if (native_)
            return native_(target);
        // Only the first name after the steps is passed, not feature_path_.
        return ffeature(target, feature_);
    case Reading::festival:
        break;
    }
    return ffeature(target, name_);
}

EST_Val FeaturePath::value(EST_Item* item) const
{
    EST_Item* const reached = target(item);
    return reached == nullptr ? missing() : read(reached);
}

const EST_Val& FeaturePath::missing()
{
    // One shared zero, so a reference to it can be returned and stays valid between calls.
    static const EST_Val zero(0);
    return zero;
}

} // namespace tts
