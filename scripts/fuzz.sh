#!/usr/bin/env bash
# Builds the libFuzzer targets into build-fuzz (clang 14, TTS_FUZZ=ON) and runs them.
#   scripts/fuzz.sh [seconds-per-target]  fuzzes every target for that long (default 60),
#                                         one after the other, at low priority
#   scripts/fuzz.sh --check               the short runs of fixed size that ctest holds
# The long runs grow a scratch corpus per target under $TTS_FUZZ_DIR (default
# /tmp/tts-fuzz), outside the repository; inputs that crash, leak, time out or break an
# invariant are saved in $TTS_FUZZ_DIR/findings as <target>-crash-<hash> and the like.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-fuzz

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTTS_FUZZ=ON > /dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_targets
if [[ ${1-} == --check ]]; then
  exec ctest --test-dir "$build" -L fuzz --output-on-failure
fi

seconds=${1:-60}
scratch=${TTS_FUZZ_DIR:-/tmp/tts-fuzz}
[[ -d /dev/shm ]] && export TMPDIR=/dev/shm
mkdir -p "$scratch/findings"
failed=()
while read -r name executable seeds options; do
  mkdir -p "$scratch/corpus/$name"
  echo "== $name: $seconds s"
  # shellcheck disable=SC2086 # the options are separate words
  if ! nice -n 10 "$executable" $options -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$scratch/findings/$name-" "$scratch/corpus/$name" "$seeds"; then
    failed+=("$name")
  fi
done < "$build/tests/fuzz/fuzz_targets.txt"

if ((${#failed[@]} > 0)); then
  echo "fuzz: findings for ${failed[*]} in $scratch/findings" >&2
  exit 1
fi
echo "fuzz: no findings; corpora in $scratch/corpus"
