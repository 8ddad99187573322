#!/usr/bin/env python3
"""zipspan's checks beside unzip -t, 7z t and Python's zipfile testzip.

Run through bench/run.sh (workload "verify"), which builds the programs
first. On three archives:

  deflated  one entry of 400 MB, log-like text and random data mixed in
            1 MiB runs (about 4 : 1, like the archive of the issue that asked
            for the check), deflated at zlib's level 6
  stored    spanbench's large archive: 400 MB of stored data in 100 entries
  many      spanbench's many archive: 65535 small stored entries

the contenders are unzip -tq, 7z t, Python's ZipFile.testzip, zipspan test
(of the archive), zipspan unspan with its check (the default) and with
--no-verify, both joining a set of the archive in 50 MiB volumes (10 MiB for
many). Rounds, checks, memory evening and the per-round ratios are those of
spanbench.py; here the ratios are to the fastest of the three independent
checkers in the same round. Goal: zipspan test and the checked unspan at
most 0.8 x that, in at most 16 MiB plus the entry table estimate.

Exit status: 0 when every run passed its check, 1 when one did not.
"""

import argparse
import os
import random
import statistics
import sys

import spanbench
from spanbench import (MiB, CheckFailed, Contender, entry_table_estimate, fresh_dir, make_large, make_many,
                       prepare, ratio_to, run, run_rounds, size_text, volumes_of)

GOAL = 0.8
MEMORY_BASE = 16 * MiB


def make_deflated(path, size=400_000_000, random_share=0.15):
    import zipfile

    rng = random.Random(19)
    levels = ["INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"]
    paths = ["/api/v1/users", "/api/v1/orders", "/static/app.js", "/health", "/api/v2/search"]
    lines = []
    t = 0
    while sum(map(len, lines)) < 8 * MiB:
        t += rng.randrange(1, 2000)
        lines.append("2025-01-%02d %02d:%02d:%02d.%03d %-5s worker-%02d GET %s?id=%d status=%d bytes=%d in %d ms\n" % (
            1 + t // 86400000 % 28, t // 3600000 % 24, t // 60000 % 60, t // 1000 % 60, t % 1000,
            rng.choice(levels), rng.randrange(32), rng.choice(paths), rng.randrange(10 ** 6),
            rng.choice([200, 200, 200, 304, 404, 500]), rng.randrange(100000), rng.randrange(500)))
    text = "".join(lines).encode()
    data = bytearray()
    while len(data) < size:
        if rng.random() < random_share:
            data += rng.randbytes(MiB)
        else:
            at = rng.randrange(0, len(text) - MiB)
            data += text[at:at + MiB]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        z.writestr("logs/mixed.log", bytes(data[:size]))


TESTZIP = "import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)"


def workload(tools, work, name, source, volume_size, repeat, log):
    setdir = os.path.join(work, "verify-set")
    fresh_dir(setdir)
    run([tools.zipspan, "span", "-q", "-y", source, os.path.join(setdir, "set.zip"),
                  "--max-volume-size", str(volume_size)], stderr_path=log)
    last = volumes_of(setdir, "set")[-1]
    joined = os.path.join(work, "verify-joined.zip")
    size = os.path.getsize(source)
    even = size + spanbench.EVEN_MARGIN

    def nothing(c):
        pass

    def same_join(c):
        spanbench.check_same_file(joined, source, "the joined archive")

    rows = [
        Contender("unzip", "unzip -tq", "check", ["unzip", "-tq", source], joined, nothing, even),
        Contender("7z", "7z t", "check", ["7z", "t", source], joined, nothing, even),
        Contender("python", "Python testzip", "check", [sys.executable, "-c", TESTZIP, source], joined,
                  nothing, even),
        Contender("test", "zipspan test", "goal", [tools.zipspan, "test", "-q", source], joined, nothing, even),
        Contender("unspan", "zipspan unspan (checked)", "goal",
                  [tools.zipspan, "unspan", "-q", "-y", last, joined], joined, same_join, even),
        Contender("plain", "zipspan unspan --no-verify", None,
                  [tools.zipspan, "unspan", "-q", "-y", "--no-verify", last, joined], joined, same_join, even),
    ]
    # Other builds' checked joins, in the same rounds: the steadier measure of a change.
    for label, program in tools.also:
        rows.append(Contender("unspan-" + label, "checked unspan, " + label, None,
                              [program, "unspan", "-q", "-y", last, joined], joined, same_join, even))
    run_rounds(rows, repeat, log)
    spanbench.remove(setdir, joined)
    return rows


