#!/usr/bin/env python3
"""Measures the include cycles of one source folder and fails when the largest grows.

    include_cycles.py <source root> <folder> <most modules in one cycle>

A module is a .cpp with the .h of the same name (game/room.cpp and game/room.h are the module
game/room). Module A depends on module B when a file of A includes a header of B with a quoted
include; includes of other folders (platform layers, the library's public header) are left out.
The modules that reach each other through these dependencies form one cycle; the largest is
printed with its members, and the run fails when it has more modules than the bound, so the bound
can only come down as the cycles are broken.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def module_graph(root, folder):
    """Maps every module of folder (a path such as "game/net/host") to the modules it includes."""
    top = os.path.join(root, folder)
    graph = {}
    for directory, _, names in os.walk(top):
        for name in names:
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(directory, name)
            module = os.path.splitext(os.path.relpath(path, root))[0].replace(os.sep, "/")
            graph.setdefault(module, set())
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for included in INCLUDE.findall(text):
                # A quoted include names a file from the source root, or else beside the includer.
                candidates = [included, os.path.relpath(os.path.join(directory, included), root)]
                for candidate in candidates:
                    candidate = os.path.normpath(candidate).replace(os.sep, "/")
                    if candidate.startswith(folder + "/") and os.path.isfile(os.path.join(root, candidate)):
                        target = os.path.splitext(candidate)[0]
                        if target != module:
                            graph[module].add(target)
                        break
    return graph


def cycles(graph):
    """The strongly connected components of graph (Tarjan, without recursion), largest first."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for target in edges:
                if target not in graph:
                    continue
                if target not in index:
                    index[target] = low[target] = counter
                    counter += 1
                    stack.append(target)
                    on_stack.add(target)
                    work.append((target, iter(sorted(graph[target]))))
                    advanced = True
                    break
                if target in on_stack:
                    low[node] = min(low[node], index[target])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                found.append(sorted(component))
    found.sort(key=lambda c: (-len(c), c))
    return found


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    root, folder, bound = argv[1], argv[2].strip("/"), int(argv[3])
    graph = module_graph(root, folder)
    if not graph:
        print(f"no sources under {folder}", file=sys.stderr)
        return 2
    components = cycles(graph)
    largest = components[0] if components and len(components[0]) > 1 else []
    print(f"{folder}: {len(graph)} modules, the largest include cycle has {len(largest)}")
    for component in components:
        if len(component) > 1:
            print(f"  {len(component)}: {' '.join(component)}")
    if len(largest) > bound:
        print(f"more than {bound} modules in one include cycle", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
