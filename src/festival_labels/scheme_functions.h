#pragma once
// The Scheme functions this program adds to Festival's. A voice's script asks whether
// they are bound (symbol-bound?) and uses them where they are; under Festival itself it
// takes its own Scheme path.
//
//   (tts_feature_lines UTT FEATURES OFFSETS PAUSE)
//     The feature lines of the segments of UTT, phrase by phrase: a list of strings, each
//     the lines of consecutive segments up to the first one named PAUSE after the first of
//     them (that one included), or to the end, joined by line feeds. A line holds the
//     values of FEATURES (feature names, as item.feat takes them) separated by single
//     blanks, each as (format nil "%s" (item.feat SEGMENT NAME)) writes it; OFFSETS is a
//     list of (NAME NUMBER), and such a feature is written as (format nil "%d" (+ NUMBER
//     (item.feat SEGMENT NAME))). The "lisp_" features of Festival's hts.scm are computed
//     as hts.scm computes them, without calling its Scheme functions.

namespace tts {

// Defines the functions in Festival's Scheme interpreter (after festival_initialize).
void define_scheme_functions();

} // namespace tts
