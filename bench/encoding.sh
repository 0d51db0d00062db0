#!/bin/sh
# Answer encoding cost: each format's whole answer at 16, 24 and 48 kHz and its streamed
# answer at 24 kHz, against a warm request for the same sentence (Festival dialogue,
# rendering, 16 kHz WAVE) timed in the same process, several interleaved runs; prints the
# medians in milliseconds, per second of audio and as a share of the request. The runtime
# folder is made by scripts/setup-demo.sh in a temporary directory.
#
# usage: bench/encoding.sh [build directory] [runs]
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$source_dir/build}" && pwd)
runs=${2:-21}

cmake --build "$build_dir" --target tts-server encoding_bench >/dev/null
runtime_dir=$(mktemp -d)
trap 'rm -rf "$runtime_dir"' EXIT
TTS_SERVER="$build_dir/tts-server" "$source_dir/scripts/setup-demo.sh" "$runtime_dir" >/dev/null
"$build_dir/bench/encoding_bench" "$runtime_dir" "$runs"
