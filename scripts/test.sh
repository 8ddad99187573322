#!/usr/bin/env bash
# Installs what is needed, builds every target (the Linux library, the
# Windows DLL cross-built with mingw-w64, the zipspan tool) and runs every
# test; then runs the whole suite again under the address and undefined-
# behaviour sanitizers (in build-asan), and the four fuzzers for a minute
# each, side by side (in build-fuzz). Usage: scripts/test.sh [build-directory]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"

scripts/install-deps.sh
# Both on explicitly: a build directory first made by scripts/demo.sh has them off.
cmake -S . -B "$build" -G Ninja -DQZS_BUILD_TESTS=ON -DQZS_BUILD_WINDOWS=ON
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

scripts/sanitize.sh
scripts/fuzz.sh 60
