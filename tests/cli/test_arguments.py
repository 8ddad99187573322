"""Command-line parsing: help, version, usage errors and the refusal of bad
sizes, all before the library is asked to do anything."""

import os

from clitest import WorkDirTest, main, sample_archive


class HelpAndVersion(WorkDirTest):
    def test_version(self):
        r = self.run_detached("--version")
        self.assertEqual(r.status, 0)
        self.assertIn("1.0.2.0", r.out)

    def test_every_command_has_help_with_an_example(self):
        arguments = {"span": "TARGET", "unspan": "TARGET", "test": "SET_OR_ARCHIVE", "islast": "FILE"}
        for command, argument in arguments.items():
            # --help before the command asks for the same help.
            for args in ((command, "--help"), ("--help", command)):
                with self.subTest(args=args):
                    r = self.run_detached(*args)
                    self.assertEqual(r.status, 0, r.err)
                    self.assertIn("Example", r.out)
                    self.assertIn(f"zipspan {command}", r.out)
                    self.assertIn(argument, r.out)

    def test_span_help_lists_the_media_names(self):
        r = self.run_detached("span", "--help")
        self.assertIn("floppy", r.out)
        self.assertIn("1457664", r.out)


class StartUp(WorkDirTest):
    def test_libraries_are_not_loaded_from_the_working_directory(self):
        # A file named like a library the program needs, in the directory
        # it is run from, is not what gets loaded.
        for name in ("libstdc++.so.6", "libc.so.6", "libQuirnZipSpan.so"):
            with open(self.path(name), "wb") as f:
                f.write(b"not a library")
        r = self.run_detached("--version")
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("1.0.2.0", r.out)


class UsageErrors(WorkDirTest):
    def test_usage_errors_exit_2_and_touch_nothing(self):
        sample_archive(self.dir, "src.zip")
        cases = [
            ("no command", []),
            ("unknown command", ["copy", "src.zip", "out.zip"]),
            ("span without target", ["span", "src.zip"]),
            ("unspan without target", ["unspan", "out003.zip"]),
            ("islast without file", ["islast"]),
            ("test without archive", ["test"]),
            ("unknown option", ["span", "src.zip", "out.zip", "--volume", "1M"]),
            ("surplus argument", ["islast", "a.zip", "b.zip"]),
            ("yes and no-clobber together", ["span", "src.zip", "out.zip", "--yes", "--no-clobber"]),
            ("size option without value", ["span", "src.zip", "out.zip", "--max-volume-size"]),
        ]
        for label, args in cases:
            with self.subTest(label):
                before = sorted(os.listdir(self.dir))
                r = self.run_detached(*args)
                self.assertEqual(r.status, 2, r.err)
                self.assertTrue(r.err.strip(), "a usage error says what is wrong")
                self.assertEqual(sorted(os.listdir(self.dir)), before)

    def test_bad_sizes_are_refused_not_wrapped(self):
        sample_archive(self.dir, "src.zip")
        bad = [
            "9223372036854775808",  # one past the signed 64-bit range
            "8388608T",             # the same
            "99999999999999999999",
            "-1",
            "-64k",
            "",
            "abc",
            "1.5M",          # fractions only for the media names
            "12x",
            "10kk",
            "M",
            "4G-",           # bytes to take off, but none given
            "4G-1k",         # ... and only bytes
            "1-2",           # below 0
        ]
        for option in ("--max-volume-size", "--first-disk-reserve", "--min-free-space"):
            for value in bad:
                with self.subTest(option=option, value=value):
                    r = self.run_detached("span", "src.zip", "out.zip", option, value)
                    self.assertEqual(r.status, 2, r.err)
                    self.assertIn(option, r.err)
                    self.assertFalse(os.path.exists(self.path("out001.zip")))


if __name__ == "__main__":
    main()
