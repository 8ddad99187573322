#!/bin/sh
# Runs a command with a stack of blank high-density floppy disks at hand:
# COUNT tmpfs mounts of 1440 KiB at DIR/disk1 ... DIR/diskCOUNT, each with
# the exact capacity and falling free space of a real disk, and each already
# carrying a label as a formatted disk does. The command finds them through
# QZS_FLOPPY_DISKS (DIR) and QZS_FLOPPY_COUNT. The disks are unmounted
# afterwards, however the command ends.
#
# Mounting needs root; where it is not allowed the command runs without the
# variables (and the checks that need the disks are skipped).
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

unmount_all  # what a run that was killed may have left
mounted=yes
i=1
while [ "$i" -le "$count" ]; do
    mkdir -p "$dir/disk$i"
    if [ "$(id -u)" -ne 0 ] || ! mount -t tmpfs -o size=1440k tmpfs "$dir/disk$i" 2>/dev/null; then
        mounted=no
        break
    fi
    printf 'BLANK%s' "$i" > "$dir/disk$i/.windows-label"
    i=$((i + 1))
done

if [ "$mounted" = yes ]; then
    trap unmount_all EXIT
    trap 'exit 130' INT TERM
    QZS_FLOPPY_DISKS=$dir QZS_FLOPPY_COUNT=$count "$@"
    exit $?
fi
unmount_all
echo "(no tmpfs floppy disks: mounting is not allowed here)"
"$@"
