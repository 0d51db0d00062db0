/*
 * Adds tts_feature_lines to the Scheme interpreter. feature_lines copies its Scheme arguments into
 * the one static CallState, asks FeatureLines for the line of each segment, gathers the lines into
 * phrases and turns these into a Scheme list. C++ exceptions are caught and reported as Scheme
 * errors once the loop has been left.
 */
#include "festival_labels/scheme_functions.h"

#include "festival_labels/feature_lines.h"
#include "festival_labels/feature_text.h"

#include "festival.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tts {
namespace {

constexpr const char* feature_lines_name = "tts_feature_lines";
constexpr const char* feature_lines_help =
    "(tts_feature_lines UTT FEATURES OFFSETS PAUSE)\n"
    "  The feature lines of the segments of UTT phrase by phrase, as a list of strings: each\n"
    "  the lines of the segments up to the first named PAUSE after the first of them, joined\n"
    "  by line feeds. A line holds the values of FEATURES separated by blanks, as (format nil\n"
    "  \"%s\" (item.feat SEGMENT NAME)) writes them; a NAME of the list OFFSETS, of (NAME NUMBER),\n"
    "  as (format nil \"%d\" (+ NUMBER (item.feat SEGMENT NAME))).";
constexpr const char* segment_relation = "Segment";
constexpr const char* name_feature = "name";
constexpr char line_separator = '\n';

// What one call holds. A Scheme error leaves a call by a long jump, past the destructors
// of what lives on its stack; kept here, it is released by the next call instead.
struct CallState {
    std::vector<std::string> names;
    std::vector<FeatureOffset> offsets;
    std::string pause;
    std::optional<FeatureLines> lines;
    std::vector<std::string> phrases;
    std::string error;

    // Runs at the start of each call, which is when leftovers of a call ended by a Scheme error
    // are released.
    void clear()
    {
        names.clear();
        offsets.clear();
        pause.clear();
        lines.reset();
        phrases.clear();
        error.clear();
    }
};

// There is a single state, so calls must not overlap or nest: an inner one would clear what the
// outer one is using.
CallState& call_state()
{
    static CallState state;
    return state;
}

LISP feature_lines(LISP utterance_object, LISP features, LISP offsets, LISP pause)
{
    CallState& state = call_state();
    state.clear();
    EST_Utterance* const utt = utterance(utterance_object);
    // NIL, or anything else that is not a list cell, ends the loop, so an empty list gives no
    // names.
    for (LISP name = features; CONSP(name); name = CDR(name))
        state.names.emplace_back(get_c_string(CAR(name)));
    for (LISP entry = offsets; CONSP(entry); entry = CDR(entry))
        state.offsets.push_back({get_c_string(car(CAR(entry))), get_c_double(car(cdr(CAR(entry))))});
    state.pause = get_c_string(pause);

    state.lines.emplace(state.names, state.offsets);
    try {
        // Whether the last phrase takes the next segment: a phrase ends after the first
        // pause that follows its first segment.
        bool open = false;
        // With PAUSE "pau", the segments pau a b pau c pau give two phrases, pau a b pau and c
        // pau.
        for (EST_Item* segment = utt->relation(segment_relation)->head(); segment != nullptr;
             segment = next_item(segment)) {
            if (!open)
                state.phrases.emplace_back();
            std::string& phrase = state.phrases.back();
            if (open)
                phrase += line_separator;
            phrase += state.lines->line(segment);
            // The segment that starts a phrase keeps it open without its name being looked at, so
            // a leading pause does not close it.
            open = !open || feature_text(ffeature(segment, name_feature)) != state.pause;
        }
    } catch (const std::exception& error) {
        // Only the text is kept here, because err leaves by a long jump, which must not skip the
        // end of this handler and the release of the exception.
        state.error = std::string(feature_lines_name) + ": " + error.what();
    }
    state.lines.reset();
    if (!state.error.empty())
        err(state.error.c_str(), NIL);

    LISP result = NIL;
    // cons adds at the front, so going backwards puts the first phrase first. No segments give
    // NIL.
    for (auto phrase = state.phrases.rbegin(); phrase != state.phrases.rend(); ++phrase)
        result = cons(strcons(static_cast<long>(phrase->size()), phrase->data()), result);
    state.phrases.clear();
    return result;
}

} // namespace

void define_scheme_functions()
{
    init_subr_4(feature_lines_name, feature_lines, feature_lines_help);
}

} // namespace tts
