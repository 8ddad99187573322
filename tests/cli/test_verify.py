"""zipspan test: sound archives and sets pass; bit rot, swapped volumes and a
volume of another set of the same layout are found, each problem named by
its volume and entry; a deflate bomb is refused in bounded memory."""

import os
import re
import resource
import struct
import subprocess
import zipfile
import zlib

from clitest import (HANG_GUARD_SECONDS, ZIPSPAN, WorkDirTest, main, random_bytes, read,
                     volumes_of)


def layout_archive(path, seed, when=(2025, 1, 1, 12, 0, 0)):
    """Entries of fixed sizes, stored and deflated: archives of another seed
    hold other data (and another time) in the same layout."""
    with zipfile.ZipFile(path, "w") as z:
        for i in range(12):
            info = zipfile.ZipInfo("dir/part%02d.bin" % i, date_time=when)
            # Random data deflates to the same length whatever the seed.
            info.compress_type = zipfile.ZIP_DEFLATED if i % 2 else zipfile.ZIP_STORED
            z.writestr(info, random_bytes(40_000, seed * 100 + i))
    return path


def text_archive(path):
    text = b"".join(b"line %d of a text that deflates well\n" % i for i in range(20_000))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("text.txt", text)
        z.writestr("random.bin", random_bytes(100_000, 7))
        z.writestr("empty.txt", b"")
    return path


def bomb_archive(path, claimed=1000, gib=4):
    """One deflated entry that claims `claimed` bytes and inflates to `gib`
    GiB of zeros: copies of a flushed 16 MiB block, then a last empty block."""
    squeeze = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = squeeze.compress(bytes(16 << 20)) + squeeze.flush(zlib.Z_FULL_FLUSH)
    stream = block * (gib * 64) + b"\x03\x00"
    name = b"bomb.bin"
    crc = zlib.crc32(bytes(claimed))
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x5A21, crc, len(stream), claimed,
                        len(name), 0) + name
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x5A21, crc,
                          len(stream), claimed, len(name), 0, 0, 0, 0, 0, 0) + name
    with open(path, "wb") as f:
        f.write(local + stream + central)
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central),
                            len(local) + len(stream), 0))
    return path


def flip(path, offset, count=16):
    with open(path, "r+b") as f:
        f.seek(offset)
        rotten = bytes(b ^ 0xFF for b in f.read(count))
        f.seek(offset)
        f.write(rotten)


PROBLEM = re.compile(r"^zipspan: error (\d+): Volumes? (\d+)(?: to (\d+))?, entry (\S+): ", re.M)


