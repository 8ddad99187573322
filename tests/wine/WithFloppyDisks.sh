#!/bin/sh
# Runs a command with a stack of blank high-density floppy disks at hand:
# COUNT tmpfs mounts of 1440 KiB at DIR/disk1 ... DIR/diskCOUNT, each with
# the exact capacity and falling free space of a real disk, and each already
# carrying a label as a formatted disk does. The command finds them through
# QZS_FLOPPY_DISKS (DIR) and QZS_FLOPPY_COUNT. The disks are unmounted
# afterwards, however the command ends.
#
# Mounting needs root. Where the disks cannot be mounted, the command does
# not run: the reason is printed and the exit status is 77, which the tests
# count as skipped.
#
# Usage: WithFloppyDisks.sh DIR COUNT COMMAND [ARGUMENT...]
set -u
dir=$1
count=$2
shift 2

unmount_all() {
    i=1
    while [ "$i" -le "$count" ]; do
        if mountpoint -q "$dir/disk$i" 2>/dev/null; then umount "$dir/disk$i"; fi
        i=$((i + 1))
    done
}

skip() {
    unmount_all
    echo "skipped: no tmpfs floppy disks: $1"
    exit 77
}

unmount_all  # what a run that was killed may have left
if [ "$(id -u)" -ne 0 ]; then
    skip "mounting a tmpfs needs root, and this runs as user $(id -un) (uid $(id -u))"
fi
i=1
while [ "$i" -le "$count" ]; do
    mkdir -p "$dir/disk$i"
    if ! error=$(mount -t tmpfs -o size=1440k tmpfs "$dir/disk$i" 2>&1); then
        skip "mount -t tmpfs failed: ${error:-no reason given}"
    fi
    printf 'BLANK%s' "$i" > "$dir/disk$i/.windows-label"
    i=$((i + 1))
done

trap unmount_all EXIT
trap 'exit 130' INT TERM
QZS_FLOPPY_DISKS=$dir QZS_FLOPPY_COUNT=$count "$@"
