#!/usr/bin/env python3
"""Lays out the world and writes one readable source per room into assets/src/rooms.

The world is a grid of 15 x 17 screens (room N at column (N-1) % 15, row (N-1) // 15).
A random spanning tree over the grid, plus some extra links, decides the exits; every
link is reciprocal.  Each room then gets:

  a theme       chosen by its name (tools/roomc/names.txt; "Frosty ..." is ice, "...
                Workshop" wood), or else the theme of its region of neighbouring rooms
                (assets/src/rooms/themes.txt); the theme gives every tile's material
  backing       the theme's wall behind the room, and its details (windows, torches, ...)
  side doors    an opening in the side wall at a floor row shared by both rooms;
                doors above the ground floor get a ledge and a stack of shelves
  shafts        a walled shaft with zig-zag platforms up to a ledge under an opening
                in the ceiling (the room above has a two-tile gap in its floor that
                drops onto that ledge)
  floor         features made in code that carry enemies (walkways, patrollers, lifts,
                pits, hills) and hand-made floor sections (assets/src/rooms/sections/*.txt)
  air, ceiling  hand-made sections of the theme's plan wherever they fit
  rope rooms    a raised floor under a swinging rope

The special rooms (start, lobby, waiting rooms, tag arena, flag bases) are made by hand in
worldgen_special.py.  A last pass over every room sinks or shortens the high ledges from
which a jump would fall through a floor gap too fast to survive the landing in the room
below (worldgen_falls.py).  The output is deterministic for a given seed; the sources it
writes are committed and are the data's readable truth.

  python3 tools/roomc/worldgen.py [output folder]
"""
import copy
import os
import random
import sys

from worldgen_data import kind_of_id, load_names, load_sections, load_themes
from worldgen_falls import LEGEND, SOLID_KEYS, Unmendable, mend_gap_falls
from worldgen_rooms import (COLS, ENEMY_ROOMS, PICKUP_ROOMS, Room, arrow, cell_of, decorate,
                            door_zone, floor_features, floor_gap, high_guard, lurker, room_at,
                            shaft, shell, side_door)
from worldgen_sections import floor_section, upper_sections
from worldgen_special import (rope_room, special_blue_base, special_lobby, special_red_base,
                              special_start, special_tag, special_team, special_waiting)

SEED = 1066

CLOSED = {27, 178, 179, 180}          # rooms with no ordinary exits
NO_VERTICAL = {32, 81, 160}           # rooms whose layout leaves no room for shafts
NO_UP = set()                         # filled with the rope rooms
NO_RIGHT = {81, 160}

RACE_ROOMS = {1, 81, 120, 85, 79, 133, 38, 159, 212}
RACE_DECOR = {1: "d3", 81: "&", 120: "d7", 85: "d8", 79: "d9", 133: "e1", 38: "e2",
              159: "e3", 212: "e4"}
SPECIAL_ROOMS = {32, 27, 178, 179, 180, 160}
# The special rooms' themes, where their names say nothing.
SPECIAL_THEMES = {32: "brick", 27: "cave", 178: "castle", 179: "castle", 180: "castle"}
REGIONS = 24


# ---------------------------------------------------------------- layout of the exits

