#!/usr/bin/env python3
"""Duplicate groups of clarimond and of the peer tools, normalised so they can be compared.

A group becomes the set of (device, inode) of its members, after dropping members that are
hidden (a path piece below the root starts with a dot) or lie in a folder whose name holds one
of the skipped names, and groups left with one member are dropped. Hard links thus count once,
whatever each tool does with them.

  duplicates_groups.py ROOT clarimond FILE.json   groups of the "File" category
  duplicates_groups.py ROOT fdupes FILE.txt       fdupes-format output (jdupes, fdupes, rmlint -o fdupes)
Prints one group per line, sorted, so that two outputs can be compared with diff.
"""
import json
import os
import sys

SKIPPED = ("Applications", ".app", ".framework", ".dSYM", ".pptheme", ".xcassets")


def visible(root, path):
    rel = os.path.relpath(path, root)
    pieces = rel.split(os.sep)
    if any(p.startswith(".") for p in pieces):
        return False
    return not any(s in p for p in pieces[:-1] for s in SKIPPED)


def normalise(root, groups):
    out = set()
    for g in groups:
        keys = set()
        for p in g:
            if not visible(root, p):
                continue
            try:
                st = os.lstat(p)
            except OSError:
                continue
            keys.add((st.st_dev, st.st_ino))
        if len(keys) >= 2:
            out.add(tuple(sorted(keys)))
    return sorted(out)


def clarimond_groups(path):
    feature = json.load(open(path))
    for c in feature["categories"]:
        if c["title"] == "File":
            return [[m["path"] for m in d["children"]] for d in c["details"]]
    return []


def fdupes_groups(path):
    groups, cur = [], []
    for line in open(path, encoding="utf-8", errors="surrogateescape"):
        line = line.rstrip("\n")
        if not line:
            if cur:
                groups.append(cur)
            cur = []
        elif not line.startswith("#"):
            cur.append(line)
    if cur:
        groups.append(cur)
    return groups


def main():
    root, kind, path = sys.argv[1:4]
    groups = clarimond_groups(path) if kind == "clarimond" else fdupes_groups(path)
    for g in normalise(root, groups):
        print(" ".join(f"{d}:{i}" for d, i in g))


if __name__ == "__main__":
    main()
