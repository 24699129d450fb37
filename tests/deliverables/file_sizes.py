#!/usr/bin/env python3
"""Fails when a source file of one folder has more lines than the bound.

    file_sizes.py <source root> <folder> <most lines in one file>

Every .cpp and .h under the folder counts; the longest files are printed, so the bound can only
come down as large files are split.
"""

import os
import sys


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    root, folder, bound = argv[1], argv[2].strip("/"), int(argv[3])
    sizes = []
    for directory, _, names in os.walk(os.path.join(root, folder)):
        for name in names:
            if name.endswith((".cpp", ".h")):
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    sizes.append((sum(1 for _ in f), os.path.relpath(path, root)))
    if not sizes:
        print(f"no sources under {folder}", file=sys.stderr)
        return 2
    sizes.sort(reverse=True)
    print(f"{folder}: {len(sizes)} files, the longest:")
    for lines, path in sizes[:3]:
        print(f"  {lines} {path}")
    over = [(lines, path) for lines, path in sizes if lines > bound]
    for lines, path in over:
        print(f"{path} has {lines} lines, more than {bound}", file=sys.stderr)
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
