"""zipspan run without a terminal, as from a script: spanning and joining
real archives, what it refuses to overwrite, exit statuses and messages."""

import os
import subprocess
import zipfile

from clitest import (WorkDirTest, main, make_archive, random_bytes, read, sample_archive,
                     unzip_test, volume_name, volumes_of)

SPAN_MARKER = b"PK\x07\x08"


class SpanAndJoin(WorkDirTest):
    def span_and_join(self, source, size_args, expected_volume_bytes):
        r = self.run_detached("span", source, "set/out.zip", *size_args)
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.err, "", "no progress bar and no chatter without a terminal")
        volumes = volumes_of(self.path("set", "out.zip"))
        self.assertGreater(len(volumes), 1)
        self.assertTrue(read(volumes[0]).startswith(SPAN_MARKER))
        for v in volumes:
            self.assertLessEqual(os.path.getsize(v), expected_volume_bytes, v)
        # The first volume is cut where it is full.
        self.assertEqual(os.path.getsize(volumes[0]), expected_volume_bytes)

        # Only the last volume ends the archive.
        self.assertEqual(self.run_detached("islast", volumes[-1]).status, 0)
        self.assertEqual(self.run_detached("islast", volumes[0]).status, 1)

        r = self.run_detached("unspan", volumes[-1], "joined.zip")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(read(self.path("joined.zip")), read(self.path(source)))
        t = unzip_test(self.path("joined.zip"))
        self.assertEqual(t.returncode, 0, t.stdout + t.stderr)
        return volumes

    def test_sizes_in_every_spelling(self):
        sample_archive(self.dir, "src.zip", size=3_200_000)
        cases = [
            (["--max-volume-size", "1457664"], 1457664),
            (["--max-volume-size", "1.44M"], 1457664),
            (["--max-volume-size", "floppy"], 1457664),
            (["--max-volume-size", "720k"], 737280),
            (["--max-volume-size", "1M"], 1048576),
            (["--max-volume-size", "1024K"], 1048576),
            (["--max-volume-size", "1MiB"], 1048576),
            (["--max-volume-size", "64k"], 65536),
        ]
        for args, volume_bytes in cases:
            with self.subTest(args=args):
                os.makedirs(self.path("set"), exist_ok=True)
                for f in os.listdir(self.path("set")):
                    os.remove(self.path("set", f))
                if os.path.exists(self.path("joined.zip")):
                    os.remove(self.path("joined.zip"))
                self.span_and_join("src.zip", args, volume_bytes)

    def test_sizes_beyond_two_gibibytes(self):
        # Volumes of 2 GiB and more (FAT32's largest file, a Blu-ray disc):
        # the set of a small archive is then one volume.
        sample_archive(self.dir, "src.zip", size=300_000)
        for size in ("2G", "4G-1", "fat32", "25G", "bd25", "9223372036854775807"):
            with self.subTest(size=size):
                os.makedirs(self.path("set"), exist_ok=True)
                for f in os.listdir(self.path("set")):
                    os.remove(self.path("set", f))
                if os.path.exists(self.path("joined.zip")):
                    os.remove(self.path("joined.zip"))
                r = self.run_detached("span", "src.zip", "set/out.zip", "--max-volume-size", size)
                self.assertEqual(r.status, 0, r.err)
                volumes = volumes_of(self.path("set", "out.zip"))
                self.assertEqual(len(volumes), 1)
                r = self.run_detached("unspan", volumes[-1], "joined.zip")
                self.assertEqual(r.status, 0, r.err)
                self.assertEqual(read(self.path("joined.zip")), read(self.path("src.zip")))

    def test_archives_of_other_kinds(self):
        text = b"".join(b"line %d of a compressible text\n" % i for i in range(60_000))
        os.makedirs(self.path("in"))
        with open(self.path("in", "a.txt"), "wb") as f:
            f.write(text)
        with open(self.path("in", "b.bin"), "wb") as f:
            f.write(random_bytes(400_000, 7))
        archives = {
            "deflated.zip": lambda p: make_archive(p, [("a.txt", text), ("b.bin", random_bytes(400_000, 7))],
                                                  compression=zipfile.ZIP_DEFLATED,
                                                  comment=b"archive comment"),
            # written to a pipe: data descriptors, sizes 0 in the local headers
            "piped.zip": lambda p: subprocess.run(f"zip -q - a.txt b.bin | cat > {p}", shell=True,
                                                 cwd=self.path("in"), check=True),
            "many.zip": lambda p: make_archive(p, [(f"d{i % 7}/f{i}.txt", random_bytes(i * 37, i))
                                                   for i in range(300)]),
        }
        for name, build in archives.items():
            with self.subTest(archive=name):
                build(self.path(name))
                target = self.path(name + ".set", "v.zip")
                os.makedirs(os.path.dirname(target))
                r = self.run_detached("span", name, target, "--max-volume-size", "64k")
                self.assertEqual(r.status, 0, r.err)
                volumes = volumes_of(target)
                self.assertGreater(len(volumes), 1)
                r = self.run_detached("unspan", volumes[-1], name + ".joined.zip")
                self.assertEqual(r.status, 0, r.err)
                self.assertEqual(read(self.path(name + ".joined.zip")), read(self.path(name)))
                self.assertEqual(unzip_test(self.path(name + ".joined.zip")).returncode, 0)

    def test_span_into_a_directory_names_the_volumes_after_the_source(self):
        sample_archive(self.dir, "photos.zip")
        os.makedirs(self.path("media"))
        r = self.run_detached("span", "photos.zip", "media", "--max-volume-size", "1M")
        self.assertEqual(r.status, 0, r.err)
        self.assertTrue(os.path.exists(self.path("media", "photos001.zip")))

    def test_span_next_to_the_source_leaves_it_alone(self):
        # The volumes take numbered names only, never the target's own.
        sample_archive(self.dir, "photos.zip")
        original = read(self.path("photos.zip"))
        for target in (".", "photos.zip"):
            with self.subTest(target=target):
                r = self.run_detached("span", "photos.zip", target, "--max-volume-size", "1M", "--yes")
                self.assertEqual(r.status, 0, r.err)
                self.assertEqual(read(self.path("photos.zip")), original)
                last = volumes_of(self.path("photos.zip"))[-1]
                self.assertEqual(self.run_detached("unspan", last, "joined.zip", "--yes").status, 0)
                self.assertEqual(read(self.path("joined.zip")), original)

    def test_unspan_into_a_directory_names_the_archive_after_the_set(self):
        sample_archive(self.dir, "src.zip")
        self.assertEqual(self.run_detached("span", "src.zip", "backup.zip", "--max-volume-size", "1M").status, 0)
        last = volumes_of(self.path("backup.zip"))[-1]
        os.makedirs(self.path("restore"))
        for target in ("restore", "restore/"):
            with self.subTest(target=target):
                r = self.run_detached("unspan", last, target, "--yes")
                self.assertEqual(r.status, 0, r.err)
                self.assertEqual(os.listdir(self.path("restore")), ["backup.zip"])
                self.assertEqual(read(self.path("restore", "backup.zip")), read(self.path("src.zip")))

    def test_unspan_target_gets_the_zip_extension_and_leaves_the_named_file(self):
        sample_archive(self.dir, "src.zip")
        self.assertEqual(self.run_detached("span", "src.zip", "out.zip", "--max-volume-size", "1M").status, 0)
        last = volumes_of(self.path("out.zip"))[-1]
        with open(self.path("joined"), "wb") as f:
            f.write(b"an unrelated file called joined")
        r = self.run_detached("unspan", last, "joined")
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("joined.zip", r.err)
        self.assertEqual(read(self.path("joined")), b"an unrelated file called joined")
        self.assertEqual(read(self.path("joined.zip")), read(self.path("src.zip")))


