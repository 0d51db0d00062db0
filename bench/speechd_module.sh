#!/bin/sh
# sd_tts latency with Debian's Festival and the demo voices in a temporary runtime folder:
# SPEAK of a single word to the first 705 AUDIO against the server's own first audio event
# for that word, and STOP to 703 STOP, on a warm server.
#
# usage: bench/speechd_module.sh [build directory] [runs]
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$source_dir/build}" && pwd)
runs=${2:-20}
runtime=$(mktemp -d)
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid"; rm -rf "$runtime"' EXIT

cmake --build "$build_dir" --target tts-server sd_tts >/dev/null
TTS_SERVER="$build_dir/tts-server" bash "$source_dir/scripts/setup-demo.sh" "$runtime" >/dev/null
free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
port=$(free_port)
line_port=$(free_port)
(cd "$runtime" && exec "$build_dir/tts-server" -a 127.0.0.1 -p "$line_port" -w "$port" 2>/dev/null) &
server_pid=$!
for _ in $(seq 100); do
  /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
  sleep 0.1
done
/usr/bin/python3 "$source_dir/bench/speechd_module.py" "$build_dir/sd_tts" "$port" "$runs"
