#!/usr/bin/env bash
# Span and UnSpan side by side with the limit copier (the same bytes into the
# same files, and nothing else), plain copies (dd, cp, cat) and Info-ZIP's
# zip -s; prints one table per workload with ratios to the limit. See
# "Benchmarks" in README.md.
#
# Usage: bench/run.sh [BUILD_DIR] [--repeat N] [--fs disk,tmpfs]
#                     [--workloads large,huge,many,names,small,floppy,verify,zip64]
#   BUILD_DIR  an existing build tree to use (its zipspan and bench programs
#              are brought up to date); default: a Release build in build-bench
# The work files (archives, volumes, copies; about 8 GB at most) go to
# BUILD_DIR/bench-work, or to $QZS_BENCH_WORK when set. The archives are made
# once and kept there.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

build=""
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build="$1"
  shift
fi

# zip (Info-ZIP) and the build tools; python3 for the measuring script, and
# strace for the count of system calls per volume.
scripts/install-deps.sh --tool
if ! command -v python3 >/dev/null || ! command -v strace >/dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends python3 strace
fi

if [ -z "$build" ]; then
  build="$root/build-bench"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQZS_BUILD_WINDOWS=OFF -DQZS_BUILD_TESTS=OFF -DQZS_BUILD_BENCH=ON >/dev/null
else
  # An existing tree configured without the benchmarks gets them switched on.
  cmake -S . -B "$build" -DQZS_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" --target zipspan qzs_bench_measure qzs_bench_limit_copy qzs_bench_floppy_set
build="$(cd "$build" && pwd)"

work="${QZS_BENCH_WORK:-$build/bench-work}"
status=0
python3 "$root/bench/spanbench.py" \
  --zipspan "$build/tools/zipspan/zipspan" \
  --measure "$build/bench/qzs_bench_measure" \
  --limit "$build/bench/qzs_bench_limit_copy" \
  --floppy "$build/bench/qzs_bench_floppy_set" \
  --work "$work" "$@" || status=$?
# The checks: zipspan test and a checked unspan beside unzip -t, 7z t and
# Python's testzip (workload "verify"; needs unzip and 7z).
python3 "$root/bench/verifybench.py" --zipspan "$build/tools/zipspan/zipspan" \
  --measure "$build/bench/qzs_bench_measure" --work "$work" "$@" || status=$?
exit "$status"
