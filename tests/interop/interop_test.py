#!/usr/bin/env python3
"""Checks spanned sets against independent ZIP tools.

  interop_test.py span_sets_pass_7zip DRIVER
      Archives written by Info-ZIP zip and by Python's zipfile are spanned
      into numbered volumes; every set must keep its records whole on one
      volume, stay within the volume size, point every central header at its
      local header, pass `7z t` once renamed to the .z01/.../.zip naming, and
      join back into a byte-identical archive.

  interop_test.py infozip_sets_join DRIVER
      Sets written by Info-ZIP `zip -s`, renamed to numbered volumes, must
      join into an archive that unzip -t, 7z t and zipfile.testzip() pass,
      with every file's content intact and a single-volume end record.

  interop_test.py huge_round_trip DRIVER
      A real archive of more than 4 GiB, in volumes of 4 GiB - 1: 7z t of the
      set, the joined archive passes unzip -t, 7z t and zipfile.testzip()
      and equals the source (skipped, exit 77, without the disk's room).

  interop_test.py infozip_split_sets_join_directly DRIVER ZIPSPAN
      The same sets in their own naming join with zipspan as they lie, byte
      for byte as the renamed set joins.

  interop_test.py zipspan_split_sets_pass_7zip DRIVER ZIPSPAN
      zipspan's sets in the split naming pass `7z t` as they are.
"""
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

LOCAL_SIG = 0x04034B50
CENTRAL_SIG = 0x02014B50
END_SIG = 0x06054B50
MARKER = 0x08074B50
ZIP64_END_SIG = 0x06064B50
ZIP64_LOCATOR_SIG = 0x07064B50

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def run(cmd, cwd=None, stdin=None):
    return subprocess.run(cmd, cwd=cwd, input=stdin, capture_output=True)


def make_tree(root):
    """Files of several kinds and sizes, some in nested directories."""
    rnd = io.BytesIO(os.urandom(300_000)).getvalue()
    files = {
        "readme.txt": b"QuirnZipSpan interoperability sample\n" * 40,
        "docs/guide.txt": b"".join(b"line %d of the guide\n" % i for i in range(20000)),
        "docs/deep/er/empty.txt": b"",
        "bin/random.bin": rnd,
        "bin/small.bin": os.urandom(777),
    }
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return files


class Unseekable(io.RawIOBase):
    """A write-only stream without seek, as a pipe is: zipfile then writes
    data descriptors after each entry."""

    def __init__(self, sink):
        self.sink = sink

    def writable(self):
        return True

    def write(self, b):
        self.sink.write(b)
        return len(b)


