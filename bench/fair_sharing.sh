#!/bin/sh
# Fair sharing under load with Debian's Festival and the English demo voice in a temporary
# runtime folder: "Hello world." over HTTP when idle and during 24 long streams, the
# processor time the server and its Festival processes spend after those 24 clients left,
# a storm of 50 streams abandoned after their first chunk, and "Hello world." during 12
# clients reading a stream at 1 KB/s.
#
# usage: bench/fair_sharing.sh [build directory] [workers]
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$source_dir/build}" && pwd)
workers=${2:-4}
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT

cmake --build "$build_dir" --target tts-server >/dev/null
TTS_SERVER="$build_dir/tts-server" bash "$source_dir/scripts/setup-demo.sh" "$runtime" >/dev/null
/usr/bin/python3 "$source_dir/bench/fair_sharing_bench.py" "$build_dir/tts-server" "$runtime" "$workers"
