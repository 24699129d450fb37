// Readable room sources (assets/src/rooms/NNN.room) and their compilation into
// the game's binary data files.  The source format is described in
// assets/src/rooms/README.md.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/roomc/room_format.h"

namespace roomc {

// A fault in a source file, with the file and line it was found at.
class SourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Maps legend keys (one or two characters) to tile ids, and names the themes and sections
// that rooms may say they are made of.
struct Legend {
  std::map<std::string, int> ids;
  std::set<std::string> themes;    // from themes.txt
  std::set<std::string> sections;  // from sections/*.txt
};

struct EnemySource {
  int x = 0, y = 0;  // play-area pixels
  int kind = 0;      // 0..74 ('F'..'J' are 70..74)
  int minX = 0, minY = 0, maxX = 0, maxY = 0;
  int direction = kDirLeft;  // Direction
  int speedCode = 0;         // 8 means 1 px per tick, c otherwise c + 4
  int red = 255, green = 255, blue = 255;
  int movement = kMoveHorizontal;
};

struct PickupSource {
  int x = 0, y = 0;  // play-area pixels
  int kind = 0;      // 0..24
};

struct RoomSource {
  int number = 0;                                        // 1..255
  int version = 4;                                       // 3 or 4
  std::string name;                                      // at most 33 printable characters
  std::array<int, 4> exits{};                            // up, right, down, left; 0 = none
  bool rope = false;                                     // version 4 only
  std::array<std::array<int, kColumns>, kRows> tiles{};  // [row][column]
  std::string theme;                                     // empty when the source names none
  // Decorations filling the empty tiles, each from its row down, in the order given.
  std::vector<std::pair<int, int>> backings;  // (tile id, first row)
  std::vector<std::string> sections;          // the hand-made sections the room is built of
  std::vector<EnemySource> enemies;
  std::vector<PickupSource> pickups;
};

Legend ParseLegend(const std::string& text, const std::string& fileName);
// Adds the theme names ("theme <name> ...") of themes.txt to the legend.
void ParseThemes(const std::string& text, const std::string& fileName, Legend& legend);
// Adds the section names ("section <name>") of one sections/*.txt file to the legend.
void ParseSections(const std::string& text, const std::string& fileName, Legend& legend);
RoomSource ParseRoom(const std::string& text, const std::string& fileName, const Legend& legend);
// The 256 bytes of the rope table from its readable source.
std::vector<std::uint8_t> ParseRopeTable(const std::string& text, const std::string& fileName);

std::vector<std::uint8_t> EncodeRoom(const RoomSource& room);
// Empty when the room has no enemies / pickups (the room then has no table).
std::vector<std::uint8_t> EncodeEnemies(const RoomSource& room);
std::vector<std::uint8_t> EncodePickups(const RoomSource& room);

}  // namespace roomc
