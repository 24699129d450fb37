"""A room under construction and the pieces made in code: the outer wall, side doors, shafts,
floor gaps and the floor features that carry enemies (walkways, patrollers, lifts)."""
from worldgen_data import kind_of_id, load_legend

LEGEND = load_legend()
GRID_W, GRID_H = 15, 17
COLS, ROWS = 32, 16

# Rooms that carry an enemy table and a pickup table (the others have none).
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
        self.theme = None
        self.sections = []                 # names of the sections the room is built of
        self.ceiling = set()               # columns that something hangs from the ceiling in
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




def put(room, c, r, key):
    if 0 <= c < COLS and 0 <= r < ROWS:
        room.grid[r][c] = key


def shell(room, solid=None):
    """Walls all round the room, of the theme's solid tile unless another is given."""
    if solid is None:
        solid = room.theme.solid
    for c in range(COLS):
        put(room, c, 0, solid)
        put(room, c, 15, solid)
    for r in range(ROWS):
        put(room, 0, r, solid)
        put(room, 31, r, solid)


def side_door(room, side):
    row = room.door_row[side]
    solid, plat = room.theme.solid, room.theme.platform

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
    solid, plat = room.theme.solid, room.theme.platform
    for r in range(0, 13):
        put(room, s - 1, r, solid)
        put(room, s + 6, r, solid)
    for c in range(s, s + 6):
        put(room, c, 0, ".")
    # zig-zag ledges up to the top one, which lies under the gap of the room above;
    # some shafts have four-tile ledges, the others three-tile ones
    wide = room.n % 2 == 0
    for k, r in enumerate((13, 11, 9, 7, 5, 3)):
        lo = (s + 2 if k % 2 else s) if wide else (s + 3 if k % 2 else s)
        for c in range(lo, lo + (4 if wide else 3)):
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
    solid, up, down = room.theme.solid, room.theme.up, room.theme.down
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
        put(room, c, 15, room.theme.pit)
    room.spots += [(s, 15), (e - 1, 15)]


def feature_spikes(room, s, e, rng):
    places = [m for m in range(s + 2, e - 1) if calm_free(room, m - 1, m + 1)]
    if not places:
        return feature_conveyor(room, s, e, rng)
    mid = rng.choice(places)
    put(room, mid, 14, room.theme.spikes)
    room.spots += [(s, 15), (e - 1, 15)]


def feature_conveyor(room, s, e, rng):
    key = rng.choice([room.theme.left, room.theme.right])
    for c in range(s + 1, e):
        put(room, c, 15, key)
    room.spots.append(((s + e) // 2, 15))


def feature_walkway(room, s, e, rng):
    plat = room.theme.platform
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
    plat = room.theme.platform
    room.lift = (c - 3, c + 4)
    for k in range(c - 3, c):
        put(room, k, 3, plat)
    for k in range(c + 2, c + 5):
        put(room, k, 3, plat)
    room.spots += [(c - 2, 3), (c + 3, 3)]
    enemy(room, "H", 16 * c, 208, (16 * c, 48), (16 * c, 208), "up", 8, (255, 255, 255),
          "vertical")


def feature_platforms(room, s, e, rng):
    plat = room.theme.platform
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
    plat = room.theme.platform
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
    """The theme's details: some on the wall behind, some hanging under the ceiling or a ledge
    of rock, some standing on the ground; all where the backing is."""
    t = room.theme

    def kind(c, r):
        return kind_of_id(LEGEND[room.grid[r][c]])

    free = [(c, r) for r in range(max(1, t.backrow), ROWS - 1) for c in range(2, COLS - 2)
            if room.grid[r][c] == "."]
    places = {
        "wall": [(c, r) for c, r in free if r <= 9],
        "hang": [(c, r) for c, r in free if kind(c, r - 1) == "solid" and r <= 10],
        "stand": [(c, r) for c, r in free if kind(c, r + 1) == "solid"],
    }
    for what, keys in (("wall", t.wall), ("hang", t.hang), ("stand", t.stand)):
        spots = places[what]
        rng.shuffle(spots)
        for c, r in spots[:rng.randrange(2, 6) if keys else 0]:
            if room.grid[r][c] == ".":
                put(room, c, r, rng.choice(keys))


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


def floor_features(room, rng, floor_section, allow_hazards=True):
    """Each free stretch of floor gets a feature made here or hand-made sections
    (floor_section(room, first column, last column, rng) places those)."""
    for s, e in split_spans(room, rng):
        length = e - s + 1
        choices = []
        if length >= 10:
            # a rider jumping off the top of a lift passes the ceiling: only where none leads up
            lift = room.n in ENEMY_ROOMS and not room.exits[0]
            choices += ["hill", "hill"] + (["lift"] if lift else [])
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
        choices += ["section"] * len(choices)
        what = rng.choice(choices)
        if what == "section":
            if floor_section(room, s, e, rng):
                continue
            what = rng.choice([c for c in choices if c != "section"])
        {"hill": feature_hill, "walkway": feature_walkway, "lift": feature_lift,
         "pit": feature_pit, "spikes": feature_spikes, "platforms": feature_platforms,
         "conveyor": feature_conveyor, "patroller": feature_patroller,
         "pyramid": feature_pyramid}[what](room, s, e, rng)


def clear_above(room, lo, hi, rows):
    """Whether rows 1..rows over columns lo..hi hold nothing but air and decoration."""
    return all(kind_of_id(LEGEND[room.grid[r][c]]) in ("air", "decor")
               for r in range(1, rows + 1) for c in range(max(lo, 0), min(hi, COLS - 1) + 1))


def high_guard(room, rng):
    """A slow flyer near the ceiling, away from shafts and doors: a room's last resort
    when it must hold an enemy and has nothing else."""
    for s, e in sorted(spans(room), key=lambda p: p[0] - p[1]):
        if room.lift and s <= room.lift[1] and room.lift[0] <= e:
            continue  # riders and the ledges up there
        if not clear_above(room, s - 1, e + 2, 5):
            continue  # sections hang or stand up there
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
    cols = [c for c in cols if clear_above(room, c - 1, c + 3, 4)] or cols
    c = rng.choice(cols)
    enemy(room, monster_kind(rng), 16 * c, 0, None, None, "left", 0, bright(rng))


def arrow(room, rng):
    enemy(room, rng.choice(["I", "J"]), 0, 96, None, None, rng.choice(["left", "right"]),
          rng.choice([0, 2, 4]), (255, 255, 255))

