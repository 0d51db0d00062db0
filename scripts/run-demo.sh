#!/usr/bin/env bash
# Installs the dependencies, builds, prepares the demo voices in run/ and starts
# the server in the foreground on port 13579.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
bash scripts/setup-demo.sh run
cd run
exec ../build/tts-server "$@"
