"""What zipspan says when something is wrong, through the built binary: for
each case the exit status, the words that name the file and the way out, and
that nothing was written where the check comes before the work. Where the
tool works out in advance what the library would do (the volumes a size
takes), the library itself is asked too, through its C interface."""

import ctypes
import os
import re
import shutil
import struct
import subprocess
import unittest

from clitest import (ZIPSPAN, WorkDirTest, main, make_archive, random_bytes, read, sample_archive,
                     skip_without_private_tmpfs, volumes_of)

LIBRARY = os.environ.get("QZS_LIBRARY")


def snapshot(directory):
    """Every file under directory with its size and bytes' hash: what a
    refusal must leave exactly as it was."""
    found = {}
    for root, _, files in os.walk(directory):
        for f in files:
            p = os.path.join(root, f)
            found[os.path.relpath(p, directory)] = hash(read(p))
    return found


def library_span(source, target, volume_size):
    """Span through the library's C interface alone: its result code and the
    ids of the messages it reported."""
    lib = ctypes.CDLL(LIBRARY)
    reported = []
    message_type = ctypes.CFUNCTYPE(None, ctypes.c_int32, ctypes.c_char_p)
    on_message = message_type(lambda code, text: reported.append(code) if code else None)
    lib.SetCallback(2, ctypes.cast(on_message, ctypes.c_void_p))
    off = ctypes.c_uint8(0)
    lib.SetProperty(1, ctypes.byref(off))
    size = ctypes.c_int32(volume_size)
    lib.SetProperty(3, ctypes.byref(size))
    result = lib.Span(source.encode(), target.encode())
    lib.SetCallback(2, None)
    return result, reported


