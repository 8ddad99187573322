#!/usr/bin/env python3
"""Span and UnSpan side by side with plain copies of the same bytes.

Run through bench/run.sh, which builds the programs first. Three workloads:

  large   a 400 MB archive of stored data cut into 50 MiB volumes
  many    an archive of 65535 small stored entries cut into 10 MiB volumes
  floppy  a 1.44 MB floppy set on the simulated drive (qzs_bench_floppy_set)

For the two file workloads every contender reads and writes in the same work
directory: dd bs=1M copying the archive (the limit), zipspan span and unspan,
Info-ZIP's zip -s (split) and zip -s 0 (join), and cat of zipspan's volumes.
Each is run once to warm the page cache and check it, then --repeat times;
the rounds take turns between contenders, and dirty pages are synced before
each timed run. Every run's result is checked, so a broken run cannot look
fast. The table gives the best wall time and its median, the least CPU time
(user + system) and the largest peak resident set of the repetitions, with
ratios to the limit.

Exit status: 0 when every run passed its check (whatever the goals say),
1 when one did not.
"""

import argparse
import filecmp
import json
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import time
import zipfile
import zlib

MiB = 1024 * 1024
# Bump when the archives below change, so that cached ones are made again.
ARCHIVE_VERSION = "1"

# ---- The archives ----------------------------------------------------------


def make_large(path):
    """400 MB of stored random data in 100 entries of 4 MB: every entry fits
    in one 50 MiB volume, so it crosses at most one volume boundary (Info-ZIP's
    join is known to corrupt entries that cross more)."""
    rng = random.Random(400)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for i in range(100):
            z.writestr("large/part%03d.bin" % i, rng.randbytes(4_000_000))


