#!/bin/sh
# Warm request latency through the real server against Festival's own warm server
# (festival --server on a free port, festival_client --ttw) with the same slt voice on the
# same sentences, several interleaved runs; prints the medians and their ratio, the split
# of a warm request into its steps, then the server's resident memory after 1 and after 20
# connections with the voice loaded. The runtime folder is made by scripts/setup-demo.sh in
# a temporary directory.
#
# usage: bench/festival_latency.sh [build directory] [runs]
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$source_dir/build}" && pwd)
runs=${2:-7}

cmake --build "$build_dir" --target tts-server festival_latency >/dev/null
runtime_dir=$(mktemp -d)
trap 'rm -rf "$runtime_dir"' EXIT
TTS_SERVER="$build_dir/tts-server" "$source_dir/scripts/setup-demo.sh" "$runtime_dir" >/dev/null
"$build_dir/bench/festival_latency" "$build_dir/tts-server" "$runtime_dir" "$runs"
