#!/usr/bin/env bash
# Installs what is needed, builds every target (the Linux library, the
# Windows DLL cross-built with mingw-w64, the zipspan tool) and runs every
# test. Usage: scripts/test.sh [build-directory]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"

scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
