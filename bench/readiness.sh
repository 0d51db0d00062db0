#!/bin/bash
# How ready a fresh server is (see bench/readiness_bench.cpp): "Hello world." as the first
# request after the start, warm, and after the Festival idle limit; the idle server's
# Festival processes and their memory; a short request during a long one on a fresh
# server, and one client against two right after a one-request warm-up. Every figure comes
# from servers of its own in a temporary runtime folder made by scripts/setup-demo.sh
# (Debian's Festival, the voices slt and ona).
#
# usage: bench/readiness.sh [build directory] [runs] [latency|concurrency]...
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$source_dir/build}" && pwd)
shift $(($# > 0 ? 1 : 0))

cmake --build "$build_dir" --target tts-server readiness_bench >/dev/null
runtime_dir=$(mktemp -d)
trap 'rm -rf "$runtime_dir"' EXIT
TTS_SERVER="$build_dir/tts-server" "$source_dir/scripts/setup-demo.sh" "$runtime_dir" >/dev/null
"$build_dir/bench/readiness_bench" "$build_dir/tts-server" "$runtime_dir" "$@"