def build_links(rng, rooms):
    candidates = []
    for n in range(1, 256):
        if n in CLOSED:
            continue
        c, r = cell_of(n)
        right = room_at(c + 1, r)
        if right and right not in CLOSED and n not in NO_RIGHT:
            candidates.append(("h", n, right))
        down = room_at(c, r + 1)
        if (down and down not in CLOSED and n not in NO_VERTICAL and down not in NO_VERTICAL
                and down not in NO_UP):
            candidates.append(("v", n, down))
    rng.shuffle(candidates)
    parent = {n: n for n in range(1, 256)}

    def find(x):
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    def try_link(kind, a, b):
        ra, rb = rooms[a], rooms[b]
        if kind == "h":
            if {a, b} & {32, 81, 160}:
                row = 15
            else:
                row = rng.choice([15, 15, 15, 15, 13, 11, 11, 9, 7])
            for row in (row, 15):
                width = door_zone(row)
                # one more column kept free, so a shaft wall never closes the ledge off
                if not any(ra.used[COLS - width - 1:]) and not any(rb.used[:width + 1]):
                    break
            else:
                return False
            ra.reserve(COLS - width, COLS - 1)
            rb.reserve(0, width - 1)
            # a jump through a door lands up to five tiles into the room
            ra.calm.update(range(COLS - width - 7, COLS))
            rb.calm.update(range(0, width + 7))
            ra.exits[1], rb.exits[3] = b, a
            ra.door_row["right"] = rb.door_row["left"] = row
            return True
        # a is above b: b gets the shaft at columns s-1..s+6, a the floor gap at s+4..s+5
        # two free columns on either side of the walls, so a door's ledge never ends at one
        options = [s for s in range(3, 23) if rb.free(max(2, s - 3), min(29, s + 8))
                   and ra.free(s + 1, s + 6)]
        if not options:
            return False
        s = rng.choice(options)
        rb.reserve(s - 1, s + 6)
        ra.reserve(s + 1, s + 6)
        rb.shaft, ra.gap = s, s + 4
        # a jump up out of the shaft may carry the player five tiles to either side
        ra.calm.update(range(s - 4, s + 12))
        ra.exits[2], rb.exits[0] = b, a
        return True

    # The start room opens to the right on the ground floor.
    try_link("h", 32, 33)
    parent[find(32)] = find(33)
    extras = []
    pending = [cand for cand in candidates if cand != ("h", 32, 33)]
    progress = True
    while progress:
        progress, left = False, []
        for kind, a, b in pending:
            if find(a) != find(b):
                if try_link(kind, a, b):
                    parent[find(a)] = find(b)
                    progress = True
                else:
                    left.append((kind, a, b))
            else:
                extras.append((kind, a, b))
        pending = left
    for kind, a, b in extras:
        if rng.random() < 0.3:
            try_link(kind, a, b)
    roots = {find(n) for n in range(1, 256) if n not in CLOSED}
    if len(roots) != 1:
        raise SystemExit("worldgen: the world does not join up; change the seed")



# ---------------------------------------------------------------- themes

def theme_of_name(name, themes, hints=False):
    """The theme the first deciding word of a name asks for (or, with hints, any word)."""
    for word in name.replace("*", " ").split():
        for theme in themes.values():
            if word in theme.words or (hints and word in theme.hints):
                return theme
    return None


def assign_themes(rng, rooms, themes):
    """A room's name decides its theme when it has a deciding word; the other rooms take the
    theme of their region, a patch of neighbouring rooms around a random centre, which is the
    theme most of the region's names ask for."""
    centres = rng.sample(range(1, 256), REGIONS)
    region = {}
    for n in rooms:
        c, r = cell_of(n)
        region[n] = min(centres, key=lambda m: abs(cell_of(m)[0] - c) + abs(cell_of(m)[1] - r))
    # Regions choose in the order of their strongest votes; no theme is taken by more than
    # three regions, so that every theme has places of its own.
    votes = {}
    for centre in centres:
        said = [theme_of_name(rooms[n].name, themes, hints=True)
                for n in rooms if region[n] == centre]
        for t in themes:
            votes[centre, t] = sum(1 for s in said if s and s.name == t) + rng.random() / 2
    chosen, taken = {}, {t: 0 for t in themes}
    for (centre, t), _ in sorted(votes.items(), key=lambda kv: -kv[1]):
        if centre not in chosen and taken[t] < 3:
            chosen[centre] = t
            taken[t] += 1
    for n in rooms:
        rooms[n].theme = themes[chosen[region[n]]]
    for n, room in rooms.items():
        named = theme_of_name(room.name, themes)
        if n in SPECIAL_THEMES:
            room.theme = themes[SPECIAL_THEMES[n]]
        elif named:
            room.theme = named


# ---------------------------------------------------------------- writing

