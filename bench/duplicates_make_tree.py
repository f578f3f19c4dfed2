#!/usr/bin/env python3
"""Generates a tree for the duplicate benchmarks: thousands of files, many same-size files that
differ only in their last byte, a few large duplicates, thousands of small files below the
floor, a few hard links, hidden copies and copies in skipped folders.

  duplicates_make_tree.py ROOT [SCALE]   SCALE 1.0 gives about 3.3 GB in about 5,200 files
"""
import os
import random
import sys

root = sys.argv[1]
scale = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
random.seed(11)
MB = 1 << 20


def write(path, size, seed, last=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    block = random.Random(seed).randbytes(1 << 16)
    with open(path, "wb") as f:
        left = size
        while left > 0:
            n = min(left, len(block))
            f.write(block[:n])
            left -= n
        if last is not None and size > 0:
            f.seek(size - 1)
            f.write(bytes([last]))


n_near = int(1500 * scale)      # same size, differ only in the last byte
n_dups = int(300 * scale)       # 2 or 3 copies each, 0.5 - 4 MB
n_large = max(2, int(6 * scale))  # 60 - 120 MB, 2 copies each
n_small = int(3000 * scale)     # below the floor
for i in range(n_near):
    write(f"{root}/near/{i % 40}/n{i}.bin", 1 * MB, 1000, last=i % 256)
for i in range(n_dups):
    size = random.randint(MB // 2, 4 * MB)
    for c in range(random.choice((2, 2, 3))):
        write(f"{root}/docs/{(i + c * 7) % 50}/d{i}-{c}.dat", size, 2000 + i)
for i in range(n_large):
    size = random.randint(60, 120) * MB
    for c in range(2):
        write(f"{root}/video/{c}/{i}/movie{i}.mp4", size, 3000 + i)
for i in range(n_small):
    write(f"{root}/small/{i % 100}/s{i}.txt", random.randint(0, 400 * 1024), 4000 + i % 500)
# Hard links, hidden copies and copies in skipped folders.
for i in range(0, min(n_dups, 40)):
    src = f"{root}/docs/{i % 50}/d{i}-0.dat"
    if os.path.exists(src):
        os.link(src, f"{root}/docs/link-{i}.dat")
write(f"{root}/.hidden/h.dat", MB, 2000)
write(f"{root}/Tool.app/Contents/h.dat", MB, 2000)
