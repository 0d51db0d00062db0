/*
 * Supplies native versions of a fixed set of "lisp_" features. native maps a full feature name to
 * a closure, which FeaturePath stores when it is constructed with this look-up and calls when
 * neither the item nor a feature function gives the value. The distance features walk outward from
 * an item and read its neighbours through the FeaturePath members, while the utterance totals are
 * counted once and kept in counts_. The closures capture this object, so it must outlive each
 * FeaturePath that holds one.
 */
#include "festival_labels/hts_features.h"

#include "festival_labels/feature_text.h"

#include <array>

namespace tts {
namespace {

constexpr std::string_view yes = "1";
// The syllable breaks within which a syllable distance is counted.
constexpr std::array<std::string_view, 2> near_breaks{"0", "1"};
constexpr const char* syllable_relation = "Syllable";
constexpr const char* phrase_relation = "Phrase";
constexpr const char* word_relation = "Word";
constexpr const char* syllable_structure_relation = "SylStructure";
constexpr const char* no_utterance_message = "hts feature: the item belongs to no utterance";

// Compares the printed form, so an integer 1, a float 1.0 and the string "1" all count as yes.
bool is_yes(const EST_Val& value) { return feature_text(value) == yes; }

// Also decided on the printed form: a float 0.0 prints as "0" and is near, while a break of 2 or
// more is not.
bool is_near(const EST_Val& syllable_break)
{
    const std::string text = feature_text(syllable_break);
    return text == near_breaks[0] || text == near_breaks[1];
}

// Scheme numbers come back from a "lisp_" feature as floats.
EST_Val scheme_number(int count) { return EST_Val(static_cast<float>(count)); }

// Daughters depend on the relation through which an item is seen, hence the as_relation before
// descending. A null item counts as 0.
int daughter_count(const EST_Item* item, const char* relation)
{
    int count = 0;
    for (EST_Item* daughter = item == nullptr ? nullptr : daughter1(item->as_relation(relation)); daughter != nullptr;
         daughter = inext(daughter))
        ++count;
    return count;
}

// hts.scm's num_syls_in_phrase: the syllables of the phrase's words.
int phrase_syllables(const EST_Item* phrase)
{
    int count = 0;
    // The words are walked in the Phrase relation, but their syllables hang below them in
    // SylStructure, so daughter_count switches relation for each word. Words of 2, 1 and 3
    // syllables give 6.
    for (EST_Item* word = daughter1(phrase->as_relation(phrase_relation)); word != nullptr; word = inext(word))
        count += daughter_count(word, syllable_structure_relation);
    return count;
}

} // namespace

FeaturePath::Native HtsFeatures::native(std::string_view name)
{
    struct Entry {
        std::string_view name;
        FeaturePath::Native function;
    };
    // Built anew on each call, which happens once per feature name and not once per item; the
    // function returned is a copy that does not depend on the array.
    const std::array<Entry, 11> entries{{
        {"lisp_distance_to_p_stress",
         [this](EST_Item* item) { return scheme_number(syllable_distance(item, Direction::previous, stress_)); }},
        {"lisp_distance_to_n_stress",
         [this](EST_Item* item) { return scheme_number(syllable_distance(item, Direction::next, stress_)); }},
        {"lisp_distance_to_p_accent",
         [this](EST_Item* item) { return scheme_number(syllable_distance(item, Direction::previous, accented_)); }},
        {"lisp_distance_to_n_accent",
         [this](EST_Item* item) { return scheme_number(syllable_distance(item, Direction::next, accented_)); }},
        {"lisp_distance_to_p_content",
         [this](EST_Item* item) { return scheme_number(content_distance(item, Direction::previous)); }},
        {"lisp_distance_to_n_content",
         [this](EST_Item* item) { return scheme_number(content_distance(item, Direction::next)); }},
        {"lisp_num_syls_in_phrase", [](EST_Item* item) { return scheme_number(phrase_syllables(item)); }},
        {"lisp_num_words_in_phrase",
         [](EST_Item* item) { return scheme_number(daughter_count(item, phrase_relation)); }},
        {"lisp_total_words", [this](EST_Item* item) { return scheme_number(utterance_count(item, Count::words)); }},
        {"lisp_total_syls",
         [this](EST_Item* item) { return scheme_number(utterance_count(item, Count::syllables)); }},
        {"lisp_total_phrases",
         [this](EST_Item* item) { return scheme_number(utterance_count(item, Count::phrases)); }},
    }};
    for (const Entry& entry : entries)
        if (entry.name == name)
            return entry.function;
    // An empty function makes FeaturePath fall back to ffeature.
    return {};
}

int HtsFeatures::syllable_distance(EST_Item* syllable, Direction direction, const FeaturePath& wanted) const
{
    const bool previous = direction == Direction::previous;
    // Neighbours must be syllables, so the walk runs in the Syllable relation whichever relation
    // the item came from.
    EST_Item* const start = syllable->as_relation(syllable_relation);
    // The break between two syllables is the earlier one's.
    const FeaturePath& between = previous ? syllable_break_ : previous_syllable_break_;
    int distance = 0;
    // The break is tested before other is counted, so a stressed syllable behind a large break is
    // not reached. Going back over an unstressed syllable with break 0 to a stressed one with
    // break 1 gives 2; had the nearer one break 3, the loop would end at once with 0.
    for (EST_Item* other = previous ? iprev(start) : inext(start); other != nullptr && is_near(between.value(other));
         other = previous ? iprev(other) : inext(other)) {
        ++distance;
        if (is_yes(wanted.value(other)))
            return distance;
    }
    // 0 can only mean that none was found, since the closest neighbour already counts as 1.
    return 0;
}

int HtsFeatures::content_distance(EST_Item* word, Direction direction) const
{
    const bool previous = direction == Direction::previous;
    // In the Phrase relation a word's siblings are the words of its own phrase, so the walk stops
    // at the phrase's edge.
    EST_Item* const start = word->as_relation(phrase_relation);
    int distance = 0;
    for (EST_Item* other = previous ? iprev(start) : inext(start); other != nullptr;
         other = previous ? iprev(other) : inext(other)) {
        ++distance;
        if (is_yes(content_.value(other)))
            return distance;
    }
    return 0;
}

int HtsFeatures::utterance_count(EST_Item* item, Count count)
{
    // Checked before the map is touched, so null never becomes a key; err does not return.
    const EST_Utterance* utterance = get_utt(item);
    if (utterance == nullptr)
        err(no_utterance_message, NIL);
    // The key is the utterance's address and a stored count is never refreshed, so an utterance
    // must keep its items and stay alive while this object is in use.
    const auto [entry, added] = counts_.try_emplace({utterance, count}, 0);
    if (!added)
        return entry->second;
    int total = 0;
    switch (count) {
    case Count::words:
        for (EST_Item* word = utterance->relation(word_relation)->head(); word != nullptr; word = next_item(word))
            ++total;
        break;
    case Count::syllables:
        for (EST_Item* syllable = utterance->relation(syllable_relation)->head(); syllable != nullptr;
             syllable = next_item(syllable))
            ++total;
        break;
    // inext stays among the phrases, whereas next_item would also descend to the words below them
    // and count those.
    case Count::phrases:
        // The phrases are the relation's top items.
        for (EST_Item* phrase = utterance->relation(phrase_relation)->head(); phrase != nullptr; phrase = inext(phrase))
            ++total;
        break;
    }
    entry->second = total;
    return total;
}

} // namespace tts
