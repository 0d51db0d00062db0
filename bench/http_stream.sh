#!/bin/sh
# Streaming first-byte time against a one-sentence request, with Debian's Festival and the
# demo voice in a temporary runtime folder.
#
# usage: bench/http_stream.sh [build directory] [runs]
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$source_dir/build}" && pwd)
runs=${2:-11}
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT

cmake --build "$build_dir" --target http_stream_bench tts-server >/dev/null
TTS_SERVER="$build_dir/tts-server" bash "$source_dir/scripts/setup-demo.sh" "$runtime" >/dev/null
"$build_dir/bench/http_stream_bench" "$runtime" "$runs"
