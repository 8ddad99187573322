"""zipspan at a terminal, driven through a pseudo-terminal as a person would
use it: the progress bar, the questions and Ctrl-C."""

import os
import shlex
import shutil
import subprocess
import unittest

from clitest import ZIPSPAN, WorkDirTest, main, make_archive, random_bytes, read, sample_archive, volumes_of

SPAN_MARKER = b"PK\x07\x08"


class ProgressBar(WorkDirTest):
    def test_bar_shows_bytes_entry_volume_and_rate(self):
        sample_archive(self.dir, "src.zip", size=4_000_000)
        # A question in the middle of the copy: the bar is drawn again right
        # after the answer, inside the large entry.
        with open(self.path("out002.zip"), "wb") as f:
            f.write(b"an old volume")
        t = self.terminal("span", "src.zip", "out.zip", "--max-volume-size", "1M")
        t.expect(r"^\r\[\.+\]\s+0%\s+0 B of 3\.8 MiB")  # drawn as soon as the total is known
        asked = t.expect(r"(?s)out002\.zip already exists.*\[y/n/c\] ")
        t.send("y\n")
        t.expect(r"\d+%\s+[\d.]+ MiB of 3\.8 MiB\s+volume 2\s+[\d.]+ \w+/s\s+big/random\.bin", asked.end())
        self.assertEqual(t.wait(), 0, t.text())
        volumes = volumes_of(self.path("out.zip"))
        # The last frame stays on its own line, and the line that says what
        # was written follows it.
        self.assertRegex(t.text(), rf"100%\s+3\.8 MiB of 3\.8 MiB\s+volume {len(volumes)}\s+[\d.]+ \w+/s.*\r?\n"
                                   rf"wrote {len(volumes)} volumes, out001\.zip to out00{len(volumes)}\.zip: [^\n]*\r?\n$")

        t = self.terminal("unspan", volumes[-1], "joined.zip")
        self.assertEqual(t.wait(), 0, t.text())
        self.assertRegex(t.text(), rf"100%.*volume {len(volumes)} of {len(volumes)}")
        self.assertEqual(read(self.path("joined.zip")), read(self.path("src.zip")))

    def test_quiet_shows_nothing(self):
        sample_archive(self.dir, "src.zip")
        t = self.terminal("span", "src.zip", "out.zip", "--max-volume-size", "1M", "--quiet")
        self.assertEqual(t.wait(), 0, t.text())
        self.assertEqual(t.text(), "")

    def test_entry_names_cannot_drive_the_terminal(self):
        make_archive(self.path("odd.zip"), [("evil\x1b]0;title\x07\x1b[2Jname.txt", random_bytes(300_000, 2))])
        t = self.terminal("span", "odd.zip", "out.zip", "--max-volume-size", "64k")
        self.assertEqual(t.wait(), 0, t.text())
        self.assertNotIn(b"\x1b]", t.output)
        self.assertNotIn(b"\x07", t.output)
        self.assertNotIn(b"\x1b[2J", t.output)