class Joining(WorkDirTest):
    def setUp(self):
        super().setUp()
        sample_archive(self.dir, "src.zip")
        os.makedirs(self.path("set"))
        self.assertEqual(self.run_detached("span", "src.zip", "set/s.zip", "--max-volume-size", "1M").status, 0)
        self.volumes = volumes_of(self.path("set", "s.zip"))
        self.assertEqual(len(self.volumes), 3)
        self.kept = {v: read(v) for v in self.volumes}

    def restore(self):
        for f in os.listdir(self.path("set")):
            os.remove(self.path("set", f))
        for v, data in self.kept.items():
            with open(v, "wb") as f:
                f.write(data)

    def test_what_cannot_be_joined_is_refused_before_anything_is_written(self):
        def remove(name):
            return lambda: os.remove(self.path("set", name))

        def copy(name, to):
            def do():
                os.makedirs(os.path.dirname(self.path(to)), exist_ok=True)
                shutil.copy(self.path("set", name), self.path(to))
            return do

        def rename(name, to):
            return lambda: os.rename(self.path("set", name), self.path("set", to))

        def random_file():
            with open(self.path("noise.zip"), "wb") as f:
                f.write(random_bytes(5000, 8))

        cases = [
            ("a volume missing in the middle", remove("s002.zip"), ["set/s003.zip"],
             ["volume 2 (s002.zip) is missing", "found: s001.zip and s003.zip"]),
            ("a whole archive", None, ["src.zip"], ["src.zip is a complete ZIP archive", "nothing to join"]),
            ("a renamed last volume, alone", copy("s003.zip", "elsewhere/renamed.zip"), ["elsewhere/renamed.zip"],
             ["renamed.zip is the last volume of a set of 3", "no volume number", "renamed001.zip to renamed003.zip",
              "renamed.z01 to renamed.z02"]),
            ("a renamed last volume beside its set", rename("s003.zip", "s.zip"), ["set/s.zip"],
             ["no volume number", "rename s.zip to s003.zip"]),
            ("not a ZIP file", random_file, ["noise.zip"], ["noise.zip is not a ZIP archive, nor a volume of a set"]),
            ("a first volume without its set", copy("s001.zip", "lone/lone001.zip"), ["lone/lone001.zip"],
             ["lone/lone001.zip is the first volume of a set", "found: lone001.zip", "last volume"]),
            ("a last volume that is not there", remove("s003.zip"), ["set/s003.zip"],
             ["set/s003.zip does not exist", "found: s001.zip and s002.zip", "error 342"]),
        ]
        for label, prepare, args, words in cases:
            with self.subTest(label):
                self.restore()
                if prepare:
                    prepare()
                before = snapshot(self.dir)
                r = self.run_detached("unspan", *args, "joined.zip")
                self.assertEqual(r.status, 1, r.err)
                for w in words:
                    self.assertIn(w, r.err)
                self.assertNotIn("0th", r.err)
                self.assertEqual(snapshot(self.dir), before)

    def test_a_missing_target_directory_reads_the_same_with_or_without_a_slash(self):
        said = set()
        for target in ("nodir/", "nodir/joined.zip", "nodir/deeper/"):
            with self.subTest(target=target):
                r = self.run_detached("unspan", "set/s003.zip", target)
                self.assertEqual(r.status, 1, r.err)
                self.assertIn("the directory nodir", r.err)
                said.add(r.err.replace("nodir/deeper", "nodir"))
                self.assertFalse(os.path.exists(self.path("nodir")))
        self.assertEqual(len(said), 1, said)

    def test_a_join_that_stops_names_the_volume_and_keeps_the_library_line_under_it(self):
        make_archive(self.path("many.zip"), [(f"f{i}.bin", random_bytes(70_000, i)) for i in range(40)])
        self.assertEqual(self.run_detached("span", "many.zip", "set/t.zip", "--max-volume-size", "1M").status, 0)
        t = volumes_of(self.path("set", "t.zip"))

        def truncate(path, size):
            def do():
                data = read(path)
                with open(path, "wb") as f:
                    f.write(data[:size])
            return do

        def put(source, path):
            data = read(source)

            def do():
                with open(path, "wb") as f:
                    f.write(data)
            return do

        cases = [
            # One entry's data runs over every volume: the short one is told
            # by its size.
            ("a volume cut short inside an entry", truncate(self.volumes[1], 500_000), self.volumes[2],
             ["s002.zip is likely cut short", "500000 bytes", "1048576"], "error 361"),
            # Many entries: the directory places one beyond the volume's end.
            ("a volume cut short before an entry", truncate(t[1], 400_000), t[2],
             ["t002.zip is cut short", "holds 400000 bytes", "offset"], "error 354"),
            # The directory on the last volume does not describe the first.
            ("a first volume of another set", put(t[0], self.volumes[0]), self.volumes[2],
             ["s001.zip does not hold entry", "(on s003.zip)", "not of one set"], "error 366"),
        ]
        for label, spoil, last, words, library_line in cases:
            with self.subTest(label):
                kept_t = {v: read(v) for v in t}
                self.restore()
                for v, data in kept_t.items():
                    with open(v, "wb") as f:
                        f.write(data)
                spoil()
                r = self.run_detached("unspan", last, "joined.zip")
                self.assertEqual(r.status, 1, r.err)
                self.assertIn("zipspan: the join stopped: ", r.err)
                for w in words:
                    self.assertIn(w, r.err)
                # The library's own line stays, under the words that name the volume.
                self.assertIn(library_line, r.err)
                self.assertLess(r.err.index("the join stopped"), r.err.index(library_line))
                self.assertFalse(os.path.exists(self.path("joined.zip")))
                for v, data in kept_t.items():
                    with open(v, "wb") as f:
                        f.write(data)

    def test_an_archive_at_the_target_stays_until_the_join_is_done_and_one_the_trash_will_not_take_is_kept(self):
        with open(self.path("joined.zip"), "wb") as f:
            f.write(b"the join of last week")
        # A join that stops on a damaged volume leaves it as it was, and
        # nothing of its own.
        data = read(self.volumes[1])
        with open(self.volumes[1], "wb") as f:
            f.write(data[:500_000])
        before = snapshot(self.dir)
        r = self.run_detached("unspan", "--yes", self.volumes[2], "joined.zip")
        self.assertEqual(r.status, 1, r.err)
        self.assertEqual(snapshot(self.dir), before)
        self.restore()

        # Where the trash cannot take it, it stays too, and the message
        # names it, gives the trash's reason and the way out.
        self.env["XDG_DATA_HOME"] = self.path("no", "such", "place")
        with open(self.path("no"), "wb") as f:
            f.write(b"a file where the trash's directory would be")
        before = snapshot(self.dir)
        r = self.run_detached("unspan", "--yes", self.volumes[2], "joined.zip")
        self.assertEqual(r.status, 1, r.err)
        self.assertEqual(snapshot(self.dir), before)
        self.assertIn("error 422: The existing file joined.zip could not be moved to the recycle bin (", r.err)
        self.assertIn("joined.zip was kept as it was", r.err)
        self.assertIn("move it away or delete it yourself and join again; or join to another name", r.err)

        # With a trash, the join replaces it, and the old one is in the trash.
        self.env["XDG_DATA_HOME"] = self.path("home", "data")
        r = self.run_detached("unspan", "--yes", self.volumes[2], "joined.zip")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(read(self.path("joined.zip")), read(self.path("src.zip")))
        self.assertEqual(read(self.path("home", "data", "Trash", "files", "joined.zip")), b"the join of last week")

    def test_any_volume_of_a_set_leads_to_its_last(self):
        for given in self.volumes:
            with self.subTest(given=os.path.basename(given)):
                if os.path.exists(self.path("joined.zip")):
                    os.remove(self.path("joined.zip"))
                r = self.run_detached("unspan", given, "joined.zip")
                self.assertEqual(r.status, 0, r.err)
                self.assertEqual(read(self.path("joined.zip")), read(self.path("src.zip")))
                if given != self.volumes[-1]:
                    self.assertIn("joining the set from its last volume, s003.zip", r.err)
                else:
                    self.assertEqual(r.err, "")

    def test_bytes_after_the_set_are_left_out_and_counted(self):
        with open(self.volumes[-1], "ab") as f:
            f.write(b"fifteen bytes!!")
        r = self.run_detached("unspan", self.volumes[-1], "joined.zip")
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("15 bytes after the set's end", r.err)
        self.assertNotIn("error 264", r.err)
        self.assertEqual(read(self.path("joined.zip")), read(self.path("src.zip")))

    def test_success_is_one_line_and_quiet_silences_it(self):
        r = self.run_detached("unspan", self.volumes[-1], "joined.zip")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.out, f"joined 3 volumes of {self.volumes[-1]} into joined.zip: "
                                f"{os.path.getsize(self.path('src.zip'))} bytes\n")
        r = self.run_detached("unspan", self.volumes[-1], "again.zip", "--quiet")
        self.assertEqual((r.status, r.out, r.err), (0, "", ""))


