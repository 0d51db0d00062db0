#!/bin/sh
# Vocoder speed: our sample generation against hts_engine's own on the same generated
# streams (slt voice, 32 kHz), interleaved runs; prints the medians and the speed-up.
#
# usage: bench/vocoder.sh [build directory] [runs]
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$source_dir/build"}
runs=${2:-21}
voice=/usr/share/festival/voices/us/cmu_us_slt_arctic_hts/hts/cmu_us_slt_arctic_hts.htsvoice
labels="$source_dir/tests/fixtures/hello_world_slt.lab"

cmake --build "$build_dir" --target vocoder_bench >/dev/null
"$build_dir/bench/vocoder_bench" "$voice" "$labels" "$runs"