class NothingIsOverwrittenWithoutLeave(WorkDirTest):
    def setUp(self):
        super().setUp()
        sample_archive(self.dir, "src.zip")
        sample_archive(self.dir, "other.zip", seed=99)
        r = self.run_detached("span", "src.zip", "out.zip", "--max-volume-size", "1M")
        self.assertEqual(r.status, 0, r.err)
        self.volumes = volumes_of(self.path("out.zip"))
        self.contents = [read(v) for v in self.volumes]

    def test_span_over_existing_volumes(self):
        for flags in ([], ["--no-clobber"]):
            with self.subTest(flags=flags):
                r = self.run_detached("span", "other.zip", "out.zip", "--max-volume-size", "1M", *flags)
                self.assertEqual(r.status, 1)
                self.assertIn("out001.zip", r.err)
                self.assertIn("--no-clobber" if flags else "--yes", r.err)
                self.assertEqual([read(v) for v in self.volumes], self.contents)

        r = self.run_detached("span", "other.zip", "out.zip", "--max-volume-size", "1M", "--yes")
        self.assertEqual(r.status, 0, r.err)
        last = volumes_of(self.path("out.zip"))[-1]
        self.assertEqual(self.run_detached("unspan", last, "again.zip").status, 0)
        self.assertEqual(read(self.path("again.zip")), read(self.path("other.zip")))

    def test_unspan_over_an_existing_archive(self):
        with open(self.path("joined.zip"), "wb") as f:
            f.write(b"keep me")
        for flags in ([], ["--no-clobber"]):
            with self.subTest(flags=flags):
                r = self.run_detached("unspan", self.volumes[-1], "joined.zip", *flags)
                self.assertEqual(r.status, 1)
                self.assertIn("joined.zip", r.err)
                self.assertEqual(read(self.path("joined.zip")), b"keep me")

        r = self.run_detached("unspan", self.volumes[-1], "joined.zip", "--yes")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(read(self.path("joined.zip")), read(self.path("src.zip")))

    def test_targets_that_would_destroy_the_input_are_refused(self):
        cases = [
            ("span onto the source's own name", ["span", "out001.zip", "out.zip", "--yes"]),
            ("span a volume onto its set", ["span", os.path.basename(self.volumes[-1]), "out.zip", "--yes"]),
            ("join onto the first volume", ["unspan", self.volumes[-1], "out001.zip", "--yes"]),
            ("join onto the last volume", ["unspan", self.volumes[-1], self.volumes[-1], "--yes"]),
        ]
        for label, args in cases:
            with self.subTest(label):
                r = self.run_detached(*args)
                self.assertEqual(r.status, 2, r.err)
                self.assertEqual([read(v) for v in self.volumes], self.contents)

    def test_links_to_the_input_under_a_volume_name_are_refused(self):
        # What a name leads to counts, not how it is spelled.
        os.makedirs(self.path("sets"))
        os.link(self.path("src.zip"), self.path("sets", "copy042.zip"))
        os.symlink(self.path("other.zip"), self.path("sets", "copy000.zip"))  # the 1000th volume
        os.link(self.volumes[0], self.path("hard.zip"))
        listed = sorted(os.listdir(self.path("sets")))
        cases = [
            ("a hard link to the source", ["span", "src.zip", os.path.join("sets", "copy.zip"), "--yes"],
             "would overwrite the source"),
            ("a symbolic link to the source", ["span", "other.zip", os.path.join("sets", "copy.zip"), "--yes"],
             "would overwrite the source"),
            ("join onto a hard link to a volume", ["unspan", self.volumes[-1], "hard.zip", "--yes"],
             "is a volume of the set being joined"),
        ]
        for label, args, says in cases:
            with self.subTest(label):
                r = self.run_detached(*args)
                self.assertEqual(r.status, 2, r.err)
                self.assertIn(says, r.err)
        self.assertEqual(sorted(os.listdir(self.path("sets"))), listed)
        self.assertEqual(read(self.path("sets", "copy042.zip")), read(self.path("src.zip")))
        self.assertEqual([read(v) for v in self.volumes], self.contents)