class Spanning(WorkDirTest):
    def setUp(self):
        super().setUp()
        sample_archive(self.dir, "src.zip")
        # A central header of 170 bytes: a 120-character name.
        make_archive(self.path("long.zip"), [("n" * 120 + ".txt", b"x" * 2000)])

    def refused(self, *args):
        before = snapshot(self.dir)
        r = self.run_detached("span", *args)
        self.assertEqual(r.status, 1, r.err)
        self.assertIn("Nothing was written", r.err)
        self.assertEqual(snapshot(self.dir), before)
        return r

    def test_a_size_below_the_largest_record_is_refused_with_the_smallest_that_works(self):
        r = self.refused("long.zip", "v.zip", "--max-volume-size", "100")
        self.assertIn("--max-volume-size 100 is too small for long.zip", r.err)
        self.assertIn('the central header of "' + "n" * 120 + '.txt" with its name, extra field and comment', r.err)
        self.assertIn("The smallest volume size that works is 170 bytes", r.err)
        self.refused("long.zip", "v.zip", "--max-volume-size", "169")
        r = self.run_detached("span", "long.zip", "v.zip", "--max-volume-size", "170")
        self.assertEqual(r.status, 0, r.err)
        # The library agrees: at 169 bytes it cannot write the set.
        if LIBRARY:
            os.makedirs(self.path("lib"))
            result, reported = library_span(self.path("long.zip"), self.path("lib", "v.zip"), 169)
            self.assertEqual((result, reported), (-7, [350]))

    def test_a_size_that_needs_more_volumes_than_names_is_refused_with_the_smallest_that_fits(self):
        r = self.refused("src.zip", "v.zip", "--max-volume-size", "1k")
        self.assertIn("more than the 1000 that numbered volume names allow (the 1000th is v000.zip", r.err)
        smallest = int(re.search(r"keeps the set within 1000 volumes is (\d+) bytes", r.err).group(1))
        self.refused("src.zip", "v.zip", "--max-volume-size", str(smallest - 1))
        r = self.run_detached("span", "src.zip", "v.zip", "--max-volume-size", str(smallest))
        self.assertEqual(r.status, 0, r.err)
        # Within the names: the last volume is at most the 1000th, v000.zip.
        written = volumes_of(self.path("v.zip"))
        last = self.path("v000.zip") if os.path.exists(self.path("v000.zip")) else written[-1]
        self.assertEqual(self.run_detached("islast", last).status, 0)
        # The library agrees: one byte less and it runs out of names.
        if LIBRARY:
            os.makedirs(self.path("lib"))
            result, reported = library_span(self.path("src.zip"), self.path("lib", "v.zip"), smallest - 1)
            self.assertEqual((result, reported), (-7, [349]))

    def test_a_set_given_to_span_is_refused_with_the_way_to_join_it(self):
        self.assertEqual(self.run_detached("span", "src.zip", "s.zip", "--max-volume-size", "1M").status, 0)
        cases = [("s001.zip", "the first of one"), ("s002.zip", "volume 2 of 3"), ("s003.zip", "the last of 3")]
        for given, which in cases:
            with self.subTest(given=given):
                before = snapshot(self.dir)
                r = self.run_detached("span", given, "again.zip")
                self.assertEqual(r.status, 1, r.err)
                self.assertIn(f"{given} is a volume of a set already ({which}", r.err)
                self.assertIn("zipspan unspan ", r.err)
                self.assertEqual(snapshot(self.dir), before)

    def test_an_end_record_in_the_comment_is_not_taken_for_the_archives_own(self):
        # The comment ends with the bytes of an end record that would make
        # the file the last volume of a set of three; the archive's own end
        # record, whose directory is really there, is the one taken.
        fake = b"PK\x05\x06" + struct.pack("<HHHHIIH", 2, 2, 1, 1, 46, 0, 0)
        make_archive(self.path("commented.zip"), [("a.txt", b"a" * 5000)], comment=b"note " + fake)
        r = self.run_detached("span", "commented.zip", "v.zip", "--max-volume-size", "2k")
        self.assertEqual(r.status, 0, r.err)
        self.assertTrue(r.out.startswith("wrote 3 volumes"), r.out)
        r = self.run_detached("unspan", "v003.zip", "joined.zip")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(read(self.path("joined.zip")), read(self.path("commented.zip")))

    def test_a_missing_target_directory_reads_the_same_with_or_without_a_slash(self):
        said = set()
        for target in ("nodir/", "nodir/v.zip"):
            r = self.run_detached("span", "src.zip", target)
            self.assertEqual(r.status, 1, r.err)
            said.add(r.err)
        self.assertEqual(said, {"zipspan: the directory nodir does not exist; make it first (or choose another one)\n"})

    def test_without_leave_existing_volumes_stop_the_span_before_it_begins(self):
        # Only the third name is taken: still nothing at all is written.
        with open(self.path("v003.zip"), "wb") as f:
            f.write(b"an old volume")
        for flags, says in (([], "there is no terminal to ask"), (["--no-clobber"], "--no-clobber keeps it")):
            with self.subTest(flags=flags):
                r = self.refused("src.zip", "v.zip", "--max-volume-size", "1M", *flags)
                self.assertIn("v003.zip already exists, and " + says, r.err)
                self.assertNotIn("User canceled", r.err)
                self.assertNotIn("347", r.err)

    def test_volumes_of_an_earlier_longer_set_are_not_left_behind(self):
        self.assertEqual(self.run_detached("span", "src.zip", "v.zip", "--max-volume-size", "1M").status, 0)
        r = self.refused("src.zip", "v.zip", "--max-volume-size", "2M", "--yes")
        self.assertIn("v003.zip would be left behind: the new set takes 2 volumes", r.err)
        os.remove(self.path("v003.zip"))
        r = self.run_detached("span", "src.zip", "v.zip", "--max-volume-size", "2M", "--yes")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(len(volumes_of(self.path("v.zip"))), 2)

    def test_bytes_after_the_archive_are_left_out_and_counted(self):
        with open(self.path("trail.zip"), "wb") as f:
            f.write(read(self.path("src.zip")) + b"fifteen bytes!!")
        r = self.run_detached("span", "trail.zip", "t.zip", "--max-volume-size", "1M")
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("trail.zip ends with 15 bytes after its archive", r.err)
        self.assertIn("left out of the set", r.err)
        self.assertNotIn("error 264", r.err)
        self.assertEqual(self.run_detached("unspan", volumes_of(self.path("t.zip"))[-1], "j.zip").status, 0)
        self.assertEqual(read(self.path("j.zip")), read(self.path("src.zip")))
        r = self.run_detached("islast", "trail.zip")
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("with 15 bytes after it", r.err)

    def test_erase_disks_is_refused_where_there_are_no_disks_to_erase(self):
        before = snapshot(self.dir)
        r = self.run_detached("span", "src.zip", "v.zip", "--erase-disks")
        self.assertEqual(r.status, 2, r.err)
        self.assertIn("--erase-disks", r.err)
        self.assertIn("removable disks only", r.err)
        self.assertEqual(snapshot(self.dir), before)

    def test_success_is_one_line_naming_the_volumes_and_quiet_silences_it(self):
        r = self.run_detached("span", "src.zip", "plain", "--max-volume-size", "1M")
        self.assertEqual(r.status, 0, r.err)
        # A target without an extension gets .zip volumes.
        sizes = [os.path.getsize(v) for v in volumes_of(self.path("plain.zip"))]
        self.assertEqual(len(sizes), 3)
        self.assertEqual(r.out, f"wrote 3 volumes, plain001.zip to plain003.zip: 1048576 bytes each but the "
                                f"last, {sizes[-1]} bytes\n")
        r = self.run_detached("span", "src.zip", "quiet.zip", "--quiet")
        self.assertEqual((r.status, r.out, r.err), (0, "", ""))
        self.assertTrue(os.path.exists(self.path("quiet001.zip")))


