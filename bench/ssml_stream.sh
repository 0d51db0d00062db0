#!/bin/sh
# Time to the first audio event of a five-sentence SSML document against its first
# sentence alone, with Debian's Festival and the demo voice in a temporary runtime folder.
#
# usage: bench/ssml_stream.sh [build directory] [runs]
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$source_dir/build}" && pwd)
runs=${2:-11}
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT

cmake --build "$build_dir" --target ssml_stream_bench tts-server >/dev/null
TTS_SERVER="$build_dir/tts-server" bash "$source_dir/scripts/setup-demo.sh" "$runtime" >/dev/null
"$build_dir/bench/ssml_stream_bench" "$runtime" "$runs"
