#!/usr/bin/env bash
# Builds the libFuzzer programs with clang (in build-fuzz, with the address
# and undefined-behaviour sanitizers) and runs the four of them in parallel
# for a bounded time each, starting from their seeds and the kept regression
# inputs. Fails on any finding: a crash, a sanitizer report, an unsound
# outcome, an input that runs longer than the timeout, or a leak.
# Findings are written to build-fuzz/findings/; a finding worth keeping goes
# into fuzz/regressions/<target>/, which the tests replay.
# Usage: scripts/fuzz.sh [seconds-per-target]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build=build-fuzz
targets=(locate span unspan verify)

scripts/install-deps.sh
CXX=clang++ cmake -S . -B "$build" -G Ninja -DQZS_BUILD_TESTS=OFF -DQZS_BUILD_WINDOWS=OFF \
  -DQZS_BUILD_FUZZERS=ON
cmake --build "$build" --target qzs_fuzz_seeds "${targets[@]/#/qzs_fuzz_}"

findings="$build/findings"
rm -rf "$findings"
mkdir -p "$findings"
pids=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  "$build/fuzz/qzs_fuzz_seeds" "$t" "$corpus"
  # The locator reads up to 65557 bytes of a file's tail; inputs must be able
  # to reach past that.
  max_len=16384
  if [ "$t" = locate ]; then max_len=70000; fi
  "$build/fuzz/qzs_fuzz_$t" "$corpus" "fuzz/regressions/$t" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$findings/$t-" \
    >"$findings/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  rc=0
  wait "${pids[$i]}" || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$findings/$t.log")
  echo "fuzz $t: ${runs:-?} executions, exit $rc"
  if [ "$rc" -ne 0 ]; then
    status=1
    grep -E "unsound outcome|ERROR|SUMMARY|Test unit written" "$findings/$t.log" >&2 || tail -40 "$findings/$t.log" >&2
  fi
done
exit "$status"