def make_many(path, entries=65535):
    """65535 small stored entries (1 to 1023 bytes) with real CRCs, written by
    hand: Python's zipfile adds ZIP64 records once an archive has 65535
    entries, and a plain end record can count exactly that many."""
    rng = random.Random(65535)
    out = bytearray()
    central = bytearray()
    for i in range(entries):
        name = ("many/d%03d/f%05d.txt" % (i // 1000, i)).encode()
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
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, entries, entries, len(central),
                       out_end, 0)
    with open(path, "wb") as f:
        f.write(out)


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
    (24 bytes), the name's bytes in the table's name store, and, once a name
    is looked up, a node of the name index (a row number: a 32-byte heap
    block) and a bucket (8 bytes)."""

    total = 0
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            n = len(info.orig_filename.encode("cp437", "replace"))
            total += 24 + n + 32 + 8
    return total


# ---- Running and measuring ---------------------------------------------------

TOOLS = None  # the parsed command line: where the programs are


class CheckFailed(Exception):
    pass


def run(cmd, stdout_path=None, stderr_path=os.devnull):
    """Runs cmd through the measuring program; gives its wall time, CPU time
    (user + system) and peak resident set size."""
    with open(stderr_path, "wb") as err:
        done = subprocess.run([TOOLS.measure, stdout_path or "-"] + cmd, stdout=subprocess.PIPE,
                              stderr=err, check=False)
    if done.returncode != 0:
        raise CheckFailed("could not run %s" % os.path.basename(cmd[0]))
    m = json.loads(done.stdout)
    if m["status"] != 0:
        raise CheckFailed("%s exited with %d" % (os.path.basename(cmd[0]), m["status"]))
    return {"wall": m["wall"], "cpu": m["user"] + m["sys"], "maxrss_kib": m["maxrss_kib"]}


def remove(*paths):
    for p in paths:
        if os.path.isdir(p):
            shutil.rmtree(p)
        elif os.path.lexists(p):
            os.remove(p)


def fresh_dir(path):
    remove(path)
    os.makedirs(path)


class Row:
    def __init__(self, name, direction):
        self.name = name
        self.direction = direction  # "span" or "join": the goal it is held to
        self.runs = []
        self.failure = None

    def add(self, measure):
        self.runs.append(measure)

    def best_wall(self):
        return min(r["wall"] for r in self.runs)

    def median_wall(self):
        return statistics.median(r["wall"] for r in self.runs)

    def best_cpu(self):
        return min(r["cpu"] for r in self.runs)

    def peak_kib(self):
        return max(r["maxrss_kib"] for r in self.runs)


def volumes_of(directory, prefix):
    names = sorted(n for n in os.listdir(directory) if n.startswith(prefix))
    return [os.path.join(directory, n) for n in names]


def check_span_set(directory, source_size, volume_size):
    vols = volumes_of(directory, "set")
    if len(vols) < 2:
        raise CheckFailed("span made %d volume(s)" % len(vols))
    sizes = [os.path.getsize(v) for v in vols]
    if max(sizes) > volume_size:
        raise CheckFailed("a volume holds %d bytes, more than %d" % (max(sizes), volume_size))
    # The spanning signature and then the archive's bytes, none lost or added.
    if sum(sizes) != source_size + 4:
        raise CheckFailed("the volumes hold %d bytes, not %d" % (sum(sizes), source_size + 4))
    with open(vols[0], "rb") as f:
        if f.read(4) != b"PK\x07\x08":
            raise CheckFailed("the first volume does not begin with the spanning signature")
    return vols


def file_workload(tools, work, source, volume_size, repeat):
    """dd, zipspan span/unspan, cat and Info-ZIP on one archive file."""
    src_size = os.path.getsize(source)
    src_listing = listing(source)
    spandir = os.path.join(work, "zipspan-set")
    zsjoined = os.path.join(work, "zipspan-joined.zip")
    ddout = os.path.join(work, "dd-copy.zip")
    catout = os.path.join(work, "cat-joined.bin")
    izdir = os.path.join(work, "infozip-set")
    izjoined = os.path.join(work, "infozip-joined.zip")
    log = os.path.join(work, "last-stderr.txt")
    mib = volume_size // MiB

    rows = {k: Row(*v) for k, v in {
        "dd": ("dd bs=1M copy (limit)", None),
        "span": ("zipspan span", "span"),
        "unspan": ("zipspan unspan", "join"),
        "cat": ("cat of the volumes", "join"),
        "izsplit": ("Info-ZIP zip -s %dm" % mib, "span"),
        "izjoin": ("Info-ZIP zip -s 0", "join"),
    }.items()}
    state = {"volumes": []}

    def dd():
        remove(ddout)
        os.sync()
        m = run(["dd", "if=" + source, "of=" + ddout, "bs=1M", "status=none"], stderr_path=log)
        if not filecmp.cmp(source, ddout, shallow=False):
            raise CheckFailed("the copy differs from the source")
        remove(ddout)
        return m

    def span():
        state["volumes"] = []
        fresh_dir(spandir)
        os.sync()
        m = run([tools.zipspan, "span", "-q", "-y", source, os.path.join(spandir, "set.zip"),
                 "--max-volume-size", str(volume_size)], stderr_path=log)
        state["volumes"] = check_span_set(spandir, src_size, volume_size)
        return m

    def unspan():
        if not state["volumes"]:
            raise CheckFailed("no set to join (span failed)")
        remove(zsjoined)
        os.sync()
        m = run([tools.zipspan, "unspan", "-q", "-y", state["volumes"][-1], zsjoined],
                stderr_path=log)
        if not filecmp.cmp(source, zsjoined, shallow=False):
            raise CheckFailed("the joined archive differs from the source")
        remove(zsjoined)
        return m

    def cat():
        if not state["volumes"]:
            raise CheckFailed("no volumes to concatenate (span failed)")
        remove(catout)
        os.sync()
        m = run(["cat"] + state["volumes"], stdout_path=catout, stderr_path=log)
        if os.path.getsize(catout) != sum(os.path.getsize(v) for v in state["volumes"]):
            raise CheckFailed("cat wrote fewer bytes than the volumes hold")
        remove(catout)
        return m

    def izsplit():
        fresh_dir(izdir)
        os.sync()
        m = run(["zip", "-q", source, "--out", os.path.join(izdir, "split.zip"),
                 "-s", "%dm" % mib], stderr_path=log)
        vols = volumes_of(izdir, "split.")
        if len(vols) < 2 or max(os.path.getsize(v) for v in vols) > volume_size:
            raise CheckFailed("zip -s made no proper split set")
        return m

    def izjoin():
        split = os.path.join(izdir, "split.zip")
        if not os.path.exists(split):
            raise CheckFailed("no split set to join (zip -s failed)")
        remove(izjoined)
        os.sync()
        m = run(["zip", "-q", "-s", "0", split, "--out", izjoined], stderr_path=log)
        with zipfile.ZipFile(izjoined) as z:
            if z.testzip() is not None:
                raise CheckFailed("the joined archive is damaged")
        if listing(izjoined) != src_listing:
            raise CheckFailed("the joined archive lost or changed entries")
        remove(izjoined)
        return m

    steps = [("dd", dd), ("span", span), ("unspan", unspan), ("cat", cat),
             ("izsplit", izsplit), ("izjoin", izjoin)]
    with open(source, "rb") as f:  # into the page cache
        while f.read(16 * MiB):
            pass
    for round_ in range(repeat + 1):  # round 0 warms up and is not counted
        for key, step in steps:
            row = rows[key]
            if row.failure:
                continue
            try:
                m = step()
                if round_ > 0:
                    row.add(m)
            except (CheckFailed, OSError, zipfile.BadZipFile) as e:
                row.failure = str(e)
                try:
                    with open(log, errors="replace") as f:
                        tail = f.read().strip().splitlines()[-1:]
                    if tail:
                        row.failure += ": " + tail[0]
                except OSError:
                    pass
    remove(spandir, izdir, log)
    return [rows[k] for k, _ in steps], rows["dd"], len(state["volumes"])


def floppy_workload(tools, work, source, repeat):
    """The simulated floppy set: one process per repetition, each step
    measured inside it."""
    rows = {"copy": Row("in-memory copy (limit)", None),
            "span": Row("span to floppies", "span"),
            "unspan": Row("unspan from floppies", "join")}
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
                    rows[step["step"]].add({"wall": step["wall"],
                                            "cpu": step["user"] + step["sys"],
                                            "maxrss_kib": step["maxrss_kib"]})
    remove(out, log)
    return [rows["copy"], rows["span"], rows["unspan"]], rows["copy"], disks


# ---- The report ------------------------------------------------------------


def print_table(title, rows, limit, goal):
    print()
    print(title)
    head = "  %-26s %9s %9s %7s %9s %7s %9s  %s" % (
        "contender", "best s", "median s", "x limit", "cpu s", "x limit", "max RSS", "goal")
    print(head)
    print("  " + "-" * (len(head) - 2))
    verdicts = []
    for row in rows:
        if row.failure or not row.runs:
            print("  %-26s FAILED: %s" % (row.name, row.failure or "no runs"))
            continue
        ok_limit = limit.runs and not limit.failure
        ratio = row.best_wall() / limit.best_wall() if ok_limit else float("nan")
        cpu_ratio = (row.best_cpu() / limit.best_cpu()
                     if ok_limit and limit.best_cpu() > 0 else float("nan"))
        verdict = goal(row, ratio) if goal else ""
        if verdict:
            verdicts.append((row.name, verdict))
        print("  %-26s %9.3f %9.3f %7.2f %9.3f %7.2f %6.1f MiB  %s" % (
            row.name, row.best_wall(), row.median_wall(), ratio, row.best_cpu(), cpu_ratio,
            row.peak_kib() / 1024, verdict))
    return verdicts


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--zipspan", required=True, help="the zipspan program")
    parser.add_argument("--floppy", required=True, help="the qzs_bench_floppy_set program")
    parser.add_argument("--measure", required=True, help="the qzs_bench_measure program")
    parser.add_argument("--work", required=True, help="work directory (archives are kept there)")
    parser.add_argument("--repeat", type=int, default=5, help="timed repetitions (default 5)")
    parser.add_argument("--workloads", default="large,many,floppy",
                        help="comma-separated subset of large,many,floppy")
    global TOOLS
    tools = TOOLS = parser.parse_args()
    wanted = tools.workloads.split(",")
    os.makedirs(tools.work, exist_ok=True)
    work = os.path.abspath(tools.work)

    failed = False
    all_verdicts = []
    memory_base = 16 * MiB

    def goals(time_factor, table_bytes):
        def judge(row, ratio):
            if row.direction is None or not row.name.startswith("zipspan"):
                return ""
            t = "PASS" if ratio <= time_factor else "FAIL"
            m = "PASS" if row.peak_kib() * 1024 <= memory_base + table_bytes else "FAIL"
            return "time <= %.2f x dd %s, memory %s" % (time_factor, t, m)
        return judge

    for name, maker, volume_size, factor in [("large", make_large, 50 * MiB, 1.25),
                                             ("many", make_many, 10 * MiB, 2.0)]:
        if name not in wanted:
            continue
        source = prepare(work, name, maker)
        table = entry_table_estimate(source)
        entries = len(listing(source))
        rows, limit, volumes = file_workload(tools, work, source, volume_size, tools.repeat)
        title = ("%s: %s\n  %.1f MB, %d stored entries, cut into %d volumes of %d MiB; best of %d\n"
                 "  entry table estimate: %d entries, %s; memory goal 16 MiB + that = %s" % (
                     name, source, os.path.getsize(source) / 1e6, entries, volumes,
                     volume_size // MiB, tools.repeat, entries, size_text(table),
                     size_text(memory_base + table)))
        all_verdicts += [(name + ": " + row, v)
                         for row, v in print_table(title, rows, limit, goals(factor, table))]
        failed |= any(r.failure for r in rows)

    if "floppy" in wanted:
        source = prepare(work, "floppy", make_floppy)
        rows, limit, disks = floppy_workload(tools, work, source, tools.repeat)
        title = ("floppy: %s\n  %.1f MB onto %s simulated 1.44 MB floppies; best of %d\n"
                 "  (memory: the simulated disks hold the data inside the process)" % (
                     source, os.path.getsize(source) / 1e6, disks or "?", tools.repeat))
        print_table(title, rows, limit, None)
        failed |= any(r.failure for r in rows)

    print()
    print("Goals (zipspan's best wall time against dd's; its peak memory against the goal above):")
    for name, verdict in all_verdicts:
        print("  %-22s %s" % (name, verdict))
    if failed:
        print("\nSOME RUNS FAILED THEIR CHECKS: their rows show why.")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