class Questions(WorkDirTest):
    def setUp(self):
        super().setUp()
        sample_archive(self.dir, "src.zip")

    def test_span_overwrite_answered_no_then_yes(self):
        with open(self.path("out001.zip"), "wb") as f:
            f.write(b"an old volume")
        t = self.terminal("span", "src.zip", "out.zip", "--max-volume-size", "1M")
        first = t.expect(r"out001\.zip already exists\. Overwrite it\?")
        t.expect(r"\[y/n/c\] ", first.end())
        t.send("n\n")
        # No: the same file is still there, so the same question comes again.
        again = t.expect(r"out001\.zip already exists\. Overwrite it\?", first.end())
        t.expect(r"\[y/n/c\] ", again.end())
        t.send("y\n")
        self.assertEqual(t.wait(), 0, t.text())
        self.assertTrue(read(self.path("out001.zip")).startswith(SPAN_MARKER))

    def test_span_overwrite_cancelled_keeps_the_file(self):
        with open(self.path("out001.zip"), "wb") as f:
            f.write(b"an old volume")
        t = self.terminal("span", "src.zip", "out.zip", "--max-volume-size", "1M")
        t.expect(r"\[y/n/c\] ")
        t.send("maybe\n")
        t.expect(r"Please answer y, n, c")
        t.send("c\n")
        self.assertEqual(t.wait(), 1, t.text())
        self.assertEqual(read(self.path("out001.zip")), b"an old volume")
        self.assertIn("error 347", t.text())

    def test_unspan_replacement_answered_no_then_yes(self):
        self.assertEqual(self.run_detached("span", "src.zip", "out.zip", "--max-volume-size", "1M").status, 0)
        last = volumes_of(self.path("out.zip"))[-1]
        with open(self.path("joined.zip"), "wb") as f:
            f.write(b"keep me")

        t = self.terminal("unspan", last, "joined.zip")
        t.expect(r"joined\.zip already exists\. Replace it\? \[y/n\] ")
        t.send("n\n")
        self.assertEqual(t.wait(), 1, t.text())
        self.assertEqual(read(self.path("joined.zip")), b"keep me")

        t = self.terminal("unspan", last, "joined.zip")
        t.expect(r"Replace it\? \[y/n\] ")
        t.send("y\n")
        self.assertEqual(t.wait(), 0, t.text())
        self.assertEqual(read(self.path("joined.zip")), read(self.path("src.zip")))

    def test_flags_answer_without_asking(self):
        for flag, status in (("--yes", 0), ("--no-clobber", 1)):
            with self.subTest(flag=flag):
                with open(self.path("out001.zip"), "wb") as f:
                    f.write(b"an old volume")
                t = self.terminal("span", "src.zip", "out.zip", "--max-volume-size", "1M", flag)
                self.assertEqual(t.wait(), status, t.text())
                self.assertNotIn("[y/n/c]", t.text())
                self.assertEqual(read(self.path("out001.zip")).startswith(SPAN_MARKER), status == 0)


class NotEnoughSpace(WorkDirTest):
    """A small disk of its own: a 2 MiB tmpfs mounted in a private mount
    namespace, so the second volume finds no room until the first one is
    taken away, as a person would swap disks."""

    def setUp(self):
        super().setUp()
        self.disk = self.path("disk")
        self.saved = self.path("saved")
        os.makedirs(self.disk)
        os.makedirs(self.saved)
        allowed = shutil.which("unshare") is not None and subprocess.run(
            ["unshare", "-m", "sh", "-c", f"mount -t tmpfs -o size=2m tmpfs {self.disk}"],
            capture_output=True).returncode == 0
        if not allowed:
            raise unittest.SkipTest("no private mount namespace with a tmpfs allowed here")
        sample_archive(self.dir, "src.zip", size=3_000_000)

    def on_small_disk(self, *flags):
        """The span command inside the namespace; the volumes are copied out
        before the disk goes away with it."""
        span = " ".join(shlex.quote(a) for a in [ZIPSPAN, "span", "src.zip", f"{self.disk}/out.zip", *flags])
        script = (f"mount -t tmpfs -o size=2m tmpfs {self.disk} || exit 99; {span}; s=$?; "
                  f"cp {self.disk}/*.zip {self.saved}/ 2>/dev/null; exit $s")
        return ["unshare", "-m", "sh", "-c", script]

    def test_without_a_terminal_it_cancels_instead_of_waiting(self):
        r = subprocess.run(self.on_small_disk(), cwd=self.dir, env=self.env, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, start_new_session=True, timeout=120)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("not enough free space", r.stderr)
        # The refused second volume was removed again; the first one is full.
        self.assertEqual(sorted(os.listdir(self.saved)), ["out001.zip"])

    def test_retry_after_making_room(self):
        t = self.terminal(command=self.on_small_disk())
        t.expect(r"not enough free space(?s:.*)\[r\]etry or \[c\]ancel\? ")
        # Take the full first volume off the disk (it is seen through the
        # namespace of the running command), then retry.
        first = f"/proc/{t.pid}/root{self.disk}/out001.zip"
        shutil.copyfile(first, os.path.join(self.saved, "out001.zip"))
        os.remove(first)
        t.send("r\n")
        self.assertEqual(t.wait(), 0, t.text())
        self.assertEqual(sorted(os.listdir(self.saved)), ["out001.zip", "out002.zip"])
        r = self.run_detached("unspan", "saved/out002.zip", "joined.zip")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(read(self.path("joined.zip")), read(self.path("src.zip")))


