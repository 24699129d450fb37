/*
 * Turns the text of legend, theme, section, room and rope sources into checked structures, and
 * rooms into the byte tables laid out in room_format.h. The legend must be complete before
 * ParseRoom runs, because tile keys, theme names and section names are looked up in it. ParseRoom
 * checks single values as it reads and leaves rules that span several lines to the end, so keyword
 * lines need no fixed order. The Encode functions check nothing and narrow values to bytes, so
 * they rely on rooms that came through ParseRoom. The first fault ends parsing with a SourceError.
 */
#include "tools/roomc/room_source.h"

#include <cctype>
#include <charconv>
#include <sstream>

namespace roomc {
namespace {

[[noreturn]] void Fail(const std::string& file, int line, const std::string& what) {
  throw SourceError(file + ":" + std::to_string(line) + ": " + what);
}

// The casts are needed because isspace is undefined for negative values, which a char outside
// ASCII may have. Text of only white space leaves b equal to e and gives an empty string.
std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// A '\r' from Windows line ends is dropped, since it would count as an extra character in a grid
// row. Blank lines keep their place, so index i is line i + 1 in messages.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Runs of white space separate words, so no word is empty. A blank line gives an empty list, which
// callers must rule out before they read w[0].
std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// Only a '#' that comes first on the line makes a comment; a later one is data. Grid rows must not
// be passed through here, as they may begin with '#' as a tile key.
bool IsCommentOrBlank(const std::string& line) {
  std::string t = Trim(line);
  return t.empty() || t[0] == '#';
}

// A whole decimal number within [lo, hi].
int Number(const std::string& s, int lo, int hi, const std::string& file, int line, const std::string& what) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end check refuses trailing characters, so "12x" fails, as do "", "+5" and " 5". A value
  // too large for int sets ec and gets the same message.
  if (ec != std::errc() || p != s.data() + s.size())
    Fail(file, line, what + ": \"" + s + "\" is not a number");
  if (v < lo || v > hi)
    Fail(file, line, what + ": " + s + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
  return v;
}

// "a,b" or "a,b,c" into numbers.
std::vector<int> NumberList(const std::string& s, std::size_t count, int lo, int hi, const std::string& file,
                            int line, const std::string& what) {
  std::vector<int> out;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = s.find(',', start);
    // For the last item comma is npos, and npos - start still exceeds what is left, so substr
    // takes the rest. "3,7" is cut at 0 and at 2. An empty item, as in "3,", reaches Number and
    // fails there.
    out.push_back(Number(s.substr(start, comma - start), lo, hi, file, line, what));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (out.size() != count)
    Fail(file, line, what + ": expected " + std::to_string(count) + " numbers in \"" + s + "\"");
  return out;
}

// key=value words of an enemy or pickup line.
std::map<std::string, std::string> KeyValues(const std::vector<std::string>& words, const std::string& file,
                                             int line) {
  std::map<std::string, std::string> kv;
  // Word 0 is the line's keyword, so pairs start at 1. The first '=' splits the word and later
  // ones belong to the value. An empty value passes here and is left to the field's own parser to
  // refuse.
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::size_t eq = words[i].find('=');
    if (eq == std::string::npos || eq == 0) Fail(file, line, "expected key=value, got \"" + words[i] + "\"");
    std::string key = words[i].substr(0, eq);
    if (kv.count(key)) Fail(file, line, "\"" + key + "\" given twice");
    kv[key] = words[i].substr(eq + 1);
  }
  return kv;
}

// The result refers into kv, so the map must outlive its use; ParseRoom keeps it in a local
// variable while it reads the line.
const std::string& Need(const std::map<std::string, std::string>& kv, const std::string& key,
                        const std::string& file, int line) {
  auto it = kv.find(key);
  if (it == kv.end()) Fail(file, line, "missing " + key + "=");
  return it->second;
}

// A letter stands for its own ASCII code, so "F" gives 70 and "J" gives 74. Numbers stop at 69, so
// these five kinds can be written only as letters and "70" is refused.
int EnemyKind(const std::string& s, const std::string& file, int line) {
  if (s.size() == 1 && s[0] >= 'F' && s[0] <= 'J') return s[0];
  return Number(s, 0, kKindTall - 1, file, line, "enemy kind");
}

int DirectionCode(const std::string& s, const std::string& file, int line) {
  if (s == "up") return kDirUp;
  if (s == "down") return kDirDown;
  if (s == "left") return kDirLeft;
  if (s == "right") return kDirRight;
  Fail(file, line, "direction must be up, down, left or right, not \"" + s + "\"");
}

int MovementCode(const std::string& s, const std::string& file, int line) {
  if (s == "horizontal") return kMoveHorizontal;
  if (s == "vertical") return kMoveVertical;
  Fail(file, line, "movement must be horizontal or vertical, not \"" + s + "\"");
}

// Writes the low byte first: 300 is 0x012C and becomes 0x2C, 0x01. Higher bits are dropped without
// notice, so v must be within 0..65535, and at + 1 must lie inside out.
void Put16(std::vector<std::uint8_t>& out, std::size_t at, int v) {
  out[at] = static_cast<std::uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

}  // namespace

// Keys are split off by white space, so a blank can never be a key; ParseRoom depends on this when
// it strips trailing blanks from grid rows. Words after the id are ignored.
Legend ParseLegend(const std::string& text, const std::string& fileName) {
  Legend legend;
  int lineNo = 0;
  for (const std::string& line : SplitLines(text)) {
    ++lineNo;
    // '#' is a key here, so the legend's comments start with "//".
    std::string t = Trim(line);
    if (t.empty() || t.rfind("//", 0) == 0) continue;
    std::vector<std::string> w = Words(line);
    if (w.size() < 2) Fail(fileName, lineNo, "expected: key id description");
    const std::string& key = w[0];
    if (key.size() > 2) Fail(fileName, lineNo, "a key has one or two characters");
    int id = Number(w[1], 0, kTileIdLimit - 1, fileName, lineNo, "tile id");
    if (legend.ids.count(key)) Fail(fileName, lineNo, "key \"" + key + "\" defined twice");
    legend.ids[key] = id;
  }
  // The empty tile must always be writable.
  if (!legend.ids.count(".")) legend.ids["."] = 0;
  return legend;
}

// Only the name is kept; the key=value words after it are not checked. The insert reports false
// when the name is already in the set, which is how a duplicate is found.
void ParseThemes(const std::string& text, const std::string& fileName, Legend& legend) {
  int lineNo = 0;
  for (const std::string& line : SplitLines(text)) {
    ++lineNo;
    if (IsCommentOrBlank(line)) continue;
    std::vector<std::string> w = Words(line);
    if (w[0] != "theme" || w.size() < 2) Fail(fileName, lineNo, "expected: theme <name> key=value ...");
    if (!legend.themes.insert(w[1]).second) Fail(fileName, lineNo, "theme \"" + w[1] + "\" defined twice");
  }
}

// Lines that do not start with "section" are passed over without complaint. Names from several
// files gather in one set, so a name used in two files fails in the one parsed second.
void ParseSections(const std::string& text, const std::string& fileName, Legend& legend) {
  int lineNo = 0;
  for (const std::string& line : SplitLines(text)) {
    ++lineNo;
    std::vector<std::string> w = Words(line);
    if (w.empty() || w[0] != "section") continue;
    if (w.size() != 2) Fail(fileName, lineNo, "expected: section <name>");
    if (!legend.sections.insert(w[1]).second)
      Fail(fileName, lineNo, "section \"" + w[1] + "\" defined twice");
  }
}

RoomSource ParseRoom(const std::string& text, const std::string& fileName, const Legend& legend) {
  RoomSource room;
  // These flags record which lines were seen, because the defaults in RoomSource, such as version
  // 4 or an empty name, look like real values.
  bool haveRoom = false, haveVersion = false, haveName = false, haveExits = false, haveRope = false,
       haveTiles = false;
  std::vector<std::string> lines = SplitLines(text);
  // The "tiles" branch also advances i, past its 16 grid rows, so that they are not read as
  // keyword lines. Meanwhile lineNo keeps pointing at the "tiles" line.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int lineNo = static_cast<int>(i) + 1;
    const std::string& line = lines[i];
    if (IsCommentOrBlank(line)) continue;
    std::string t = Trim(line);
    std::vector<std::string> w = Words(t);
    const std::string& word = w[0];
    if (word == "room") {
      if (w.size() != 2) Fail(fileName, lineNo, "expected: room N");
      room.number = Number(w[1], 1, kRoomCount, fileName, lineNo, "room number");
      haveRoom = true;
    } else if (word == "version") {
      if (w.size() != 2 || (w[1] != "03" && w[1] != "04")) Fail(fileName, lineNo, "version must be 03 or 04");
      room.version = w[1] == "03" ? 3 : 4;
      haveVersion = true;
    } else if (word == "name") {
      // Cutting off the four letters of the keyword keeps repeated spaces inside the name, which
      // Words would lose. A bare "name" line gives an empty name and still counts as given.
      std::string name = Trim(t.substr(4));
      if (name.size() > kRoomNameLength) Fail(fileName, lineNo, "a room name has at most 33 characters");
      // Bytes above 127 fail in either case: they are negative where char is signed and above 126
      // where it is not.
      for (char c : name)
        if (c < 32 || c > 126) Fail(fileName, lineNo, "a room name holds printable characters only");
      room.name = name;
      haveName = true;
    } else if (word == "exits") {
      static const char* kKeys[4] = {"up", "right", "down", "left"};
      auto kv = KeyValues(w, fileName, lineNo);
      // Four distinct keys, together with a Need for each expected name, leave no room for an
      // unknown key. The limit of 255 lets each exit fit in one byte of the room file.
      if (kv.size() != 4) Fail(fileName, lineNo, "expected: exits up=N right=N down=N left=N");
      for (int e = 0; e < 4; ++e)
        room.exits[e] = Number(Need(kv, kKeys[e], fileName, lineNo), 0, kRoomCount, fileName, lineNo,
                               std::string("exit ") + kKeys[e]);
      haveExits = true;
    } else if (word == "rope") {
      if (w.size() != 2 || (w[1] != "yes" && w[1] != "no"))
        Fail(fileName, lineNo, "expected: rope yes or rope no");
      room.rope = w[1] == "yes";
      haveRope = true;
    } else if (word == "tiles") {
      if (w.size() != 2 || (w[1] != "1" && w[1] != "2"))
        Fail(fileName, lineNo, "expected: tiles 1 or tiles 2 (characters per tile)");
      if (haveTiles) Fail(fileName, lineNo, "the tile grid is given twice");
      std::size_t width = w[1] == "1" ? 1 : 2;
      for (int r = 0; r < kRows; ++r) {
        // Rows are taken as they stand, without skipping comments or blank lines, so the grid must
        // follow the "tiles" line directly.
        ++i;
        if (i >= lines.size()) Fail(fileName, lineNo, "the tile grid needs 16 rows");
        std::string row = lines[i];
        while (!row.empty() && (row.back() == ' ' || row.back() == '\t')) row.pop_back();
        int rowLine = static_cast<int>(i) + 1;
        // The row must hold exactly 32 or 64 characters once trailing blanks are gone; a short row
        // is refused, not filled up with empty tiles.
        if (row.size() != width * kColumns)
          Fail(fileName, rowLine,
               "a grid row holds " + std::to_string(width * kColumns) + " characters, this one " +
                   std::to_string(row.size()));
        for (int c = 0; c < kColumns; ++c) {
          std::string key = row.substr(c * width, width);
          // A one-character key is written doubled in a two-character grid: "##" is looked up as
          // "#" unless the legend defines "##" itself. Two different characters must be a key of
          // their own.
          if (width == 2 && key[0] == key[1] && !legend.ids.count(key)) key = key.substr(0, 1);
          auto it = legend.ids.find(key);
          if (it == legend.ids.end())
            Fail(fileName, rowLine, "column " + std::to_string(c) + ": \"" + key + "\" is not in the legend");
          room.tiles[r][c] = it->second;
        }
      }
      haveTiles = true;
    } else if (word == "theme") {
      if (w.size() != 2) Fail(fileName, lineNo, "expected: theme <name>");
      if (!legend.themes.count(w[1])) Fail(fileName, lineNo, "theme \"" + w[1] + "\" is not in themes.txt");
      room.theme = w[1];
    } else if (word == "sections") {
      if (w.size() != 2) Fail(fileName, lineNo, "expected: sections <name>,<name>,...");
      std::size_t start = 0;
      // The break ends this loop. After a trailing comma start equals the length, and the empty
      // name then fails the lookup, since the legend holds no empty section name.
      while (start <= w[1].size()) {
        std::size_t comma = w[1].find(',', start);
        std::string name = w[1].substr(start, comma - start);
        if (!legend.sections.count(name))
          Fail(fileName, lineNo, "section \"" + name + "\" is not in sections/");
        room.sections.push_back(name);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (word == "back") {
      // A backing fills the room's empty tiles from the given row down; a later one fills
      // what earlier ones left (the sky above a hedge, say).
      if (w.size() < 2 || w.size() > 3) Fail(fileName, lineNo, "expected: back <key> [from=<row>]");
      auto it = legend.ids.find(w[1]);
      if (it == legend.ids.end()) Fail(fileName, lineNo, "\"" + w[1] + "\" is not in the legend");
      if (it->second < kDecorFirst || it->second > kDecorLast)
        Fail(fileName, lineNo,
             "a backing is a decoration (ids " + std::to_string(kDecorFirst) + ".." +
                 std::to_string(kDecorLast) + "), not \"" + w[1] + "\"");
      int from = 0;
      if (w.size() == 3) {
        if (w[2].rfind("from=", 0) != 0) Fail(fileName, lineNo, "expected: back <key> [from=<row>]");
        from = Number(w[2].substr(5), 0, kRows - 1, fileName, lineNo, "backing row");
      }
      // Only recorded here, as the grid may come further down in the file; the filling is done
      // after the last line.
      room.backings.push_back({it->second, from});
    } else if (word == "enemy") {
      auto kv = KeyValues(w, fileName, lineNo);
      // Without this check a misspelt optional field, such as "sped=3", would silently leave the
      // default in force.
      for (const auto& [k, v] : kv)
        if (k != "kind" && k != "at" && k != "range" && k != "dir" && k != "speed" && k != "colour" &&
            k != "move")
          Fail(fileName, lineNo, "unknown enemy field \"" + k + "\"");
      EnemySource e;
      e.kind = EnemyKind(Need(kv, "kind", fileName, lineNo), fileName, lineNo);
      // 65535 is the most that the record's two-byte coordinates can hold.
      auto at = NumberList(Need(kv, "at", fileName, lineNo), 2, 0, 65535, fileName, lineNo, "at");
      e.x = at[0];
      e.y = at[1];
      // range=minX,minY-maxX,maxY; a fixed enemy may leave it out.
      if (kv.count("range")) {
        const std::string& r = kv["range"];
        // Coordinates carry no sign, so the first '-' must part the corners: "16,32-200,32" gives
        // lo = {16, 32} and hi = {200, 32}.
        std::size_t dash = r.find('-');
        if (dash == std::string::npos) Fail(fileName, lineNo, "range is minX,minY-maxX,maxY");
        auto lo = NumberList(r.substr(0, dash), 2, 0, 65535, fileName, lineNo, "range");
        auto hi = NumberList(r.substr(dash + 1), 2, 0, 65535, fileName, lineNo, "range");
        e.minX = lo[0];
        e.minY = lo[1];
        e.maxX = hi[0];
        e.maxY = hi[1];
        if (e.minX > e.maxX || e.minY > e.maxY)
          Fail(fileName, lineNo, "range: the first corner must be the upper left one");
      } else {
        // Without a range the area shrinks to the enemy's own position.
        e.minX = e.maxX = e.x;
        e.minY = e.maxY = e.y;
      }
      // The count comes first because kv["dir"] would insert an empty text for an absent key, and
      // DirectionCode would refuse it.
      e.direction = kv.count("dir") ? DirectionCode(kv["dir"], fileName, lineNo) : kDirLeft;
      e.speedCode = kv.count("speed") ? Number(kv["speed"], 0, 255, fileName, lineNo, "speed") : 0;
      if (kv.count("colour")) {
        auto c = NumberList(kv["colour"], 3, 0, 255, fileName, lineNo, "colour");
        e.red = c[0];
        e.green = c[1];
        e.blue = c[2];
      }
      e.movement = kv.count("move") ? MovementCode(kv["move"], fileName, lineNo) : kMoveHorizontal;
      room.enemies.push_back(e);
    } else if (word == "pickup") {
      auto kv = KeyValues(w, fileName, lineNo);
      for (const auto& [k, v] : kv)
        if (k != "kind" && k != "at") Fail(fileName, lineNo, "unknown pickup field \"" + k + "\"");
      PickupSource p;
      p.kind = Number(Need(kv, "kind", fileName, lineNo), 0, kPickupKindLimit - 1, fileName, lineNo,
                      "pickup kind");
      auto at = NumberList(Need(kv, "at", fileName, lineNo), 2, 0, 65535, fileName, lineNo, "at");
      p.x = at[0];
      p.y = at[1];
      room.pickups.push_back(p);
    } else {
      Fail(fileName, lineNo, "unknown line \"" + word + "\"");
    }
  }
  if (!haveRoom) Fail(fileName, 0, "missing \"room N\"");
  if (!haveVersion) Fail(fileName, 0, "missing \"version\"");
  if (!haveName) Fail(fileName, 0, "missing \"name\"");
  if (!haveExits) Fail(fileName, 0, "missing \"exits\"");
  if (!haveTiles) Fail(fileName, 0, "missing \"tiles\"");
  // Each backing changes only tiles that are still 0, so the order of the "back" lines matters.
  // After one from row 10, a second from row 0 finds empty tiles only in rows 0..9.
  for (const auto& [id, from] : room.backings)
    for (int r = from; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c)
        if (room.tiles[r][c] == 0) room.tiles[r][c] = id;
  // These two tests wait until here so that "version" and "rope" may come in either order. A
  // version 03 room may still say "rope no".
  if (room.version == 4 && !haveRope) Fail(fileName, 0, "a version 04 room says rope yes or no");
  if (room.version == 3 && room.rope) Fail(fileName, 0, "a version 03 room cannot have a rope");
  if (room.pickups.size() > static_cast<std::size_t>(kMaxPickupsPerRoom))
    Fail(fileName, 0, "a room holds at most 50 pickups");
  return room;
}

// Indexes that no line names stay 0, and where ranges overlap the later line wins.
std::vector<std::uint8_t> ParseRopeTable(const std::string& text, const std::string& fileName) {
  std::vector<std::uint8_t> table(kRopeTableSize, 0);
  int lineNo = 0;
  for (const std::string& line : SplitLines(text)) {
    ++lineNo;
    if (IsCommentOrBlank(line)) continue;
    std::vector<std::string> w = Words(line);
    if (w.size() != 4 || (w[0] != "h" && w[0] != "v"))
      Fail(fileName, lineNo, "expected: h|v first last value");
    int first = Number(w[1], 0, 127, fileName, lineNo, "first index");
    // Using first as the lower bound refuses a reversed range.
    int last = Number(w[2], first, 127, fileName, lineNo, "last index");
    int value = Number(w[3], 0, 255, fileName, lineNo, "value");
    int base = w[0] == "h" ? 0 : 128;
    for (int i = first; i <= last; ++i) table[base + i] = static_cast<std::uint8_t>(value);
  }
  return table;
}

std::vector<std::uint8_t> EncodeRoom(const RoomSource& room) {
  // The spaces pad the name and also supply the final byte, 1063 in version 03 and 1064 in version
  // 04, which nothing below writes.
  std::vector<std::uint8_t> out(room.version == 4 ? kRoomSizeV04 : kRoomSizeV03, ' ');
  out[0] = '0';
  out[1] = room.version == 4 ? '4' : '3';
  // Row 15, column 31 lands at 2 + 2 * 511 = 1024, so the grid ends right before the exits at
  // 1026.
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c)
      Put16(out, kRoomTilesOffset + 2 * (r * kColumns + c), room.tiles[r][c]);
  for (int e = 0; e < 4; ++e) out[kRoomExitsOffset + e] = static_cast<std::uint8_t>(room.exits[e]);
  // The name is stored left-aligned and padded with spaces; the game centres it.
  for (std::size_t k = 0; k < room.name.size() && k < kRoomNameLength; ++k)
    out[kRoomNameOffset + k] = static_cast<std::uint8_t>(room.name[k]);
  if (room.version == 4) out[kRoomRopeFlagOffset] = room.rope ? 'Y' : 'N';
  return out;
}

std::vector<std::uint8_t> EncodeEnemies(const RoomSource& room) {
  // The header stores the last index, not the count, so an empty table could only be written as
  // -1.
  if (room.enemies.empty()) return {};
  // Two enemies take 4 + 2 * 19 + 16 = 58 bytes. The records overwrite their share of the spaces
  // and the last 16 remain as padding.
  std::vector<std::uint8_t> out(kEnemyHeaderSize + kEnemyRecordSize * room.enemies.size() + kEnemyPadding,
                                ' ');
  out[0] = '1';
  out[1] = '0';
  Put16(out, 2, static_cast<int>(room.enemies.size()) - 1);
  for (std::size_t j = 0; j < room.enemies.size(); ++j) {
    const EnemySource& e = room.enemies[j];
    std::size_t at = kEnemyHeaderSize + kEnemyRecordSize * j;
    Put16(out, at + 0, e.x);
    Put16(out, at + 2, e.y);
    out[at + 4] = static_cast<std::uint8_t>(e.kind);
    // After the one-byte kind the two-byte fields sit at odd offsets, so the record is written
    // field by field; a copied struct could contain alignment gaps.
    Put16(out, at + 5, e.minX);
    Put16(out, at + 7, e.minY);
    Put16(out, at + 9, e.maxX);
    Put16(out, at + 11, e.maxY);
    out[at + 13] = static_cast<std::uint8_t>(e.direction);
    out[at + 14] = static_cast<std::uint8_t>(e.speedCode);
    out[at + 15] = static_cast<std::uint8_t>(e.red);
    out[at + 16] = static_cast<std::uint8_t>(e.green);
    out[at + 17] = static_cast<std::uint8_t>(e.blue);
    out[at + 18] = static_cast<std::uint8_t>(e.movement);
  }
  return out;
}

std::vector<std::uint8_t> EncodePickups(const RoomSource& room) {
  if (room.pickups.empty()) return {};
  // The fill value is the padding here, and it differs from the enemy table's spaces. Three
  // pickups take 4 + 3 * 5 + 16 = 35 bytes.
  std::vector<std::uint8_t> out(kPickupHeaderSize + kPickupRecordSize * room.pickups.size() + kPickupPadding,
                                0);
  out[0] = '0';
  out[1] = '3';
  Put16(out, 2, static_cast<int>(room.pickups.size()) - 1);
  for (std::size_t j = 0; j < room.pickups.size(); ++j) {
    const PickupSource& p = room.pickups[j];
    std::size_t at = kPickupHeaderSize + kPickupRecordSize * j;
    Put16(out, at + 0, p.x);
    Put16(out, at + 2, p.y);
    out[at + 4] = static_cast<std::uint8_t>(p.kind);
  }
  return out;
}

}  // namespace roomc
