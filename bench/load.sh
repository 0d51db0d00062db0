#!/bin/bash
# Load on the server with the English demo voice and Debian's Festival: memory per
# connection, then requests per second and latency for 1, 4 and 16 clients at once (see
# bench/load_bench.cpp). The server runs from a temporary runtime folder made by
# scripts/setup-demo.sh, on 127.0.0.1.
#
# usage: bench/load.sh [build directory] [passes over the sentences per client] [port]
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-"$source_dir/build"}" && pwd)
passes=${2:-3}
port=${3:-13599}

cmake --build "$build_dir" --target tts-server load_bench >/dev/null
runtime=$(mktemp -d)
server_pid=
cleanup() {
    [[ -n $server_pid ]] && kill -TERM "$server_pid" 2>/dev/null && wait "$server_pid" || true
    rm -rf "$runtime"
}
trap cleanup EXIT

TTS_SERVER="$build_dir/tts-server" "$source_dir/scripts/setup-demo.sh" "$runtime" >/dev/null
(cd "$runtime" && exec "$build_dir/tts-server" -a 127.0.0.1 -p "$port") &
server_pid=$!
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done
"$build_dir/bench/load_bench" "$port" "$server_pid" "$passes"