class CtrlC(WorkDirTest):
    """Ctrl-C typed at the terminal cancels through the library, which
    cleans up; the program exits with 1. The operation is held still inside
    the library when Ctrl-C comes (at a question, or with the terminal's
    output stopped), so no run can finish before it."""

    def setUp(self):
        super().setUp()
        make_archive(self.path("big.zip"), [(f"part{i}.bin", random_bytes(1_000_000, i)) for i in range(4)])

    def assert_cancelled(self, t):
        self.assertEqual(t.wait(), 1, t.text())
        self.assertIn("interrupted; cancelling", t.text())
        self.assertIn("error 347", t.text())

    def test_ctrl_c_or_a_hang_up_while_joining_leaves_no_partial_output(self):
        self.assertEqual(self.run_detached("span", "big.zip", "out.zip", "--max-volume-size", "1M").status, 0)
        last = volumes_of(self.path("out.zip"))[-1]
        def temporary():
            return [n for n in os.listdir(self.dir) if n.endswith(".TMP")]

        # The hang-up comes to a join over an earlier archive, which stays.
        for how, earlier in (("Ctrl-C", None), ("hang-up", b"the join of last week")):
            with self.subTest(how):
                if earlier:
                    with open(self.path("joined.zip"), "wb") as f:
                        f.write(earlier)
                t = self.terminal("unspan", "--yes", last, "joined.zip", output_stopped=True)
                t.wait_blocked_on_output()
                # The join writes a file of its own beside the target.
                self.assertEqual(len(temporary()), 1, "the join has begun its output")
                if how == "Ctrl-C":
                    t.send("\x03")
                    self.assert_cancelled(t)
                else:
                    self.assertEqual(t.hang_up(), 1)
                self.assertEqual(temporary(), [])
                if earlier:
                    self.assertEqual(read(self.path("joined.zip")), earlier)
                else:
                    self.assertFalse(os.path.exists(self.path("joined.zip")))

    def test_ctrl_c_while_spanning_leaves_no_finished_set(self):
        t = self.terminal("span", "big.zip", "out.zip", "--max-volume-size", "1M", output_stopped=True)
        t.wait_blocked_on_output()
        t.send("\x03")
        self.assert_cancelled(t)
        for v in volumes_of(self.path("out.zip")):
            self.assertEqual(self.run_detached("islast", v).status, 1, v)

    def test_ctrl_c_at_a_question_in_the_middle_of_the_set_cancels(self):
        with open(self.path("out003.zip"), "wb") as f:
            f.write(b"an old volume")
        t = self.terminal("span", "big.zip", "out.zip", "--max-volume-size", "1M")
        t.expect(r"out003\.zip already exists(?s:.*)\[y/n/c\] ")
        t.send("\x03")
        self.assert_cancelled(t)
        self.assertEqual(read(self.path("out003.zip")), b"an old volume")
        # The volumes written so far stay, but none of them ends an archive.
        self.assertTrue(os.path.exists(self.path("out002.zip")))
        for v in ("out001.zip", "out002.zip"):
            self.assertEqual(self.run_detached("islast", v).status, 1, v)


if __name__ == "__main__":
    main()
