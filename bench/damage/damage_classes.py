#!/usr/bin/env python3
"""Damaged and hostile inputs for `lumidex`, class by class, and what came of
them: crashes (a signal, a sanitizer report, an exit code the command does
not give), hangs (no answer within the time limit), silent losses (exit 0,
yet less or other than the undamaged input gives, with nothing said), and
inputs reported as damaged (exit 2 or 3, the reason on stderr).

usage: damage_classes.py LUMIDEX FIXTURES_DIR [--inputs N] [--seed S] [--work DIR]

FIXTURES_DIR holds the test fixture images tiny.img, tree.img and journal.img
(the Linux build makes them under build/linux/fixtures). Run it with an ASan
build's lumidex to see memory errors as crashes.
"""
import argparse
import os
import random
import shutil
import stat
import struct
import subprocess
import sys
import tempfile

TIME_LIMIT = 20  # seconds; every input here answers in well under one
RECORD = 1024


class Tally:
    def __init__(self, name):
        self.name = name
        self.inputs = self.crashes = self.hangs = self.silent = self.reported = self.same = 0
        self.examples = []

    def row(self):
        return (f"| {self.name} | {self.inputs} | {self.crashes} | {self.hangs} | {self.silent} | "
                f"{self.reported} | {self.same} |")


def run(lumidex, args, work):
    """(exit code or 'hang', stdout, stderr)"""
    try:
        p = subprocess.run([lumidex] + args, cwd=work, capture_output=True, timeout=TIME_LIMIT)
    except subprocess.TimeoutExpired:
        return "hang", b"", b""
    return p.returncode, p.stdout, p.stderr


def crashed(code, err):
    # 2: an error told on stderr (the input is well-formed here); 3: done
    # but a volume damaged; 1 is search's "nothing matched".
    return code == "hang" or code < 0 or code not in (0, 1, 2, 3) or b"Sanitizer" in err or b"runtime error" in err


def judge(tally, code, out, err, lost, what):
    tally.inputs += 1
    if code == "hang":
        tally.hangs += 1
        tally.examples.append("hang: " + what)
    elif crashed(code, err):
        tally.crashes += 1
        tally.examples.append(f"crash ({code}): {what}")
    elif code in (1, 2, 3) or b"left out" in err:  # exit 0 may still tell what it left out
        tally.reported += 1
    elif lost(out):
        tally.silent += 1
        tally.examples.append("silent: " + what)
    else:
        tally.same += 1


def mutate(data, rng):
    """One kind of damage to a byte string; returns (bytes, description)."""
    data = bytearray(data)
    kind = rng.choice(["flip", "flip", "flips", "zero", "truncate", "extend", "swap"])
    if kind == "flip":
        at = rng.randrange(len(data))
        bit = 1 << rng.randrange(8)
        data[at] ^= bit
        return bytes(data), f"bit {bit:#x} at {at}"
    if kind == "flips":
        spots = [rng.randrange(len(data)) for _ in range(rng.randint(2, 8))]
        for at in spots:
            data[at] = rng.randrange(256)
        return bytes(data), f"bytes at {spots}"
    if kind == "zero":
        at = rng.randrange(len(data))
        n = rng.randint(1, 64)
        data[at:at + n] = bytes(len(data[at:at + n]))
        return bytes(data), f"{n} zero bytes at {at}"
    if kind == "truncate":
        at = rng.randrange(len(data))
        return bytes(data[:at]), f"cut at {at}"
    if kind == "extend":
        return bytes(data) + bytes(rng.randrange(256) for _ in range(rng.randint(1, 16))), "bytes appended"
    a, b = sorted(rng.sample(range(len(data)), 2))
    data[a], data[b] = data[b], data[a]
    return bytes(data), f"bytes {a} and {b} swapped"


