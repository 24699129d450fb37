#!/usr/bin/env python3
"""Lays out the world and writes one readable source per room into assets/src/rooms.

The world is a grid of 15 x 17 screens (room N at column (N-1) % 15, row (N-1) // 15).
A random spanning tree over the grid, plus some extra links, decides the exits; every
link is reciprocal.  Each room is then built from a few section templates:

  side doors     an opening in the side wall at a floor row shared by both rooms;
                 doors above the ground floor get a ledge and a stack of shelves
  shafts         a walled shaft with zig-zag platforms up to a ledge under an opening
                 in the ceiling (the room above has a two-tile gap in its floor that
                 drops onto that ledge)
  floor features ramp hills, spike patches, fire pits, conveyors, walkways with a
                 patrolling guard, vertical patrollers, lifts (carriers), arrows
  rope rooms     a raised floor under a swinging rope

The special rooms (start, lobby, waiting rooms, tag arena, flag bases, race targets)
are made by hand below.  A last pass over every room sinks or shortens the high
ledges from which a jump would fall through a floor gap too fast to survive the
landing in the room below.  The output is deterministic for a given seed; the sources
it writes are committed and are the data's readable truth.

  python3 tools/roomc/worldgen.py [output folder]
"""
import os
import random
import sys

GRID_W, GRID_H = 15, 17
COLS, ROWS = 32, 16
SEED = 1066

CLOSED = {27, 178, 179, 180}          # rooms with no ordinary exits
NO_VERTICAL = {32, 81, 160}           # rooms whose layout leaves no room for shafts
NO_UP = set()                         # filled with the rope rooms
NO_RIGHT = {81, 160}

ENEMY_ROOMS = set(range(1, 254)) - {
    28, 51, 62, 70, 87, 94, 97, 119, 120, 131, 132, 133, 139, 143, 147, 148, 163, 165, 166,
    167, 169, 170, 179, 180, 186, 187, 198, 208, 216, 225, 228, 229, 230, 231, 233, 235, 238,
    241, 243, 247, 248, 249}
PICKUP_ROOMS = set(range(1, 256)) - {
    2, 5, 6, 7, 8, 9, 12, 17, 22, 23, 25, 27, 31, 34, 35, 38, 40, 41, 44, 46, 50, 51, 52, 53,
    59, 60, 62, 63, 65, 66, 67, 71, 73, 74, 78, 83, 89, 90, 92, 94, 95, 97, 106, 113, 114,
    116, 124, 127, 129, 130, 131, 132, 134, 141, 142, 147, 148, 149, 156, 157, 160, 174, 178,
    179, 180, 186, 190, 196, 198, 208, 219, 222, 223, 228, 229, 230, 238, 241, 245, 246, 247,
    248, 249}

RACE_NAMES = {
    1: "Corner Shop", 81: "Desert Isle", 120: "Rocket Room", 85: "The Zoo", 79: "Money Bags",
    133: "The Drinking Hole", 38: "Emergency Generator", 159: "Telly Tw*ts Hill",
    212: "bumming parlour"}
RACE_DECOR = {1: "d3", 81: "&", 120: "d7", 85: "d8", 79: "d9", 133: "e1", 38: "e2",
              159: "e3", 212: "e4"}
SPECIAL_NAMES = {32: "Home Sweet Home", 27: "Tag Arena", 178: "Waiting Room",
                 179: "Team Room", 180: "The Lobby", 160: "Red Base"}

THEMES = [  # solid, platform, ramp up-right, ramp up-left, pit, spikes
    ("#", "=", "/", "\\", "*", "^"), ("B", "-", "/", "\\", "%", "^"),
    ("G", "=", "(", ")", "%", "^"), ("D", "~", "(", ")", "*", "^"),
    ("M", "-", "/", "\\", "*", "^"), ("W", "=", "/", "\\", "*", "^"),
    ("I", "_", "/", "\\", "%", "^"), ("S", "~", "(", ")", "*", "^"),
    ("R", "-", "/", "\\", "*", "^"), ("C", "=", "/", "\\", "%", "^")]
DECOR = [":", "'", '"', "|", "o", "x", "n"]

ADJ = ["Dusty", "Sunny", "Gloomy", "Windy", "Rusty", "Mossy", "Crumbly", "Silent", "Merry",
       "Frosty", "Soggy", "Golden", "Crooked", "Lonely", "Busy", "Sleepy", "Noisy", "Shady",
       "Hidden", "Rickety", "Twisty", "Bouncy", "Greasy", "Musty", "Jolly", "Grumpy"]
