#!/usr/bin/env python3
"""Fails when a world module of the game reaches network play other than through its one seam.

    world_seam.py <source root>

The world modules (rooms, movement, terrain, exits, deaths, ropes, pickups, enemies, spectating
and the tick) may include game/net/play.h and nothing else of game/net/, and never look at the
session's role themselves (IsHost, GameState.singlePlayer): network play answers for them.
"""

import os
import re
import sys

WORLD = ["room", "movement", "terrain", "exits", "death", "rope", "pickups", "enemies", "spectate", "tick"]
SEAM = "game/net/play.h"
INCLUDE = re.compile(r'^\s*#\s*include\s+"(game/net/[^"]+)"', re.M)
ROLE = re.compile(r"\bIsHost\b|\bsinglePlayer\b")


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    root = argv[1]
    faults = []
    for module in WORLD:
        for suffix in (".cpp", ".h"):
            path = os.path.join(root, "game", module + suffix)
            if not os.path.isfile(path):
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for included in INCLUDE.findall(text):
                if included != SEAM:
                    faults.append(f"game/{module}{suffix} includes {included}")
            for number, line in enumerate(text.splitlines(), 1):
                if ROLE.search(line.split("//")[0]):
                    faults.append(f"game/{module}{suffix}:{number} looks at the session's role")
    for fault in faults:
        print(fault, file=sys.stderr)
    print(f"{len(WORLD)} world modules, {len(faults)} reaching past the seam")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