def index_classes(lumidex, fixtures, work, rng, count):
    base = os.path.join(work, "pair")
    code, _, err = run(lumidex, ["scan", "--volume", "C=" + os.path.join(fixtures, "tree.img"), "--db", base], work)
    if code != 0:
        sys.exit("cannot make the index pair: " + err.decode(errors="replace"))
    code, listing, _ = run(lumidex, ["load", "--db", base, "--list"], work)
    files = {n: open(os.path.join(base, n), "rb").read() for n in ("ntfslx.db", "ext.db", "ntfslx.pair")}
    tallies = []
    for target, keep_pair in (("ntfslx.db", True), ("ntfslx.db", False), ("ext.db", True), ("ext.db", False),
                              ("ntfslx.pair", True)):
        t = Tally(f"index pair: {target} damaged, pair record {'kept' if keep_pair else 'removed'}")
        for i in range(count):
            db = os.path.join(work, "db")
            shutil.rmtree(db, ignore_errors=True)
            os.makedirs(db)
            damaged, what = mutate(files[target], rng)
            for name, content in files.items():
                if name == "ntfslx.pair" and not keep_pair:
                    continue
                open(os.path.join(db, name), "wb").write(damaged if name == target else content)
            code, out, err = run(lumidex, ["load", "--db", db, "--list"], work)
            judge(t, code, out, err, lambda o: o != listing, f"{target} {what}")
        tallies.append(t)
    return tallies


def mft_offset(image):
    return struct.unpack_from("<Q", image, 0x30)[0] * 4096


def listed(lumidex, path, work):
    code, out, err = run(lumidex, ["list", "--volume", "C=" + path], work)
    return code, out, err


def image_classes(lumidex, fixtures, work, rng, count):
    pristine = open(os.path.join(fixtures, "tiny.img"), "rb").read()
    mft = mft_offset(pristine)
    path = os.path.join(work, "damaged.img")
    open(path, "wb").write(pristine)
    _, good, _ = listed(lumidex, path, work)
    good_lines = len(good.splitlines())
    in_use = [n for n in range(16, 256) if pristine[mft + n * RECORD:mft + n * RECORD + 4] == b"FILE"]
    tallies = []
    for name, region in (("NTFS image: file records", lambda: in_use),
                         ("NTFS image: $MFT's own record and the boot sector", lambda: [0, -1])):
        t = Tally(name)
        for i in range(count):
            image = bytearray(pristine)
            n = rng.choice(region())
            start = 0 if n == -1 else mft + n * RECORD
            size = 512 if n == -1 else RECORD
            damaged, what = mutate(image[start:start + size], rng)
            damaged = (damaged + bytes(size))[:size]  # a record keeps its size on disk
            image[start:start + size] = damaged
            open(path, "wb").write(image)
            code, out, err = listed(lumidex, path, work)
            # A changed name is what the disk says (NTFS keeps no checksum of
            # a record); an object missing without a word is a loss.
            judge(t, code, out, err, lambda o: len(o.splitlines()) < good_lines,
                  f"record {n}: {what}" if n >= 0 else f"boot sector: {what}")
        tallies.append(t)
    return tallies


def journal_class(lumidex, fixtures, work, rng, count):
    pristine = open(os.path.join(fixtures, "journal.img"), "rb").read()
    path = os.path.join(work, "journal.img")
    open(path, "wb").write(pristine)
    code, good, _ = run(lumidex, ["journal", "--volume", "C=" + path], work)
    usns = [int(line.split(b"\t")[0]) for line in good.splitlines()]
    t = Tally("NTFS image: change journal records")
    if code != 0 or not usns:
        return [t]
    # The records in $J: where each printed USN stands at offset 24 of a
    # record of version 2.
    spots = []
    for usn in usns:
        key = struct.pack("<q", usn)
        at = pristine.find(key)
        while at >= 0:
            head = at - 24
            if head >= 0 and struct.unpack_from("<H", pristine, head + 4)[0] == 2:
                spots.append((head, struct.unpack_from("<I", pristine, head)[0]))
                break
            at = pristine.find(key, at + 1)
    for i in range(count):
        head, length = rng.choice(spots)
        image = bytearray(pristine)
        damaged, what = mutate(image[head:head + length], rng)
        damaged = (damaged + bytes(length))[:length]
        image[head:head + length] = damaged
        open(path, "wb").write(image)
        code, out, err = run(lumidex, ["journal", "--volume", "C=" + path], work)
        judge(t, code, out, err, lambda o: len(o.splitlines()) < len(usns), f"record at {head}: {what}")
    return [t]


