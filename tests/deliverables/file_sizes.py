#!/usr/bin/env python3
"""Fails when a source file of the tree (C++, Python or shell) is longer than the limit.

    file_sizes.py <source root> <most lines> [<file>=<lines> ...]

Build trees (folders holding a CMakeCache.txt) and .git are left out. A file named after the limit
is one that is still to be split: it may shrink but never grow past the figure given for it.
"""

import os
import sys

SOURCE_SUFFIXES = (".cpp", ".cc", ".c", ".h", ".hpp", ".py", ".sh")


def is_shell_script(path):
    try:
        with open(path, "rb") as f:
            first = f.readline(200)
    except OSError:
        return False
    return first.startswith(b"#!") and (b"sh" in first.split(b"/")[-1] or b"bash" in first)


def source_files(root):
    for directory, folders, names in os.walk(root):
        folders[:] = [d for d in folders
                      if d != ".git" and not os.path.exists(os.path.join(directory, d, "CMakeCache.txt"))]
        for name in names:
            path = os.path.join(directory, name)
            if name.endswith(SOURCE_SUFFIXES) or ("." not in name and is_shell_script(path)):
                yield path


def main():
    root, most = sys.argv[1], int(sys.argv[2])
    allowed = {}
    for entry in sys.argv[3:]:
        name, lines = entry.rsplit("=", 1)
        allowed[name] = int(lines)
    faults = []
    for path in sorted(source_files(root)):
        with open(path, "rb") as f:
            lines = f.read().count(b"\n")
        name = os.path.relpath(path, root).replace(os.sep, "/")
        bound = max(most, allowed.get(name, most))
        if lines > bound:
            faults.append(f"{name}: {lines} lines, more than {bound}")
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"no source file over {most} lines but the ones still to be split")
    return 0


if __name__ == "__main__":
    sys.exit(main())
