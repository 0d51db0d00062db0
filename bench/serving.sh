#!/bin/bash
# How the server shares itself between clients (see bench/serving_bench.cpp): throughput of
# one client against two, memory of many open connections and the Festival process count,
# a short request's time during a 16384-byte one, and the peak memory of one and of four
# such requests. Each part starts its own server in a temporary runtime folder made by
# scripts/setup-demo.sh (Debian's Festival, the English voice slt).
#
# usage: bench/serving.sh [build directory] [throughput|connections|requests]...
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$source_dir/build}" && pwd)
shift $(($# > 0 ? 1 : 0))

cmake --build "$build_dir" --target tts-server serving_bench >/dev/null
runtime_dir=$(mktemp -d)
trap 'rm -rf "$runtime_dir"' EXIT
TTS_SERVER="$build_dir/tts-server" "$source_dir/scripts/setup-demo.sh" "$runtime_dir" >/dev/null
"$build_dir/bench/serving_bench" "$build_dir/tts-server" "$runtime_dir" "$@"
