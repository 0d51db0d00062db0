#pragma once
// The Scheme functions this program adds to Festival's. A voice's script asks whether
// they are bound (symbol-bound?) and uses them where they are; under Festival itself it
// takes its own Scheme path.
//
//   (tts_feature_lines UTT FEATURES OFFSETS)
//     The feature line of every segment of UTT, in order, as a list of strings: the
//     values of FEATURES (feature names, as item.feat takes them) separated by single
//     blanks, each as (format nil "%s" (item.feat SEGMENT NAME)) writes it. OFFSETS is a
//     list of (NAME NUMBER): such a feature is written as (format nil "%d" (+ NUMBER
//     (item.feat SEGMENT NAME))). The "lisp_" features of Festival's hts.scm are computed
//     as hts.scm computes them, without calling its Scheme functions.

namespace tts {

// Defines the functions in Festival's Scheme interpreter (after festival_initialize).
void define_scheme_functions();

} // namespace tts
