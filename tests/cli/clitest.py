"""Shared helpers for the zipspan command-line tests: sample archives, runs
without a terminal, and runs inside a pseudo-terminal as a person would."""

import fcntl
import os
import pty
import random
import re
import select
import shutil
import struct
import subprocess
import tempfile
import termios
import time
import unittest
import zipfile

ZIPSPAN = os.environ.get("ZIPSPAN", "zipspan")

# The bar, the questions and the messages all go to the terminal; a run that
# hangs is stopped after this long instead of blocking the suite.
HANG_GUARD_SECONDS = 120


def random_bytes(size, seed):
    return random.Random(seed).randbytes(size)


def make_archive(path, files, compression=zipfile.ZIP_STORED, comment=b""):
    """files: list of (name, bytes)."""
    with zipfile.ZipFile(path, "w", compression=compression) as z:
        for name, data in files:
            z.writestr(name, data)
        z.comment = comment
    return path


def sample_archive(directory, name="sample.zip", size=3_000_000, seed=1):
    """A few entries: one large incompressible, a few small ones."""
    files = [
        ("big/random.bin", random_bytes(size, seed)),
        ("docs/readme.txt", b"hello, volumes\n" * 200),
        ("empty.txt", b""),
        ("docs/more.txt", random_bytes(20_000, seed + 1)),
    ]
    return make_archive(os.path.join(directory, name), files)


def volume_name(target, number):
    stem, ext = os.path.splitext(target)
    return f"{stem}{number:03d}{ext}"


def volumes_of(target):
    """The numbered volume files present for target, in order."""
    found = []
    n = 1
    while os.path.exists(volume_name(target, n)):
        found.append(volume_name(target, n))
        n += 1
    return found


def unzip_test(path):
    return subprocess.run(["unzip", "-tq", path], capture_output=True, text=True)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def test_environment(home):
    """The tools' environment: a private home so that anything sent to the
    trash lands in the test's own directory."""
    env = dict(os.environ)
    env["HOME"] = home
    env["XDG_DATA_HOME"] = os.path.join(home, ".local", "share")
    env.pop("XDG_RUNTIME_DIR", None)
    return env


def skip_without_private_tmpfs(directory):
    """Skips the test unless a tmpfs may be mounted at directory in a private
    mount namespace (a small disk of the test's own)."""
    allowed = shutil.which("unshare") is not None and subprocess.run(
        ["unshare", "-m", "sh", "-c", f"mount -t tmpfs -o size=2m tmpfs {directory}"],
        capture_output=True).returncode == 0
    if not allowed:
        raise unittest.SkipTest("no private mount namespace with a tmpfs allowed here")


class Run:
    def __init__(self, status, out, err):
        self.status = status
        self.out = out
        self.err = err


def run_detached(args, cwd, env):
    """zipspan without any terminal: stdin empty, no controlling terminal."""
    p = subprocess.run([ZIPSPAN] + list(args), cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, text=True, start_new_session=True,
                       timeout=HANG_GUARD_SECONDS)
    return Run(p.returncode, p.stdout, p.stderr)


class Terminal:
    """zipspan run in a pseudo-terminal that is its controlling terminal,
    with stdin, stdout and stderr on it. command, when given, is the whole
    command line to run instead (one that runs zipspan itself).

    output_stopped: the terminal's output is stopped (as by Ctrl-S) before
    zipspan starts, so its first write there, the first frame of the bar,
    waits inside the operation until Ctrl-C (or Ctrl-Q) starts it again.
    That holds the operation still at a known point, however slow or fast
    the machine is."""

    def __init__(self, args, cwd, env, command=None, output_stopped=False):
        argv = list(command) if command else [ZIPSPAN] + list(args)
        pid, fd = pty.fork()
        if pid == 0:
            try:
                if output_stopped:
                    # The parent's line arrives after its Ctrl-S was taken.
                    os.read(0, 16)
                    attrs = termios.tcgetattr(0)
                    attrs[3] |= termios.ECHO
                    termios.tcsetattr(0, termios.TCSANOW, attrs)
                # A terminal of a common size (a new pseudo-terminal has none).
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 120, 0, 0))
                os.chdir(cwd)
                os.execvpe(argv[0], argv, env)
            finally:
                os._exit(127)
        self.pid = pid
        self.fd = fd
        self.output = b""
        self.status = None
        if output_stopped:
            # Settings made through the master side apply to the terminal;
            # without echo the go line leaves no trace in the output.
            attrs = termios.tcgetattr(fd)
            attrs[3] &= ~termios.ECHO
            termios.tcsetattr(fd, termios.TCSANOW, attrs)
            self.send("\x13go\n")

    def wait_blocked_on_output(self):
        """Waits until zipspan sits in a system call on its stderr, which
        with the output stopped is the write of the bar's first frame."""
        deadline = time.monotonic() + HANG_GUARD_SECONDS
        while time.monotonic() < deadline:
            try:
                with open(f"/proc/{self.pid}/syscall") as f:
                    fields = f.read().split()
            except OSError:
                fields = []
            if len(fields) > 1 and fields[0] != "running" and fields[1] == "0x2":
                return
            time.sleep(0.01)
        raise AssertionError(f"zipspan never waited on its output; output was:\n{self.text()}")

    def _read_some(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:  # EIO: the child has closed the terminal
            chunk = b""
        if not chunk:
            return None
        self.output += chunk
        return True

    def expect(self, pattern, start=0):
        """Waits until the output from position start matches pattern; returns the match."""
        regex = re.compile(pattern.encode() if isinstance(pattern, str) else pattern)
        deadline = time.monotonic() + HANG_GUARD_SECONDS
        while True:
            m = regex.search(self.output, start)
            if m:
                return m
            left = deadline - time.monotonic()
            if left <= 0 or self._read_some(min(left, 1.0)) is None:
                raise AssertionError(f"never saw {pattern!r}; output was:\n{self.text()}")

    def send(self, text):
        os.write(self.fd, text.encode())

    def wait(self):
        """Reads to the end and returns the exit status."""
        deadline = time.monotonic() + HANG_GUARD_SECONDS
        while time.monotonic() < deadline:
            if self._read_some(0.5) is None:
                break
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        self.status = os.waitstatus_to_exitcode(status)
        return self.status

    def hang_up(self):
        """Closes the terminal, as a closed window or a dropped connection
        does, and returns the exit status."""
        os.close(self.fd)
        _, status = os.waitpid(self.pid, 0)
        self.status = os.waitstatus_to_exitcode(status)
        return self.status

    def text(self):
        return self.output.decode(errors="replace")


class WorkDirTest(unittest.TestCase):
    """Each test gets its own directory and home."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zipspan-cli-")
        self.home = os.path.join(self.dir, "home")
        os.makedirs(self.home)
        self.env = test_environment(self.home)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def run_detached(self, *args):
        return run_detached(args, self.dir, self.env)

    def terminal(self, *args, command=None, output_stopped=False):
        return Terminal(args, self.dir, self.env, command, output_stopped)


def main():
    unittest.main(verbosity=2)
