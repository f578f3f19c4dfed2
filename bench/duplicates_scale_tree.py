#!/usr/bin/env python3
"""Generates a home-folder-like tree for the duplicate benchmark at scale.

  duplicates_scale_tree.py ROOT FILES [--tail]

FILES files of 100 B - 20 KB in folders of about 200: about FILES/10 groups of 2 to 4 equal
files (spread over several folders), the rest unique random bytes. Every tenth
group is random data named *.bin (no sniffing rule knows it). A few hidden copies and copies
inside a package folder (Tool.app) are made too: the finders leave those out.
With --tail the sizes follow a home folder's spread instead: most under 16 KB, one in ten
from 16 to 64 KB, one in a thousand from 64 KB to 16 MB, and 6 files from 64 MB to 1 GB.
Files of 64 KB and more are sparse with a few distinct bytes written, so the tree stays
small on disk (about 10 KB a file) while their content still differs.
"""
import os
import random
import sys

root = sys.argv[1]
total = int(sys.argv[2])
tail = "--tail" in sys.argv[3:]
rng = random.Random(33)
PER_DIR = 200
EXTS = [".txt", ".bin", ".json", ".c", ".md", ".dat", ""]


def folder(i):
    d = os.path.join(root, f"d{i // (PER_DIR * 50)}", f"s{(i // PER_DIR) % 50}")
    os.makedirs(d, exist_ok=True)
    return d


def small_size():
    if not tail:
        return rng.randint(100, 20 * 1024)
    r = rng.random()
    if r < 0.6:
        return rng.randint(100, 4 * 1024)
    if r < 0.9:
        return rng.randint(4 * 1024, 16 * 1024)
    if r < 0.999:
        return rng.randint(16 * 1024, 64 * 1024 - 1)
    return rng.randint(64 * 1024, 16 << 20)


def content(size, seed_rng):
    """Random bytes, or for 64 KB and more the marks of a sparse file."""
    if size < 64 * 1024:
        return seed_rng.randbytes(size), ()
    return None, tuple((seed_rng.randrange(size), seed_rng.randbytes(1)) for _ in range(8))


def write(path, data=None, size=0, sparse_marks=()):
    with open(path, "wb") as f:
        if data is not None:
            f.write(data)
        else:
            f.truncate(size)
            for off, b in sparse_marks:
                f.seek(off)
                f.write(b)


made = 0
group = 0
while made < total:
    d = folder(made)
    if rng.random() < 0.12 and made + 4 <= total:
        # A group: 2 to 4 copies in this folder and others.
        size = small_size()
        ext = ".bin" if group % 10 == 0 else rng.choice(EXTS)
        data, marks = content(size, rng)
        for c in range(rng.choice((2, 2, 2, 3, 4))):
            if made >= total:
                break
            where = folder(made + c * 997 % max(total - made, 1))
            write(os.path.join(where, f"g{group}-{c}{ext}"), data, size, marks)
            made += 1
        group += 1
    else:
        size = small_size()
        data, marks = content(size, rng)
        write(os.path.join(d, f"u{made}{rng.choice(EXTS)}"), data, size, marks)
        made += 1

if tail:
    # A handful of very large sparse files: pairs of equal ones, and same-size different ones.
    big = os.path.join(root, "big")
    os.makedirs(big, exist_ok=True)
    for i in range(2):  # 6 files
        size = rng.randint(64, 1024) << 20
        marks = [(rng.randrange(size), bytes([rng.randrange(256)])) for _ in range(8)]
        write(os.path.join(big, f"movie{i}-a.mp4"), size=size, sparse_marks=marks)
        write(os.path.join(big, f"movie{i}-b.mp4"), size=size, sparse_marks=marks)
        write(os.path.join(big, f"movie{i}-c.mp4"), size=size, sparse_marks=marks[:-1] + [(marks[-1][0], b"\xff" if marks[-1][1] != b"\xff" else b"\x00")])

# Left out by the finder: hidden items and package contents.
for name in (".cache", "Tool.app/Contents"):
    d = os.path.join(root, name)
    os.makedirs(d, exist_ok=True)
    blob = random.Random(5).randbytes(4000)
    for c in range(2):
        write(os.path.join(d, f"x{c}.dat"), blob)
write(os.path.join(root, ".hidden-copy"), random.Random(5).randbytes(4000))