def place_pickups(room, rng, count):
    spots = list(dict.fromkeys(room.spots))
    rng.shuffle(spots)
    chosen = []
    for c, row in spots:
        # two columns apart at least, so a player touches one pickup at a time
        if len(chosen) < count and all(abs(c - c2) > 2 or row != r2 for c2, r2 in chosen):
            chosen.append((c, row))
    for c, row in chosen:
        room.pickups.append((rng.randrange(0, 25), 16 * c + 2, 16 * row - 20))


def dress(room, rng):
    """Cosmetic variety: mossy and cracked bricks and crystal platforms in some rooms (those are
    written with two characters per tile)."""
    if room.theme.solid == "#" and rng.random() < 0.6:
        room.wide = True
        for row in room.grid:
            for c, key in enumerate(row):
                if key == "#" and rng.random() < 0.2:
                    row[c] = rng.choice(["b2", "b3"])
    if room.theme.platform == "_" and rng.random() < 0.6:
        room.wide = True
        for row in room.grid:
            for c, key in enumerate(row):
                if key == "_":
                    row[c] = "p2"


COVERING_KEYS = SOLID_KEYS | {k for k, i in LEGEND.items() if kind_of_id(i) == "ramp"}


def grass_only_on_top(room):
    """Grass grows only where the earth's top is open: a grass-topped tile with a solid tile or a
    ramp on it (and the ceiling row) becomes plain earth. Both are solid, so nothing but the look
    changes."""
    for r, row in enumerate(room.grid):
        for c, key in enumerate(row):
            if key == "G" and (r == 0 or room.grid[r - 1][c] in COVERING_KEYS):
                row[c] = "D"


