#!/bin/sh
# Long streamed texts: first audio of 1, 4 and 16 KB texts against their first sentence, a
# 16 KB stream against its sentences one after another, and 24 clients starting at once;
# with Debian's Festival and the demo voice in a temporary runtime folder.
#
# usage: bench/long_stream.sh [build directory] [runs]
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$source_dir/build}" && pwd)
runs=${2:-3}
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT

cmake --build "$build_dir" --target long_stream_bench tts-server >/dev/null
TTS_SERVER="$build_dir/tts-server" bash "$source_dir/scripts/setup-demo.sh" "$runtime" >/dev/null
"$build_dir/bench/long_stream_bench" "$runtime" "$runs"