class SplitNaming(WorkDirTest):
    """Sets named v.z01, v.z02, ..., v.zip: written with --naming split, and
    found, checked and joined from any of their volumes."""

    def setUp(self):
        super().setUp()
        sample_archive(self.dir, "src.zip")
        r = self.run_detached("span", "src.zip", "v.zip", "--naming", "split", "--max-volume-size", "1M")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.out.split(":")[0], "wrote 3 volumes, v.z01, v.z02 and v.zip")
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.startswith("v.")), ["v.z01", "v.z02", "v.zip"])

    def test_any_volume_leads_to_the_set(self):
        for given in ("v.z01", "v.z02", "v.zip"):
            with self.subTest(given=given):
                r = self.run_detached("unspan", given, given + ".joined.zip")
                self.assertEqual(r.status, 0, r.err)
                self.assertEqual(read(self.path(given + ".joined.zip")), read(self.path("src.zip")))

    def test_what_is_wrong_is_said_in_the_sets_own_names(self):
        before = snapshot(self.dir)
        r = self.run_detached("span", "src.zip", "v.zip", "--naming", "split", "--max-volume-size", "1M")
        self.assertEqual(r.status, 1, r.err)
        self.assertIn("v.z01, v.z02 and v.zip already exist", r.err)
        r = self.run_detached("span", "v.z01", "again.zip")
        self.assertEqual(r.status, 1, r.err)
        self.assertIn("v.z01 is a volume of a set already", r.err)
        self.assertEqual(snapshot(self.dir), before)

        os.remove(self.path("v.z02"))
        before = snapshot(self.dir)
        r = self.run_detached("unspan", "v.zip", "joined.zip")
        self.assertEqual(r.status, 1, r.err)
        self.assertIn("volume 2 (v.z02) is missing (found: v.z01 and v.zip)", r.err)
        self.assertEqual(snapshot(self.dir), before)