class FailuresAndMessages(WorkDirTest):
    def test_failed_operations_exit_1_with_the_library_message(self):
        sample_archive(self.dir, "src.zip")
        with open(self.path("notzip.zip"), "wb") as f:
            f.write(random_bytes(5000, 3))
        self.assertEqual(self.run_detached("span", "src.zip", "set.zip", "--max-volume-size", "1M").status, 0)
        with open(self.path("lone001.zip"), "wb") as f:
            f.write(read(self.path("set001.zip")))
        cases = [
            ("missing source", ["span", "missing.zip", "out.zip"], "error 341: Input file does not exist"),
            ("source not an archive", ["span", "notzip.zip", "out.zip"], "error "),
            ("missing last volume", ["unspan", "missing003.zip", "joined.zip"], "error "),
            ("first volume of a set whose last is missing", ["unspan", "lone001.zip", "joined.zip"],
             "lone001.zip is the first volume of a set"),
        ]
        for label, args, text in cases:
            with self.subTest(label):
                before = sorted(os.listdir(self.dir))
                r = self.run_detached(*args)
                self.assertEqual(r.status, 1, r.err)
                self.assertIn("zipspan: " + text, r.err)
                # Neither volumes nor a partial joined archive are left.
                self.assertEqual(sorted(os.listdir(self.dir)), before)

    def test_islast(self):
        sample_archive(self.dir, "whole.zip")
        with open(self.path("notzip.bin"), "wb") as f:
            f.write(random_bytes(3000, 5))
        cases = [("a whole archive", "whole.zip", 0, False),
                 ("random bytes", "notzip.bin", 1, False),
                 ("a missing file", "missing.zip", 1, True)]
        for label, name, status, reports in cases:
            with self.subTest(label):
                r = self.run_detached("islast", name)
                self.assertEqual(r.status, status, r.err)
                if reports:
                    self.assertRegex(r.err, r"zipspan: error \d+: ")


if __name__ == "__main__":
    main()
