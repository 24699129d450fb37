// How varied the world's rooms are, and whether each room's looks follow its theme.
//
// A room's layout is the set of tiles a player stands on, bumps into or dies on (solid,
// ramp, platform, deadly, conveyor) inside the outer wall (columns 1-30, rows 1-14),
// whatever their material or decoration. Two rooms share a layout when, after some
// sideways shift, a shift of up to two rows and possibly a mirror, their tiles overlap by
// 60 % or more: the tiles they have in common are 60 % or more of the tiles either has
// (intersection over union). Rooms with almost nothing inside all count as one layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <set>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include "tests/game_world/world_data.h"

namespace {

using namespace worldtest;

constexpr int kNearlyEmpty = 16;  // fewer tiles than this inside: an empty box

bool Counts(int id) { return (id >= 1 && id <= 351) || (id >= 400 && id <= 431); }

struct Layout {
  std::array<std::uint64_t, kRows> rows{};    // bit c set: column c holds a counted tile
  std::array<std::uint64_t, kRows> mirror{};  // the same, mirrored left to right
  int tiles = 0;
};

Layout LayoutOf(const Room& room) {
  Layout l;
  for (int r = 1; r <= kRows - 2; ++r)
    for (int c = 1; c <= kColumns - 2; ++c)
      if (Counts(room.Id(c, r))) {
        l.rows[r] |= std::uint64_t{1} << c;
        l.mirror[r] |= std::uint64_t{1} << (kColumns - 1 - c);
        ++l.tiles;
      }
  return l;
}

// The most tiles of b that land on tiles of a over every allowed shift and the mirror.
int BestOverlap(const Layout& a, const Layout& b) {
  int best = 0;
  for (const auto* rows : {&b.rows, &b.mirror})
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -(kColumns - 2); dx <= kColumns - 2; ++dx) {
        int common = 0;
        for (int r = 1; r <= kRows - 2; ++r) {
          int from = r - dy;
          if (from < 1 || from > kRows - 2) continue;
          std::uint64_t moved = dx >= 0 ? (*rows)[from] << dx : (*rows)[from] >> -dx;
          common += std::popcount(a.rows[r] & moved);
        }
        best = std::max(best, common);
      }
  return best;
}

bool SameLayout(const Layout& a, const Layout& b) {
  bool emptyA = a.tiles < kNearlyEmpty, emptyB = b.tiles < kNearlyEmpty;
  if (emptyA || emptyB) return emptyA && emptyB;
  const int common = BestOverlap(a, b);
  return 10 * common >= 6 * (a.tiles + b.tiles - common);
}

class WorldLayouts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<std::string> problems;
    std::vector<Room> rooms = LoadWorld(WORLD_DATA_DIR, &problems);
    std::vector<Layout> layouts;
    for (int n = 1; n <= 255; ++n) layouts.push_back(LayoutOf(rooms[n]));
    same_ = std::vector<std::vector<bool>>(255, std::vector<bool>(255, false));
    for (int i = 0; i < 255; ++i)
      for (int j = i; j < 255; ++j) same_[i][j] = same_[j][i] = SameLayout(layouts[i], layouts[j]);
  }
  static std::vector<std::vector<bool>> same_;  // [room - 1][room - 1]
};
std::vector<std::vector<bool>> WorldLayouts::same_;

TEST_F(WorldLayouts, NoLayoutIsSharedByMoreThanEightRooms) {
  int worst = 0, worstRoom = 0;
  for (int i = 0; i < 255; ++i) {
    int sharing = static_cast<int>(std::count(same_[i].begin(), same_[i].end(), true));
    if (sharing > worst) worst = sharing, worstRoom = i + 1;
  }
  std::ostringstream list;
  for (int j = 0; j < 255; ++j)
    if (worstRoom && same_[worstRoom - 1][j]) list << j + 1 << " ";
  RecordProperty("largest_group", worst);
  std::cout << "largest layout group: " << worst << " rooms (room " << worstRoom << ")\n";
  EXPECT_LE(worst, 8) << "room " << worstRoom << " shares its layout with: " << list.str();
}

TEST_F(WorldLayouts, AtLeastTwoHundredDistinctLayouts) {
  // Rooms in order; a room whose layout no earlier distinct room has starts a new one.
  std::vector<int> distinct;
  for (int i = 0; i < 255; ++i)
    if (std::none_of(distinct.begin(), distinct.end(), [&](int d) { return same_[d][i]; }))
      distinct.push_back(i);
  RecordProperty("distinct_layouts", static_cast<int>(distinct.size()));
  std::cout << "distinct layouts: " << distinct.size() << " of 255 rooms\n";
  EXPECT_GE(distinct.size(), 200u);
}

// The ground family (tiles.txt) every solid and ramp id is drawn in: family f of the first
// ten "solid" lines owns ids 1 + 16 f onwards, ramp pair k (ids 160 + 2 k, 161 + 2 k) is
// drawn in family k mod 10, and "tile <id> solid|ramp <family>" lines name single ids.
std::map<int, std::string> GroundFamilies() {
  std::ifstream in(TILE_ART_SOURCE);
  std::vector<std::string> families;
  std::map<int, std::string> named;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string head, a, b, c;
    words >> head >> a >> b >> c;
    if (head == "solid") families.push_back(a);
    if (head == "tile" && (b == "solid" || b == "ramp")) named[std::stoi(a)] = c;
  }
  std::map<int, std::string> out;
  if (families.size() < 10) return out;
  for (int id = 1; id < 160; ++id) out[id] = families[(id - 1) / 16];
  for (int id = 160; id < 224; ++id) out[id] = families[((id - 160) / 2) % 10];
  for (const auto& [id, family] : named) out[id] = family;
  return out;
}