class SplitSetsOfManyVolumes(WorkDirTest):
    """The split naming does not wrap: from the 65536th volume on, the
    volume numbers go into Zip64 records, and zipspan plans, checks and
    joins such a set as any other."""

    def test_a_set_past_65535_volumes_is_written_checked_and_joined(self):
        make_archive(self.path("src.zip"), [("data.bin", random_bytes(6_600_000, 3))])
        os.makedirs(self.path("set"))
        r = self.run_detached("span", "src.zip", "set/v.zip", "--naming", "split", "--max-volume-size", "100",
                              "--no-flush")
        self.assertEqual(r.status, 0, r.err)
        self.assertRegex(r.out, r"^wrote 660\d\d volumes, set/v\.z01 to v\.z660\d\d and v\.zip")
        last = read(self.path("set", "v.zip"))
        self.assertNotEqual(last.find(b"PK\x06\x06"), -1, "no Zip64 end record")

        os.rename(self.path("set", "v.z65537"), self.path("v.z65537"))
        r = self.run_detached("unspan", "set/v.z100", "joined.zip")
        self.assertEqual(r.status, 1, r.err)
        self.assertIn("volume 65537 (v.z65537) is missing", r.err)
        self.assertFalse(os.path.exists(self.path("joined.zip")))

        os.rename(self.path("v.z65537"), self.path("set", "v.z65537"))
        r = self.run_detached("unspan", "set/v.z65537", "joined.zip")
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("set/v.z65537 is volume 65537 of 660", r.err)
        self.assertEqual(read(self.path("joined.zip")), read(self.path("src.zip")))


