#!/usr/bin/env python3
"""Makes the NTFS image of the file-details tests and a manifest of it.

usage: make_details_fixture.py IMAGE MANIFEST

The image (mkntfs, then written through ntfs-3g over FUSE) holds one object
per case the details reader must get right: resident, empty, non-resident,
sparse and fragmented data; a file that grew after creation (its $FILE_NAME
keeps the old size); hidden, system and read-only flags set after creation;
times set far before 1970 and after 2038; many hard links and streams (an
attribute list); files whose unnamed $DATA ntfs-3g moves into an extension
record; directories; and a deleted file. The manifest has one line per
object: record number, kind, path, and for objects whose times were set
explicitly the FILETIMEs created,modified,accessed. Needs root and /dev/fuse; exits 77 when
they are missing so the caller can skip.
"""
import os
import struct
import subprocess
import sys
import time

SKIP = 77


def filetime(year, month, day, hour=0, minute=0, second=0):
    """FILETIME of a UTC date, exact for any year from 1601."""
    import datetime
    delta = datetime.datetime(year, month, day, hour, minute, second) - datetime.datetime(1601, 1, 1)
    return (delta.days * 86400 + delta.seconds) * 10_000_000


def set_times(path, created, modified, accessed, changed):
    # ntfs-3g's system.ntfs_times: the four $STANDARD_INFORMATION times in
    # this order.
    os.setxattr(path, "system.ntfs_times", struct.pack("<4Q", created, modified, accessed, changed))


def set_attrib(path, flags):
    os.setxattr(path, "system.ntfs_attrib", struct.pack("<I", flags))