def special_files_class(lumidex, fixtures, work):
    t = Tally("special files: FIFO, character device, folder as image or index file")
    fifo = os.path.join(work, "fifo")
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
    for thing in (fifo, "/dev/null", "/dev/zero", work):
        code, out, err = run(lumidex, ["scan", "--volume", "C=" + thing], work)
        judge(t, code, out, err, lambda o: True, f"{thing} as image")
        for name in ("ntfslx.db", "ext.db", "ntfslx.pair"):
            db = os.path.join(work, "special-db")
            shutil.rmtree(db, ignore_errors=True)
            code, _, _ = run(lumidex, ["scan", "--volume", "C=" + os.path.join(fixtures, "tiny.img"), "--db", db], work)
            target = os.path.join(db, name)
            os.remove(target)
            if thing == work:
                os.mkdir(target)
            elif thing == fifo:
                os.mkfifo(target)
            else:
                os.symlink(thing, target)
            code, out, err = run(lumidex, ["load", "--db", db], work)
            judge(t, code, out, err, lambda o: True, f"{thing} as {name}")
    return [t]


def concurrent_class(lumidex, fixtures, work, count):
    t = Tally("two saves into one folder at once, then a load")
    db = os.path.join(work, "parallel")
    shutil.rmtree(db, ignore_errors=True)
    images = [os.path.join(fixtures, "tiny.img"), os.path.join(fixtures, "tree.img")]
    for i in range(count):
        savers = [subprocess.Popen([lumidex, "scan", "--volume", "C=" + im, "--db", db], cwd=work,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for im in images]
        said_saved = all(p.wait(timeout=TIME_LIMIT * 3) == 0 for p in savers)
        code, out, err = run(lumidex, ["load", "--db", db], work)
        # Every save said it saved: a pair that does not load is a loss.
        lost = said_saved and code != 0
        t.inputs += 1
        if crashed(code, err) and code not in (1, 2):
            t.crashes += 1
        elif lost:
            t.silent += 1
            t.examples.append(f"round {i}: both saved, load said {err.decode(errors='replace').strip()}")
        elif code == 0:
            t.same += 1
        else:
            t.reported += 1
    return [t]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("lumidex")
    parser.add_argument("fixtures")
    parser.add_argument("--inputs", type=int, default=300, help="inputs per class")
    parser.add_argument("--seed", type=int, default=22)
    parser.add_argument("--work", default=None)
    args = parser.parse_args()
    lumidex = os.path.abspath(args.lumidex)
    fixtures = os.path.abspath(args.fixtures)
    work = args.work or tempfile.mkdtemp(prefix="lumidex-damage-")
    os.makedirs(work, exist_ok=True)
    rng = random.Random(args.seed)
    tallies = []
    tallies += index_classes(lumidex, fixtures, work, rng, args.inputs)
    tallies += image_classes(lumidex, fixtures, work, rng, args.inputs)
    tallies += journal_class(lumidex, fixtures, work, rng, args.inputs)
    tallies += special_files_class(lumidex, fixtures, work)
    tallies += concurrent_class(lumidex, fixtures, work, max(1, args.inputs // 3))
    print("| class | inputs | crashes | hangs | silent losses | reported | unchanged |")
    print("|---|---|---|---|---|---|---|")
    for t in tallies:
        print(t.row())
    total = Tally("all")
    for t in tallies:
        for field in ("inputs", "crashes", "hangs", "silent", "reported", "same"):
            setattr(total, field, getattr(total, field) + getattr(t, field))
    print(total.row())
    for t in tallies:
        for e in t.examples[:5]:
            print(f"  {t.name}: {e}")
    if args.work is None:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if total.crashes or total.hangs else 0


if __name__ == "__main__":
    sys.exit(main())
