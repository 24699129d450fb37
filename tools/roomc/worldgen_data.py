"""The world generator's data files: the tile legend, the themes, the sections and the room names.

  assets/src/rooms/legend.txt      key -> tile id (shared with roomc)
  assets/src/rooms/themes.txt      one line per theme (the keys of its tiles, its plan's section groups)
  assets/src/rooms/sections/*.txt  hand-made pieces of rooms, one group per file
  tools/roomc/names.txt            the room names
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ROOMS = os.path.join(HERE, "..", "..", "assets", "src", "rooms")


class DataError(Exception):
    pass


def _lines(path, comment="#"):
    with open(path) as f:
        for number, line in enumerate(f, 1):
            text = line.rstrip("\n")
            if text.strip() and not text.strip().startswith(comment):
                yield number, text


def load_legend(path=os.path.join(ROOMS, "legend.txt")):
    """key -> tile id."""
    ids = {".": 0}
    for number, text in _lines(path, "//"):
        words = text.split()
        ids[words[0]] = int(words[1])
    return ids


def kind_of_id(i):
    if 1 <= i <= 159:
        return "solid"
    if 160 <= i <= 223:
        return "ramp"
    if 224 <= i <= 303:
        return "platform"
    if 304 <= i <= 351:
        return "deadly"
    if 400 <= i <= 431:
        return "conveyor"
    return "air" if i == 0 else "decor"


THEME_FIELDS = ("solid", "platform", "up", "down", "spikes", "pit", "left", "right", "back",
                "wall", "hang", "stand", "groups", "words")


class Theme:
    def __init__(self, name, fields):
        self.name = name
        for key in THEME_FIELDS:
            setattr(self, key, fields[key])
        self.wall = [k for k in fields["wall"].split(",") if k]
        self.hang = [k for k in fields["hang"].split(",") if k]
        self.stand = [k for k in fields["stand"].split(",") if k]
        self.backrow = int(fields.get("backrow", 0))
        self.sky = fields.get("sky")
        self.groups = fields["groups"].split(",")
        self.words = fields["words"].split(",")
        self.hints = [k for k in fields.get("hints", "").split(",") if k]


def load_themes(legend, path=os.path.join(ROOMS, "themes.txt")):
    themes = {}
    for number, text in _lines(path):
        words = text.split()
        if words[0] != "theme" or len(words) < 2:
            raise DataError(f"{path}:{number}: expected: theme <name> key=value ...")
        fields = {}
        for word in words[2:]:
            key, _, value = word.partition("=")
            fields[key] = value
        missing = [k for k in THEME_FIELDS if k not in fields]
        if missing:
            raise DataError(f"{path}:{number}: theme {words[1]} lacks {', '.join(missing)}")
        theme = Theme(words[1], fields)
        for key in ("solid", "platform", "up", "down", "spikes", "pit", "left", "right", "back",
                    "wall", "hang", "stand"):
            for value in getattr(theme, key) if isinstance(getattr(theme, key), list) else [getattr(theme, key)]:
                if value not in legend:
                    raise DataError(f"{path}:{number}: {key}={value} is not in the legend")
        themes[theme.name] = theme
    return themes


class Section:
    def __init__(self, name, group, place, rows):
        self.name, self.group, self.place, self.rows = name, group, place, rows
        self.width = max(len(r) for r in rows)
        self.height = len(rows)


PLACES = ("floor", "pit", "air", "ceiling")


def load_sections(folder=os.path.join(ROOMS, "sections")):
    """group -> list of sections, from sections/<group>.txt."""
    groups = {}
    for file in sorted(os.listdir(folder)):
        if not file.endswith(".txt"):
            continue
        group, path = file[:-4], os.path.join(folder, file)
        out, current = [], None
        for number, text in _lines(path, "//"):
            words = text.split()
            if words[0] == "section":
                current = [words[1], None, [], number]
                out.append(current)
            elif words[0] == "place":
                if current is None or words[1] not in PLACES:
                    raise DataError(f"{path}:{number}: place is one of {', '.join(PLACES)}")
                current[1] = words[1]
            elif current is not None and current[1]:
                current[2].append(text.strip())
            else:
                raise DataError(f"{path}:{number}: a section starts with section and place")
        groups[group] = [Section(name, group, place, rows) for name, place, rows, _ in out]
    return groups


def load_names(path=os.path.join(HERE, "names.txt")):
    names = {}
    for number, text in _lines(path):
        n, _, name = text.partition(" ")
        names[int(n)] = name.strip()
    return names
