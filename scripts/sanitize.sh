#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan and
# runs the tests there, leak checks included. Left out: the RealFestivalLoad suite (Debian's
# Festival under load; it runs in the normal build). Every sanitizer report of any
# process (tests, server, client) goes to a log file; the run fails when there is one.
# Usage: scripts/sanitize.sh [build-dir]   (default build-asan)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-asan}
log_dir=$(pwd)/$build_dir/sanitizer-logs

cmake -S . -B "$build_dir" -DTTS_SANITIZE=ON -DTTS_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" -j "$(nproc)"

source scripts/sanitizer-logs.sh
fresh_log_dir "$log_dir"
asan_options=(detect_leaks=1 abort_on_error=1 strict_string_checks=1 detect_stack_use_after_return=1)
export ASAN_OPTIONS="$(IFS=:; echo "${asan_options[*]}"):log_path=$log_dir/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$log_dir/ubsan"
status=0
ctest --test-dir "$build_dir" --output-on-failure -j 2 -E '^RealFestivalLoad\.' || status=$?

exit_with_reports "$log_dir" "$status"
