#!/usr/bin/env bash
# The main job, end to end on real files: installs what is needed, builds
# zipspan, spans a ZIP archive into numbered volume files of a chosen size,
# lists them, joins them back into one archive and shows that the result is
# identical to the original and passes `unzip -t`.
#
# Usage: scripts/demo.sh [ARCHIVE.zip [VOLUME_SIZE]]
#   ARCHIVE.zip  the archive to span; without it a sample of a few MB is made
#   VOLUME_SIZE  the most bytes per volume: 1M (default), 64k, 1.44M, floppy, ...
# Everything is written under build/demo/ (emptied first).
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
size="${2:-1M}"
say() { printf '\n==> %s\n' "$*"; }

archive=""
if [ $# -ge 1 ]; then
  archive="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
  [ -f "$archive" ] || { echo "demo: no such archive: $1" >&2; exit 2; }
fi

cd "$repo"
say "Installing the packages zipspan and this demo need (scripts/install-deps.sh --tool)"
scripts/install-deps.sh --tool

say "Building zipspan (cmake + ninja, build/tools/zipspan/zipspan)"
if [ ! -f build/CMakeCache.txt ]; then
  # A first build of the tool alone: the tests and the Windows DLL need more
  # packages (scripts/test.sh installs them and turns both on).
  cmake -S . -B build -G Ninja -DQZS_BUILD_TESTS=OFF -DQZS_BUILD_WINDOWS=OFF >/dev/null
fi
cmake --build build --target zipspan
zipspan="$repo/build/tools/zipspan/zipspan"

work="$repo/build/demo"
rm -rf "$work"
mkdir -p "$work/volumes"

if [ -z "$archive" ]; then
  say "Making a sample archive from generated files"
  mkdir -p "$work/sample/docs" "$work/sample/data"
  head -c 3000000 /dev/urandom >"$work/sample/data/random.bin"
  seq 1 200000 >"$work/sample/docs/numbers.txt"
  for i in 1 2 3 4 5; do
    head -c 150000 /dev/urandom | base64 >"$work/sample/docs/notes-$i.txt"
  done
  (cd "$work/sample" && zip -qr ../sample.zip .)
  archive="$work/sample.zip"
fi
printf 'archive: %s (%s bytes)\n' "$archive" "$(stat -c %s "$archive")"

name="$(basename "$archive")"
say "Spanning it into volumes of at most $size: zipspan span $name volumes/$name --max-volume-size $size"
"$zipspan" span "$archive" "$work/volumes/$name" --max-volume-size "$size"

say "The volumes"
ls -l "$work/volumes"
last="$(ls "$work/volumes"/* | sort | tail -n 1)"
if "$zipspan" islast "$last"; then
  printf '%s holds the end of the archive (zipspan islast: yes)\n' "$(basename "$last")"
fi

say "Joining them back: zipspan unspan $(basename "$last") joined.zip"
"$zipspan" unspan "$last" "$work/joined.zip"

say "Checking the joined archive"
if cmp "$archive" "$work/joined.zip"; then
  echo "cmp: joined.zip is byte for byte identical to $name"
else
  echo "demo: joined.zip differs from the original" >&2
  exit 1
fi
unzip -t "$work/joined.zip"

say "Done. The files are in $work"