NOUN = ["Alley", "Cellar", "Attic", "Tunnel", "Garden", "Yard", "Corridor", "Hall", "Cave",
        "Bridge", "Tower", "Workshop", "Depot", "Pantry", "Quarry", "Mine", "Loft", "Market",
        "Passage", "Vault", "Gallery", "Kitchen", "Station", "Dock", "Chapel", "Mill"]


def cell_of(n):
    return (n - 1) % GRID_W, (n - 1) // GRID_W


def room_at(c, r):
    if 0 <= c < GRID_W and 0 <= r < GRID_H:
        n = r * GRID_W + c + 1
        if 1 <= n <= 255:
            return n
    return 0


class Room:
    def __init__(self, n):
        self.n = n
        self.exits = [0, 0, 0, 0]          # up, right, down, left
        self.door_row = {}                 # 'left'/'right' -> floor row
        self.shaft = None                  # column a of this room's up shaft
        self.gap = None                    # first column of this room's floor gap
        self.used = [False] * COLS         # columns taken by doors, shafts, gaps
        self.calm = set()                  # columns where a player may land on entering
        self.grid = [["." for _ in range(COLS)] for _ in range(ROWS)]
        self.enemies = []
        self.pickups = []
        self.spots = []                    # (column, feet row) places a pickup may go
        self.rope = False
        self.version = 4
        self.name = ""
        self.theme = THEMES[0]
        self.wide = False                  # written with two characters per tile
        self.lift = None                   # columns of the lift and its two ledges

    def reserve(self, lo, hi):
        for c in range(lo, hi + 1):
            self.used[c] = True

    def free(self, lo, hi):
        return lo >= 2 and hi <= 29 and not any(self.used[lo:hi + 1])


def door_zone(row):
    """Columns (from the wall) that a side door at this floor row needs."""
    if row == 15:
        return 3
    shelves = (13 - row) // 2
    return 2 * shelves + 6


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
                if not any(ra.used[COLS - width:]) and not any(rb.used[:width]):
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
        options = [s for s in range(3, 23) if rb.free(s - 1, s + 6) and ra.free(s + 1, s + 6)]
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


# ---------------------------------------------------------------- section templates

def put(room, c, r, key):
    if 0 <= c < COLS and 0 <= r < ROWS:
        room.grid[r][c] = key


def shell(room):
    solid = room.theme[0]
    for c in range(COLS):
        put(room, c, 0, solid)
        put(room, c, 15, solid)
    for r in range(ROWS):
        put(room, 0, r, solid)
        put(room, 31, r, solid)


def side_door(room, side):
    row = room.door_row[side]
    solid, plat = room.theme[0], room.theme[1]

    def col(k):  # k columns from the wall
        return k if side == "left" else COLS - 1 - k

    for r in range(row - 4, row):
        put(room, col(0), r, ".")
        put(room, col(1), r, ".")
    if row == 15:
        room.spots.append((col(2) if side == "left" else col(3), 15))
        return
    put(room, col(0), row, solid)
    put(room, col(1), row, solid)
    for k in range(2, 5):
        put(room, col(k), row, plat)
    room.spots.append((col(3), row))
    k = 1
    while row + 2 * k <= 13:
        for j in range(1, 2 * k + 5):
            put(room, col(j), row + 2 * k, plat)
        k += 1


def shaft(room):
    s = room.shaft
    solid, plat = room.theme[0], room.theme[1]
    for r in range(0, 13):
        put(room, s - 1, r, solid)
        put(room, s + 6, r, solid)
    for c in range(s, s + 6):
        put(room, c, 0, ".")
    for r, lo in ((13, s), (11, s + 2), (9, s), (7, s + 2), (5, s), (3, s + 2)):
        for c in range(lo, lo + 4):
            put(room, c, r, plat)
    room.spots += [(s + 1, 9), (s + 3, 3)]


def floor_gap(room):
    for c in (room.gap, room.gap + 1):
        put(room, c, 15, ".")


def spans(room):
    out, c = [], 2
    while c <= 29:
        if not room.used[c]:
            s = c
            while c <= 29 and not room.used[c]:
                c += 1
            out.append((s, c - 1))
        else:
            c += 1
    return out


def enemy(room, kind, x, y, lo=None, hi=None, direction="left", speed=0, colour=None,
          move="horizontal"):
    if room.n not in ENEMY_ROOMS:
        return
    room.enemies.append(dict(kind=kind, x=x, y=y, lo=lo, hi=hi, dir=direction, speed=speed,
                             colour=colour or (255, 255, 255), move=move))


