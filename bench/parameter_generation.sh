#!/bin/sh
# Parameter generation alone: ours against hts_engine's own on the same state sequences of
# the slt voice (see bench/parameter_generation_bench.cpp).
#
# usage: bench/parameter_generation.sh [build directory] [runs]
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$source_dir/build"}
runs=${2:-41}
voice=/usr/share/festival/voices/us/cmu_us_slt_arctic_hts/hts/cmu_us_slt_arctic_hts.htsvoice
labels="$source_dir/tests/fixtures/hello_world_slt.lab"

cmake --build "$build_dir" --target parameter_generation_bench >/dev/null
"$build_dir/bench/parameter_generation_bench" "$voice" "$labels" "$runs"