// Ramps are built of the room's own ground: in nine of ten rooms with ramps every ramp is
// drawn in the family of the room's most common solid tile.
TEST(WorldLooks, RampsAreMadeOfTheRoomsOwnGround) {
  const std::map<int, std::string> family = GroundFamilies();
  ASSERT_FALSE(family.empty());
  std::vector<std::string> problems;
  std::vector<Room> rooms = LoadWorld(WORLD_DATA_DIR, &problems);
  int withRamps = 0, matching = 0;
  std::ostringstream odd;
  for (int n = 1; n <= 255; ++n) {
    std::map<int, int> solids;
    std::set<int> ramps;
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) {
        int id = rooms[n].Id(c, r);
        if (id >= 1 && id <= 159) ++solids[id];
        if (id >= 160 && id <= 223) ramps.insert(id);
      }
    if (ramps.empty() || solids.empty()) continue;
    ++withRamps;
    int ground = std::max_element(solids.begin(), solids.end(), [](auto& a, auto& b) {
                   return a.second < b.second;
                 })->first;
    bool same =
        std::all_of(ramps.begin(), ramps.end(), [&](int id) { return family.at(id) == family.at(ground); });
    matching += same;
    if (!same) odd << n << " ";
  }
  std::cout << matching << " of " << withRamps << " rooms with ramps have ramps of their own ground\n";
  EXPECT_GT(withRamps, 20);
  EXPECT_GE(10 * matching, 9 * withRamps) << "rooms with ramps of another ground: " << odd.str();
}

// The words of room names that decide a theme (themes.txt "words="), each with the ground
// family of that theme's walls (its "solid=" key through legend.txt).
std::map<std::string, std::string> DecidingWords(const std::map<int, std::string>& family) {
  std::map<std::string, int> legend;
  std::ifstream lin(std::string(WORLD_SOURCE_DIR) + "/legend.txt");
  std::string line;
  while (std::getline(lin, line)) {
    std::istringstream w(line);
    std::string key, id;
    if (w >> key >> id && key.rfind("//", 0) != 0) legend[key] = std::atoi(id.c_str());
  }
  std::map<std::string, std::string> out;
  std::ifstream tin(std::string(WORLD_SOURCE_DIR) + "/themes.txt");
  while (std::getline(tin, line)) {
    std::istringstream w(line);
    std::string word, solid, words;
    if (!(w >> word) || word != "theme") continue;
    while (w >> word) {
      if (word.rfind("solid=", 0) == 0) solid = word.substr(6);
      if (word.rfind("words=", 0) == 0) words = word.substr(6);
    }
    std::istringstream list(words);
    while (std::getline(list, word, ','))
      if (legend.count(solid) && family.count(legend[solid])) out[word] = family.at(legend[solid]);
  }
  return out;
}

// A room's name says what it is built of: in every room whose name has a deciding word, the
// first such word of the name, the walls and floors are mostly of that theme's ground.
TEST(WorldLooks, NamesSayWhatRoomsAreBuiltOf) {
  const std::map<int, std::string> family = GroundFamilies();
  ASSERT_FALSE(family.empty());
  const std::map<std::string, std::string> kWords = DecidingWords(family);
  for (const auto& [word, ground] : std::map<std::string, std::string>{
           {"Frosty", "ice"}, {"Desert", "sand"}, {"Workshop", "crate"}, {"Castle", "castle"}}) {
    ASSERT_TRUE(kWords.count(word)) << word;
    EXPECT_EQ(kWords.at(word), ground) << word;
  }
  std::vector<std::string> problems;
  std::vector<Room> rooms = LoadWorld(WORLD_DATA_DIR, &problems);
  int named = 0;
  for (int n = 1; n <= 255; ++n) {
    std::istringstream words(rooms[n].name);
    std::string w;
    while (words >> w && !kWords.count(w)) {}
    if (!kWords.count(w)) continue;
    ++named;
    std::map<std::string, int> ground;
    for (int r = 0; r < kRows; ++r)
      for (int col = 0; col < kColumns; ++col) {
        int id = rooms[n].Id(col, r);
        if (id >= 1 && id <= 159) ++ground[family.at(id)];
      }
    auto most =
        std::max_element(ground.begin(), ground.end(), [](auto& a, auto& b) { return a.second < b.second; });
    ASSERT_NE(most, ground.end());
    EXPECT_EQ(most->first, kWords.at(w)) << "room " << n << " \"" << rooms[n].name << "\"";
  }
  std::cout << named << " rooms have a name that decides their theme\n";
  EXPECT_GT(named, 50);
}

// The measure itself on small rooms: shifted and mirrored copies are the same layout,
// material does not matter, a room of other shape is not.
TEST(LayoutMeasure, ShiftsMirrorsAndMaterialsDoNotMakeANewLayout) {
  Room a, b, c, empty1, empty2;
  for (int k = 0; k < 20; ++k) {
    a.tiles[10][3 + k] = 1;            // a long floor of brick
    b.tiles[12][8 + k] = 224;          // the same, two rows lower, as a plank walk
    c.tiles[2 + (k % 12)][5 + k] = 5;  // a diagonal
  }
  for (int k = 0; k < 6; ++k) a.tiles[9][3 + k] = 2, b.tiles[11][27 - k] = 3;  // a step, mirrored
  empty1.tiles[5][5] = 1;
  empty2.tiles[9][20] = 304;
  EXPECT_TRUE(SameLayout(LayoutOf(a), LayoutOf(b)));
  EXPECT_FALSE(SameLayout(LayoutOf(a), LayoutOf(c)));
  EXPECT_TRUE(SameLayout(LayoutOf(empty1), LayoutOf(empty2)));
  EXPECT_FALSE(SameLayout(LayoutOf(a), LayoutOf(empty1)));
}

}  // namespace