class TestCommand(WorkDirTest):
    def span(self, source, target, size="64k"):
        os.makedirs(os.path.dirname(self.path(target)), exist_ok=True)
        r = self.run_detached("span", source, target, "--max-volume-size", size)
        self.assertEqual(r.status, 0, r.err)
        return volumes_of(self.path(target))

    def problems(self, err):
        """(code, first volume, last volume, entry) of each problem reported."""
        return [(int(c), int(a), int(b or a), e) for c, a, b, e in PROBLEM.findall(err)]

    def test_sound_archives_and_sets_pass(self):
        text_archive(self.path("text.zip"))
        layout_archive(self.path("layout.zip"), 1)
        for source, entries in (("text.zip", 3), ("layout.zip", 12)):
            with self.subTest(source):
                volumes = self.span(source, "set-" + source)
                last = os.path.basename(volumes[-1])
                in_volumes = " in %d volumes" % len(volumes)
                # A set is found from any of its volumes.
                for given, checked, where in ((source, source, ""), (last, last, in_volumes),
                                              (os.path.basename(volumes[0]), last, in_volumes)):
                    r = self.run_detached("test", given)
                    self.assertEqual(r.status, 0, r.err)
                    self.assertEqual(r.out, "%s: %d entries%s checked, no problems found\n"
                                     % (checked, entries, where))
                    r = self.run_detached("test", "-q", given)
                    self.assertEqual((r.status, r.out, r.err), (0, "", ""))

    def test_archives_of_other_writers_pass(self):
        # Zip64 records where nothing needs them, and for the entry count;
        # data descriptors of an archive written to a pipe.
        with zipfile.ZipFile(self.path("forced.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            with z.open("forced.txt", "w", force_zip64=True) as f:
                f.write(b"sizes in a Zip64 field " * 2000)
            z.writestr("plain.bin", random_bytes(5000, 2))
        with zipfile.ZipFile(self.path("many.zip"), "w") as z:
            for i in range(70_000):
                z.writestr("f%05d" % i, b"entry %d" % i)
        text_archive(self.path("text.zip"))
        with open(self.path("piped.zip"), "wb") as out:
            subprocess.run(["zip", "-q", "-", "text.zip"], cwd=self.dir, stdout=out, check=True)
        for name, entries in (("forced.zip", 2), ("many.zip", 70_000), ("piped.zip", 1)):
            with self.subTest(name):
                r = self.run_detached("test", name)
                self.assertEqual(r.status, 0, r.err)
                self.assertIn("%d entr" % entries, r.out)

    def test_rotted_swapped_and_foreign_volumes_are_named(self):
        layout_archive(self.path("a.zip"), 1)
        layout_archive(self.path("b.zip"), 2, when=(2025, 2, 3, 4, 5, 6))
        volumes = self.span("a.zip", "a/set.zip")
        other = self.span("b.zip", "b/set.zip")
        self.assertEqual([os.path.getsize(v) for v in volumes], [os.path.getsize(v) for v in other])
        self.assertGreaterEqual(len(volumes), 6)
        originals = [read(v) for v in volumes]

        def restore():
            for v, content in zip(volumes, originals):
                with open(v, "wb") as f:
                    f.write(content)

        def rot():
            flip(volumes[2], 30_000)

        def swap():
            os.replace(volumes[2], self.path("held"))
            os.replace(volumes[3], volumes[2])
            os.replace(self.path("held"), volumes[3])

        def mix():
            with open(volumes[2], "wb") as f:
                f.write(read(other[2]))

        for label, damage, damaged in (("rot", rot, {3}), ("swap", swap, {3, 4}), ("mix", mix, {3})):
            with self.subTest(label):
                restore()
                damage()
                r = self.run_detached("test", volumes[-1])
                self.assertEqual(r.status, 1, r.err)
                found = self.problems(r.err)
                self.assertTrue(found, r.err)
                for code, first, last, entry in found:
                    self.assertTrue(damaged & set(range(first, last + 1)), r.err)
                    self.assertTrue(entry.startswith("dir"), r.err)
                self.assertTrue(r.err.endswith(
                    "error 440: The archive failed verification: problems found: %d\n" % len(found)), r.err)
                if label == "rot":
                    self.assertEqual([f[0] for f in found], [444])

    def test_a_deflate_bomb_is_refused_in_bounded_memory(self):
        bomb_archive(self.path("bomb.zip"))
        self.assertLess(os.path.getsize(self.path("bomb.zip")), 8 << 20)
        limit = 128 << 20  # far less than the 4 GiB the entry inflates to

        def bounded():
            # A sanitizer's shadow memory alone is larger.
            if not os.environ.get("QZS_SANITIZED"):
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        p = subprocess.run([ZIPSPAN, "test", "bomb.zip"], cwd=self.dir, env=self.env,
                           stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           preexec_fn=bounded, timeout=HANG_GUARD_SECONDS)
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertIn("error 446: Volume 1, entry bomb.bin: the data inflates to more than the 1000 bytes",
                      p.stderr)


class UnSpanCheck(WorkDirTest):
    def test_a_join_is_checked_and_one_that_fails_never_takes_the_target(self):
        layout_archive(self.path("a.zip"), 1)
        layout_archive(self.path("b.zip"), 2, when=(2025, 2, 3, 4, 5, 6))
        for name in ("a", "b"):
            os.makedirs(self.path(name))
            r = self.run_detached("span", name + ".zip", name + "/set.zip", "--max-volume-size", "64k")
            self.assertEqual(r.status, 0, r.err)
        volumes = volumes_of(self.path("a", "set.zip"))
        other = volumes_of(self.path("b", "set.zip"))
        originals = [read(v) for v in volumes]

        r = self.run_detached("unspan", volumes[-1], "joined.zip")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(read(self.path("joined.zip")), read(self.path("a.zip")))
        os.remove(self.path("joined.zip"))

        def rot():
            flip(volumes[2], 30_000)

        def mix():
            with open(volumes[2], "wb") as f:
                f.write(read(other[2]))

        for label, damage in (("rot", rot), ("mix", mix)):
            with self.subTest(label):
                for v, content in zip(volumes, originals):
                    with open(v, "wb") as f:
                        f.write(content)
                damage()
                r = self.run_detached("unspan", volumes[-1], "joined.zip")
                self.assertEqual(r.status, 1, r.err)
                self.assertFalse(os.path.exists(self.path("joined.zip")), r.err)
                kept = self.path("joined.failed-verification.zip")
                self.assertIn("error 457: The joined archive failed verification and was kept as", r.err)
                self.assertTrue(os.path.exists(kept), r.err)
                found = PROBLEM.findall(r.err)
                self.assertTrue(found, r.err)
                for code, first, last, entry in found:
                    self.assertIn(3, range(int(first), int(last or first) + 1), r.err)
                    self.assertTrue(entry.startswith("dir"), r.err)
                os.remove(kept)
                # Unchecked, the same set joins (its data as it is).
                r = self.run_detached("unspan", "--no-verify", volumes[-1], "joined.zip")
                self.assertEqual(r.status, 0, r.err)
                os.remove(self.path("joined.zip"))


class SpanReadBack(WorkDirTest):
    def test_span_verify_reads_back_and_writes_the_same_volumes(self):
        text_archive(self.path("src.zip"))
        os.makedirs(self.path("plain"))
        os.makedirs(self.path("checked"))
        for where, extra in (("plain", []), ("checked", ["--verify"])):
            r = self.run_detached("span", "src.zip", where + "/set.zip", "--max-volume-size", "64k", *extra)
            self.assertEqual(r.status, 0, r.err)
        plain = volumes_of(self.path("plain", "set.zip"))
        checked = volumes_of(self.path("checked", "set.zip"))
        self.assertGreater(len(plain), 1)
        self.assertEqual([read(v) for v in checked], [read(v) for v in plain])
        self.assertEqual(self.run_detached("test", "-q", checked[-1]).status, 0)


if __name__ == "__main__":
    main()
