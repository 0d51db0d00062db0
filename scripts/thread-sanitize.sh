#!/usr/bin/env bash
# Builds the programs and the tests that drive the concurrent parts (scheduler, pools,
# voice cache, the server with several workers, the pipeline on several threads; the
# tests labelled "concurrent") with ThreadSanitizer in build-tsan and runs them with the
# fake Festival. Tests that need Debian's Festival
# for long stretches run in the normal build only. Every report of any process goes to a
# log file; the run fails when there is one.
# Usage: scripts/thread-sanitize.sh [build-dir]   (default build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-tsan}
log_dir=$(pwd)/$build_dir/sanitizer-logs

cmake -S . -B "$build_dir" -DTTS_SANITIZE_THREAD=ON -DTTS_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" -j "$(nproc)" --target concurrent_tests

source scripts/sanitizer-logs.sh
fresh_log_dir "$log_dir"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$log_dir/tsan"
real_festival='^(RealFestivalLoad|EndToEnd|SltScript|OnaScript|OnaVoice|DebianPackage|ScaleOut)\.'
# The speech-dispatcher module's end-to-end test runs in the other two builds: the target
# built here does not hold the module program, and without it the test's set-up fails and
# leaves its services running.
normal_build_only="$real_festival|^speechd_module_end_to_end_test\$"

status=0
ctest --test-dir "$build_dir" --output-on-failure -j 2 -L concurrent -E "$normal_build_only" || status=$?

exit_with_reports "$log_dir" "$status"
