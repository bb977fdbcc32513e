#!/usr/bin/env python3
"""Keeps the house of src/ in order; exits 1 and says why when it is not.

The program's folders stand on floors. A file may include the files of its
own folder and of the folders on the floors below; never a folder above it,
nor its neighbour on the same floor:

    run                   the run: command line to exit code
    config   sign         settings | signing one message
    screen   template     the status screen | templates, quotes, languages
    platform              the only code that touches the system and terminal
    pc                    the PC's text screen, code page and letter case
    core                  records, settings, failures: plain data

src/main.cc stands above them all. Within a folder, a room (a .h and its .cc,
with its _test.cc) may use another, but no two rooms may use each other, not
even by way of others: such a circle is reported with its rooms. (A test
may use any room of its folder: nothing uses a test.)

Includes that name no file of src/ (the system's, GoogleTest's, the test
helpers of tests/) are not looked at, with one exception: only the platform
speaks POSIX. No file of the program above the platform (tests aside) may
include a system header of POSIX (<unistd.h>, <fcntl.h>, <sys/...>,
<termios.h>, <signal.h>, <pwd.h>, <grp.h>, <dirent.h>), directly or through
the headers of src/ it includes: so the floors above compile for another
system, and a second platform is a second src/platform.
"""

import os
import re
import sys

FLOORS = [
    ["core"],
    ["pc"],
    ["platform"],
    ["screen", "template"],
    ["config", "sign"],
    ["run"],
]
TOP = "main.cc"

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s+<([^>]+)>', re.M)
POSIX = re.compile(r"^(unistd|fcntl|termios|signal|pwd|grp|dirent)\.h$|^sys/")


def posix_headers(src, path, seen=None):
    """The POSIX headers that |path| includes, directly or through the
    headers of src/ it includes, each with the file of src/ that names it."""
    seen = set() if seen is None else seen
    if path in seen:
        return []
    seen.add(path)
    with open(os.path.join(src, path), encoding="utf-8", errors="replace") as f:
        text = f.read()
    found = [(h, path) for h in SYSTEM_INCLUDE.findall(text) if POSIX.search(h)]
    for included in INCLUDE.findall(text):
        if os.path.isfile(os.path.join(src, included)):
            found += posix_headers(src, included, seen)
    return found


def floor_of(folder):
    for level, folders in enumerate(FLOORS):
        if folder in folders:
            return level
    return None


def room_of(path):
    """The room of src/-relative |path|: its folder and its base name; a test
    is a room of its own."""
    base = os.path.basename(path)
    if base.endswith("_test.cc"):
        return os.path.dirname(path) + "/" + base  # a test is used by no one
    for suffix in (".cc", ".h"):
        if base.endswith(suffix):
            base = base[: -len(suffix)]
            break
    return os.path.dirname(path) + "/" + base


def source_files(src):
    for folder, _, names in os.walk(src):
        for name in sorted(names):
            if name.endswith((".h", ".cc")):
                yield os.path.relpath(os.path.join(folder, name), src)


def main():
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    if len(sys.argv) > 1:
        src = sys.argv[1]
    problems = []
    uses = {}  # room -> rooms of the same folder that it includes
    for path in source_files(src):
        with open(os.path.join(src, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        folder = os.path.dirname(path)
        if path == TOP:
            for header, where in posix_headers(src, path):
                problems.append(f"src/{path}: includes <{header}> (by way of src/{where}): only "
                                "the platform speaks POSIX")
            continue
        level = floor_of(folder)
        if level is None:
            problems.append(f"src/{path}: the folder {folder or '.'} stands on no floor")
            continue
        room = room_of(path)
        if folder != "platform" and not path.endswith("_test.cc"):
            for header, where in posix_headers(src, path):
                through = "" if where == path else f" (by way of src/{where})"
                problems.append(f"src/{path}: includes <{header}>{through}: only the platform "
                                "speaks POSIX")
        for included in INCLUDE.findall(text):
            if not os.path.isfile(os.path.join(src, included)):
                continue  # not one of the program's files
            other = os.path.dirname(included)
            if other == folder:
                target = room_of(included)
                if target != room:
                    uses.setdefault(room, set()).add(target)
                continue
            other_level = floor_of(other)
            if other_level is None or other_level >= level:
                where = "on the same floor" if other_level == level else "above it"
                problems.append(f"src/{path}: includes {included}, {where}")
    problems += circles(uses)
    for p in problems:
        print(p)
    if problems:
        print(f"check-includes: {len(problems)} problem(s) in the house of src/")
        return 1
    return 0


def circles(uses):
    """The circles among rooms, each once: Tarjan's strongly connected parts."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(uses.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1:
                found.append("a circle of rooms that use each other: " +
                             " <-> ".join(sorted(part)))

    sys.setrecursionlimit(10000)
    for v in sorted(uses):
        if v not in index:
            visit(v)
    return found


if __name__ == "__main__":
    sys.exit(main())