class AllAtOnce(WorkDirTest):
    """Overwrite questions at a terminal take an answer for every volume."""

    def setUp(self):
        super().setUp()
        sample_archive(self.dir, "src.zip")
        for n in (1, 2, 3):
            with open(self.path(f"v00{n}.zip"), "wb") as f:
                f.write(b"an old volume")

    def test_all_overwrites_the_rest_without_asking_again(self):
        t = self.terminal("span", "src.zip", "v.zip", "--max-volume-size", "1M")
        t.expect(r"v001\.zip already exists\. Overwrite it\?(?s:.*)a/N for all: ")
        t.send("a\n")
        self.assertEqual(t.wait(), 0, t.text())
        self.assertEqual(t.text().count("already exists"), 1)
        r = self.run_detached("unspan", "v003.zip", "joined.zip")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(read(self.path("joined.zip")), read(self.path("src.zip")))

    def test_none_keeps_every_file_and_says_so(self):
        t = self.terminal("span", "src.zip", "v.zip", "--max-volume-size", "1M")
        t.expect(r"a/N for all: ")
        t.send("N\n")
        self.assertEqual(t.wait(), 1, t.text())
        self.assertIn("not overwritten (you chose none)", t.text())
        self.assertNotIn("User canceled", t.text())
        for n in (1, 2, 3):
            self.assertEqual(read(self.path(f"v00{n}.zip")), b"an old volume")


class SmallDisk(WorkDirTest):
    """Joins onto a small disk of their own: a tmpfs mounted in a private
    mount namespace."""

    def setUp(self):
        super().setUp()
        self.disk = self.path("disk")
        os.makedirs(self.disk)
        skip_without_private_tmpfs(self.disk)
        sample_archive(self.dir, "src.zip")
        self.assertEqual(self.run_detached("span", "src.zip", "v.zip", "--max-volume-size", "1M").status, 0)

    def on_small_disk(self, size, earlier_join=0):
        """The join, inside the namespace, onto a tmpfs of that size; with
        an earlier joined.zip of that many bytes there, which it replaces."""
        earlier = (f"head -c {earlier_join} /dev/zero > {self.disk}/joined.zip || exit 99; "
                   if earlier_join else "")
        return ["unshare", "-m", "sh", "-c",
                f"mount -t tmpfs -o size={size} tmpfs {self.disk} || exit 99; {earlier}"
                f"exec {ZIPSPAN} unspan v003.zip {self.disk}/joined.zip --yes"]

    def test_no_room_for_the_joined_archive_is_said_before_writing(self):
        r = subprocess.run(self.on_small_disk("2m"), cwd=self.dir, env=self.env,
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, start_new_session=True,
                           timeout=120)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(f"the disk that holds {self.disk}/joined.zip has 2.0 MiB free, but the joined archive "
                      f"takes 2.9 MiB", r.stderr)
        self.assertIn("Nothing was written", r.stderr)
        self.assertEqual(r.stdout, "")

    def test_a_disk_that_fills_during_the_join_is_called_full(self):
        # Room enough when the join begins; held at its first frame of the
        # bar, the disk is then filled by another file. An earlier joined.zip
        # as large as the archive stays until the join is complete, and its
        # size is no measure of what the join has written.
        for earlier_join in (0, 3 * 1024 * 1024):
            with self.subTest(earlier_join=earlier_join):
                self.fill_during_the_join(earlier_join)

    def fill_during_the_join(self, earlier_join):
        t = self.terminal(command=self.on_small_disk("8m", earlier_join), output_stopped=True)
        t.wait_blocked_on_output()
        root = f"/proc/{t.pid}/root{self.disk}"
        # The join writes a file of its own beside the target, which takes
        # the target's name when the archive is complete.
        self.assertTrue(any(name.endswith(".TMP") for name in os.listdir(root)), "the join has begun its output")
        if earlier_join:
            self.assertEqual(os.path.getsize(f"{root}/joined.zip"), earlier_join, "the earlier join is untouched")
        else:
            self.assertFalse(os.path.exists(f"{root}/joined.zip"))
        with open(f"{root}/filler", "wb") as f:
            try:
                while True:
                    f.write(b"\0" * 65536)
                    f.flush()
            except OSError:
                pass
        # Room for a megabyte only.
        os.truncate(f"{root}/filler", max(0, os.path.getsize(f"{root}/filler") - 1024 * 1024))
        t.send("\x11")  # Ctrl-Q: the output goes on
        self.assertEqual(t.wait(), 1, t.text())
        self.assertIn(f"the disk that holds {self.disk}/joined.zip is full", t.text())
        self.assertIn("partial archive was removed", t.text())
        # The library's own line stays under it.
        self.assertRegex(t.text(), r"is full(?s:.*)zipspan: error \d+: ")


