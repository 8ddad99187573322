#!/usr/bin/env python3
"""Span and UnSpan side by side with the limit copier and plain copies.

Run through bench/run.sh, which builds the programs first. Workloads:

  large   a 400 MB archive of stored data in 50 MiB volumes (disk and tmpfs)
  huge    a 1.6 GB archive of stored data in 50 MiB volumes (disk and tmpfs)
  many    65535 small stored entries in 10 MiB volumes
  names   1000, 8000, 32000 and 65535 small entries with names of 10, 100 and
          250 bytes (and 8000 with 12 and 200), in 10 MiB volumes; with
          valgrind installed, also the instructions per entry (callgrind),
          which, unlike times here, do not move from one run to the next
  small   a 60 MB archive in 64 KiB volumes and in 1.44 MB volumes
  zip64   a 5 GB Zip64 archive of stored data in volumes of 4 GiB - 1 (FAT32's
          largest file); not run unless asked for (--workloads zip64): it
          needs about 20 GB of disk and some minutes
  floppy  a 1.44 MB floppy set on the simulated drive (qzs_bench_floppy_set)

The limit of Span is the limit copier (qzs_bench_limit_copy) writing exactly
the bytes that Span writes into the same files: the span marker, then the
source, cut where Span cut it, with Span's own central directory at the end.
It runs in each of its three ways of placing buffers, and the fastest by
median is the limit. The limit of UnSpan is the copier's plain copy of the
joined archive's size. Span and UnSpan leave their files flushed to the
medium: they are held to the copier that flushes each file too (-s), and
zipspan span --no-flush to the one that does not. UnSpan is zipspan unspan
--no-verify, the join as the library makes it; zipspan's default, which
also checks the joined archive, is a row of its own. dd, cp and cat of the
same bytes, and Info-ZIP's split and join, are reference rows.

Every round runs every contender of a workload once, in a new random order
(round 0 warms the page cache and is not counted). Dirty pages are synced
before each run, and memory is evened out: just before the clock starts,
about the run's output size of fresh memory is touched and freed in 2 MiB
pages (see MeasureCommand.cpp), so that no contender pays for the first
touch of memory that another left; and, where this machine lets us, free
page reporting to the host is held back while the rounds run (see
page_reporting_held). A contender's "x limit" is the median of
its per-round ratios to the limit's run of the same round: runs of one round
share the machine's state, so this is steadier than a ratio of two medians.

Every run's result is checked, so a broken run cannot look fast: the limit
copier's volumes and zipspan's must equal the reference set (made by zipspan
before the rounds) byte for byte, every joined archive and copy the source.

With strace installed, one more run of the limit copier and of zipspan (not
timed) counts the system calls made per volume beyond opening, reading or
writing and closing files, and the bytes read against the input's size.

Exit status: 0 when every run passed its check (whatever the goals say),
1 when one did not.
"""

import argparse
import contextlib
import filecmp
import json
import os
import random
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

MiB = 1024 * 1024
# Bump when the archives below change, so that cached ones are made again.
ARCHIVE_VERSION = "1"
SPAN_MARKER = b"PK\x07\x08"
# Memory touched beyond a run's output size when evening out (its buffers).
EVEN_MARGIN = 32 * MiB
# A floppy-size volume: a 3.5" high-density floppy.
FLOPPY_BYTES = 1457664

# ---- The archives ----------------------------------------------------------


def make_large(path, entries=100):
    """entries x 4 MB of stored random data (400 MB for 100): every entry fits
    in one 50 MiB volume, so it crosses at most one volume boundary (Info-ZIP's
    join is known to corrupt entries that cross more)."""
    rng = random.Random(400)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED, allowZip64=False) as z:
        for i in range(entries):
            z.writestr("large/part%03d.bin" % i, rng.randbytes(4_000_000))


def make_huge(path):
    """1.6 GB: the large archive's kind of entries, four times as many."""
    make_large(path, entries=400)


def make_zip64(path):
    """5 GB of stored data in 20 entries of 250 MB, written by Python's
    zipfile, which gives entries beyond 2 GiB their offsets in Zip64 fields
    and the archive Zip64 end records. The data are a random block of 4 MiB
    repeated with a counter, so that making them is quick but no two blocks
    are the same."""
    rng = random.Random(5000)
    block = rng.randbytes(4 * MiB)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for i in range(20):
            with z.open("zip64/part%02d.bin" % i, "w", force_zip64=True) as w:
                left = 250_000_000
                n = 0
                while left > 0:
                    piece = struct.pack("<II", i, n) + block[8:]
                    w.write(piece[:left])
                    left -= len(piece)
                    n += 1


def make_small(path):
    """60 MB of stored random data in 60 entries of 1 MB."""
    rng = random.Random(60)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for i in range(60):
            z.writestr("small/part%02d.bin" % i, rng.randbytes(1_000_000))


def write_stored(path, names, seed):
    """A stored archive of the given names, each with 1 to 1023 random bytes
    and its real CRC, written by hand: Python's zipfile adds ZIP64 records
    once an archive has 65535 entries, and a plain end record can count
    exactly that many. The data depend on the seed alone, not on the names."""
    rng = random.Random(seed)
    out = bytearray()
    central = bytearray()
    for name in names:
        data = rng.randbytes(rng.randrange(1, 1024))
        crc = zlib.crc32(data)
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, 0x6000, 0x5A21, crc,
                           len(data), len(data), len(name), 0)
        out += name + data
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 10, 0, 0, 0x6000,
                               0x5A21, crc, len(data), len(data), len(name), 0, 0, 0, 0,
                               0, offset)
        central += name
    out_end = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(names), len(names), len(central),
                       out_end, 0)
    with open(path, "wb") as f:
        f.write(out)


