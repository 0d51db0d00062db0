#!/bin/sh
# Wyoming first-audio times with Debian's Festival and the demo voices in a temporary
# runtime folder: a five-sentence synthesize against its first sentence alone, and in a
# streaming session the time from the synthesize-chunk that completes the first sentence
# to that sentence's first audio chunk.
#
# usage: bench/wyoming.sh [build directory] [runs]
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$source_dir/build}" && pwd)
runs=${2:-11}
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT

cmake --build "$build_dir" --target tts-server >/dev/null
TTS_SERVER="$build_dir/tts-server" bash "$source_dir/scripts/setup-demo.sh" "$runtime" >/dev/null
/usr/bin/python3 "$source_dir/bench/wyoming_bench.py" "$build_dir/tts-server" "$runtime" "$runs"
