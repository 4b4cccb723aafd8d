#!/usr/bin/python3
"""Checks that every include of the source tree runs downwards.

The folders and what each may include (itself always, and everything below what it names):

    foundation     nothing of ours
    model          foundation
    ui/kit         model                      (what every form uses; includes no feature)
    ui/payment     ui/kit
    ui/files       ui/kit
    ui/student     ui/kit
    ui/event       ui/kit, ui/payment
    ui/main        ui/kit, ui/event, ui/files, ui/student
    app            ui/main

The tests of a folder (tests/foundation, tests/model, tests/ui/<folder>) are held to the same
rule as the folder, and what they include from tests/support is followed into its headers.
The tests straight in tests/ui, where all forms meet (the layout test, the keyboard walk),
and tests/support itself may include any folder.

A quoted include is resolved the way the compiler does: beside the including file first,
then from the top of the tree. An include that names no file of the tree (Qt, the C++
library, a generated file) is not ours and is passed over.

    include_direction.py [--root DIR] [--plant FILE:INCLUDE]...

--plant adds an include line to FILE as if it were written there (the file is not
touched), so the check can be shown to catch what it is for. Prints every include that
breaks the direction and exits 1; exits 0 when there is none.
"""

import argparse
import os
import re
import sys

MAY_INCLUDE = {
    "foundation": [],
    "model": ["foundation"],
    "ui/kit": ["model"],
    "ui/payment": ["ui/kit"],
    "ui/files": ["ui/kit"],
    "ui/student": ["ui/kit"],
    "ui/event": ["ui/kit", "ui/payment"],
    "ui/main": ["ui/kit", "ui/event", "ui/files", "ui/student"],
    "app": ["ui/main"],
}
SOURCE_ENDINGS = (".h", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def reachable():
    """Every folder with the folders it may include, the ones below them too."""
    out = {}
    for folder in MAY_INCLUDE:
        seen = {folder}
        todo = [folder]
        while todo:
            for lower in MAY_INCLUDE[todo.pop()]:
                if lower not in seen:
                    seen.add(lower)
                    todo.append(lower)
        out[folder] = seen
    return out


def folder_of(path):
    """The checked folder a tree path belongs to, or None. path is relative, with '/'."""
    parts = path.split("/")
    if parts[0] == "tests":
        parts = parts[1:]
        if not parts or parts[0] == "support":
            return None
        if parts[0] == "ui" and len(parts) == 2:
            return None     # tests/ui/X_test.cpp: where all forms meet
    if parts[0] == "ui":
        if len(parts) < 3:
            return "ui"     # a file straight in ui/ belongs to no folder
        return "ui/" + parts[1]
    if parts[0] in MAY_INCLUDE:
        return parts[0]
    return None


def resolve(root, including, name):
    """The tree path an include names, or None when it names no file of the tree."""
    for base in (os.path.dirname(including), ""):
        candidate = os.path.normpath(os.path.join(base, name)).replace(os.sep, "/")
        if not candidate.startswith("../") and os.path.isfile(os.path.join(root, candidate)):
            return candidate
    # tests include their support headers as "support/...", from the top of tests/.
    candidate = os.path.normpath(os.path.join("tests", name)).replace(os.sep, "/")
    if candidate.startswith("tests/support/") and os.path.isfile(os.path.join(root, candidate)):
        return candidate
    return None


def includes_of(root, path, planted):
    """(line number, included text) of every quoted include of a file, planted ones last."""
    found = []
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                found.append((number, m.group(1)))
    for name in planted.get(path, []):
        found.append(("planted", name))
    return found


def sources(root):
    for top in ("foundation", "model", "ui", "app", "tests"):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_ENDINGS):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def check(root, planted):
    allowed = reachable()
    problems = []
    for path in sources(root):
        folder = folder_of(path)
        if folder is None:
            continue
        if folder == "ui":
            problems.append("%s: stands straight in ui/; every form unit belongs to kit/ or a feature folder"
                            % path)
            continue
        # What the file includes, and through tests/support what those headers include.
        todo = [(path, number, name, None) for number, name in includes_of(root, path, planted)]
        seen_support = set()
        while todo:
            including, number, name, via = todo.pop(0)
            target = resolve(root, including, name)
            if target is None:
                continue
            if target.startswith("tests/support/"):
                if target not in seen_support:
                    seen_support.add(target)
                    todo += [(target, n, i, via or target) for n, i in includes_of(root, target, planted)]
                continue
            to = folder_of(target)
            if to is None or to in allowed.get(folder, ()):
                continue
            where = "%s:%s" % (path, number) if via is None else "%s (through %s)" % (path, via)
            problems.append("%s: includes %s; %s may include %s" % (
                where, target, folder, ", ".join(sorted(allowed[folder]))))
    return problems


def main():
    parser = argparse.ArgumentParser(description="Checks that every include runs downwards.")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser.add_argument("--plant", action="append", default=[], metavar="FILE:INCLUDE")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    planted = {}
    for plant in args.plant:
        path, _, name = plant.partition(":")
        if not os.path.isfile(os.path.join(root, path)) or not name:
            print("--plant %s: no such file, or no include" % plant)
            return 2
        planted.setdefault(path, []).append(name)
    problems = check(root, planted)
    for p in problems:
        print(p)
    if problems:
        print("%d include(s) against the direction" % len(problems))
        return 1
    print("every include runs downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
