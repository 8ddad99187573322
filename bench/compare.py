#!/usr/bin/env python3
"""Two or more zipspan builds against each other, in the conditions of bench/run.sh.

On this kind of machine a run's time moves by a third from one minute to the
next, so two builds measured one after the other say little. Here every
round runs dd and each build's span and unspan once, in a new random order,
with dirty pages synced and memory evened out before each run (as
bench/run.sh does) and, unless --no-churn, Info-ZIP's split after the round. Besides each
build's best and median time, it prints the median of the per-round ratios
to the first build: the two runs of a round share the machine's mood, so
that ratio is the steadier measure of a change.

Every result is checked: each build's volumes must equal the first build's
byte for byte, and every joined archive the source.

  python3 bench/compare.py [--workload many|large|huge|small|names] [--rounds N]
                           [--no-churn] ZIPSPAN_A ZIPSPAN_B [ZIPSPAN_C ...]

The workloads are those of bench/run.sh: small is the 60 MB archive in 64 KiB
volumes, names the 8000 entries with 200-byte names (one volume).

The archives and the measuring program are those of bench/run.sh (run it
once first): build-bench/bench-work and build-bench/bench/qzs_bench_measure,
or --work and --measure.
"""

import argparse
import filecmp
import os
import random
import statistics
import sys

import spanbench as sb

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORKLOADS = {"many": ("many", sb.make_many, 10 * sb.MiB),
             "large": ("large", sb.make_large, 50 * sb.MiB),
             "huge": ("huge", sb.make_huge, 50 * sb.MiB),
             "small": ("small", sb.make_small, 64 * 1024),
             "names": ("names-8000-200", sb.names_maker(8000, 200), 10 * sb.MiB)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("builds", nargs="+", help="zipspan programs; the first is the baseline")
    parser.add_argument("--workload", choices=sorted(WORKLOADS), default="many")
    parser.add_argument("--rounds", type=int, default=30, help="timed rounds (default 30)")
    parser.add_argument("--no-churn", action="store_true", help="no Info-ZIP run between rounds")
    parser.add_argument("--work", default=os.path.join(ROOT, "build-bench", "bench-work"))
    parser.add_argument("--measure", default=os.path.join(ROOT, "build-bench", "bench", "qzs_bench_measure"))
    args = parser.parse_args()
    if len(args.builds) < 2:
        parser.error("give at least two zipspan programs")
    sb.TOOLS = args  # sb.run takes the measuring program from here

    archive, maker, volume_size = WORKLOADS[args.workload]
    source = sb.prepare(os.path.abspath(args.work), archive, maker)
    work = os.path.join(os.path.abspath(args.work), "compare")
    sb.fresh_dir(work)
    size = os.path.getsize(source)
    even = size + sb.EVEN_MARGIN
    sets = [os.path.join(work, "set%d" % i) for i in range(len(args.builds))]
    reference = []  # the first build's volumes, made before the timed rounds

    def dd(_=None):
        copy = os.path.join(work, "dd-copy.zip")
        sb.remove(copy)
        os.sync()
        m = sb.run(["dd", "if=" + source, "of=" + copy, "bs=1M", "status=none"], even=even)
        sb.remove(copy)
        return m

    def span(i):
        sb.fresh_dir(sets[i])
        os.sync()
        m = sb.run([args.builds[i], "span", "-q", "-y", source, os.path.join(sets[i], "set.zip"),
                    "--max-volume-size", str(volume_size)], even=even)
        volumes = sb.check_span_set(sets[i], size, volume_size, least=1 if args.workload == "names" else 2)
        if reference and ([os.path.basename(v) for v in volumes] != [os.path.basename(v) for v in reference]
                          or not all(filecmp.cmp(a, b, shallow=False) for a, b in zip(volumes, reference))):
            raise sb.CheckFailed("%s made other volumes than %s" % (args.builds[i], args.builds[0]))
        return m

    def unspan(i):
        joined = os.path.join(work, "joined%d.zip" % i)
        sb.remove(joined)
        os.sync()
        # The join alone, as the library's UnSpan makes it (zipspan checks
        # the joined archive by default).
        m = sb.run([args.builds[i], "unspan", "-q", "-y", "--no-verify", reference[-1], joined], even=even)
        if not filecmp.cmp(source, joined, shallow=False):
            raise sb.CheckFailed("%s joined an archive that differs from the source" % args.builds[i])
        sb.remove(joined)
        return m

    def churn():
        split = os.path.join(work, "infozip")
        sb.fresh_dir(split)
        os.sync()
        sb.run(["zip", "-q", source, "--out", os.path.join(split, "split.zip"), "-s", "%dk" % (volume_size // 1024)])
        sb.remove(split)

    with sb.page_reporting_held() as held:
        try:
            span(0)
            os.rename(sets[0], os.path.join(work, "reference"))
            reference.extend(sb.volumes_of(os.path.join(work, "reference"), "set"))
            steps = [("dd", dd, None)]
            for i in range(len(args.builds)):
                steps += [("span", span, i), ("unspan", unspan, i)]
            times = {}
            cpu = {}
            for round_ in range(args.rounds + 1):  # round 0 warms up and is not counted
                random.shuffle(steps)
                for kind, step, i in steps:
                    m = step(i)
                    if round_ > 0:
                        times.setdefault((kind, i), []).append(m["wall"])
                        cpu.setdefault((kind, i), []).append(m["cpu"])
                if not args.no_churn:
                    churn()
        except sb.CheckFailed as e:
            sys.exit("compare: %s" % e)
        finally:
            sb.remove(work)

    dd_times = times[("dd", None)]
    print("%s: %s, %d rounds%s" % (args.workload, source, args.rounds, "" if args.no_churn else ", Info-ZIP between rounds"))
    print("  (%s)" % sb.reporting_text(held))
    with open("/proc/loadavg") as f:
        print("  (load average at the end: %s)" % " ".join(f.read().split()[:3]))
    print("  %-8s %-40s %8s %8s %8s %8s %10s %8s %10s" % (
        "step", "build", "best ms", "x dd", "median", "x dd", "x build 1", "cpu ms", "cpu x b1"))
    print("  %-8s %-40s %8.1f %8s %8.1f %8s %10s %8.1f" % (
        "dd", "", min(dd_times) * 1e3, "", statistics.median(dd_times) * 1e3, "", "",
        statistics.median(cpu[("dd", None)]) * 1e3))
    for kind in ("span", "unspan"):
        base = times[(kind, 0)]
        base_cpu = cpu[(kind, 0)]
        for i, build in enumerate(args.builds):
            t = times[(kind, i)]
            c = cpu[(kind, i)]
            paired = statistics.median(a / b for a, b in zip(t, base))
            paired_cpu = statistics.median(a / b for a, b in zip(c, base_cpu))
            print("  %-8s %-40s %8.1f %8.2f %8.1f %8.2f %10.3f %8.1f %10.3f" % (
                kind, build[-40:], min(t) * 1e3, min(t) / min(dd_times), statistics.median(t) * 1e3,
                statistics.median(t) / statistics.median(dd_times), paired, statistics.median(c) * 1e3,
                paired_cpu))
    return 0


if __name__ == "__main__":
    sys.exit(main())