def build_archives(work):
    tree = os.path.join(work, "tree")
    files = make_tree(tree)
    names = sorted(files)
    out = {}

    def infozip(name, *args, stdin=None):
        path = os.path.join(work, name)
        r = run(["zip", "-q", *args, path, *names], cwd=tree, stdin=stdin)
        check(r.returncode == 0, f"zip {name}: {r.stderr.decode()}")
        out[name] = path

    infozip("infozip-stored.zip", "-0")
    infozip("infozip-deflated.zip", "-9", "-r")
    # Archive comment read from standard input.
    infozip("infozip-comment.zip", "-z", stdin=b"An archive comment\nover two lines\n")
    # Written to a pipe: bit 3 set, 16-byte data descriptors, zero local sizes.
    piped = os.path.join(work, "infozip-piped.zip")
    r = subprocess.run(["zip", "-q", "-", *names], cwd=tree, stdout=subprocess.PIPE)
    check(r.returncode == 0, "zip to a pipe")
    with open(piped, "wb") as f:
        f.write(r.stdout)
    out["infozip-piped.zip"] = piped

    def pyzip(name, compression, comments=False, unseekable=False):
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            target = Unseekable(f) if unseekable else f
            with zipfile.ZipFile(target, "w", compression) as z:
                if comments:
                    z.comment = b"python archive comment"
                z.writestr(zipfile.ZipInfo("docs/"), b"")
                for n in names:
                    info = zipfile.ZipInfo(n, date_time=(2024, 5, 6, 7, 8, 10))
                    info.compress_type = compression
                    if comments:
                        info.comment = ("comment of " + n).encode()
                    z.writestr(info, files[n])
        out[name] = path

    pyzip("python-stored.zip", zipfile.ZIP_STORED)
    pyzip("python-deflated-comments.zip", zipfile.ZIP_DEFLATED, comments=True)
    pyzip("python-descriptors.zip", zipfile.ZIP_DEFLATED, unseekable=True)

    empty = os.path.join(work, "empty.zip")
    zipfile.ZipFile(empty, "w").close()
    out["empty.zip"] = empty
    one = os.path.join(work, "one-entry.zip")
    with zipfile.ZipFile(one, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("only.txt", b"the only entry\n" * 100)
    out["one-entry.zip"] = one
    return out


def build_zip64_archives(work):
    """Archives with Zip64 records none of whose values needs them, as
    Info-ZIP's -fz, Info-ZIP reading from a pipe and Python's force_zip64
    write them, and one of more than 65535 entries."""
    tree = os.path.join(work, "tree64")
    files = make_tree(tree)
    names = sorted(files)
    out = {}
    for name, args in (("infozip-fz-stored.zip", ["-0"]), ("infozip-fz-deflated.zip", ["-6"])):
        path = os.path.join(work, name)
        r = run(["zip", "-q", "-fz", *args, path, *names], cwd=tree)
        check(r.returncode == 0, f"zip {name}: {r.stderr.decode()}")
        out[name] = path
    # Data read from a pipe: the local sizes in Zip64 fields, Zip64 end
    # records; enough of it for a set of several volumes.
    path = os.path.join(work, "infozip-from-pipe.zip")
    r = run(["zip", "-q", path, "-"], stdin=files["bin/random.bin"])
    check(r.returncode == 0, f"zip from a pipe: {r.stderr.decode()}")
    out["infozip-from-pipe.zip"] = path

    def pyzip64(name, unseekable):
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            target = Unseekable(f) if unseekable else f
            with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as z:
                for n in names:
                    with z.open(zipfile.ZipInfo(n, date_time=(2024, 5, 6, 7, 8, 10)), "w", force_zip64=True) as w:
                        w.write(files[n])
        out[name] = path

    pyzip64("python-force-zip64.zip", False)
    # Streamed: 24-byte data descriptors after entries with Zip64 fields.
    pyzip64("python-force-zip64-streamed.zip", True)
    path = os.path.join(work, "python-70000-entries.zip")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for i in range(70000):
            z.writestr("e/%05d" % i, b"%d" % (i % 10))
    out["python-70000-entries.zip"] = path
    return out


def extra_fields(extra):
    """The (id, data) fields of an extra-field block."""
    fields, pos = {}, 0
    while pos + 4 <= len(extra):
        fid, size = struct.unpack_from("<HH", extra, pos)
        fields.setdefault(fid, extra[pos + 4:pos + 4 + size])
        pos += 4 + size
    return fields


def central_values(head, extra):
    """A central header's compressed size, disk and local header offset,
    with those that hold the marker taken from its Zip64 field."""
    csize, usize = struct.unpack_from("<II", head, 20)
    disk, = struct.unpack_from("<H", head, 34)
    off, = struct.unpack_from("<I", head, 42)
    data = extra_fields(extra).get(1, b"")
    pos = 0
    if usize == 0xFFFFFFFF:
        pos += 8
    if csize == 0xFFFFFFFF:
        csize, = struct.unpack_from("<Q", data, pos)
        pos += 8
    if off == 0xFFFFFFFF:
        off, = struct.unpack_from("<Q", data, pos)
        pos += 8
    if disk == 0xFFFF:
        disk, = struct.unpack_from("<I", data, pos)
    return csize, disk, off


def end_values(data, end_pos):
    """The end record's values as they count: from the Zip64 end record
    where a locator finds one on the same volume."""
    (_, this_disk, cd_disk, on_disk, total, cd_size, cd_off, clen) = struct.unpack_from("<IHHHHIIH", data, end_pos)
    zip64 = end_pos >= 20 and struct.unpack_from("<I", data, end_pos - 20)[0] == ZIP64_LOCATOR_SIG
    if zip64:
        _, z_disk, z_off, disks = struct.unpack_from("<IIQI", data, end_pos - 20)
        (sig, _, _, _, this_disk, cd_disk, on_disk, total, cd_size, cd_off) = struct.unpack_from(
            "<IQHHIIQQQQ", data, z_off)
        check(sig == ZIP64_END_SIG, "the locator finds the Zip64 end record")
    return this_disk, cd_disk, total, cd_off, clen, zip64


def volumes_of(directory, stem):
    found = sorted(n for n in os.listdir(directory) if n.startswith(stem) and n.endswith(".zip"))
    return [os.path.join(directory, n) for n in found]


def check_set_layout(label, vols, max_size):
    """Records whole on one volume; central headers and end record point at
    the right volume and offset."""
    data = [open(v, "rb").read() for v in vols]
    for i, d in enumerate(data[:-1]):
        check(len(d) <= max_size, f"{label}: volume {i + 1} has {len(d)} bytes > {max_size}")
    check(struct.unpack_from("<I", data[0], 0)[0] == MARKER, f"{label}: no marker on volume 1")

    # Walk the set as one stream of (volume, offset) positions.
    class Cursor:
        def __init__(self):
            self.vol, self.off = 0, 4

        def normalize(self):
            while self.vol < len(data) - 1 and self.off >= len(data[self.vol]):
                self.off -= len(data[self.vol])
                self.vol += 1

        def whole(self, n, what):
            """A record of n bytes that must lie on one volume; returns its bytes."""
            self.normalize()
            d = data[self.vol]
            check(self.off + n <= len(d), f"{label}: {what} straddles volume {self.vol + 1}")
            return d[self.off:self.off + n]

        def skip(self, n):
            self.off += n
            self.normalize()

    end = data[-1]
    end_pos = end.rfind(struct.pack("<I", END_SIG))
    check(end_pos >= 0, f"{label}: no end record on the last volume")
    this_disk, cd_disk, total, cd_off, clen, zip64 = end_values(end, end_pos)
    check(this_disk == len(data) - 1, f"{label}: end record ThisDisk {this_disk}")
    check(end_pos + 22 + clen == len(end), f"{label}: archive comment does not end the set")

    sizes = central_sizes(data, cd_disk, cd_off, total)
    c = Cursor()
    local_places = []
    for i in range(total):
        head = c.whole(30, "local header")
        sig = struct.unpack_from("<I", head, 0)[0]
        flags = struct.unpack_from("<H", head, 6)[0]
        csize = struct.unpack_from("<I", head, 18)[0]
        nlen, xlen = struct.unpack_from("<HH", head, 26)
        check(sig == LOCAL_SIG, f"{label}: local header signature of entry {i}")
        record = c.whole(30 + nlen + xlen, "local header with name and extra field")
        local_places.append((c.vol, c.off))
        # Entries written to a pipe carry 0 here, or the marker of a Zip64
        # field; their size is in the central header. An entry with a local
        # Zip64 field has a data descriptor of 8-byte sizes.
        data_size = csize if csize not in (0, 0xFFFFFFFF) else sizes[i]
        local_zip64 = 1 in extra_fields(record[30 + nlen:])
        c.skip(30 + nlen + xlen + data_size + ((24 if local_zip64 else 16) if flags & 8 else 0))
    c.normalize()
    check((c.vol, c.off) == (cd_disk, cd_off) or total == 0,
          f"{label}: central directory place {(cd_disk, cd_off)} vs stream {(c.vol, c.off)}")
    for i in range(total):
        c.normalize()
        head = c.whole(46, "central header")
        nlen, xlen, klen = struct.unpack_from("<HHH", head, 28)
        record = c.whole(46 + nlen + xlen + klen, "central header with name, extra and comment")
        _, disk, off = central_values(head, record[46 + nlen:46 + nlen + xlen])
        check(struct.unpack_from("<I", head, 0)[0] == CENTRAL_SIG, f"{label}: central signature")
        check((disk, off) == local_places[i],
              f"{label}: central header {i} points at {(disk, off)}, header is at {local_places[i]}")
        c.skip(46 + nlen + xlen + klen)
    c.normalize()
    c.whole((76 if zip64 else 0) + 22 + clen, "end records with archive comment")


def central_sizes(data, cd_disk, cd_off, total):
    stream = b"".join(data[cd_disk:])[cd_off:]
    sizes, pos = [], 0
    for _ in range(total):
        nlen, xlen, klen = struct.unpack_from("<HHH", stream, pos + 28)
        csize, _, _ = central_values(stream[pos:pos + 46], stream[pos + 46 + nlen:pos + 46 + nlen + xlen])
        sizes.append(csize)
        pos += 46 + nlen + xlen + klen
    return sizes


def seven_zip_test(directory, vols, label):
    """Rename a set to name.z01, name.z02, ..., name.zip and run 7z t."""
    renamed = os.path.join(directory, "appnote")
    os.makedirs(renamed)
    for i, v in enumerate(vols):
        name = "set.zip" if i == len(vols) - 1 else "set.z%02d" % (i + 1)
        shutil.copy(v, os.path.join(renamed, name))
    r = run(["7z", "t", "set.zip"], cwd=renamed)
    check(r.returncode == 0, f"{label}: 7z t failed:\n{r.stdout.decode()[-800:]}")


def span_sets_pass_7zip(driver, work):
    archives = build_archives(work)
    archives.update(build_zip64_archives(work))
    for name, path in sorted(archives.items()):
        for size in (65536, 200_000):
            label = f"{name} @ {size}"
            out = tempfile.mkdtemp(dir=work)
            r = run([driver, "span", path, os.path.join(out, "set.zip"), str(size)])
            check(r.returncode == 0, f"{label}: span failed: {r.stderr.decode()}")
            if r.returncode != 0:
                continue
            vols = volumes_of(out, "set")
            check_set_layout(label, vols, size)
            seven_zip_test(out, vols, label)
            joined = os.path.join(out, "joined.zip")
            r = run([driver, "unspan", vols[-1], joined])
            check(r.returncode == 0, f"{label}: unspan failed: {r.stderr.decode()}")
            if r.returncode == 0:
                check(open(joined, "rb").read() == open(path, "rb").read(),
                      f"{label}: joined archive differs from the source")
            print(f"ok: {label}: {len(vols)} volume(s)")


def infozip_split(tree, names, split, options, out, label):
    """zip -s of the names into out/split.zip; its parts in order, the
    .zip last."""
    r = run(["zip", "-q", *options, "-s", split, os.path.join(out, "split.zip"), *names],
            cwd=tree, stdin=b"\n" * 1000)
    check(r.returncode == 0, f"{label}: {r.stderr.decode()}")
    parts = sorted(n for n in os.listdir(out) if n.startswith("split.z") and n != "split.zip")
    parts.append("split.zip")
    return parts


def infozip_sets_join(driver, work):
    tree = os.path.join(work, "tree")
    files = make_tree(tree)
    big = os.urandom(3_500_000)  # crosses several 1m splits and dozens of 64k ones
    with open(os.path.join(tree, "bin", "big.bin"), "wb") as f:
        f.write(big)
    files["bin/big.bin"] = big
    # Many small files: a central directory over several splits, whose end
    # record counts only the entries on the last split.
    many_tree = os.path.join(work, "many")
    os.makedirs(many_tree)
    many = {}
    for i in range(2500):
        name = "some-longer-file-name-%d.txt" % i
        many[name] = b"file %d\n" % i
        with open(os.path.join(many_tree, name), "wb") as f:
            f.write(many[name])
    # With -sp zip pauses after each split (an ENTER on standard input goes
    # on) and, unable to go back to a closed split, writes every entry with
    # zero local sizes and a data descriptor.
    # With -fz every record has its Zip64 form, the sets' end records too.
    # (With -fz and -sp zip 3.0 writes the marker in the end record's
    # directory offset but no Zip64 end record: 7-Zip, zip itself and this
    # library refuse such a set.)
    cases = [(tree, files, split, options, False)
             for split in ("64k", "1m") for options in (["-0"], ["-6"], ["-6", "-sp"], ["-fz", "-0"], ["-fz", "-6"])]
    cases.append((many_tree, many, "64k", ["-6"], True))
    for tree, files, split, options, counted_per_split in cases:
        names = sorted(files)
        label = f"zip -s {split} {' '.join(options)}, {len(names)} files"
        out = tempfile.mkdtemp(dir=work)
        parts = infozip_split(tree, names, split, options, out, label)
        if "-sp" in options:
            first = open(os.path.join(out, parts[0]), "rb").read(34)
            flags, csize = struct.unpack_from("<H", first, 10)[0], struct.unpack_from("<I", first, 22)[0]
            check(flags & 8 and csize == 0, f"{label}: the set carries no data descriptors")
        for i, p in enumerate(parts):
            os.rename(os.path.join(out, p), os.path.join(out, "set%03d.zip" % (i + 1)))
        last = os.path.join(out, "set%03d.zip" % len(parts))
        if counted_per_split:
            tail = open(last, "rb").read()
            on_last, total = struct.unpack_from("<HH", tail, tail.rfind(struct.pack("<I", END_SIG)) + 8)
            check(on_last < total, f"{label}: the set's end record counts every entry ({on_last})")
        joined = os.path.join(out, "joined.zip")
        r = run([driver, "unspan", last, joined])
        check(r.returncode == 0, f"{label}: unspan failed: {r.stderr.decode()}")
        if r.returncode != 0:
            continue
        r = run(["unzip", "-tq", joined])
        check(r.returncode == 0, f"{label}: unzip -t: {r.stdout.decode()[-500:]}")
        r = run(["7z", "t", joined])
        check(r.returncode == 0, f"{label}: 7z t: {r.stdout.decode()[-500:]}")
        with zipfile.ZipFile(joined) as z:
            check(z.testzip() is None, f"{label}: zipfile.testzip found a bad entry")
            for n in names:
                check(z.read(n) == files[n], f"{label}: content of {n} differs")
        whole = open(joined, "rb").read()
        end = whole[-22:]
        sig, this_disk, cd_disk, on_disk, total = struct.unpack_from("<IHHHH", end)
        check(sig == END_SIG and this_disk == 0 and cd_disk == 0 and on_disk == total,
              f"{label}: end record is not a single-volume one: {(this_disk, cd_disk, on_disk, total)}")
        # Zip64 end records, where the set had them, describe one volume too.
        zip64 = struct.unpack_from("<I", whole, len(whole) - 42)[0] == ZIP64_LOCATOR_SIG
        check(zip64 == ("-fz" in options), f"{label}: Zip64 end records {'missing' if not zip64 else 'added'}")
        if zip64:
            _, z_disk, z_off, disks = struct.unpack_from("<IIQI", whole, len(whole) - 42)
            z = struct.unpack_from("<IQHHIIQQQQ", whole, z_off)
            check(z_disk == 0 and disks == 1 and z[0] == ZIP64_END_SIG and z[4] == 0 and z[5] == 0 and z[6] == z[7],
                  f"{label}: the Zip64 end records do not describe one volume: {(z_disk, disks, z[4:8])}")
        print(f"ok: {label}: {len(parts)} volumes joined")


def infozip_split_sets_join_directly(driver, zipspan, work):
    """Info-ZIP sets in their own naming (split.z01, ..., split.zip) join
    with zipspan as they lie, given their .zip or any other volume, into the
    very bytes that the same set renamed to numbered volumes joins into."""
    tree = os.path.join(work, "tree")
    files = make_tree(tree)
    with open(os.path.join(tree, "bin", "big.bin"), "wb") as f:
        f.write(os.urandom(2_500_000))
    names = sorted(list(files) + ["bin/big.bin"])
    for split, options in (("64k", ["-0"]), ("64k", ["-6", "-sp"]), ("1m", ["-6"])):
        label = f"zip -s {split} {' '.join(options)}"
        out = tempfile.mkdtemp(dir=work)
        parts = infozip_split(tree, names, split, options, out, label)
        renamed = os.path.join(out, "numbered")
        os.makedirs(renamed)
        for i, p in enumerate(parts):
            shutil.copy(os.path.join(out, p), os.path.join(renamed, "set%03d.zip" % (i + 1)))
        reference = os.path.join(out, "reference.zip")
        r = run([driver, "unspan", os.path.join(renamed, "set%03d.zip" % len(parts)), reference])
        check(r.returncode == 0, f"{label}: the renamed set did not join: {r.stderr.decode()}")
        for given in ("split.zip", parts[1] if len(parts) > 2 else parts[0]):
            joined = os.path.join(out, "joined-" + given + ".zip")
            r = run([zipspan, "unspan", os.path.join(out, given), joined])
            check(r.returncode == 0, f"{label}: zipspan unspan {given}: {r.stderr.decode()}")
            if r.returncode == 0:
                check(open(joined, "rb").read() == open(reference, "rb").read(),
                      f"{label}: joined from {given}, the archive differs from the renamed set's")
        print(f"ok: {label}: {len(parts)} volumes joined in their own naming")


def zipspan_split_sets_pass_7zip(driver, zipspan, work):
    """zipspan's sets in the split naming open in 7-Zip as they are, and
    join back into the source."""
    archives = build_archives(work)
    archives.update(build_zip64_archives(work))
    for name, path in sorted(archives.items()):
        for size in ("64k", "200000"):
            label = f"{name} @ {size}"
            out = tempfile.mkdtemp(dir=work)
            target = os.path.join(out, "set.zip")
            r = run([zipspan, "span", path, target, "--naming", "split", "--max-volume-size", size])
            check(r.returncode == 0, f"{label}: span failed: {r.stderr.decode()}")
            if r.returncode != 0:
                continue
            r = run(["7z", "t", "set.zip"], cwd=out)
            check(r.returncode == 0, f"{label}: 7z t failed:\n{r.stdout.decode()[-800:]}")
            joined = os.path.join(out, "joined.zip")
            r = run([zipspan, "unspan", target, joined])
            check(r.returncode == 0, f"{label}: unspan failed: {r.stderr.decode()}")
            if r.returncode == 0:
                check(open(joined, "rb").read() == open(path, "rb").read(),
                      f"{label}: joined archive differs from the source")
            volumes = len([n for n in os.listdir(out) if n.startswith("set.z")])
            print(f"ok: {label}: {volumes} volume(s)")


GIB = 1 << 30


def punch_holes(path):
    """Frees the blocks of zeros in a file that is no longer written to: its
    bytes stay as they are, the disk keeps only the others."""
    return subprocess.run(["fallocate", "--dig-holes", path], capture_output=True).returncode == 0


def huge_round_trip(driver, work):
    """A real archive of more than 4 GiB (a stored sparse file of zeros),
    spanned into volumes of 4 GiB - 1 (FAT32's largest file): 7z t passes on
    the set in the .z01 naming; unzip -t, 7z t and zipfile.testzip pass on
    the joined archive, which cmp finds equal to the source. Each file is
    punched full of holes once it is written, so that the run needs about
    one such file's room on the disk; without room it is skipped."""
    data_size = 4 * GIB + 64 * (1 << 20)
    probe = os.path.join(work, "probe")
    with open(probe, "wb") as f:
        f.write(bytes(1 << 20))
    can_punch = punch_holes(probe)
    os.remove(probe)
    need = (data_size + GIB) * (1 if can_punch else 3)
    free = shutil.disk_usage(work).free
    if free < need:
        print(f"SKIP: the round trip of a {data_size >> 20} MiB archive needs {need >> 30} GiB free "
              f"in {work}, there are {free >> 30} GiB")
        return 77

    data = os.path.join(work, "zeros.bin")
    with open(data, "wb") as f:
        f.truncate(data_size)
    source = os.path.join(work, "huge.zip")
    r = run(["zip", "-q", "-0", source, "zeros.bin"], cwd=work)
    check(r.returncode == 0, f"zip of the sparse file: {r.stderr.decode()}")
    os.remove(data)
    if r.returncode != 0:
        return 1
    if can_punch:
        punch_holes(source)

    out = os.path.join(work, "set")
    os.makedirs(out)
    volume_size = 4 * GIB - 1
    r = run([driver, "span", source, os.path.join(out, "set.zip"), str(volume_size)])
    check(r.returncode == 0, f"span: {r.stderr.decode()}")
    if r.returncode != 0:
        return 1
    vols = volumes_of(out, "set")
    sizes = [os.path.getsize(v) for v in vols]
    check(len(vols) == 2 and sizes[0] == volume_size and sum(sizes) == os.path.getsize(source) + 4,
          f"the set's volumes: {sizes}")
    for v in vols:
        if can_punch:
            punch_holes(v)
    # 7-Zip reads the set in the .z01 naming; hard links cost no room.
    renamed = os.path.join(work, "appnote")
    os.makedirs(renamed)
    for i, v in enumerate(vols):
        os.link(v, os.path.join(renamed, "set.zip" if i == len(vols) - 1 else "set.z%02d" % (i + 1)))
    r = run(["7z", "t", "set.zip"], cwd=renamed)
    check(r.returncode == 0, f"7z t of the set: {r.stdout.decode()[-800:]}")
    shutil.rmtree(renamed)

    joined = os.path.join(work, "joined.zip")
    r = run([driver, "unspan", vols[-1], joined])
    check(r.returncode == 0, f"unspan: {r.stderr.decode()}")
    if r.returncode != 0:
        return 1
    shutil.rmtree(out)
    if can_punch:
        punch_holes(joined)
    r = run(["unzip", "-tq", joined])
    check(r.returncode == 0, f"unzip -t: {r.stdout.decode()[-500:]}")
    r = run(["7z", "t", joined])
    check(r.returncode == 0, f"7z t: {r.stdout.decode()[-500:]}")
    with zipfile.ZipFile(joined) as z:
        check(z.testzip() is None, "zipfile.testzip found a bad entry")
        check(z.getinfo("zeros.bin").file_size == data_size, "the entry's size")
    r = run(["cmp", joined, source])
    check(r.returncode == 0, f"cmp: {r.stdout.decode()}")
    print(f"ok: {os.path.getsize(source)} bytes spanned into {len(vols)} volumes of at most {volume_size} and joined")
    return 0


def main():
    suite, driver = sys.argv[1], os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as work:
        if len(sys.argv) > 3:
            zipspan = os.path.abspath(sys.argv[3])
            {"infozip_split_sets_join_directly": infozip_split_sets_join_directly,
             "zipspan_split_sets_pass_7zip": zipspan_split_sets_pass_7zip}[suite](driver, zipspan, work)
        else:
            outcome = {"span_sets_pass_7zip": span_sets_pass_7zip,
                       "infozip_sets_join": infozip_sets_join,
                       "huge_round_trip": huge_round_trip}[suite](driver, work)
            if outcome == 77:
                return 77
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
