"""Rope rooms and the special rooms (lobby, waiting rooms, tag arena, start, flag bases): each
made by hand, because the game places players in them at fixed spots."""
from worldgen_rooms import enemy, put, shell, side_door

def rope_room(room, rng):
    solid, up, down = room.theme.solid, room.theme.up, room.theme.down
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


# ---------------------------------------------------------------- the special rooms

def closed_room(room, solid="C"):
    shell(room, solid)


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
    shell(room)
    if room.exits[3]:
        side_door(room, "left")
    side_door(room, "right")
    plat = room.theme.platform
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
    solid, plat = room.theme.solid, room.theme.platform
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
    plat = room.theme.platform
    # The red team arrives on the top shelf; its flag stands on the row 9 shelf.
    for k, row in enumerate((3, 5, 7, 9, 11, 13)):
        for c in range(18 - 2 * k, 31):
            put(room, c, row, plat)
    room.spots += [(20, 3)]
    # A guard parked on the floor under the shelves, off the way down.
    enemy(room, "33", 432, 208, None, None, "left", 0, (255, 120, 120))


