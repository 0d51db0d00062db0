#!/usr/bin/env bash
# Installs the dependencies, builds, prepares the demo voices in run/ and starts
# the server in the foreground on port 13579, with the web page and HTTP API on 8080.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
bash scripts/setup-demo.sh run
cd run
echo "run-demo: open http://127.0.0.1:8080/ in a browser (line protocol on port 13579)"
exec ../build/tts-server -w 8080 "$@"