def make_many(path, entries=65535):
    """65535 small stored entries with 20-byte names in 66 directories."""
    write_stored(path, [("many/d%03d/f%05d.txt" % (i // 1000, i)).encode() for i in range(entries)],
                 seed=65535)


def entry_name(i, length):
    """A distinct name of exactly length bytes (at least 8): a directory, the
    entry's number, and letters after it."""
    core = "%02d/%05d" % (i // 1000, i)
    filler = "abcdefghijklmnopqrstuvwxyz"
    pad = length - len(core)
    return (core + (filler * (pad // len(filler) + 1))[:pad]).encode()


def names_maker(entries, length):
    def make(path):
        write_stored(path, [entry_name(i, length) for i in range(entries)], seed=entries)
    return make


def make_floppy(path):
    """About 14.7 MB in 64 stored entries: a set of 11 floppies."""
    rng = random.Random(144)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for i in range(64):
            z.writestr("floppy/part%02d.bin" % i, rng.randbytes(224 * 1024))


def size_text(n):
    return "%.1f MiB" % (n / MiB) if n >= MiB else "%.1f KiB" % (n / 1024)


def listing(path):
    """Name, CRC and size of every entry: what a correct join must keep."""
    with zipfile.ZipFile(path) as z:
        return [(i.filename, i.CRC, i.file_size) for i in z.infolist()]


def prepare(work, name, maker):
    path = os.path.join(work, name + ".zip")
    stamp = path + ".v" + ARCHIVE_VERSION
    if not (os.path.exists(path) and os.path.exists(stamp)):
        print("making %s ..." % path, flush=True)
        maker(path + ".part")
        with zipfile.ZipFile(path + ".part") as z:
            bad = z.testzip()
            if bad is not None:
                sys.exit("spanbench: the generated %s is damaged at %s" % (name, bad))
        os.replace(path + ".part", path)
        open(stamp, "w").close()
    return path


def entry_table_estimate(path):
    """Bytes the library's entry table takes for this archive: per entry a row
    (an EntryInfo: 40 bytes on a 64-bit build, with its 64-bit offset and
    size), the name's bytes in the table's name store, and, once a name is
    looked up, a node of the name index (a row number: a 32-byte heap block)
    and a bucket (8 bytes)."""

    total = 0
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            n = len(info.orig_filename.encode("cp437", "replace"))
            total += 40 + n + 32 + 8
    return total


def central_directory_offset(path):
    """Where the central directory starts, from the archive's end record, or
    from its Zip64 end record where a locator stands before the end record."""
    with open(path, "rb") as f:
        f.seek(0, os.SEEK_END)
        size = f.tell()
        f.seek(max(0, size - 65557 - 20))
        start = f.tell()
        tail = f.read()
        at = tail.rfind(b"PK\x05\x06")
        if at < 0:
            raise SystemExit("spanbench: %s has no end record" % path)
        if at >= 20 and tail[at - 20:at - 16] == b"PK\x06\x07":
            zip64_at = struct.unpack("<Q", tail[at - 12:at - 4])[0]
            f.seek(zip64_at)
            record = f.read(56)
            return struct.unpack("<Q", record[48:56])[0]
    return struct.unpack("<I", tail[at + 16:at + 20])[0]


def filesystem_of(path):
    """The type of the file system that holds path, from the mount table."""
    path = os.path.realpath(path)
    best, kind = "", "?"
    with open("/proc/self/mounts") as f:
        for line in f:
            fields = line.split()
            point = fields[1].replace("\\040", " ")
            if (path == point or path.startswith(point.rstrip("/") + "/")) and len(point) > len(best):
                best, kind = point, fields[2]
    return kind


# ---- Running and measuring ---------------------------------------------------

TOOLS = None  # the parsed command line: where the programs are


class CheckFailed(Exception):
    pass


def run(cmd, stdout_path=None, stderr_path=os.devnull, even=0):
    """Runs cmd through the measuring program; gives its wall time, CPU time
    (user + system) and peak resident set size. With even, that many bytes
    of memory are evened out just before the run."""
    measure = [TOOLS.measure] + (["--even-memory", str(even)] if even else [])
    with open(stderr_path, "wb") as err:
        done = subprocess.run(measure + [stdout_path or "-"] + cmd, stdout=subprocess.PIPE,
                              stderr=err, check=False)
    if done.returncode != 0:
        raise CheckFailed("could not run %s" % os.path.basename(cmd[0]))
    m = json.loads(done.stdout)
    if m["status"] != 0:
        raise CheckFailed("%s exited with %d" % (os.path.basename(cmd[0]), m["status"]))
    return {"wall": m["wall"], "cpu": m["user"] + m["sys"], "maxrss_kib": m["maxrss_kib"]}


# Free page reporting: memory that has stayed free for this long is handed
# back to the host, and whoever takes it next pays for the host setting it up
# again. The measuring program's memory evening is not enough for it: on the
# 1.6 GB archive about one run in four of every contender took 3 to 5 times
# its usual time, all of it in the kernel (8 rounds, four contenders; none
# with reporting held back, and their ratios then within 0.74-1.10).
PAGE_REPORTING_DELAY = "/sys/module/page_reporting/parameters/page_reporting_delay_ms"


@contextlib.contextmanager
def page_reporting_held():
    """While the rounds run, free memory stays with this machine, where it
    reports free pages to its host and lets us (root) say when; the delay it
    had is put back afterwards, also when the run is interrupted. Gives
    whether reporting is held back."""
    try:
        with open(PAGE_REPORTING_DELAY) as f:
            before = f.read().strip()
        with open(PAGE_REPORTING_DELAY, "w") as f:
            f.write("3600000\n")  # an hour: longer than any run of the benchmark
    except OSError:
        yield False
        return
    # SIGTERM would otherwise end the process without the finally below.
    previous = signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    try:
        yield True
    finally:
        with open(PAGE_REPORTING_DELAY, "w") as f:
            f.write(before + "\n")
        signal.signal(signal.SIGTERM, previous)


def reporting_text(held):
    return ("free page reporting to the host held back during the runs" if held
            else "free page reporting not held back (no such setting here, or not permitted)")


def remove(*paths):
    for p in paths:
        if os.path.isdir(p) and not os.path.islink(p):
            shutil.rmtree(p)
        elif os.path.lexists(p):
            os.remove(p)


def fresh_dir(path):
    remove(path)
    os.makedirs(path)


def volumes_of(directory, prefix):
    names = sorted(n for n in os.listdir(directory) if n.startswith(prefix))
    return [os.path.join(directory, n) for n in names]


def check_span_set(directory, source_size, volume_size, least=2):
    vols = volumes_of(directory, "set")
    if len(vols) < least:
        raise CheckFailed("span made %d volume(s)" % len(vols))
    sizes = [os.path.getsize(v) for v in vols]
    if max(sizes) > volume_size:
        raise CheckFailed("a volume holds %d bytes, more than %d" % (max(sizes), volume_size))
    # The spanning signature and then the archive's bytes, none lost or added.
    if sum(sizes) != source_size + 4:
        raise CheckFailed("the volumes hold %d bytes, not %d" % (sum(sizes), source_size + 4))
    with open(vols[0], "rb") as f:
        if f.read(4) != SPAN_MARKER:
            raise CheckFailed("the first volume does not begin with the spanning signature")
    return vols


def check_same_set(directory, reference):
    """The volumes in directory are the reference volumes, name for name and
    byte for byte."""
    made = volumes_of(directory, "set")
    if [os.path.basename(v) for v in made] != [os.path.basename(v) for v in reference]:
        raise CheckFailed("made %d volumes named otherwise than the reference's %d" % (
            len(made), len(reference)))
    for a, b in zip(made, reference):
        if not filecmp.cmp(a, b, shallow=False):
            raise CheckFailed("%s differs from the reference set" % os.path.basename(a))


def check_same_file(path, source, what):
    if not filecmp.cmp(source, path, shallow=False):
        raise CheckFailed("%s differs from the source" % what)


class Contender:
    """One row: how to run it (command and standard output file), where its
    output goes (cleared before each run), and how to check that output.
    Its direction is the limit it is held to: "span" or "join"."""

    def __init__(self, key, name, direction, command, output, check, even, stdout=None,
                 volumes_in=None, input_bytes=0, flushed=False):
        self.key = key
        self.name = name
        self.direction = direction
        # Leaves its files flushed to the medium (as zipspan does by default):
        # held to the limit copier that flushes its files too.
        self.flushed = flushed
        self.command = command
        self.output = output  # a file or directory; a directory is made afresh
        self.check = check
        self.even = even
        self.stdout = stdout
        self.runs = {}  # round -> measure
        self.failure = None
        self.calls = None  # from the system-call count, when made
        self.instructions = None  # user-mode instructions of one run, when counted
        # For that count: the files the run reads its volumes from (None: it
        # writes volumes into its output directory), and the bytes of input.
        self.volumes_in = volumes_in
        self.input_bytes = input_bytes

    def walls(self):
        return [self.runs[r]["wall"] for r in sorted(self.runs)]

    def best_wall(self):
        return min(self.walls())

    def median_wall(self):
        return statistics.median(self.walls())

    def best_cpu(self):
        return min(m["cpu"] for m in self.runs.values())

    def peak_kib(self):
        return max(m["maxrss_kib"] for m in self.runs.values())


def clear_output(c):
    if c.output.endswith(os.sep):
        fresh_dir(c.output)
    else:
        remove(c.output)


def run_rounds(contenders, rounds, log):
    """Every contender once per round, in a new random order each round;
    round 0 is not counted. A contender whose run or check fails keeps its
    failure and is not run again."""
    order = list(contenders)
    for round_ in range(rounds + 1):
        random.shuffle(order)
        for c in order:
            if c.failure:
                continue
            try:
                clear_output(c)
                os.sync()
                m = run(c.command, stdout_path=c.stdout, stderr_path=log, even=c.even)
                c.check(c)
                if round_ > 0:
                    c.runs[round_] = m
            except (CheckFailed, OSError, zipfile.BadZipFile) as e:
                c.failure = str(e)
                try:
                    with open(log, errors="replace") as f:
                        tail = f.read().strip().splitlines()[-1:]
                    if tail:
                        c.failure += ": " + tail[0]
                except OSError:
                    pass
            finally:
                remove(c.output.rstrip(os.sep))
                if c.stdout:
                    remove(c.stdout)


def ratio_to(c, limit):
    """Median of the per-round ratios of c's wall time to the limit's."""
    if limit is None or limit.failure or c.failure:
        return float("nan")
    paired = [c.runs[r]["wall"] / limit.runs[r]["wall"] for r in c.runs if r in limit.runs]
    return statistics.median(paired) if paired else float("nan")


# ---- System calls per volume ---------------------------------------------------

# The calls every copy makes per file (a flush belongs to writing the file
# durably, as the copier that flushes makes it too), and the hand-off
# between two threads (futex: it comes with the bytes moved, not with the
# volumes); the count per volume is of all others.
FILE_CALLS = {"open", "openat", "creat", "close", "read", "pread64", "readv", "preadv",
              "write", "pwrite64", "writev", "pwritev", "fsync", "fdatasync"}
HAND_OFF_CALLS = {"futex"}
STRACE_LINE = re.compile(r"^(\d+)\s+(.*)$")
CALL = re.compile(r"^(\w+)\((.*)$")
RESUMED = re.compile(r"^<\.\.\. (\w+) resumed>(.*)$")
RESULT = re.compile(r"\)\s+=\s+(-?\d+)")


def strace_calls(log):
    """(name, arguments, result) of every finished call in an strace -f log,
    in order; a call split by another thread is joined up."""
    pending = {}
    with open(log, errors="replace") as f:
        for line in f:
            m = STRACE_LINE.match(line.rstrip("\n"))
            if not m:
                continue
            pid, rest = m.groups()
            resumed = RESUMED.match(rest)
            if resumed:
                name, args = pending.pop(pid, (resumed.group(1), ""))
                rest_args = args + resumed.group(2)
            else:
                call = CALL.match(rest)
                if not call:
                    continue  # signals and exits
                name, rest_args = call.groups()
                if rest_args.endswith("<unfinished ...>"):
                    pending[pid] = (name, rest_args[:-len("<unfinished ...>")])
                    continue
            result = RESULT.search(rest_args)
            yield name, rest_args, int(result.group(1)) if result else None


def count_calls(cmd, volume_files, input_files, log):
    """Runs cmd once under strace. Counts, from the first opening of a volume
    file to the last closing of one, the calls other than opening, reading,
    writing and closing files, per volume; and the bytes read from the input
    files. Gives {"per_volume" (without the hand-off calls), "by_name" (per
    volume, all of them), "read"} or None without strace."""
    if shutil.which("strace") is None:
        return None
    done = subprocess.run(["strace", "-f", "-qq", "-s", "1024", "-o", log] + cmd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    if done.returncode != 0:
        raise CheckFailed("%s failed under strace" % os.path.basename(cmd[0]))
    volumes = set(volume_files)
    inputs = set(input_files)
    fds = {}  # open descriptor -> path
    calls = []  # in the window: names, kept until the last volume is closed
    window_end = 0
    in_window = False
    read_bytes = 0
    for name, args, result in strace_calls(log):
        if name in ("open", "openat", "creat") and result is not None and result >= 0:
            path = re.search(r'"((?:[^"\\]|\\.)*)"', args)
            path = os.path.abspath(path.group(1)) if path else ""
            fds[result] = path
            if path in volumes:
                in_window = True
        elif name in ("read", "pread64") and result is not None and result > 0:
            fd = int(args.split(",", 1)[0])
            if fds.get(fd) in inputs:
                read_bytes += result
        if in_window:
            calls.append(name)
        if name == "close":
            fd = int(args.split(")", 1)[0].split(",")[0])
            if fds.pop(fd, None) in volumes:
                window_end = len(calls)
    remove(log)
    others = {}
    for name in calls[:window_end]:
        if name not in FILE_CALLS:
            others[name] = others.get(name, 0) + 1
    n = max(1, len(volumes))
    size = sum(os.path.getsize(p) for p in inputs if os.path.exists(p))
    counted = sum(v for k, v in others.items() if k not in HAND_OFF_CALLS)
    return {"per_volume": counted / n,
            "by_name": {k: v / n for k, v in sorted(others.items(), key=lambda kv: -kv[1])},
            "read": read_bytes / size if size else float("nan"),
            "read_beyond": read_bytes - size}


# ---- The file workloads ------------------------------------------------------


def limit_command(source, cd_offset, tail, out_dir, reference, mode, flush=False):
    """The limit copier writing the reference set's bytes into out_dir; with
    flush, each file flushed to the medium as Span flushes its volumes."""
    outputs = ["%s:%d" % (os.path.join(out_dir, os.path.basename(v)), os.path.getsize(v))
               for v in reference]
    return [TOOLS.limit, "-a", mode] + (["-s"] if flush else []) + [
        "x:" + SPAN_MARKER.hex(), "%s:0:%d" % (source, cd_offset), tail, "--"] + outputs


def file_workload(source, work, volume_size, repeat, infozip=True, references=True,
                  syscalls=True):
    """The limit copier, dd, cp, cat, zipspan span and unspan and (with
    infozip) Info-ZIP on one archive file in the work directory; gives the
    contenders and the reference set's volume count."""
    src_size = os.path.getsize(source)
    src_listing = listing(source)
    log = os.path.join(work, "last-stderr.txt")
    refdir = os.path.join(work, "reference-set")
    mib = volume_size // MiB

    # The reference set: what Span writes, made and checked before the rounds.
    fresh_dir(refdir)
    run([TOOLS.zipspan, "span", "-q", "-y", source, os.path.join(refdir, "set.zip"),
         "--max-volume-size", str(volume_size)], stderr_path=log)
    reference = check_span_set(refdir, src_size, volume_size)
    # Span's output is the marker and the source up to its central
    # directory, then Span's own central directory and end record.
    cd_offset = central_directory_offset(source)
    tail = os.path.join(work, "reference-tail.bin")
    with open(tail, "wb") as out:
        skip = len(SPAN_MARKER) + cd_offset
        for v in reference:
            with open(v, "rb") as f:
                size = os.path.getsize(v)
                if skip >= size:
                    skip -= size
                    continue
                f.seek(skip)
                skip = 0
                shutil.copyfileobj(f, out)

    span_even = src_size + EVEN_MARGIN
    def out(name):
        return os.path.join(work, name)

    def same_set(c):
        check_same_set(c.output, reference)

    def same_copy(c):
        check_same_file(c.output, source, "the copy")

    def joined(c):
        check_same_file(c.output, source, "the joined archive")

    def cat_check(c):
        if os.path.getsize(c.stdout) != src_size + len(SPAN_MARKER):
            raise CheckFailed("cat wrote other than the volumes' bytes")

    contenders = []
    for mode, what in (("write", "writes aligned"), ("read", "reads aligned"), ("copy", "copy between")):
        d = out("limit-%s" % mode) + os.sep
        contenders.append(Contender("limit-" + mode, "limit copier, " + what, "span",
                                    limit_command(source, cd_offset, tail, d, reference, mode),
                                    d, same_set, span_even, input_bytes=src_size))
    d = out("limit-flushed") + os.sep
    contenders.append(Contender("limit-flushed", "limit copier, files flushed", "span",
                                limit_command(source, cd_offset, tail, d, reference, "read", flush=True),
                                d, same_set, span_even, input_bytes=src_size, flushed=True))
    if references:
        contenders.append(Contender("dd", "dd bs=1M of the archive", "span",
                                    ["dd", "if=" + source, "of=" + out("dd-copy.zip"), "bs=1M", "status=none"],
                                    out("dd-copy.zip"), same_copy, span_even))
        contenders.append(Contender("cp", "cp of the archive", "span",
                                    ["cp", source, out("cp-copy.zip")], out("cp-copy.zip"), same_copy,
                                    span_even))
    spandir = out("zipspan-set") + os.sep
    contenders.append(Contender("span", "zipspan span", "span",
                                [TOOLS.zipspan, "span", "-q", "-y", source, os.path.join(spandir, "set.zip"),
                                 "--max-volume-size", str(volume_size)],
                                spandir, same_set, span_even, flushed=True))
    # Each finished volume flushed to the disk (the default) against the
    # system's own write-back: what the durability of every volume costs.
    nfdir = out("zipspan-set-no-flush") + os.sep
    contenders.append(Contender("span-no-flush", "zipspan span --no-flush", "span",
                                [TOOLS.zipspan, "span", "-q", "-y", "--no-flush", source,
                                 os.path.join(nfdir, "set.zip"), "--max-volume-size", str(volume_size)],
                                nfdir, same_set, span_even))
    join_even = src_size + EVEN_MARGIN
    contenders.append(Contender("limit-join", "limit copier, plain copy", "join",
                                [TOOLS.limit, source, "--", out("limit-joined.zip")],
                                out("limit-joined.zip"), joined, join_even))
    contenders.append(Contender("limit-join-flushed", "limit copier, copy flushed", "join",
                                [TOOLS.limit, "-s", source, "--", out("limit-joined-flushed.zip")],
                                out("limit-joined-flushed.zip"), joined, join_even, flushed=True))
    if references:
        contenders.append(Contender("cat", "cat of the volumes", "join", ["cat"] + reference,
                                    out("cat-joined.bin"), cat_check, join_even,
                                    stdout=out("cat-joined.bin")))
    # The library's UnSpan joins without checking the archive it joined
    # (property 12 off); zipspan checks it by default, which reads it back.
    contenders.append(Contender("unspan", "zipspan unspan --no-verify", "join",
                                [TOOLS.zipspan, "unspan", "-q", "-y", "--no-verify", reference[-1],
                                 out("zipspan-joined.zip")],
                                out("zipspan-joined.zip"), joined, join_even,
                                volumes_in=reference, input_bytes=src_size + 4, flushed=True))
    contenders.append(Contender("unspan-checked", "zipspan unspan (and checks)", "join",
                                [TOOLS.zipspan, "unspan", "-q", "-y", reference[-1], out("zipspan-checked.zip")],
                                out("zipspan-checked.zip"), joined, join_even, flushed=True))
    if infozip:
        izref = out("infozip-reference") + os.sep
        fresh_dir(izref)
        run(["zip", "-q", source, "--out", os.path.join(izref, "split.zip"), "-s", "%dm" % mib],
            stderr_path=log)

        def izsplit_check(c):
            vols = volumes_of(c.output, "split.")
            if len(vols) < 2 or max(os.path.getsize(v) for v in vols) > volume_size:
                raise CheckFailed("zip -s made no proper split set")

        def izjoin_check(c):
            with zipfile.ZipFile(c.output) as z:
                if z.testzip() is not None:
                    raise CheckFailed("the joined archive is damaged")
            if listing(c.output) != src_listing:
                raise CheckFailed("the joined archive lost or changed entries")

        izdir = out("infozip-set") + os.sep
        contenders.append(Contender("izsplit", "Info-ZIP zip -s %dm" % mib, "span",
                                    ["zip", "-q", source, "--out", os.path.join(izdir, "split.zip"),
                                     "-s", "%dm" % mib], izdir, izsplit_check, span_even))
        contenders.append(Contender("izjoin", "Info-ZIP zip -s 0", "join",
                                    ["zip", "-q", "-s", "0", os.path.join(izref, "split.zip"), "--out",
                                     out("infozip-joined.zip")], out("infozip-joined.zip"), izjoin_check,
                                    join_even))

    run_rounds(contenders, repeat, log)

    if syscalls:
        trace = os.path.join(work, "strace.log")
        for c in contenders:
            if c.failure or not (c.key.startswith("limit") or c.key in ("span", "span-no-flush", "unspan")):
                continue
            try:
                clear_output(c)
                if c.volumes_in is not None:
                    read = [os.path.abspath(v) for v in c.volumes_in]
                    c.calls = count_calls(c.command, read, read, trace)
                else:
                    made = [os.path.abspath(os.path.join(c.output, os.path.basename(v))) for v in reference]
                    if c.direction == "join":
                        made = [os.path.abspath(c.output)]
                    c.calls = count_calls(c.command, made, [os.path.abspath(source)], trace)
            except (CheckFailed, OSError) as e:
                c.failure = "under strace: %s" % e
            finally:
                remove(c.output.rstrip(os.sep))
    remove(refdir, tail, log, out("infozip-reference"))
    return contenders, len(reference)


def limits_of(contenders):
    """The limits, by direction and by whether files are left flushed:
    {("span"|"join", flushed): contender}. The span limit that leaves files
    to the system's write-back is the copier's way of placing buffers that
    is fastest by the median of its per-round ratios to the first way (runs
    of one round share the machine's state, so the ways are ranked as the
    contenders are judged)."""
    fine = [c for c in contenders if c.key.startswith("limit-") and not c.failure and c.runs]
    ways = [c for c in fine if c.direction == "span" and not c.flushed]
    limits = {}
    if ways:
        limits[("span", False)] = min(ways, key=lambda c: ratio_to(c, ways[0]))
    for c in fine:
        if c.flushed or c.direction == "join":
            limits.setdefault((c.direction, c.flushed), c)
    return limits


def limit_of(c, limits):
    return limits.get((c.direction, c.flushed))


# ---- The report ------------------------------------------------------------


def print_file_table(title, contenders, goals):
    """One table of a file workload; gives the verdicts of its goals as
    (what, text) pairs. goals(c, ratio) gives a verdict text or ""."""
    limits = limits_of(contenders)
    print()
    print(title)
    head = "  %-30s %8s %8s %7s %7s %9s %9s %6s  %s" % (
        "contender", "best s", "median s", "x limit", "cpu s", "max RSS", "calls/vol", "read", "goal")
    verdicts = []
    for direction in ("span", "join"):
        plain, flushed = limits.get((direction, False)), limits.get((direction, True))
        print("  %s; rows marked f leave their files flushed, and are held to %s; the others to %s" % (
            direction, flushed.name if flushed else "none (it failed)", plain.name if plain else "none (it failed)"))
        print(head)
        print("  " + "-" * (len(head) - 2))
        for c in (c for c in contenders if c.direction == direction):
            name = ("f " if c.flushed else "  ") + c.name
            if c.failure or not c.runs:
                print("  %-30s FAILED: %s" % (name, c.failure or "no runs"))
                verdicts.append((c.name, "FAILED"))
                continue
            limit = limit_of(c, limits)
            ratio = ratio_to(c, limit)
            calls = "%9.1f %6.3f" % (c.calls["per_volume"], c.calls["read"]) if c.calls else "%9s %6s" % ("", "")
            verdict = goals(c, ratio) if goals else ""
            if verdict:
                verdicts.append((c.name, verdict))
            mark = "  <- limit" if c in limits.values() else ""
            print("  %-30s %8.3f %8.3f %7.2f %7.3f %5.1f MiB %s  %s%s" % (
                name[:30], c.best_wall(), c.median_wall(), ratio, c.best_cpu(), c.peak_kib() / 1024,
                calls, verdict, mark))
        print()
    if any(c.calls for c in contenders):
        print("  calls/vol: system calls per volume other than opening, reading, writing, flushing and")
        print("  closing files and the threads' hand-off (futex); read: bytes read per byte of input.")
        print("  Per volume, all:")
    for c in contenders:
        if c.calls and c.calls["by_name"] and (c.key in ("span", "span-no-flush", "unspan") or c in limits.values()):
            top = ", ".join("%s %.1f" % kv for kv in list(c.calls["by_name"].items())[:9])
            print("    %s: %s" % (c.name, top))
    return verdicts


def file_goals(time_factor, memory_bytes, calls_limit=None, read_limit=None):
    """The goals zipspan's rows are held to: time (x limit), memory, and
    optionally calls per volume and (UnSpan) bytes read per byte of input."""
    def judge(c, ratio):
        if c.key not in ("span", "span-no-flush", "unspan"):
            return ""
        parts = ["<= %.2f x limit %s" % (time_factor, "PASS" if ratio <= time_factor else "FAIL"),
                 "memory %s" % ("PASS" if c.peak_kib() * 1024 <= memory_bytes else "FAIL")]
        if calls_limit is not None and c.calls:
            parts.append("calls <= %d %s" % (calls_limit, "PASS" if c.calls["per_volume"] <= calls_limit else "FAIL"))
        if read_limit is not None and c.calls and c.key == "unspan":
            parts.append("read once %s (%d bytes more than the input)" % (
                "PASS" if c.calls["read"] <= read_limit + 1e-9 else "FAIL", c.calls["read_beyond"]))
        return ", ".join(parts)
    return judge


def floppy_workload(tools, work, source, repeat):
    """The simulated floppy set: one process per repetition, each step
    measured inside it."""
    rows = {"copy": Contender("copy", "in-memory copy (limit)", None, None, "", None, 0),
            "span": Contender("span", "span to floppies", "span", None, "", None, 0),
            "unspan": Contender("unspan", "unspan from floppies", "join", None, "", None, 0)}
    out = os.path.join(work, "floppy-steps.jsonl")
    log = os.path.join(work, "last-stderr.txt")
    disks = None
    for round_ in range(repeat + 1):
        try:
            run([tools.floppy, source], stdout_path=out, stderr_path=log)
        except CheckFailed as e:
            with open(log, errors="replace") as f:
                why = f.read().strip() or str(e)
            for row in rows.values():
                row.failure = row.failure or why
            break
        with open(out) as f:
            for line in f:
                step = json.loads(line)
                disks = step.get("disks", disks)
                if round_ > 0:
                    rows[step["step"]].runs[round_] = {"wall": step["wall"], "cpu": step["user"] + step["sys"],
                                                       "maxrss_kib": step["maxrss_kib"]}
    remove(out, log)
    return rows, disks


def print_floppy_table(title, rows):
    print()
    print(title)
    head = "  %-26s %9s %9s %7s %9s %9s" % ("contender", "best s", "median s", "x limit", "cpu s", "max RSS")
    print(head)
    print("  " + "-" * (len(head) - 2))
    limit = rows["copy"]
    for c in rows.values():
        if c.failure or not c.runs:
            print("  %-26s FAILED: %s" % (c.name, c.failure or "no runs"))
            continue
        print("  %-26s %9.4f %9.4f %7.2f %9.4f %5.1f MiB" % (c.name, c.best_wall(), c.median_wall(),
                                                             ratio_to(c, limit), c.best_cpu(), c.peak_kib() / 1024))


# ---- The names workload --------------------------------------------------------

NAME_COUNTS = (1000, 8000, 32000, 65535)
NAME_LENGTHS = (10, 100, 250)
# Long names against short ones, at one count.
NAME_PAIR = (8000, 12, 200)


def count_instructions(cmd):
    """The instructions cmd executes in user mode, all its threads together,
    as valgrind's callgrind counts them; None without valgrind. A count is
    exact and the same from run to run, where a run of a few milliseconds
    moves by a fraction of its own time."""
    if shutil.which("valgrind") is None:
        return None
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, errors="replace", check=False)
    if done.returncode != 0:
        raise CheckFailed("%s failed under valgrind" % os.path.basename(cmd[0]))
    m = re.search(r"Collected : (\d+)", done.stderr)
    return int(m.group(1)) if m else None


def names_workload(tools, work, repeat):
    """Span and UnSpan of every archive of the names matrix, with the limit
    copier's span and plain copy of each, all interleaved in one series of
    rounds. An archive of one entry per name length gives the fixed cost
    that the per-entry cost leaves out."""
    cases = [(n, l) for l in NAME_LENGTHS for n in NAME_COUNTS]
    cases += [(NAME_PAIR[0], NAME_PAIR[1]), (NAME_PAIR[0], NAME_PAIR[2])]
    lengths = sorted({l for _, l in cases})
    cases += [(1, l) for l in lengths]
    log = os.path.join(work, "last-stderr.txt")
    volume_size = 10 * MiB
    everything = []
    table = {}
    for n, l in cases:
        source = prepare(work, "names-%d-%d" % (n, l), names_maker(n, l))
        size = os.path.getsize(source)
        d = os.path.join(work, "names-%d-%d" % (n, l))
        fresh_dir(d)
        refdir = os.path.join(d, "reference")
        fresh_dir(refdir)
        run([tools.zipspan, "span", "-q", "-y", source, os.path.join(refdir, "set.zip"),
             "--max-volume-size", str(volume_size)], stderr_path=log)
        reference = check_span_set(refdir, size, volume_size, least=1)
        cd_offset = central_directory_offset(source)
        tail = os.path.join(d, "tail.bin")
        with open(tail, "wb") as t:
            t.write(b"".join(open(v, "rb").read() for v in reference)[4 + cd_offset:])

        def same_set(c, reference=reference):
            check_same_set(c.output, reference)

        def joined(c, source=source):
            check_same_file(c.output, source, "the joined archive")

        even = size + EVEN_MARGIN
        ld = os.path.join(d, "limit") + os.sep
        zd = os.path.join(d, "zipspan") + os.sep
        row = {
            "limit-span": Contender("limit-span", "limit copier", "span",
                                    limit_command(source, cd_offset, tail, ld, reference, "write", flush=True),
                                    ld, same_set, even, flushed=True),
            "span": Contender("span", "zipspan span", "span",
                              [tools.zipspan, "span", "-q", "-y", source, os.path.join(zd, "set.zip"),
                               "--max-volume-size", str(volume_size)], zd, same_set, even),
            "limit-join": Contender("limit-join", "limit copier, plain copy", "join",
                                    [tools.limit, "-s", source, "--", os.path.join(d, "limit.zip")],
                                    os.path.join(d, "limit.zip"), joined, even, flushed=True),
            "unspan": Contender("unspan", "zipspan unspan", "join",
                                [tools.zipspan, "unspan", "-q", "-y", "--no-verify", reference[-1],
                                 os.path.join(d, "joined.zip")],
                                os.path.join(d, "joined.zip"), joined, even),
        }
        table[(n, l)] = (row, entry_table_estimate(source))
        everything += row.values()
    run_rounds(everything, repeat, log)
    # Once more each under callgrind, for the instructions.
    for n, l in cases:
        row = table[(n, l)][0]
        for kind in ("span", "unspan"):
            c = row[kind]
            if c.failure:
                continue
            clear_output(c)
            try:
                c.instructions = count_instructions(c.command)
            except CheckFailed as e:
                c.failure = str(e)
            clear_output(c)
    for n, l in cases:
        remove(os.path.join(work, "names-%d-%d" % (n, l)))
    remove(log)
    return table


def print_names(table, memory_base):
    """The names matrix: medians, per-entry costs and memory, then the goals."""
    print()
    print("names: stored entries of 1 to 1023 bytes with names of the given length, 10 MiB volumes;")
    print("  per entry: (median time - the one-entry archive's median) / (entries - 1); i/e: the same")
    print("  of the instructions executed (callgrind, user mode, every thread; blank without valgrind)")
    head = "  %7s %5s %9s %9s %7s %9s %7s %9s %7s %8s %7s %8s %9s" % (
        "entries", "name", "span ms", "limit ms", "x limit", "span us/e", "span i/e", "unspan ms", "x limit",
        "unspan us/e", "unsp i/e", "span RSS", "unsp RSS")
    print(head)
    print("  " + "-" * (len(head) - 2))
    per_entry = {}
    per_entry_instructions = {}
    verdicts = []
    failed = False
    for (n, l), (row, table_bytes) in sorted(table.items(), key=lambda kv: (kv[0][1], kv[0][0])):
        if any(c.failure or not c.runs for c in row.values()):
            bad = [c for c in row.values() if c.failure or not c.runs]
            print("  %7d %5d FAILED: %s: %s" % (n, l, bad[0].name, bad[0].failure or "no runs"))
            failed = True
            continue
        costs = {}
        instructions = {}
        for kind in ("span", "unspan", "limit-span", "limit-join"):
            base = table.get((1, l))
            if n > 1 and base and not base[0][kind].failure and base[0][kind].runs:
                costs[kind] = (row[kind].median_wall() - base[0][kind].median_wall()) / (n - 1) * 1e6
            else:
                costs[kind] = float("nan")
            if n > 1 and base and row[kind].instructions and base[0][kind].instructions:
                instructions[kind] = (row[kind].instructions - base[0][kind].instructions) / (n - 1)
        per_entry[(n, l)] = costs
        per_entry_instructions[(n, l)] = instructions
        shown = {k: "%7.0f" % instructions[k] if k in instructions else " " * 7 for k in ("span", "unspan")}
        print("  %7d %5d %9.2f %9.2f %7.2f %9.3f %s %9.2f %7.2f %8.3f %s %5.1f MiB %5.1f MiB" % (
            n, l, row["span"].median_wall() * 1e3, row["limit-span"].median_wall() * 1e3,
            ratio_to(row["span"], row["limit-span"]), costs["span"], shown["span"],
            row["unspan"].median_wall() * 1e3, ratio_to(row["unspan"], row["limit-join"]), costs["unspan"],
            shown["unspan"], row["span"].peak_kib() / 1024, row["unspan"].peak_kib() / 1024))
        goal = memory_base + table_bytes
        for kind in ("span", "unspan"):
            if row[kind].peak_kib() * 1024 > goal:
                verdicts.append(("names %d x %d %s" % (n, l, kind),
                                 "memory %s over %s FAIL" % (size_text(row[kind].peak_kib() * 1024), size_text(goal))))
    print()
    def spread_of(costs):
        return max(costs) / min(costs) if min(costs) > 0 else float("inf")

    for kind, limit in (("span", "limit-span"), ("unspan", "limit-join")):
        for l in NAME_LENGTHS:
            costs = [per_entry[(n, l)][kind] for n in NAME_COUNTS if (n, l) in per_entry]
            if len(costs) == len(NAME_COUNTS):
                spread = spread_of(costs)
                # The limit copier's own spread, of the same bytes in the
                # same rounds, shows what the machine adds to the figure.
                own = spread_of([per_entry[(n, l)][limit] for n in NAME_COUNTS])
                verdicts.append(("names %s, %d-byte names" % (kind, l),
                                 "per-entry cost spread %.2f (<= 1.25) %s; the limit copier's own: %.2f" % (
                                     spread, "PASS" if spread <= 1.25 else "FAIL", own)))
            counted = [per_entry_instructions[(n, l)][kind] for n in NAME_COUNTS
                       if kind in per_entry_instructions.get((n, l), {})]
            if len(counted) == len(NAME_COUNTS):
                spread = max(counted) / min(counted) if min(counted) > 0 else float("inf")
                verdicts.append(("names %s, %d-byte names" % (kind, l),
                                 "per-entry instructions spread %.2f (<= 1.25) %s" % (
                                     spread, "PASS" if spread <= 1.25 else "FAIL")))
        n, short, long_ = NAME_PAIR
        if (n, short) in table and (n, long_) in table:
            a, b = table[(n, short)][0][kind], table[(n, long_)][0][kind]
            if a.runs and b.runs and not a.failure and not b.failure:
                # Paired by round, as the ratios to the limit are.
                r = statistics.median(b.runs[k]["wall"] / a.runs[k]["wall"] for k in b.runs if k in a.runs)
                verdicts.append(("names %s, %d x %d against %d x %d" % (kind, n, long_, n, short),
                                 "%.2f (<= 1.50) %s" % (r, "PASS" if r <= 1.5 else "FAIL")))
                if a.instructions and b.instructions:
                    r = b.instructions / a.instructions
                    verdicts.append(("names %s, %d x %d against %d x %d" % (kind, n, long_, n, short),
                                     "instructions %.2f (<= 1.50) %s" % (r, "PASS" if r <= 1.5 else "FAIL")))
    verdicts.append(("names memory", "PASS" if not any("memory" in v for _, v in verdicts) else "FAIL"))
    return verdicts, failed


# ---- Main --------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--zipspan", required=True, help="the zipspan program")
    parser.add_argument("--floppy", required=True, help="the qzs_bench_floppy_set program")
    parser.add_argument("--measure", required=True, help="the qzs_bench_measure program")
    parser.add_argument("--limit", required=True, help="the qzs_bench_limit_copy program")
    parser.add_argument("--work", required=True, help="work directory (archives are kept there)")
    parser.add_argument("--tmpfs", default="/dev/shm",
                        help="a tmpfs directory for the tmpfs runs (default /dev/shm)")
    parser.add_argument("--repeat", type=int, default=5, help="timed rounds (default 5; names: 3 x)")
    parser.add_argument("--workloads", default="large,huge,many,names,small,floppy,verify",
                        help="comma-separated subset of large,huge,many,names,small,floppy,verify,zip64")
    parser.add_argument("--fs", default="disk,tmpfs",
                        help="where large and huge run: disk, tmpfs or both (default both)")
    global TOOLS
    tools = TOOLS = parser.parse_args()
    sys.stdout.reconfigure(line_buffering=True)  # each table as it is done, into a file too
    with page_reporting_held() as held:
        print(reporting_text(held))
        return run_workloads(tools, parser)


def run_workloads(tools, parser):
    wanted = tools.workloads.split(",")
    unknown = set(wanted) - {"large", "huge", "many", "names", "small", "floppy", "verify", "zip64"}
    if unknown:
        parser.error("unknown workloads: %s" % ", ".join(sorted(unknown)))
    places = tools.fs.split(",")
    os.makedirs(tools.work, exist_ok=True)
    work = os.path.abspath(tools.work)

    failed = False
    all_verdicts = []
    memory_base = 16 * MiB

    def machine():
        with open("/proc/loadavg") as f:
            return "load average %s" % " ".join(f.read().split()[:3])

    def one(name, maker, volume_size, goals, place="disk", infozip=True, references=True, label=None):
        nonlocal failed
        source = prepare(work, name, maker)
        where = work
        if place == "tmpfs":
            with open("/proc/meminfo") as f:
                avail = int(re.search(r"MemAvailable:\s+(\d+)", f.read()).group(1)) * 1024
            need = 5 * os.path.getsize(source)
            if avail < need:
                print("\n%s on tmpfs: skipped, %s of memory available and %s needed" % (
                    name, size_text(avail), size_text(need)))
                return
            where = tempfile.mkdtemp(prefix="qzs-bench-", dir=tools.tmpfs)
            shutil.copyfile(source, os.path.join(where, os.path.basename(source)))
            source = os.path.join(where, os.path.basename(source))
        try:
            start_load = machine()
            contenders, volumes = file_workload(source, where, volume_size, tools.repeat,
                                                infozip=infozip, references=references)
            entries = len(listing(source))
            title = ("%s on %s (%s, %s): %.1f MB, %d stored entries, %d volumes of %s;\n"
                     "  %d rounds, memory evened before each run; %s at the start, %s at the end" % (
                         label or name, place, where, filesystem_of(where), os.path.getsize(source) / 1e6,
                         entries, volumes, size_text(volume_size), tools.repeat, start_load, machine()))
            all_verdicts.extend(((label or name) + " " + place + ": " + what, v)
                                for what, v in print_file_table(title, contenders, goals(source)))
            failed |= any(c.failure for c in contenders)
        finally:
            if place == "tmpfs":
                remove(where)

    for name, maker in (("large", make_large), ("huge", make_huge)):
        if name not in wanted:
            continue
        for place in places:
            one(name, maker, 50 * MiB, lambda s: file_goals(1.10, memory_base), place=place,
                infozip=place == "disk")
    if "many" in wanted:
        one("many", make_many, 10 * MiB,
            lambda s: file_goals(2.0, memory_base + entry_table_estimate(s)))
    if "small" in wanted:
        goals = lambda s: file_goals(1.5, memory_base, calls_limit=8, read_limit=1.0)
        one("small", make_small, 64 * 1024, goals, infozip=False, label="small 64 KiB")
        one("small", make_small, FLOPPY_BYTES, goals, infozip=False, label="small 1.44 MB")
    if "zip64" in wanted:
        # The archive, the reference set and one contender's output at a
        # time: three times its size, and some room to spare.
        need = 3 * 5_000_000_000 + 4 * 1024 * MiB
        free = shutil.disk_usage(work).free
        if free < need and not os.path.exists(os.path.join(work, "zip64.zip")):
            print("\nzip64: skipped, %s free in %s and %s needed" % (size_text(free), work, size_text(need)))
        else:
            one("zip64", make_zip64, 4 * 1024 * MiB - 1, lambda s: file_goals(1.25, memory_base),
                infozip=False)
            # So large an archive is not kept for the next run.
            remove(os.path.join(work, "zip64.zip"), os.path.join(work, "zip64.zip.v" + ARCHIVE_VERSION))
    if "names" in wanted:
        table = names_workload(tools, work, 3 * tools.repeat)
        verdicts, names_failed = print_names(table, memory_base)
        all_verdicts += verdicts
        failed |= names_failed

    if "floppy" in wanted:
        source = prepare(work, "floppy", make_floppy)
        rows, disks = floppy_workload(tools, work, source, tools.repeat)
        title = ("floppy: %s\n  %.1f MB onto %s simulated 1.44 MB floppies; %d rounds\n"
                 "  (memory: the simulated disks hold the data inside the process)" % (
                     source, os.path.getsize(source) / 1e6, disks or "?", tools.repeat))
        print_floppy_table(title, rows)
        failed |= any(r.failure for r in rows.values())

    print()
    print("Goals (zipspan's median of per-round ratios to the limit; peak memory):")
    for name, verdict in all_verdicts:
        print("  %-40s %s" % (name, verdict))
    if failed:
        print("\nSOME RUNS FAILED THEIR CHECKS: their rows show why.")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