def info_zip(path, names, cwd, comment=None, stdin=None):
    """An archive written by Info-ZIP's zip: with -fz (Zip64 fields and end
    records) from files, or, with names ["-"], from its standard input,
    which it also writes with Zip64 end records."""
    args = ["zip", "-q"] + (["-fz"] if names != ["-"] else [])
    if comment is not None:
        args.append("-z")
    data = stdin if stdin is not None else comment
    subprocess.run(args + [path] + names, cwd=cwd, input=data, check=True, capture_output=True)
    return read(os.path.join(cwd, path))


@unittest.skipUnless(shutil.which("zip"), "needs Info-ZIP's zip")
class Zip64Sources(WorkDirTest):
    """Sources and sets with Zip64 records get the checks and the words that
    classic ones get: zipspan takes the library's end record and counts
    volumes, entries and the directory's place from the Zip64 end record."""

    def setUp(self):
        super().setUp()
        with open(self.path("big.bin"), "wb") as f:
            f.write(random_bytes(3_000_000, 5))
        with open(self.path("notes.txt"), "wb") as f:
            f.write(b"volumes\n" * 100)
        self.source = info_zip("src.zip", ["big.bin", "notes.txt"], self.dir)
        self.assertNotEqual(self.source.rfind(b"PK\x06\x06"), -1, "no Zip64 end record")

    def test_a_zip64_set_is_found_checked_and_named_as_a_classic_one(self):
        os.makedirs(self.path("set"))
        r = self.run_detached("span", "src.zip", "set/s.zip", "--max-volume-size", "1M")
        self.assertEqual(r.status, 0, r.err)
        kept = {v: read(v) for v in volumes_of(self.path("set", "s.zip"))}
        self.assertEqual(len(kept), 3)

        def restore():
            for f in os.listdir(self.path("set")):
                os.remove(self.path("set", f))
            for v, data in kept.items():
                with open(v, "wb") as f:
                    f.write(data)

        def copy(name, to):
            def do():
                os.makedirs(os.path.dirname(self.path(to)), exist_ok=True)
                shutil.copy(self.path("set", name), self.path(to))
            return do

        refused = [
            ("a volume missing in the middle", lambda: os.remove(self.path("set", "s002.zip")),
             ["unspan", "set/s003.zip", "j.zip"], ["volume 2 (s002.zip) is missing", "found: s001.zip and s003.zip"]),
            ("a renamed last volume, alone", copy("s003.zip", "elsewhere/renamed.zip"),
             ["unspan", "elsewhere/renamed.zip", "j.zip"], ["renamed.zip is the last volume of a set of 3"]),
            ("a first volume without its set", copy("s001.zip", "lone/lone001.zip"),
             ["unspan", "lone/lone001.zip", "j.zip"], ["lone/lone001.zip is the first volume of a set"]),
            ("a last volume given to span", None, ["span", "set/s003.zip", "again.zip"],
             ["set/s003.zip is a volume of a set already (the last of 3 volumes)", "zipspan unspan "]),
        ]
        for label, prepare, args, words in refused:
            with self.subTest(label):
                restore()
                if prepare:
                    prepare()
                before = snapshot(self.dir)
                r = self.run_detached(*args)
                self.assertEqual(r.status, 1, r.err)
                for w in words:
                    self.assertIn(w, r.err)
                self.assertEqual(snapshot(self.dir), before)

        restore()
        r = self.run_detached("unspan", "set/s001.zip", "joined.zip")
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("set/s001.zip is volume 1 of 3; joining the set from its last volume, s003.zip", r.err)
        self.assertEqual(read(self.path("joined.zip")), self.source)

    def test_a_set_of_one_volume_joins_in_either_naming(self):
        # zip from a pipe writes Zip64 end records even for a small archive.
        piped = info_zip("piped.zip", ["-"], self.dir,
                         stdin="".join(f"{n}\n" for n in range(1, 3001)).encode())
        self.assertNotEqual(piped.rfind(b"PK\x06\x06"), -1, "no Zip64 end record")
        for naming, last in (("split", "one.zip"), ("numbered", "one001.zip")):
            with self.subTest(naming=naming):
                os.makedirs(self.path(naming))
                r = self.run_detached("span", "piped.zip", f"{naming}/one.zip", "--naming", naming)
                self.assertEqual(r.status, 0, r.err)
                self.assertEqual(os.listdir(self.path(naming)), [last])
                r = self.run_detached("unspan", f"{naming}/{last}", f"{naming}/joined.zip")
                self.assertEqual(r.status, 0, r.err)
                self.assertEqual(read(self.path(naming, "joined.zip")), piped)

    def test_volume_sizes_are_planned_with_the_zip64_end_records(self):
        # The Zip64 end record and its locator stay on the volume of the end
        # record: with a long comment, the largest record of the set.
        small = info_zip("small.zip", ["notes.txt"], self.dir, comment=b"c" * 600)
        records = len(small) - small.rfind(b"PK\x06\x06")
        r = self.refused_span("small.zip", "--max-volume-size", str(records - 1))
        self.assertIn("the end records (Zip64 and classic) with the archive's comment must lie whole on one "
                      f"volume and takes {records} bytes", r.err)
        self.assertIn(f"The smallest volume size that works is {records} bytes", r.err)
        self.assert_spans_and_joins("small.zip", records)

        # The whole stream counted with them: the smallest size within the
        # names is exact.
        r = self.refused_span("src.zip", "--max-volume-size", "1k")
        self.assertIn("more than the 1000 that numbered volume names allow", r.err)
        smallest = int(re.search(r"keeps the set within 1000 volumes is (\d+) bytes", r.err).group(1))
        self.refused_span("src.zip", "--max-volume-size", str(smallest - 1))
        self.assert_spans_and_joins("src.zip", smallest)

        # The library agrees on both sizes.
        if LIBRARY:
            for source, size, reported in (("small.zip", records - 1, [350]), ("src.zip", smallest - 1, [349])):
                with self.subTest(source=source):
                    target = self.path("lib" + source, "v.zip")
                    os.makedirs(os.path.dirname(target))
                    self.assertEqual(library_span(self.path(source), target, size), (-7, reported))

    def assert_spans_and_joins(self, source, size):
        target = self.path("at" + str(size), "v.zip")
        os.makedirs(os.path.dirname(target))
        r = self.run_detached("span", source, target, "--max-volume-size", str(size))
        self.assertEqual(r.status, 0, r.err)
        written = volumes_of(target)
        self.assertLessEqual(len(written), 1000)
        last = os.path.join(os.path.dirname(target), "v000.zip")
        joined = os.path.join(os.path.dirname(target), "joined.zip")
        r = self.run_detached("unspan", last if os.path.exists(last) else written[-1], joined)
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(read(joined), read(self.path(source)))

    def refused_span(self, source, *args):
        before = snapshot(self.dir)
        r = self.run_detached("span", source, "v.zip", *args)
        self.assertEqual(r.status, 1, r.err)
        self.assertIn("Nothing was written", r.err)
        self.assertEqual(snapshot(self.dir), before)
        return r


if __name__ == "__main__":
    main()
