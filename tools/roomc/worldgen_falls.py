"""Falls through a floor gap: a small model of the jump finds the ledges from which a player
would fall out of a room through its floor gap too fast to survive the landing below, and
sinks or shortens them.

The fall count runs on across a bottom exit, and the room below catches the player on the
ledge at row 3, 12 pixels under the place it appears.  A player who walks or jumps off a
place and then falls through a floor gap must cross the bottom edge with a count that still
allows those 12 pixels: from feet row 12 the fall is 68 + 12 = 80 pixels (safe), from row 11
it is 96 (a kill).  Rooms are checked with a small model of the jump and mended afterwards,
so that mending never changes the random choices of any room.
"""
from worldgen_data import kind_of_id, load_legend

COLS, ROWS = 32, 16


class Unmendable(Exception):
    """A room whose floor gap cannot be made safe by moving its ledges."""


LEGEND = load_legend()
SOLID_KEYS = {k for k, i in LEGEND.items() if kind_of_id(i) == "solid"}
PLATFORM_KEYS = {k for k, i in LEGEND.items() if kind_of_id(i) == "platform"}
GROUND_KEYS = SOLID_KEYS | PLATFORM_KEYS | {k for k, i in LEGEND.items()
                                            if kind_of_id(i) == "conveyor"}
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
        raise Unmendable(f"worldgen: room {room.n}: the ledge at row {r} column {c} "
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
            raise Unmendable(f"worldgen: room {room.n}: a fall through the gap starts on row {r}")
        lo, hi = ledge_run(room, c, r)
        if can_lower(room, r, lo, hi):
            lower_ledge(room, r, lo, hi)
        else:
            trim_ledge(room, r, lo, hi)
    raise Unmendable(f"worldgen: room {room.n}: cannot make the floor gap safe")

