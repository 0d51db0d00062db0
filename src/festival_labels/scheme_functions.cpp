#include "festival_labels/scheme_functions.h"

#include "festival_labels/feature_lines.h"

#include "festival.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tts {
namespace {

constexpr const char* feature_lines_name = "tts_feature_lines";
constexpr const char* feature_lines_help =
    "(tts_feature_lines UTT FEATURES OFFSETS)\n"
    "  The feature line of each segment of UTT, as a list of strings: the values of FEATURES\n"
    "  separated by blanks, as (format nil \"%s\" (item.feat SEGMENT NAME)) writes them; a NAME\n"
    "  of the list OFFSETS, of (NAME NUMBER), as (format nil \"%d\" (+ NUMBER (item.feat SEGMENT NAME))).";
constexpr const char* segment_relation = "Segment";

// What one call holds. A Scheme error leaves a call by a long jump, past the destructors
// of what lives on its stack; kept here, it is released by the next call instead.
struct CallState {
    std::vector<std::string> names;
    std::vector<FeatureOffset> offsets;
    std::optional<FeatureLines> lines;
    std::vector<std::string> texts;
    std::string error;

    void clear()
    {
        names.clear();
        offsets.clear();
        lines.reset();
        texts.clear();
        error.clear();
    }
};

CallState& call_state()
{
    static CallState state;
    return state;
}

LISP feature_lines(LISP utterance_object, LISP features, LISP offsets)
{
    CallState& state = call_state();
    state.clear();
    EST_Utterance* const utt = utterance(utterance_object);
    for (LISP name = features; CONSP(name); name = CDR(name))
        state.names.emplace_back(get_c_string(CAR(name)));
    for (LISP entry = offsets; CONSP(entry); entry = CDR(entry))
        state.offsets.push_back({get_c_string(car(CAR(entry))), get_c_double(car(cdr(CAR(entry))))});

    state.lines.emplace(state.names, state.offsets);
    try {
        for (EST_Item* segment = utt->relation(segment_relation)->head(); segment != nullptr;
             segment = next_item(segment))
            state.texts.push_back(state.lines->line(segment));
    } catch (const std::exception& error) {
        state.error = std::string(feature_lines_name) + ": " + error.what();
    }
    state.lines.reset();
    if (!state.error.empty())
        err(state.error.c_str(), NIL);

    LISP result = NIL;
    for (auto text = state.texts.rbegin(); text != state.texts.rend(); ++text)
        result = cons(strcons(static_cast<long>(text->size()), text->data()), result);
    state.texts.clear();
    return result;
}

} // namespace

void define_scheme_functions()
{
    init_subr_3(feature_lines_name, feature_lines, feature_lines_help);
}

} // namespace tts
