#!/bin/sh
# Synthesis speed: the same label file and voice through the server's pipeline and through
# Debian's hts_engine command (package htsengine), several interleaved runs each; prints
# the medians and their ratio, and the resampling to 16 kHz on its own.
#
# usage: bench/synthesis.sh [build directory] [runs]
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$source_dir/build"}
runs=${2:-21}
voice=/usr/share/festival/voices/us/cmu_us_slt_arctic_hts/hts/cmu_us_slt_arctic_hts.htsvoice
labels="$source_dir/tests/fixtures/hello_world_slt.lab"

cmake --build "$build_dir" --target synthesis_bench >/dev/null
"$build_dir/bench/synthesis_bench" "$voice" "$labels" "$runs"
