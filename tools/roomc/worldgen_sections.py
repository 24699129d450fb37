"""Puts hand-made sections (assets/src/rooms/sections/*.txt) into rooms, in the tiles of the
room's theme. A section goes only where every tile it sets is still empty air, clear of the
doors, the shafts, the lift and the rope, and clear of the paths of the room's enemies."""
from worldgen_data import kind_of_id
from worldgen_rooms import COLS, LEGEND, ROWS, calm_free, put

MIRROR = {"/": "\\", "\\": "/", "<": ">", ">": "<"}
HAZARDS = set("^*")


def theme_key(room, ch, rng):
    t = room.theme
    return {"#": t.solid, "=": t.platform, "/": t.up, "\\": t.down, "^": t.spikes, "*": t.pit,
            "<": t.left, ">": t.right}.get(ch) or rng.choice(t.stand or t.wall or t.hang)


def cells(section, mirror):
    """(dc, dr, character) of every tile the section sets."""
    for dr, row in enumerate(section.rows):
        for dc, ch in enumerate(row):
            if ch != ".":
                if mirror:
                    dc, ch = section.width - 1 - dc, MIRROR.get(ch, ch)
                yield dc, dr, ch


def sweeps(room):
    """Boxes (x, y, w, h) in play-area pixels that the room's enemies pass over."""
    out = []
    for e in room.enemies:
        w = 64 if e["kind"] == "G" else 32
        h = 64 if e["kind"] in "FG" else 32
        if e["kind"] in ("I", "J"):
            out.append((-32, e["y"], 580, 32))
            continue
        lo, hi = e["lo"] or (e["x"], e["y"]), e["hi"] or (e["x"], e["y"])
        x0, y0 = min(lo[0], e["x"]) - 8, min(lo[1], e["y"]) - 8
        x1, y1 = max(hi[0], e["x"]) + w + 8, max(hi[1], e["y"]) + h + 8
        out.append((x0, y0, x1 - x0, y1 - y0))
    return out


def hits(boxes, x, y, w, h):
    return any(bx < x + w and x < bx + bw and by < y + h and y < by + bh
               for bx, by, bw, bh in boxes)


def blocked_columns(room):
    """Columns no air or ceiling section may use: the room's own shaft, its door zones and
    the lift with the ledges beside it."""
    out = set()
    if room.shaft is not None:
        out.update(range(room.shaft - 1, room.shaft + 7))
    for side, row in room.door_row.items():
        width = 3 if row == 15 else 2 * ((13 - row) // 2) + 6
        out.update(range(0, width + 1) if side == "left" else range(COLS - 1 - width, COLS))
    if room.lift:
        out.update(range(room.lift[0] - 2, room.lift[1] + 3))
    return out


def fits(room, section, c0, r0, mirror, blocked, boxes):
    for dc, dr, ch in cells(section, mirror):
        c, r = c0 + dc, r0 + dr
        if not (1 <= c <= COLS - 2 and 1 <= r <= ROWS - 1) or c in blocked:
            return False
        if r == ROWS - 1:
            if section.place != "pit" or room.grid[r][c] != room.theme.solid or c in room.used:
                return False
        elif room.grid[r][c] != ".":
            return False
        # a low platform beside a hazard would catch the jumps over it
        if ch in "=<>" and r >= 11 and any(
                kind_of_id(LEGEND[room.grid[hr][hc]]) == "deadly"
                for hr in (ROWS - 2, ROWS - 1) for hc in range(max(0, c - 3), min(COLS, c + 4))):
            return False
        # where a player could stand on or bump into the tile, no enemy may pass
        top = 16 * (r - 2) if ch in "=<>" else 16 * r
        if hits(boxes, 16 * c - 18, top, 52, 16 * (r + 1) - top):
            return False
    return True


def put_section(room, section, c0, r0, mirror, rng):
    for dc, dr, ch in cells(section, mirror):
        put(room, c0 + dc, r0 + dr, theme_key(room, ch, rng))
    room.sections.append(section.name)


def choose(groups, room, place, rng):
    return [s for g in room.theme.groups for s in groups[g] if s.place == place]


def floor_section(groups, room, s, e, rng):
    """A floor or pit section somewhere on the stretch s..e of floor; hazards stay off the
    places where entering players land."""
    options = [x for x in choose(groups, room, "floor", rng) + choose(groups, room, "pit", rng)
               if x.width <= e - s + 1]
    rng.shuffle(options)
    boxes = sweeps(room)
    for section in options[:6]:
        mirror = rng.random() < 0.5
        # a wall or a hazard needs three free columns before it to jump from, clear of a
        # shaft's wall
        margin = 3 if any(ch in "#/\\^*" for row in section.rows for ch in row) else 0
        if e - s + 1 < section.width + 2 * margin:
            continue
        c0 = rng.randrange(s + margin, e - margin - section.width + 2)
        r0 = ROWS - section.height - (1 if section.place == "floor" else 0)
        hazard = any(ch in HAZARDS for _, _, ch in cells(section, mirror))
        if hazard and not calm_free(room, c0 - 1, c0 + section.width):
            continue
        if not fits(room, section, c0, r0, mirror, set(), boxes):
            continue
        put_section(room, section, c0, r0, mirror, rng)
        room.reserve(c0, c0 + section.width - 1)
        for dc, dr, ch in cells(section, mirror):
            if ch in "#=<>" and r0 + dr >= 11:
                # a pickup may rest on a top that a player reaches from the floor
                c, r = c0 + dc, r0 + dr
                if all(room.grid[r - k][c + d] == "." for k in (1, 2) for d in (-1, 0, 1)):
                    room.spots.append((c, r))
        return True
    return False


def upper_sections(groups, room, rng, tries, budget=80):
    """Air and ceiling sections wherever they fit, until about `budget` tiles are set."""
    blocked = blocked_columns(room)
    boxes = sweeps(room)
    ceiling = choose(groups, room, "ceiling", rng)
    air = choose(groups, room, "air", rng)
    placed = 0
    for _ in range(tries):
        if placed >= budget:
            return
        if ceiling and (rng.random() < 0.55 or not air):
            section, rows = rng.choice(ceiling), [1]
            extra = set(range(5, 27)) if room.rope else set()
        elif air:
            section = rng.choice(air)
            rows = list(range(5, max(6, 15 - section.height)))
            extra = set()
        else:
            return
        r0 = rng.choice(rows)
        places = [(c0, mirror) for c0 in range(1, COLS - section.width) for mirror in (False, True)
                  if fits(room, section, c0, r0, mirror, blocked | extra, boxes)]
        if places:
            c0, mirror = rng.choice(places)
            put_section(room, section, c0, r0, mirror, rng)
            placed += sum(1 for _ in cells(section, mirror))
