#!/usr/bin/python3
"""Checks that the build lists every source file of the tree.

The build names its sources one by one (no globs), so a file that nobody added to a list
would be left out without a word: a test that never runs, a unit that is never compiled.
This check reads what every target of the build holds (the file the build writes for it,
one line a target: its folder, a tab, then its sources separated by tabs) and names every
.cpp and .h file under the given folders that no target holds.

    listed_sources.py --root DIR --listing FILE [--skip FOLDER]... FOLDER...

Exits 1 when a file is left out, 0 when every one is listed.
"""

import argparse
import os
import sys


def listed(listing, root):
    """Every source file of a target, as a path relative to root."""
    out = set()
    with open(listing, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 2:
                continue
            base = fields[0]
            for src in fields[1:]:
                if not src:
                    continue
                path = os.path.normpath(os.path.join(base, src))
                out.add(os.path.relpath(path, root).replace(os.sep, "/"))
    return out


def main():
    parser = argparse.ArgumentParser(description="Checks that the build lists every source file.")
    parser.add_argument("--root", required=True)
    parser.add_argument("--listing", required=True)
    parser.add_argument("--skip", action="append", default=[])
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    known = listed(args.listing, root)
    missing = []
    for top in args.folders:
        if top in args.skip:
            continue
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                    if path not in known:
                        missing.append(path)
    for path in missing:
        print("%s: in no list of the build (add it to the CMakeLists.txt of its folder)" % path)
    if missing:
        print("%d source file(s) the build leaves out" % len(missing))
        return 1
    print("the build lists every source file")
    return 0


if __name__ == "__main__":
    sys.exit(main())
