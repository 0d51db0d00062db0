#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test: the normal build's
# tests (real-Festival load included), the same tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer (without the real-Festival load), and short fuzzing runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
ctest --test-dir build --output-on-failure
bash scripts/sanitize.sh
bash scripts/fuzz.sh --check