def write_room(room, folder):
    room.wide = room.wide or any(len(k) == 2 for row in room.grid for k in row)
    lines = [f"# {room.name}", f"room {room.n}", f"version 0{room.version}", f"name {room.name}",
             "exits up={} right={} down={} left={}".format(*room.exits)]
    if room.version == 4:
        lines.append("rope " + ("yes" if room.rope else "no"))
    lines.append(f"theme {room.theme.name}")
    if room.n not in CLOSED - {27}:
        lines.append(f"back {room.theme.back}" + (f" from={room.theme.backrow}" if room.theme.backrow else ""))
        if room.theme.sky:
            lines.append(f"back {room.theme.sky}")
    if room.sections:
        lines.append("sections " + ",".join(dict.fromkeys(room.sections)))
    lines.append("tiles " + ("2" if room.wide else "1"))
    for row in room.grid:
        if room.wide:
            lines.append("".join(k if len(k) == 2 else k * 2 for k in row))
        else:
            lines.append("".join(row))
    for e in room.enemies:
        parts = [f"enemy kind={e['kind']}", f"at={e['x']},{e['y']}"]
        if e["lo"] is not None:
            parts.append(f"range={e['lo'][0]},{e['lo'][1]}-{e['hi'][0]},{e['hi'][1]}")
        parts += [f"dir={e['dir']}", f"speed={e['speed']}",
                  "colour={},{},{}".format(*e["colour"]), f"move={e['move']}"]
        lines.append(" ".join(parts))
    for kind, x, y in room.pickups:
        lines.append(f"pickup kind={kind} at={x},{y}")
    with open(os.path.join(folder, f"{room.n:03d}.room"), "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def build_room(room, rng, groups):
    """An ordinary room: walls, doors, shaft and gap, then its floor and the sections above."""
    shell(room)
    for side in ("left", "right"):
        if side in room.door_row:
            side_door(room, side)
    if room.shaft is not None:
        shaft(room)
    if room.gap is not None:
        floor_gap(room)
    if room.rope:
        rope_room(room, rng)
    else:
        floor_features(room, rng, lambda *a: floor_section(groups, *a))
    dress(room, rng)


def add_arrows(room, rng):
    """Arrows fly at rows 6 and 7: only where every way in is low. Chosen before the sections,
    which keep the players' places off their path."""
    doors_low = all(r >= 13 for r in room.door_row.values())
    ordinary = room.n not in SPECIAL_ROOMS and room.n != 81 and not room.rope
    room.arrow = (room.n in ENEMY_ROOMS and doors_low and ordinary and rng.random() < 0.3)
    if room.arrow:
        arrow(room, rng)


def add_guards(room, rng):
    """A guard near the ceiling in some rooms, and one in every room that must have an enemy."""
    n = room.n
    ordinary = n not in SPECIAL_ROOMS and n != 81 and not room.rope
    if n in ENEMY_ROOMS and ordinary and len(room.enemies) > room.arrow and rng.random() < 0.5:
        high_guard(room, rng)
    if n in ENEMY_ROOMS and not room.enemies:
        if not high_guard(room, rng):
            lurker(room, rng)
    if n not in ENEMY_ROOMS:
        room.enemies = []


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "..", "assets", "src", "rooms")
    rng = random.Random(SEED)
    themes = load_themes(LEGEND)
    groups = load_sections()
    names = load_names()
    rooms = {n: Room(n) for n in range(1, 256)}
    for n in rooms:
        rooms[n].name = names[n]
    assign_themes(rng, rooms, themes)

    # Rope rooms: no way up (the rope reaches the ceiling), chosen before the links.
    rope_rooms = set(rng.sample([n for n in range(2, 256)
                                 if n not in CLOSED and n not in RACE_ROOMS and n not in
                                 NO_VERTICAL and n not in (31, 33)], 24))
    NO_UP.update(rope_rooms)
    for n in rope_rooms:
        rooms[n].rope = True
        # the raised floor and its ramps take columns 6 to 25
        rooms[n].reserve(6, 25)

    build_links(rng, rooms)

    specials = {180: special_lobby, 178: special_waiting, 179: special_team, 27: special_tag}
    builders = {32: special_start, 81: special_blue_base, 160: special_red_base}
    for n in range(1, 256):
        room = rooms[n]
        if n in specials:
            specials[n](room)
        elif n in builders:
            builders[n](room, rng)
        else:
            start = copy.deepcopy(room)
            for attempt in range(20):
                room = copy.deepcopy(start)
                build_room(room, rng, groups)
                add_arrows(room, rng)
                upper_sections(groups, room, rng, 30)
                add_guards(room, rng)
                try:
                    mend_gap_falls(room)
                    break
                except Unmendable:
                    continue
            else:
                raise SystemExit(f"worldgen: room {n} cannot be built; change the seed")
            rooms[n] = room
        if n in RACE_ROOMS:
            room.wide = True
            for c in (5, 14, 26):
                if room.grid[6][c] == ".":
                    room.grid[6][c] = RACE_DECOR[n]
        if n in builders or n in specials:
            room.arrow = False
            add_guards(room, rng)
        if n in PICKUP_ROOMS:
            place_pickups(room, rng, rng.randrange(2, 7))
            if not room.pickups:
                room.pickups.append((rng.randrange(0, 25), 16 * 15 + 2, 16 * 15 - 20))
        else:
            room.pickups = []

    for n in range(1, 256):
        mend_gap_falls(rooms[n])
        grass_only_on_top(rooms[n])
        if n not in CLOSED - {27}:
            decorate(rooms[n], rng)

    # Versions: the rope rooms are "04"; 100 of the others are "03".
    plain = [n for n in range(1, 256) if not rooms[n].rope and n not in (178, 180)]
    old = set(rng.sample(plain, 98)) | {178, 180}
    for n in range(1, 256):
        rooms[n].version = 3 if n in old else 4

    os.makedirs(folder, exist_ok=True)
    for n in range(1, 256):
        write_room(rooms[n], folder)
    total_e = sum(len(r.enemies) for r in rooms.values())
    total_p = sum(len(r.pickups) for r in rooms.values())
    print(f"worldgen: 255 rooms, {total_e} enemies, {total_p} pickups")


if __name__ == "__main__":
    main()