def monster_kind(rng):
    return str(rng.randrange(0, 70))


def bright(rng):
    return rng.choice([(255, 255, 255), (255, 120, 120), (120, 255, 120), (140, 160, 255),
                       (255, 255, 120), (255, 160, 255), (120, 255, 255)])


def feature_hill(room, s, e, rng):
    solid, _, up, down = room.theme[:4]
    put(room, s + 1, 14, up)
    put(room, s + 2, 13, up)
    put(room, s + 2, 14, solid)
    for c in range(s + 3, e - 2):
        put(room, c, 13, solid)
        put(room, c, 14, solid)
    put(room, e - 2, 13, down)
    put(room, e - 2, 14, solid)
    put(room, e - 1, 14, down)
    room.spots.append(((s + e) // 2, 13))


def calm_free(room, lo, hi):
    return not any(c in room.calm for c in range(lo, hi + 1))


def feature_pit(room, s, e, rng):
    width = 3 if e - s >= 7 and rng.random() < 0.5 else 2
    places = [m for m in range(s + 2, e - width) if calm_free(room, m - 1, m + width)]
    if not places:
        return feature_platforms(room, s, e, rng)
    mid = rng.choice(places)
    for c in range(mid, mid + width):
        put(room, c, 15, room.theme[4])
    room.spots += [(s, 15), (e - 1, 15)]


def feature_spikes(room, s, e, rng):
    places = [m for m in range(s + 2, e - 1) if calm_free(room, m - 1, m + 1)]
    if not places:
        return feature_conveyor(room, s, e, rng)
    mid = rng.choice(places)
    put(room, mid, 14, room.theme[5])
    room.spots += [(s, 15), (e - 1, 15)]


def feature_conveyor(room, s, e, rng):
    key = rng.choice("<>")
    for c in range(s + 1, e):
        put(room, c, 15, key)
    room.spots.append(((s + e) // 2, 15))


def feature_walkway(room, s, e, rng):
    plat = room.theme[1]
    for c in range(s, s + 3):
        put(room, c, 13, plat)
    for c in range(s + 2, e + 1):
        put(room, c, 11, plat)
    room.spots += [(s + 3, 11), (e - 1, 11), (s + 1, 13)]
    lo, hi = 16 * (s + 3), 16 * (e - 1) - 32
    if hi > lo:
        enemy(room, monster_kind(rng), rng.randrange(lo, hi + 1, 4), 144, (lo, 144), (hi, 144),
              rng.choice(["left", "right"]), rng.choice([0, 8, 1]), bright(rng))


def feature_patroller(room, s, e, rng):
    places = [m for m in range(s + 1, e - 1) if calm_free(room, m - 1, m + 2)]
    if not places:
        return feature_platforms(room, s, e, rng)
    c = rng.choice(places)
    roll = rng.random()
    big = roll < 0.15 and calm_free(room, c - 1, c + 4) and c + 3 <= e
    if big:
        kind, top, bottom = "G", 32, 176
    elif roll < 0.35:
        kind, top, bottom = "F", 32, 176
    else:
        kind, top, bottom = monster_kind(rng), 32, 208
    enemy(room, kind, 16 * c, rng.randrange(top, bottom + 1, 4), (16 * c, top), (16 * c, bottom),
          rng.choice(["up", "down"]), rng.choice([0, 0, 1]), bright(rng), "vertical")
    room.spots += [(s, 15), (e - 1, 15)]


def feature_lift(room, s, e, rng):
    c = (s + e) // 2
    plat = room.theme[1]
    room.lift = (c - 3, c + 4)
    for k in range(c - 3, c):
        put(room, k, 3, plat)
    for k in range(c + 2, c + 5):
        put(room, k, 3, plat)
    room.spots += [(c - 2, 3), (c + 3, 3)]
    enemy(room, "H", 16 * c, 208, (16 * c, 48), (16 * c, 208), "up", 8, (255, 255, 255),
          "vertical")


def feature_platforms(room, s, e, rng):
    plat = room.theme[1]
    c = rng.randrange(s, e - 2)
    for k in range(c, c + 3):
        put(room, k, 13, plat)
    room.spots.append((c + 1, 13))
    if e - s >= 6:
        c2 = min(e - 2, c + 2)
        for k in range(c2, c2 + 3):
            put(room, k, 11, plat)
        room.spots.append((c2 + 1, 11))


def feature_pyramid(room, s, e, rng):
    """Platforms stacked two rows apart, each narrower than the one below it, so a
    player walking off any of them lands on the next one down."""
    plat = room.theme[1]
    levels = min(4, (e - s - 1) // 4 + 1)
    for k in range(levels):
        lo, hi = s + 2 * k, e - 2 * k
        if hi - lo < 1:
            break
        for c in range(lo, hi + 1):
            put(room, c, 13 - 2 * k, plat)
        room.spots.append(((lo + hi) // 2, 13 - 2 * k))
    top = 13 - 2 * (levels - 1)
    lo, hi = 16 * (s + 2 * (levels - 1)), 16 * (e - 2 * (levels - 1) + 1) - 32
    if levels >= 3 and hi - lo >= 32 and rng.random() < 0.5:
        y = 16 * top - 32
        enemy(room, monster_kind(rng), lo, y, (lo, y), (hi, y), "right", rng.choice([8, 0]),
              bright(rng))


def decorate(room, rng):
    for _ in range(rng.randrange(2, 6)):
        c, r = rng.randrange(2, 30), rng.randrange(2, 9)
        if room.grid[r][c] == ".":
            put(room, c, r, rng.choice(DECOR))


def split_spans(room, rng):
    """Free stretches of floor, long ones cut in two so that each gets a feature."""
    out = []
    for s, e in spans(room):
        if e - s + 1 >= 16:
            cut = rng.randrange(s + 7, e - 7)
            out += [(s, cut - 1), (cut + 1, e)]
        else:
            out.append((s, e))
    return out


def floor_features(room, rng, allow_hazards=True):
    for s, e in split_spans(room, rng):
        length = e - s + 1
        choices = []
        if length >= 10:
            choices += ["hill", "hill"] + (["lift"] if room.n in ENEMY_ROOMS else [])
        if length >= 8:
            choices += ["walkway", "walkway", "pyramid", "pyramid"]
        if length >= 7 and allow_hazards:
            choices += ["pit", "pit"]
        if length >= 5:
            choices += ["platforms", "conveyor"]
            if allow_hazards:
                choices += ["spikes", "patroller", "patroller", "patroller"]
        if not choices:
            continue
        what = rng.choice(choices)
        {"hill": feature_hill, "walkway": feature_walkway, "lift": feature_lift,
         "pit": feature_pit, "spikes": feature_spikes, "platforms": feature_platforms,
         "conveyor": feature_conveyor, "patroller": feature_patroller,
         "pyramid": feature_pyramid}[what](room, s, e, rng)


def high_guard(room, rng):
    """A slow flyer near the ceiling, away from shafts and doors: a room's last resort
    when it must hold an enemy and has nothing else."""
    for s, e in sorted(spans(room), key=lambda p: p[0] - p[1]):
        if room.lift and s <= room.lift[1] and room.lift[0] <= e:
            continue  # riders and the ledges up there
        if e - s >= 4:
            lo, hi = 16 * s, 16 * (e - 1)
            enemy(room, monster_kind(rng), lo, 16, (lo, 16), (hi, 16), "right", 8, bright(rng))
            return True
    return False


def lurker(room, rng):
    """A guard clinging to the ceiling where no player's jump reaches: clear of the
    shaft, whose ledge is the only place high enough."""
    cols = [c for c in range(2, 28)
            if (room.shaft is None or c + 1 < room.shaft - 1 or c > room.shaft + 6)
            and not (room.rope and 12 <= c <= 20)]
    c = rng.choice(cols)
    enemy(room, monster_kind(rng), 16 * c, 0, None, None, "left", 0, bright(rng))


def arrow(room, rng):
    enemy(room, rng.choice(["I", "J"]), 0, 96, None, None, rng.choice(["left", "right"]),
          rng.choice([0, 2, 4]), (255, 255, 255))


def rope_room(room, rng):
    solid, _, up, down = room.theme[:4]
    put(room, 6, 14, up)
    put(room, 7, 13, up)
    put(room, 7, 14, solid)
    for c in range(8, 24):
        put(room, c, 13, solid)
        put(room, c, 14, solid)
    put(room, 24, 13, down)
    put(room, 24, 14, solid)
    put(room, 25, 14, down)
    room.spots += [(10, 13), (21, 13)]
    for (x, y) in rope_reach(rng):
        room.pickups.append((rng.randrange(0, 25), x, y))


def rope_positions():
    """Every place a player hanging on the rope is drawn at (top-left corner, screen)."""
    h = [0] * 128
    v = [0] * 128
    for i in range(32, 44): h[i] = 1
    for i in range(44, 66): h[i] = 2
    for i, val in ((66, 1), (67, 2), (68, 2), (69, 1), (70, 1), (71, 2), (72, 1), (73, 1),
                   (74, 2), (75, 2), (76, 3), (77, 2), (78, 3), (79, 2)):
        h[i] = val
    for i in range(80, 86): h[i] = 3
    for i in range(0, 48): v[i] = 6
    for i, val in ((48, 4), (49, 6), (50, 6), (51, 4), (52, 6), (53, 4), (54, 6), (55, 4),
                   (56, 6), (57, 4), (58, 4), (59, 4), (60, 6)):
        v[i] = val
    for i in range(61, 86): v[i] = 4
    out = set()
    pos, step = 22, -2
    for _ in range(400):
        x, y = 256, 144
        for i in range(32):
            k = i + 54 - abs(pos)
            x += 2 * h[k] if step > 0 else -2 * h[k]
            y += v[k]
            out.add((i, x - 10, y - 16))
        pos += step
        if (step > 0 and (pos > 38 or pos < -38)) or (step < 0 and (pos > 38 or pos < -34)):
            pos += step
        if abs(pos) == 54:
            step = -step
    return out


ROPE_POSITIONS = None


def rope_reach(rng):
    """Two pickup places that a player only reaches by hanging on the swinging rope."""
    global ROPE_POSITIONS
    if ROPE_POSITIONS is None:
        ROPE_POSITIONS = sorted(rope_positions())
    far = [p for p in ROPE_POSITIONS if 20 <= p[0] <= 28 and p[2] < 280]
    left = min(far, key=lambda p: p[1])
    right = max(far, key=lambda p: p[1])
    # The pickup's 16 x 16 box lies inside the hanging player's 16 x 32 box.
    return [(left[1] + 2, left[2] + 8 - 144), (right[1] + 2, right[2] + 8 - 144)]


# ---------------------------------------------------------------- special rooms

def closed_room(room, solid="C"):
    for c in range(COLS):
        put(room, c, 0, solid)
        put(room, c, 15, solid)
    for r in range(ROWS):
        put(room, 0, r, solid)
        put(room, 31, r, solid)


def special_lobby(room):
    closed_room(room)
    room.version = 3


def special_waiting(room):
    closed_room(room)
    room.version = 3
    for c in (4, 12, 19, 27):
        put(room, c, 2, "o")
    # The waiting room must hold an enemy table; a parked lift is harmless up here.
    enemy(room, "H", 240, 48, None, None, "left", 8, (255, 255, 255))


def special_team(room):
    closed_room(room)
    room.exits = [0, 1, 0, 1]
    put(room, 3, 10, "n")
    put(room, 28, 10, "n")


def special_tag(room):
    closed_room(room, "R")
    # Platforms only where a player standing or jumping in the waiting room could be placed.
    for lo, hi, row in ((3, 8, 13), (23, 28, 13), (7, 11, 11), (20, 24, 11), (10, 21, 9),
                        (13, 18, 7), (4, 8, 6), (23, 27, 6)):
        for c in range(lo, hi + 1):
            put(room, c, row, "-")
    enemy(room, "H", 160, 48, (160, 48), (304, 48), "right", 8, (255, 255, 255))


def special_start(room, rng):
    room.theme = ("#", "=", "/", "\\", "*", "^")
    shell(room)
    if room.exits[3]:
        side_door(room, "left")
    side_door(room, "right")
    plat = "="
    for c in range(6, 10):
        put(room, c, 13, plat)
    for c in range(9, 24):
        put(room, c, 11, plat)
    for c in range(22, 26):
        put(room, c, 9, plat)
    room.spots += [(8, 13), (12, 11), (18, 11), (23, 9), (14, 15), (20, 15)]
    enemy(room, "10", 160, 144, (160, 144), (320, 144), "right", 8, (255, 255, 120))


def special_blue_base(room, rng):
    shell(room)
    if room.exits[3]:
        side_door(room, "left")
    solid, plat = room.theme[0], room.theme[1]
    # The blue team arrives standing on the high ledge at the right.
    for c in range(21, 31):
        put(room, c, 9, plat)
    for c in range(17, 31):
        put(room, c, 11, plat)
    for c in range(15, 31):
        put(room, c, 13, plat)
    room.spots += [(24, 9), (19, 11)]
    enemy(room, "5", 64, 16, (64, 16), (160, 16), "right", 8, (255, 200, 120))


def special_red_base(room, rng):
    shell(room)
    if room.exits[3]:
        side_door(room, "left")
    plat = room.theme[1]
    # The red team arrives on the top shelf; its flag stands on the row 9 shelf.
    for k, row in enumerate((3, 5, 7, 9, 11, 13)):
        for c in range(18 - 2 * k, 31):
            put(room, c, row, plat)
    room.spots += [(20, 3)]
    # A guard parked on the floor under the shelves, off the way down.
    enemy(room, "33", 432, 208, None, None, "left", 0, (255, 120, 120))


# ---------------------------------------------------------------- falls through a floor gap

# The fall count runs on across a bottom exit, and the room below catches the player on the
# ledge at row 3, 12 pixels under the place it appears.  A player who walks or jumps off a
# place and then falls through a floor gap must cross the bottom edge with a count that still
# allows those 12 pixels: from feet row 12 the fall is 68 + 12 = 80 pixels (safe), from row 11
# it is 96 (a kill).  Rooms are checked with a small model of the jump and mended afterwards,
# so that mending never changes the random choices of any room.

SOLID_KEYS = set("#BWGDMISRC") | {"b2", "b3", "m2"}
GROUND_KEYS = SOLID_KEYS | set("=-_~<>") | {"p2"}
PLATFORM_KEYS = set("=-_~") | {"p2"}
JUMP_STEPS = [-8, -8, -6, -6, -4, -4, -2, -2, 0, 0, 2, 2, 4, 4, 6, 6, 8, 8]
SAFE_FALL = 80
LANDING_BELOW = 12           # from the top of the room below down onto its row-3 ledge


def key_at(room, x, y):
    """Key of the tile under play-area pixel (x, y); outside the grid counts as empty."""
    c, r = x // 16, y // 16
    if -16 < x < 0:
        c = 0
    if -16 < y < 0:
        r = 0
    return room.grid[r][c] if 0 <= c < COLS and 0 <= r < ROWS else "."


def is_solid(room, x, y):
    return key_at(room, x, y) in SOLID_KEYS


def stands(room, x, y):
    """Whether a player with its top-left at (x, y) is carried by a foot."""
    return y % 16 == 0 and (key_at(room, x, y + 32) in GROUND_KEYS
                            or key_at(room, x + 18, y + 32) in GROUND_KEYS)


def jump_end(room, x, y, d):
    """Where a jump from standing at (x, y), walking in direction d (-1, 0, 1), stops:
    (x, y, landed).  Walls stop the sideways move, a solid ceiling cuts the rise."""
    for step in range(18):
        if d > 0 and not (is_solid(room, x + 20, y) or is_solid(room, x + 20, y + 16)
                          or (step and y % 16 and is_solid(room, x + 20, y + 32))):
            x += 4
        if d < 0 and not (is_solid(room, x - 4, y) or is_solid(room, x - 4, y + 16)
                          or (step > 9 and is_solid(room, x - 4, y + 32))):
            x -= 4
        if step < 9 and y % 16 == 0 and (is_solid(room, x, y - 16) or is_solid(room, x + 16, y - 16)):
            return x, y, False
        y += JUMP_STEPS[step]
        if step >= 9 and stands(room, x, y):
            return x, y, True
    return x, y, False


def falls_out_fatally(room, x, y):
    """Whether a straight fall from (x, y) leaves through the floor with too high a count."""
    y0 = y
    while not stands(room, x, y):
        y += 4
        if y > ROWS * 16 - 32 + 1:
            return y - y0 + LANDING_BELOW > SAFE_FALL
    return False


def gap_fall_places(room):
    """Standing places (x, y) from which a jump or a walk off an edge falls out of the
    room through its floor gap with a killing count."""
    out = []
    if room.gap is None:
        return out
    for y in range(-16, ROWS * 16 - 32, 16):
        for x in range(0, 493, 4):
            if not stands(room, x, y) or any(is_solid(room, bx, by) for bx in (x, x + 19)
                                             for by in (y, y + 16, y + 31)):
                continue
            ends = [jump_end(room, x, y, d) for d in (-1, 0, 1)]
            ends += [(x + d, y, False) for d in (-4, 4) if not stands(room, x + d, y)]
            for ex, ey, landed in ends:
                # A move that crosses a side edge leaves by a door, not the gap.
                if not landed and 4 < ex <= 492 and falls_out_fatally(room, ex, ey):
                    out.append((x, y))
                    break
    return out


def ledge_run(room, c, r):
    """The columns lo..hi of the stretch of platform around column c in row r."""
    lo = hi = c
    while lo > 0 and room.grid[r][lo - 1] in PLATFORM_KEYS:
        lo -= 1
    while hi < COLS - 1 and room.grid[r][hi + 1] in PLATFORM_KEYS:
        hi += 1
    return lo, hi


def things_on(room, r, lo, hi):
    """The pickups and the enemies that stand on the stretch lo..hi of row r."""
    x0, x1 = 16 * lo, 16 * (hi + 1)
    pickups = [i for i, (_, x, y) in enumerate(room.pickups)
               if y + 16 <= 16 * r and y + 16 > 16 * r - 8 and x0 <= x + 8 < x1]
    enemies = [e for e in room.enemies
               if e["y"] == 16 * r - 32 and e["move"] == "horizontal" and x0 <= e["x"] < x1]
    return pickups, enemies


def can_lower(room, r, lo, hi):
    """A row-11 stretch may sink to row 12 when the row is free there, nothing above it
    (within a jump) is reached from it, and no guard walks on it (one row lower, a guard
    would stand in the way of the jumps made from the floor)."""
    if r != 11 or lo < 2 or hi > 29 or things_on(room, r, lo, hi)[1]:
        return False
    if any(room.grid[12][c] != "." for c in range(lo, hi + 1)):
        return False
    return not any(room.grid[row][c] in GROUND_KEYS
                   for row in (9, 10) for c in range(max(1, lo - 5), min(COLS - 1, hi + 6)))


def lower_ledge(room, r, lo, hi):
    pickups, enemies = things_on(room, r, lo, hi)
    for c in range(lo, hi + 1):
        room.grid[r + 1][c], room.grid[r][c] = room.grid[r][c], "."
    for i in pickups:
        kind, x, y = room.pickups[i]
        room.pickups[i] = (kind, x, y + 16)
    for e in enemies:
        e["y"] += 16
        if e["lo"] is not None:
            e["lo"], e["hi"] = (e["lo"][0], e["lo"][1] + 16), (e["hi"][0], e["hi"][1] + 16)


def trim_ledge(room, r, lo, hi):
    """Takes the column nearest the gap off the stretch; what stood on it moves along."""
    pickups, enemies = things_on(room, r, lo, hi)
    c = lo if abs(lo - room.gap) < abs(hi - room.gap) else hi
    if lo == hi and (pickups or enemies):
        raise SystemExit(f"worldgen: room {room.n}: the ledge at row {r} column {c} "
                         "cannot go, something stands on it")
    room.grid[r][c] = "."
    if lo == hi:
        return
    lo, hi = (lo + 1, hi) if c == lo else (lo, hi - 1)
    for i in pickups:
        kind, x, y = room.pickups[i]
        if (x + 8) // 16 == c:
            room.pickups[i] = (kind, 16 * (lo if c < lo else hi) + 2, y)
    left, right = 16 * lo, max(16 * lo, 16 * (hi + 1) - 32)
    for e in enemies:
        e["x"] = min(max(e["x"], left), right)
        if e["lo"] is not None:
            e["lo"] = (min(max(e["lo"][0], left), right), e["lo"][1])
            e["hi"] = (min(max(e["hi"][0], left), right), e["hi"][1])


def mend_gap_falls(room):
    """Sinks or shortens the ledges from which a jump or a step falls out of the room
    through its floor gap too fast to survive the landing below."""
    for _ in range(64):
        places = gap_fall_places(room)
        if not places:
            return
        x, y = places[0]
        r = (y + 32) // 16
        c = next(col for col in (x // 16, (x + 18) // 16) if room.grid[r][col] in GROUND_KEYS)
        if room.grid[r][c] not in PLATFORM_KEYS:
            raise SystemExit(f"worldgen: room {room.n}: a fall through the gap starts on row {r}")
        lo, hi = ledge_run(room, c, r)
        if can_lower(room, r, lo, hi):
            lower_ledge(room, r, lo, hi)
        else:
            trim_ledge(room, r, lo, hi)
    raise SystemExit(f"worldgen: room {room.n}: cannot make the floor gap safe")


# ---------------------------------------------------------------- writing

def name_for(n, rng, taken):
    if n in RACE_NAMES:
        return RACE_NAMES[n]
    if n in SPECIAL_NAMES:
        return SPECIAL_NAMES[n]
    while True:
        name = rng.choice(ADJ) + " " + rng.choice(NOUN)
        if name not in taken:
            taken.add(name)
            return name


def place_pickups(room, rng, count):
    spots = list(dict.fromkeys(room.spots))
    rng.shuffle(spots)
    for c, row in spots[:count]:
        room.pickups.append((rng.randrange(0, 25), 16 * c + 2, 16 * row - 20))


def dress(room, rng):
    """Cosmetic variety: trees in grassy rooms, mossy and cracked bricks and crystal
    platforms in some rooms (those are written with two characters per tile)."""
    if room.theme[0] in "GD":
        for _ in range(rng.randrange(1, 4)):
            c = rng.randrange(3, 29)
            if all(room.grid[r][c] == "." for r in (12, 13, 14)) and room.grid[15][c] in "GD":
                room.grid[14][c] = room.grid[13][c] = "t"
                room.grid[12][c] = "y"
    if room.theme[0] == "#" and rng.random() < 0.6:
        room.wide = True
        for row in room.grid:
            for c, key in enumerate(row):
                if key == "#" and rng.random() < 0.2:
                    row[c] = rng.choice(["b2", "b3"])
    if room.theme[1] == "_" and rng.random() < 0.6:
        room.wide = True
        for row in room.grid:
            for c, key in enumerate(row):
                if key == "_":
                    row[c] = "p2"


SOLID_KEYS = set("#BWGDMISRC") | {"b2", "b3", "m2"}
COVERING_KEYS = SOLID_KEYS | set("()/\\")


def grass_only_on_top(room):
    """Grass grows only where the earth's top is open: a grass-topped tile with a solid tile or a
    ramp on it (and the ceiling row) becomes plain earth. Both are solid, so nothing but the look
    changes."""
    for r, row in enumerate(room.grid):
        for c, key in enumerate(row):
            if key == "G" and (r == 0 or room.grid[r - 1][c] in COVERING_KEYS):
                row[c] = "D"


def write_room(room, folder):
    lines = [f"# {room.name}", f"room {room.n}", f"version 0{room.version}", f"name {room.name}",
             "exits up={} right={} down={} left={}".format(*room.exits)]
    if room.version == 4:
        lines.append("rope " + ("yes" if room.rope else "no"))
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


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "..", "assets", "src", "rooms")
    rng = random.Random(SEED)
    rooms = {n: Room(n) for n in range(1, 256)}
    for n in rooms:
        rooms[n].theme = THEMES[rng.randrange(len(THEMES))]

    # Rope rooms: no way up (the rope reaches the ceiling), chosen before the links.
    rope_rooms = set(rng.sample([n for n in range(2, 256)
                                 if n not in CLOSED and n not in RACE_NAMES and n not in
                                 NO_VERTICAL and n not in (31, 33)], 24))
    NO_UP.update(rope_rooms)
    for n in rope_rooms:
        rooms[n].rope = True
        # the raised floor and its ramps take columns 6 to 25
        rooms[n].reserve(6, 25)

    build_links(rng, rooms)

    taken = set()
    for n in range(1, 256):
        room = rooms[n]
        room.name = name_for(n, rng, taken)
        if n == 180:
            special_lobby(room)
        elif n == 178:
            special_waiting(room)
        elif n == 179:
            special_team(room)
        elif n == 27:
            special_tag(room)
        elif n == 32:
            special_start(room, rng)
        elif n == 81:
            special_blue_base(room, rng)
        elif n == 160:
            special_red_base(room, rng)
        else:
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
                floor_features(room, rng)
            decorate(room, rng)
            dress(room, rng)
        if n in RACE_NAMES:
            room.wide = True
            for c in (5, 14, 26):
                if room.grid[6][c] == ".":
                    room.grid[6][c] = RACE_DECOR[n]

        # arrows fly at rows 6 and 7: clear of every way in when the doors are low
        doors_low = all(r >= 13 for r in room.door_row.values())
        ordinary = n not in SPECIAL_NAMES and n not in (81,) and not room.rope
        if n in ENEMY_ROOMS and ordinary and room.enemies:
            if doors_low and rng.random() < 0.5:
                arrow(room, rng)
            if rng.random() < 0.5:
                high_guard(room, rng)
        if n in ENEMY_ROOMS and not room.enemies:
            if doors_low and not room.rope and rng.random() < 0.5:
                arrow(room, rng)
            elif not high_guard(room, rng):
                lurker(room, rng)
        if n not in ENEMY_ROOMS:
            room.enemies = []
        if n in PICKUP_ROOMS:
            place_pickups(room, rng, rng.randrange(2, 7))
            if not room.pickups:
                room.pickups.append((rng.randrange(0, 25), 16 * 15 + 2, 16 * 15 - 20))
        else:
            room.pickups = []

    for n in range(1, 256):
        mend_gap_falls(rooms[n])
        grass_only_on_top(rooms[n])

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
