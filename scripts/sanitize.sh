#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in a
# build directory of its own (without the Windows cross build) and runs the
# whole test suite there. Every report goes to a file, so that a report from a
# program whose failure a test expected still fails this run.
# Usage: scripts/sanitize.sh [build-directory]   (default build-asan)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-asan}"

scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DQZS_BUILD_TESTS=ON -DQZS_BUILD_WINDOWS=OFF -DQZS_SANITIZE=ON
cmake --build "$build"

reports="$(cd "$build" && pwd)/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"

status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" || status=$?
if compgen -G "$reports/*" >/dev/null; then
  cat "$reports"/* >&2
  echo "sanitize: the reports above were raised while the tests ran" >&2
  status=1
fi
exit "$status"