def make(mnt):
    entries = []

    def note(kind, path, times=""):
        entries.append((os.stat(path).st_ino, kind, os.path.relpath(path, mnt), times))

    def write(name, data):
        p = os.path.join(mnt, name)
        with open(p, "wb") as f:
            f.write(data)
        return p

    note("resident", write("small.txt", b"hello"))
    note("empty", write("empty.txt", b""))
    p = write("grown.bin", b"x" * 10)
    with open(p, "ab") as f:
        f.write(b"y" * 100000)
    note("grown", p)
    for name, flags in (("hidden.txt", 0x22), ("system.txt", 0x24), ("hidden-system.txt", 0x26),
                        ("readonly.txt", 0x21)):
        p = write(name, b"flagged")
        set_attrib(p, flags)
        note("flags", p)

    p = os.path.join(mnt, "sparse.bin")
    with open(p, "wb") as f:
        f.truncate(40 * 1024 * 1024)
        f.seek(20 * 1024 * 1024)
        f.write(b"z" * 5000)
    note("sparse", p)

    # istat cannot print times before 1970, so these carry their own
    # expected values (created, modified, accessed) in the manifest.
    for name, times in (("old.txt", (filetime(1950, 6, 1, 12), filetime(1969, 12, 31, 23, 59, 59),
                                     filetime(1601, 1, 1, 0, 0, 1))),
                        ("future.txt", (filetime(2038, 1, 19, 3, 14, 8), filetime(2100, 12, 31, 23, 59, 59),
                                        filetime(2200, 1, 1)))):
        p = write(name, b"set times")
        set_times(p, times[0], times[1], times[2], filetime(2000, 1, 1))
        note("set-times", p, "%d,%d,%d" % times)
    # Rewritten times: $FILE_NAME keeps the creation-time copies.
    p = write("touched.txt", b"touched")
    os.utime(p, ns=(1_500_000_000_000_000_000, 1_600_000_000_123_456_700))
    note("touched", p)

    d = os.path.join(mnt, "dir1")
    os.makedirs(os.path.join(d, "sub", "deeper"))
    note("dir", d)
    note("dir", os.path.join(d, "sub"))
    note("dir", os.path.join(d, "sub", "deeper"))
    hd = os.path.join(mnt, "hidden-dir")
    os.mkdir(hd)
    set_attrib(hd, 0x12)
    note("dir", hd)

    # Compressed: files made in a compressed directory are compressed.
    cd = os.path.join(mnt, "packed")
    os.mkdir(cd)
    set_attrib(cd, 0x810)
    note("dir", cd)
    note("compressed", write("packed/text.txt", b"compress me " * 5000))

    # Many long hard links: the names spill into extension records and the
    # base record gets a non-resident attribute list.
    links = os.path.join(mnt, "links")
    os.mkdir(links)
    note("dir", links)
    p = write("linked.dat", b"L" * 3000)
    for i in range(45):
        os.link(p, os.path.join(links, "n%02d_" % i + "a" * 190))
    note("links", p)

    # Many named streams: an attribute list of $DATA pieces.
    p = write("streams.dat", b"S" * 700)
    for i in range(60):
        os.setxattr(p, "user.stream_%03d_" % i + "x" * 100, b"v" * 300)
    note("streams", p)


    # An empty file gets four long links first and its data afterwards: for
    # some lengths of the first name the base record is then too full for a
    # non-resident $DATA and ntfs-3g moves the stream into an extension
    # record. Which lengths do depends on ntfs-3g's packing, so a range of
    # them is made and the test finds the ones that moved.
    ext = os.path.join(mnt, "ext")
    os.mkdir(ext)
    for length in range(3, 61, 2):
        p = os.path.join(mnt, "%03d" % length + "e" * (length - 3))
        open(p, "wb").close()
        for j in range(4):
            os.link(p, os.path.join(ext, "%03d_%d_" % (length, j) + "f" * (200 + j * 13)))
        with open(p, "ab") as f:
            f.write(b"Z" * (5000 + length))
        note("ext-candidate", p)

    # Fragmented, last because it fills the volume: one-cluster files up to
    # the end of the space, every other one removed, and a file written into
    # the holes; its run list no longer fits one record and continues in
    # extension records.
    fill = os.path.join(mnt, "fill")
    os.mkdir(fill)
    names = []
    try:
        while True:
            names.append(write("fill/f%05d" % len(names), b"f" * 4096))
    except OSError:
        pass
    for name in names[::2]:
        os.remove(name)
    p = os.path.join(mnt, "fragmented.bin")
    with open(p, "wb") as f:
        for _ in range(1400):
            f.write(b"F" * 4096)
    note("fragmented", p)
    # Deleted, at the very end so that no later file takes its record: the
    # record is free and the control answers with a neighbour.
    p = write("deleted.txt", b"gone")
    ino = os.stat(p).st_ino
    os.remove(p)
    entries.append((ino, "deleted", "deleted.txt", ""))
    return entries


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    image, manifest = sys.argv[1], sys.argv[2]
    if os.geteuid() != 0 or not os.path.exists("/dev/fuse"):
        print("needs root and /dev/fuse", file=sys.stderr)
        return SKIP
    for tool in ("mkntfs", "ntfs-3g", "fusermount3"):
        if subprocess.call(["which", tool], stdout=subprocess.DEVNULL) != 0:
            print("missing " + tool, file=sys.stderr)
            return SKIP
    with open(image, "wb") as f:
        f.truncate(64 * 1024 * 1024)
    subprocess.run(["mkntfs", "-F", "-f", "-q", "-L", "details", image], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    mnt = image + ".mnt"
    os.makedirs(mnt, exist_ok=True)
    driver = subprocess.Popen(["ntfs-3g", "-o", "no_detach", image, mnt],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(200):
            if subprocess.call(["mountpoint", "-q", mnt]) == 0:
                break
            if driver.poll() is not None:
                print("ntfs-3g did not mount the image", file=sys.stderr)
                return SKIP
            time.sleep(0.05)
        entries = make(mnt)
    finally:
        subprocess.call(["fusermount3", "-u", mnt])
        # The unmount returns before ntfs-3g has written everything out.
        driver.wait()
    os.rmdir(mnt)
    with open(manifest, "w") as f:
        for ino, kind, path, times in entries:
            f.write("%d\t%s\t%s\t%s\n" % (ino, kind, path, times))
    return 0


if __name__ == "__main__":
    sys.exit(main())