def fastest_checker(rows):
    """Per round, the fastest of the three checkers: a contender like them."""
    checkers = [r for r in rows if r.direction == "check" and not r.failure]
    if not checkers:
        return None
    best = Contender("fastest", "fastest checker", None, [], "", None, 0)
    rounds = set.intersection(*(set(c.runs) for c in checkers))
    for r in rounds:
        best.runs[r] = min((c.runs[r] for c in checkers), key=lambda m: m["wall"])
    return best


def print_table(title, rows, memory_goal):
    print()
    print(title)
    head = "  %-28s %9s %9s %9s %9s %9s  %s" % ("contender", "best s", "median s", "x fastest", "cpu s",
                                                "max RSS", "goal")
    print(head)
    print("  " + "-" * (len(head) - 2))
    fastest = fastest_checker(rows)
    verdicts = []
    for c in rows:
        if c.failure or not c.runs:
            print("  %-28s FAILED: %s" % (c.name, c.failure or "no runs"))
            if c.direction == "goal":
                verdicts.append((c.name, "FAILED"))
            continue
        ratio = ratio_to(c, fastest)
        verdict = ""
        if c.direction == "goal":
            time_ok = ratio <= GOAL
            memory_ok = c.peak_kib() * 1024 <= memory_goal
            verdict = "time <= %.2f x fastest %s, memory %s" % (GOAL, "PASS" if time_ok else "FAIL",
                                                                "PASS" if memory_ok else "FAIL")
            verdicts.append((c.name, verdict))
        print("  %-28s %9.3f %9.3f %9.2f %9.3f %5.1f MiB  %s" % (
            c.name, c.best_wall(), c.median_wall(), ratio, c.best_cpu(), c.peak_kib() / 1024, verdict))
    return verdicts


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--zipspan", required=True)
    parser.add_argument("--measure", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--workloads", default="verify")
    parser.add_argument("--also", action="append", default=[], metavar="LABEL=ZIPSPAN",
                        help="another build's checked unspan as a row of its own (repeatable)")
    parser.add_argument("--archives", default="deflated,large,many",
                        help="which of the three archives (default all)")
    args, _ = parser.parse_known_args()
    try:
        args.also = [tuple(a.split("=", 1)) for a in args.also]
        if any(len(a) != 2 or not a[0] or not a[1] for a in args.also):
            raise ValueError
    except ValueError:
        parser.error("--also takes LABEL=ZIPSPAN")
    archives = args.archives.split(",")
    if "verify" not in args.workloads.split(","):
        return 0
    spanbench.TOOLS = args
    with spanbench.page_reporting_held() as held:
        print(spanbench.reporting_text(held))
        return run_checks(args, archives)


def run_checks(args, archives):
    os.makedirs(args.work, exist_ok=True)
    work = os.path.abspath(args.work)
    log = os.path.join(work, "verify-stderr.txt")
    failed = False
    all_verdicts = []
    for name, maker, volume_size in (("deflated", make_deflated, 50 * MiB), ("large", make_large, 50 * MiB),
                                     ("many", make_many, 10 * MiB)):
        if name not in archives:
            continue
        source = prepare(work, name if name != "deflated" else "verify-deflated", maker)
        memory_goal = MEMORY_BASE + entry_table_estimate(source)
        rows = workload(args, work, name, source, volume_size, args.repeat, log)
        title = ("check %s: %s, %.1f MB; %d rounds; memory goal %s" % (
            name, source, os.path.getsize(source) / 1e6, args.repeat, size_text(memory_goal)))
        all_verdicts += [(name + ": " + what, v) for what, v in print_table(title, rows, memory_goal)]
        failed |= any(r.failure for r in rows)
    print()
    print("Goals of the checks (median of per-round ratios to the fastest checker; peak memory):")
    for what, verdict in all_verdicts:
        print("  %-40s %s" % (what, verdict))
    if failed:
        print("\nSOME RUNS FAILED THEIR CHECKS: their rows show why.")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
