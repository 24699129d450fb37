// Checks of the built world: file formats, table presence, the exit graph, the
// special rooms, reachability by play, safe room entries, the rope table and a
// byte-exact rebuild from the room sources.
#include <gtest/gtest.h>
#include <md5.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include <unistd.h>

#include "game/tileattributes.h"
#include "tests/game_world/walker.h"
#include "tests/game_world/world_data.h"

namespace fs = std::filesystem;
using namespace worldtest;

namespace {

const fs::path kDataDir = WORLD_DATA_DIR;
const fs::path kSourceDir = WORLD_SOURCE_DIR;

// EveryOpenRoomIsReachableFromTheStart skips these rooms, so adding one here drops its
// reachability check.
const std::set<int> kClosedRooms = {27, 178, 179, 180};
const std::set<int> kLobbyRooms = {178, 179, 180};

// Gives the numbers 1 to last without the listed ones. For the enemy rooms 253 less 42 leaves 211,
// for the pickup rooms 255 less 83 leaves 172, the totals that TablesExistExactlyForTheListedRooms
// asserts.
std::set<int> RoomsExcept(int last, std::initializer_list<int> except) {
  std::set<int> out;
  for (int n = 1; n <= last; ++n) out.insert(n);
  for (int n : except) out.erase(n);
  return out;
}

// Rooms that carry an enemy table and a pickup table.
const std::set<int> kEnemyRooms =
    RoomsExcept(253, {28,  51,  62,  70,  87,  94,  97,  119, 120, 131, 132, 133, 139, 143,
                      147, 148, 163, 165, 166, 167, 169, 170, 179, 180, 186, 187, 198, 208,
                      216, 225, 228, 229, 230, 231, 233, 235, 238, 241, 243, 247, 248, 249});
const std::set<int> kPickupRooms =
    RoomsExcept(255, {2,   5,   6,   7,   8,   9,   12,  17,  22,  23,  25,  27,  31,  34,  35,  38,  40,
                      41,  44,  46,  50,  51,  52,  53,  59,  60,  62,  63,  65,  66,  67,  71,  73,  74,
                      78,  83,  89,  90,  92,  94,  95,  97,  106, 113, 114, 116, 124, 127, 129, 130, 131,
                      132, 134, 141, 142, 147, 148, 149, 156, 157, 160, 174, 178, 179, 180, 186, 190, 196,
                      198, 208, 219, 222, 223, 228, 229, 230, 238, 241, 245, 246, 247, 248, 249});

// The name must equal the room's trimmed name exactly, and the room must be reachable from room
// 32; mode serves the failure messages.
struct RaceTarget {
  int mode, room;
  const char* name;
};
const RaceTarget kRaceTargets[] = {
    {20, 1, "Corner Shop"},          {21, 81, "Desert Isle"},
    {22, 120, "Rocket Room"},        {23, 85, "The Zoo"},
    {24, 79, "Money Bags"},          {25, 133, "The Drinking Hole"},
    {26, 38, "Emergency Generator"}, {27, 159, "Telly Tw*ts Hill"},
    {28, 212, "bumming parlour"},
};

bool Solid(int id) { return AttrOf(id) == 1; }
// The id range must stay equal to the one in Walker::Deadly, or the checks on tiles and the checks
// by play would disagree.
bool Deadly(int id) { return id >= 304 && id <= 351; }
bool Ground(int id) {
  int a = AttrOf(id);
  return a == 1 || a == 2 || a == 6 || a == 7;
}

// Loads the world once and shares it through static pointers, which WorldPlay uses too; the null
// test keeps a second suite from loading it again. The helpers turn an enemy record into the area
// it can sweep and compare that with a player's box, both in screen pixels.
class World : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!rooms_) {
      std::vector<std::string> problems;
      rooms_ = new std::vector<Room>(LoadWorld(kDataDir, &problems));
      problems_ = new std::vector<std::string>(problems);
    }
  }
  static const std::vector<Room>& rooms() { return *rooms_; }
  static const std::vector<std::string>& problems() { return *problems_; }

  // The screen box an enemy can sweep over (x, y, w, h).
  struct Box {
    int x, y, w, h;
  };
  // The path spans the start and both limits, widened by one step at either end. With x 100,
  // limits 80 to 200, speedCode 0 and width 32 the step is 4, so the box starts at 76 and is 204 -
  // 76 + 32 = 160 wide. Adding 144 turns the table's y into a screen y.
  static Box Sweep(const Enemy& e) {
    int speed = e.speedCode == 8 ? 1 : e.speedCode + 4;
    int w = EnemyWidth(e.kind), h = EnemyHeight(e.kind);
    // These two kinds are taken to cross the whole row, from -32 to 528, whatever their limits
    // say.
    if (e.kind == 73 || e.kind == 74) return {-32, e.y + 144, 560, 32};
    bool fixed = e.minX == e.maxX && e.minY == e.maxY;
    if (fixed) return {e.x, e.y + 144, w, h};
    if (e.movement == 2) {
      int top = std::min(e.y, e.minY) - speed, bottom = std::max(e.y, e.maxY) + speed;
      return {e.x, top + 144, w, bottom - top + h};
    }
    int left = std::min(e.x, e.minX) - speed, right = std::max(e.x, e.maxX) + speed;
    return {left, e.y + 144, right - left + w, h};
  }
  // The comparison is strict: boxes that share just an edge do not touch, unlike in the walker's
  // Overlap.
  static bool Touches(const Box& a, int x, int y, int w, int h) {
    return a.x < x + w && x < a.x + a.w && a.y < y + h && y < a.y + a.h;
  }
  // The killing enemy of a room whose path covers the player's box, or -1.
  static int EnemyAt(const Room& room, int x, int y) {
    for (std::size_t i = 0; i < room.enemies.size(); ++i) {
      const Enemy& e = room.enemies[i];
      if (EnemyKills(e.kind) && Touches(Sweep(e), x, y, 20, 32)) return static_cast<int>(i);
    }
    return -1;
  }

  static std::vector<Room>* rooms_;
  static std::vector<std::string>* problems_;
};
std::vector<Room>* World::rooms_ = nullptr;
std::vector<std::string>* World::problems_ = nullptr;

// ------------------------------------------------------------------ file formats

TEST_F(World, EveryRoomFileHasItsVersionSizeAndFields) {
  // The message is built just when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(problems().empty()) << problems().front();
  for (int n = 1; n <= 255; ++n) {
    const Room& r = rooms()[n];
    SCOPED_TRACE("room " + std::to_string(n));
    // A room that failed to load has version 0; stopping here keeps the byte checks below from
    // indexing a vector that is empty or too short.
    ASSERT_TRUE(r.version == 3 || r.version == 4);
    EXPECT_EQ(r.bytes[0], '0');
    // Version 4 holds the rope flag at 1063 and a blank at 1064; in version 3 the blank sits at
    // 1063.
    EXPECT_EQ(r.bytes.size(), r.version == 4 ? 1065u : 1064u);
    for (int row = 0; row < kRows; ++row)
      for (int c = 0; c < kColumns; ++c) {
        int id = r.tiles[row][c];
        EXPECT_LT(id, 528) << "column " << c << " row " << row;
        // A ramp at the edge would shift the player by the next pixel row of the mask.
        if (AttrOf(id) == 3 || AttrOf(id) == 4) {
          EXPECT_TRUE(c >= 2 && c <= 29) << "ramp at column " << c;
        }
      }
    for (int k = 1030; k < 1063; ++k) EXPECT_TRUE(r.bytes[k] >= 32 && r.bytes[k] <= 126);
    EXPECT_FALSE(r.name.empty());
    if (r.version == 4) {
      EXPECT_TRUE(r.bytes[1063] == 'Y' || r.bytes[1063] == 'N');
      EXPECT_EQ(r.bytes[1064], ' ');
    } else {
      EXPECT_EQ(r.bytes[1063], ' ');
    }
  }
}

TEST_F(World, VersionsSplit155To100) {
  int v4 = 0, v3 = 0;
  for (int n = 1; n <= 255; ++n) (rooms()[n].version == 4 ? v4 : v3) += 1;
  EXPECT_EQ(v4, 155);
  EXPECT_EQ(v3, 100);
}

TEST_F(World, TablesExistExactlyForTheListedRooms) {
  // Guards the hand-written lists above: a number dropped from one of them would change its size.
  ASSERT_EQ(kEnemyRooms.size(), 211u);
  ASSERT_EQ(kPickupRooms.size(), 172u);
  for (int n = 1; n <= 255; ++n) {
    SCOPED_TRACE("room " + std::to_string(n));
    EXPECT_EQ(rooms()[n].enemyBytes.has_value(), kEnemyRooms.count(n) == 1);
    EXPECT_EQ(rooms()[n].pickupBytes.has_value(), kPickupRooms.count(n) == 1);
  }
}

TEST_F(World, EnemyTablesAreWellFormed) {
  std::size_t total = 0;
  for (int n = 1; n <= 255; ++n) {
    const Room& r = rooms()[n];
    if (!r.enemyBytes) continue;
    SCOPED_TRACE("room " + std::to_string(n));
    const auto& b = *r.enemyBytes;
    ASSERT_GE(b.size(), 4u);
    EXPECT_EQ(b[0], '1');
    EXPECT_EQ(b[1], '0');
    // Taken from the raw bytes, since LoadWorld stops at the last whole record; a table cut short
    // shows up as fewer enemies than its header announces.
    std::size_t count = (b[2] | (b[3] << 8)) + 1u;
    EXPECT_GE(b.size(), 4 + 19 * count);
    ASSERT_EQ(r.enemies.size(), count);
    total += count;
    for (const Enemy& e : r.enemies) {
      EXPECT_LT(e.kind, 75);
      EXPECT_LE(e.direction, 3);
      EXPECT_TRUE(e.movement == 1 || e.movement == 2);
      EXPECT_LE(e.x, 511);
      EXPECT_LE(e.maxY, 255);
      if (e.kind == 72) {
        // A rider stays inside the room: it never reaches an edge while riding.
        int speed = e.speedCode == 8 ? 1 : e.speedCode + 4;
        Box s = Sweep(e);
        // A rider stands 32 pixels above the carrier's top, so 180 keeps his y at 148 or more,
        // where RoomExits does not take him up. The limits 494 and 4 below are its side
        // thresholds.
        EXPECT_GE(s.y - speed, 180);
        EXPECT_LE(s.x + s.w - 32 + speed + 32, 494);
        EXPECT_GT(s.x - speed - 14, 4);
      }
    }
  }
  EXPECT_LE(total, 800u);
}

TEST_F(World, PickupTablesAreWellFormed) {
  std::size_t total = 0;
  for (int n = 1; n <= 255; ++n) {
    const Room& r = rooms()[n];
    if (!r.pickupBytes) continue;
    SCOPED_TRACE("room " + std::to_string(n));
    const auto& b = *r.pickupBytes;
    ASSERT_GE(b.size(), 4u);
    EXPECT_EQ(b[0], '0');
    EXPECT_EQ(b[1], '3');
    std::size_t count = (b[2] | (b[3] << 8)) + 1u;
    // The file ends exactly 16 bytes after the last 5-byte record: 3 pickups make 4 + 15 + 16 = 35
    // bytes. Enemy tables are merely held to a minimum size.
    EXPECT_EQ(b.size(), 4 + 5 * count + 16);
    EXPECT_LE(count, 50u);
    total += count;
    for (const Pickup& p : r.pickups) {
      EXPECT_LT(p.kind, 25);
      EXPECT_LE(p.x, 496);
      EXPECT_LE(p.y, 240);
    }
  }
  EXPECT_LE(total, 700u);
}

// ------------------------------------------------------------------ exits

TEST_F(World, ExitsNameRoomsAndAreReciprocal) {
  const int opposite[4] = {2, 3, 0, 1};
  for (int n = 1; n <= 255; ++n) {
    if (n == 179) continue;  // the team room's side exits choose a team instead
    for (int e = 0; e < 4; ++e) {
      int to = rooms()[n].exits[e];
      if (to == 0) continue;
      SCOPED_TRACE("room " + std::to_string(n) + " exit " + std::to_string(e));
      ASSERT_TRUE(to >= 1 && to <= 255);
      EXPECT_EQ(rooms()[to].exits[opposite[e]], n);
    }
  }
}

TEST_F(World, NoRoomLeadsIntoTheLobbyOrWaitingRooms) {
  for (int n = 1; n <= 255; ++n)
    for (int e = 0; e < 4; ++e)
      EXPECT_EQ(kLobbyRooms.count(rooms()[n].exits[e]), 0u) << "room " << n << " exit " << e;
}

// ------------------------------------------------------------------ special rooms

TEST_F(World, LobbyWaitingAndTeamRoomsAreClosedAndSafe) {
  struct Case {
    int room;
    std::array<int, 4> exits;
    bool enemyTable;
  };
  // Room 179 has a branch of its own below, which asks for some exit on both sides and does not
  // compare the ones given here. Room 178 has an enemy table, but the kinds in it must not kill.
  const Case cases[] = {{180, {0, 0, 0, 0}, false}, {178, {0, 0, 0, 0}, true}, {179, {0, 1, 0, 1}, false}};
  for (const Case& c : cases) {
    const Room& r = rooms()[c.room];
    SCOPED_TRACE("room " + std::to_string(c.room));
    if (c.room == 179) {
      EXPECT_NE(r.exits[1], 0);
      EXPECT_NE(r.exits[3], 0);
      EXPECT_EQ(r.exits[0], 0);
      EXPECT_EQ(r.exits[2], 0);
    } else {
      EXPECT_EQ(r.exits, c.exits);
    }
    for (int col = 0; col < kColumns; ++col) EXPECT_TRUE(Ground(r.Id(col, 15))) << "floor " << col;
    for (int row = 0; row <= 14; ++row) {
      EXPECT_TRUE(Solid(r.Id(0, row))) << "left wall row " << row;
      EXPECT_TRUE(Solid(r.Id(31, row))) << "right wall row " << row;
    }
    for (int row = 0; row < kRows; ++row)
      for (int col = 0; col < kColumns; ++col) EXPECT_FALSE(Deadly(r.Id(col, row)));
    EXPECT_EQ(r.enemyBytes.has_value(), c.enemyTable);
    for (const Enemy& e : r.enemies) EXPECT_FALSE(EnemyKills(e.kind));
    EXPECT_FALSE(r.pickupBytes.has_value());
  }
}

// Spawn places: where EnterRoom, the tag start and the team starts put each slot.
struct Spawn {
  // Slot n starts at x0 + 32 * n. With x0 32, slot 14 stands at 480 and slot 15 would stand at
  // 512, past the right edge.
  int room, x0, y, firstSlot, lastSlot;
};
const Spawn kSpawns[] = {
    {32, 32, 352, 0, 14},  // slot 15 starts beyond the right edge
    {27, 32, 352, 0, 14},  {178, 32, 352, 0, 14}, {179, 32, 352, 0, 14},
    {180, 32, 352, 0, 14}, {81, 336, 256, 0, 4},  // blue team start; later slots start off the screen
    {160, 300, 160, 0, 6},                        // red team start
};

// At y 352 the feet are at 384, the top of row 15, because the rows start at 144: 144 + 15 * 16 =
// 384. EnemyAt takes an enemy's whole path, so the place is free at whatever moment a player
// appears.
TEST_F(World, SpawnPlacesStandOnGroundAwayFromDangers) {
  Walker walker(rooms());
  for (const Spawn& s : kSpawns)
    for (int slot = s.firstSlot; slot <= s.lastSlot; ++slot) {
      int x = 32 * slot + s.x0;
      SCOPED_TRACE("room " + std::to_string(s.room) + " slot " + std::to_string(slot));
      EXPECT_TRUE(walker.OnGroundPlain(s.room, x, s.y));
      EXPECT_FALSE(walker.Deadly(s.room, x, s.y));
      EXPECT_EQ(EnemyAt(rooms()[s.room], x, s.y), -1);
    }
}

TEST_F(World, StartAndTagRoomsKeepTheSpawnRowFree) {
  // The start room opens to the right on the ground floor; the closed tag arena keeps
  // its right wall (slot 14 starts against it and walks out to the left).
  for (auto [n, last] : {std::pair{32, 31}, std::pair{27, 30}}) {
    const Room& r = rooms()[n];
    for (int col = 2; col <= last; ++col) {
      EXPECT_TRUE(Ground(r.Id(col, 15))) << "room " << n << " column " << col;
      // A player at y 352 fills rows 13 and 14; row 12 is the one above his head.
      for (int row = 12; row <= 14; ++row)
        EXPECT_FALSE(Solid(r.Id(col, row)) || Deadly(r.Id(col, row)))
            << "room " << n << " column " << col << " row " << row;
    }
  }
  // The host keeps the place it had in the waiting room when the tag game starts:
  // whatever is open in room 178 must be open in room 27.
  for (int row = 0; row < kRows; ++row)
    for (int col = 0; col < kColumns; ++col)
      if (!Solid(rooms()[178].Id(col, row))) {
        EXPECT_FALSE(Solid(rooms()[27].Id(col, row)) || Deadly(rooms()[27].Id(col, row)))
            << "column " << col << " row " << row;
      }
}

TEST_F(World, FlagsStandWherePlayersCanTouchThem) {
  // Blue flag (208, 352) in room 81 and red flag (432, 256) in room 160.
  Walker walker(rooms());
  struct Flag {
    int room, x, y;
  };
  for (const Flag& f : {Flag{81, 208, 352}, Flag{160, 432, 256}}) {
    bool touchable = false;
    // The flag heights are multiples of 16, so steps of 16 keep y on tile boundaries, as
    // OnGroundPlain requires. One place to stand within reach is enough.
    for (int x = f.x - 18; x <= f.x + 14; x += 4)
      for (int y = f.y - 32; y <= f.y + 16; y += 16)
        if (walker.OnGroundPlain(f.room, x, y) && !walker.Deadly(f.room, x, y)) touchable = true;
    EXPECT_TRUE(touchable) << "room " << f.room;
  }
}

TEST_F(World, RaceTargetsCarryTheNamesTheModesAnnounce) {
  for (const RaceTarget& t : kRaceTargets) EXPECT_EQ(rooms()[t.room].name, t.name) << "mode " << t.mode;
}

// ------------------------------------------------------------------ play

class WorldPlay : public World {
 protected:
  static void SetUpTestSuite() {
    // This function hides the one in World, which therefore has to be called by name before
    // rooms() is used.
    World::SetUpTestSuite();
    if (!reached_) {
      reached_ = new std::map<int, std::set<int>>();
      arrivals_ = new std::vector<Arrival>();
      Walker walker(rooms());
      standing_ = new std::set<std::tuple<int, int, int>>();
      auto search = [&](int room, int x, int y) {
        PlayerState s;
        s.room = room;
        s.x = x;
        s.y = y;
        std::set<int>& seen = (*reached_)[room];
        walker.Search(
            s,
            [&](const PlayerState& p) {
              seen.insert(p.room);
              standing_->insert({p.room, p.x, p.y});
            },
            arrivals_);
      };
      search(32, 32, 352);
      search(81, 336, 256);
      search(160, 300, 160);
    }
  }
  static std::map<int, std::set<int>>* reached_;
  static std::vector<Arrival>* arrivals_;
  static std::set<std::tuple<int, int, int>>* standing_;  // room, x, y
};
std::set<std::tuple<int, int, int>>* WorldPlay::standing_ = nullptr;
std::map<int, std::set<int>>* WorldPlay::reached_ = nullptr;
std::vector<Arrival>* WorldPlay::arrivals_ = nullptr;

TEST_F(WorldPlay, EveryRaceTargetIsReachableFromTheStart) {
  for (const RaceTarget& t : kRaceTargets)
    EXPECT_EQ((*reached_)[32].count(t.room), 1u) << "mode " << t.mode << " room " << t.room;
}

TEST_F(WorldPlay, FlagBasesReachEachOther) {
  // Both directions are tested, since a drop can lead down where no jump leads back up.
  EXPECT_EQ((*reached_)[81].count(160), 1u);
  EXPECT_EQ((*reached_)[160].count(81), 1u);
}

TEST_F(WorldPlay, EveryOpenRoomIsReachableFromTheStart) {
  std::vector<int> missing;
  for (int n = 1; n <= 255; ++n)
    if (!kClosedRooms.count(n) && !(*reached_)[32].count(n)) missing.push_back(n);
  std::ostringstream list;
  for (int n : missing) list << n << " ";
  EXPECT_TRUE(missing.empty()) << "not reached: " << list.str();
}

TEST_F(WorldPlay, PickupsCanBeTouchedFromWhereAPlayerStandsOrJumps) {
  // Rooms with a rope or a lift also hide pickups that only those reach.
  int checked = 0;
  for (int n = 1; n <= 255; ++n) {
    const Room& r = rooms()[n];
    bool carried = r.rope || std::any_of(r.enemies.begin(), r.enemies.end(),
                                         [](const Enemy& e) { return e.kind == 72; });
    if (carried) continue;
    for (const Pickup& p : r.pickups) {
      ++checked;
      bool touched = false;
      // The set is ordered by room first, and -10000 lies below the x and y of a standing place,
      // so the scan begins at the first entry of room n.
      for (auto it = standing_->lower_bound({n, -10000, -10000});
           it != standing_->end() && std::get<0>(*it) == n && !touched; ++it) {
        // For a pickup at (100, 180), which spans 324 to 340 on the screen, a player at y 352
        // reaches from 312 to 384 and touches it with x from 82 to 114.
        auto [room, x, y] = *it;
        // Standing, or anywhere up a straight jump (40 pixels).
        touched = p.x <= x + 2 + 16 && x + 2 <= p.x + 16 && p.y + 144 <= y + 32 && y - 40 <= p.y + 144 + 16;
      }
      EXPECT_TRUE(touched) << "room " << n << " pickup at (" << p.x << ", " << p.y << ")";
    }
  }
  // Keeps the test from passing because too many rooms were skipped.
  EXPECT_GT(checked, 300);
}

TEST_F(WorldPlay, EveryRoomEntryIsASafeCheckpoint) {
  Walker walker(rooms());
  // Many moves enter a room in the same place, so equal arrivals are run once. The fall count is
  // part of the key because it decides whether the same landing kills.
  std::set<std::tuple<int, int, int, bool, int>> checked;
  int failures = 0;
  auto fail = [&](const std::string& what) {
    // Messages stop after 20, but the count goes on and is checked at the end.
    if (failures < 20) ADD_FAILURE() << what;
    ++failures;
  };
  for (const Arrival& a : *arrivals_) {
    const PlayerState& s = a.state;
    if (!checked.insert({s.room, s.x, s.y, s.jumping, s.fallDistance}).second) continue;
    std::string where = "room " + std::to_string(s.room) + " from " + std::to_string(a.fromRoom) + " at (" +
                        std::to_string(s.x) + ", " + std::to_string(s.y) + ")";
    if (EnemyAt(rooms()[s.room], s.x, s.y) >= 0) fail(where + ": on the path of enemy");
    // The arrival itself runs on with the fall count it brought across the edge; a respawn
    // here runs on from the saved state (mid-jump included) with the keys released and a
    // fresh fall count. Both must come to rest alive, off every enemy's path (the respawn's
    // protection from enemies runs out).
    for (bool respawn : {false, true}) {
      PlayerState t = s;
      if (respawn) t.fallDistance = -1;
      const std::string how =
          where + (respawn ? ", respawning"
                           : ", arriving with a fall of " + std::to_string(s.fallDistance + 1) + " px");
      // No keys are held, so a walk stops here, but a saved jump finishes its arc in its own
      // direction. Passing nullptr leaves further room changes unrecorded; they still happen,
      // hence t.room rather than s.room below.
      Outcome o = walker.Run(t, 0, false, 400, nullptr);
      if (o != Outcome::kStanding)
        fail(how + (o == Outcome::kDied ? ": dies" : ": falls out of the world"));
      else if (EnemyAt(rooms()[t.room], t.x, t.y) >= 0)
        fail(how + ": comes to rest on an enemy's path at (" + std::to_string(t.x) + ", " +
             std::to_string(t.y) + ")");
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(checked.size(), 300u);
}

// The tile table the game and the room builder share gives every tile id the attribute this test's
// own walker reads the world with.
TEST(WorldTiles, SharedAttributeTableMatchesTheWalker) {
  // AttrOf is written out separately in walker.cpp, so a change to one of the two tables fails
  // here until the other follows.
  for (int id = 0; id < game::kTileIdLimit; ++id) EXPECT_EQ(game::TileAttributeOf(id), AttrOf(id)) << id;
  for (int id = game::kDecorFirst; id <= game::kDecorLast; ++id)
    EXPECT_EQ(game::TileAttributeOf(id), 0) << id;
}

// ------------------------------------------------------------------ rope table and rebuild

TEST(WorldRope, HoldsTheSwingSteps) {
  auto bytes = ReadBytes(kDataDir / "pictures" / "rope.bin");
  // The size is asserted first; the two checksums then pin the contents, so an intended change of
  // the table needs both constants renewed.
  ASSERT_EQ(bytes.size(), 256u);
  EXPECT_EQ(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())), 0xD33AFE50u);
  char hex[MD5_DIGEST_STRING_LENGTH];
  MD5Data(bytes.data(), bytes.size(), hex);
  EXPECT_STREQ(hex, "e92e977102df075aa5284956cc31070a");
}

TEST(WorldRebuild, RoomcReproducesTheCommittedFiles) {
  // The process id keeps test runs going on at the same time out of each other's folder;
  // remove_all clears what an earlier run with the same id left behind.
  fs::path out = fs::temp_directory_path() / ("roomc-rebuild-" + std::to_string(::getpid()));
  fs::remove_all(out);
  std::string command = std::string("\"") + ROOMC_PATH + "\" \"" + kSourceDir.string() + "\" \"" +
                        out.string() + "\" > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto list = [](const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  };
  auto built = list(out / "maps");
  // Comparing the names as sets catches a committed file that was not rebuilt as well as a rebuilt
  // one that was not committed.
  EXPECT_EQ(built, list(kDataDir / "maps"));
  // One file per room plus 211 enemy and 172 pickup tables, 638 in total.
  EXPECT_EQ(built.size(), 255u + 211u + 172u);
  for (const std::string& name : built)
    EXPECT_EQ(ReadBytes(out / "maps" / name), ReadBytes(kDataDir / "maps" / name)) << name;
  EXPECT_EQ(ReadBytes(out / "pictures" / "rope.bin"), ReadBytes(kDataDir / "pictures" / "rope.bin"));
  fs::remove_all(out);
}

TEST(WorldRebuild, FaultySourcesAreRefusedWithTheirPlace) {
  fs::path dir = fs::temp_directory_path() / ("roomc-faulty-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(kSourceDir / "legend.txt", dir / "legend.txt");
  fs::copy_file(kSourceDir / "rope.table", dir / "rope.table");
  fs::copy_file(kSourceDir / "themes.txt", dir / "themes.txt");
  fs::copy(kSourceDir / "sections", dir / "sections");
  std::string grid;
  for (int r = 0; r < 16; ++r) grid += std::string(32, '.') + "\n";
  const std::string head = "room 1\nversion 03\nname A\nexits up=0 right=0 down=0 left=0\n";
  struct Case {
    const char* what;
    std::string text;
    const char* reason;  // part of the message
  };
  // Where there is a limit the value sits just past it: the name has 34 characters against 33,
  // exit 256 stands against 255, pickup kind 25 against 24, and 51 pickups against 50.
  const Case cases[] = {
      {"unknown tile", head + "tiles 1\n@" + grid.substr(1), "\"@\" is not in the legend"},
      {"unknown theme", head + "theme marble\ntiles 1\n" + grid, "\"marble\" is not in themes.txt"},
      {"unknown section", head + "sections hill,moat\ntiles 1\n" + grid, "\"moat\" is not in sections/"},
      {"unknown backing", head + "back @\ntiles 1\n" + grid, "\"@\" is not in the legend"},
      {"backing of a solid tile", head + "back #\ntiles 1\n" + grid, "a backing is a decoration"},
      {"short grid row", head + "tiles 1\n...\n" + grid, "a grid row holds 32"},
      {"exit out of range", "room 1\nversion 03\nname A\nexits up=0 right=256 down=0 left=0\n",
       "outside 0..255"},
      {"rope in an old room", head + "rope yes\ntiles 1\n" + grid, "cannot have a rope"},
      {"name too long", "room 1\nversion 03\nname 0123456789012345678901234567890123\n", "at most 33"},
      {"bad pickup kind", head + "tiles 1\n" + grid + "pickup kind=25 at=10,10\n", "outside 0..24"},
      {"bad enemy direction", head + "tiles 1\n" + grid + "enemy kind=3 at=10,10 dir=north\n", "direction"},
      {"too many pickups",
       head + "tiles 1\n" + grid +
           [] {
             std::string p;
             for (int i = 0; i < 51; ++i) p += "pickup kind=1 at=10,10\n";
             return p;
           }(),
       "at most 50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      FILE* f = std::fopen((dir / "001.room").c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(c.text.c_str(), f);
      std::fclose(f);
    }
    std::string command = std::string("\"") + ROOMC_PATH + "\" \"" + dir.string() + "\" \"" +
                          (dir / "out").string() + "\" 2> \"" + (dir / "err.txt").string() + "\"";
    EXPECT_NE(std::system(command.c_str()), 0);
    auto err = ReadBytes(dir / "err.txt");
    std::string message(err.begin(), err.end());
    EXPECT_NE(message.find("001.room:"), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    // A refused source must leave no maps folder. The output folder is shared by the cases, so
    // maps written during an earlier case would show here too.
    EXPECT_FALSE(fs::exists(dir / "out" / "maps"));
  }
  fs::remove_all(dir);
}

// Backings fill only the empty tiles, each from its row down, a later one what is left.
TEST(WorldRebuild, BackingsFillTheEmptyTilesInOrder) {
  fs::path dir = fs::temp_directory_path() / ("roomc-backing-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* f : {"legend.txt", "rope.table", "themes.txt"}) fs::copy_file(kSourceDir / f, dir / f);
  std::string grid;
  // Rows 0 to 14 are 31 empty tiles and a wall at the right; row 15 is solid floor. That gives
  // both tiles to fill and tiles that must stay.
  for (int r = 0; r < 16; ++r)
    grid += std::string(r == 15 ? 32 : 31, r == 15 ? '#' : '.') + (r == 15 ? "" : "#") + "\n";
  for (int n = 1; n <= 255; ++n) {
    // Adding 1000 and dropping the first digit pads the number to three places: 7 gives 007.room.
    FILE* f = std::fopen((dir / (std::to_string(1000 + n).substr(1) + ".room")).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::string text =
        "room " + std::to_string(n) + "\nversion 03\nname A\nexits up=0 right=0 down=0 left=0\n";
    // Room 1 alone gets backings: the first fills from row 8 down, the second names no starting
    // row and takes the empty tiles still left above.
    if (n == 1) text += "back +G from=8\nback d4\n";
    std::fputs((text + "tiles 1\n" + grid).c_str(), f);
    std::fclose(f);
  }
  std::string command = std::string("\"") + ROOMC_PATH + "\" \"" + dir.string() + "\" \"" +
                        (dir / "out").string() + "\" > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto bytes = ReadBytes(dir / "out" / "maps" / "1.dat");
  ASSERT_EQ(bytes.size(), 1064u);
  // Tiles are stored row by row, low byte first, after 2 header bytes: column 3 of row 2 is tile
  // 67, at bytes 136 and 137.
  auto id = [&](int c, int r) { return bytes[2 + 2 * (32 * r + c)] | (bytes[3 + 2 * (32 * r + c)] << 8); };
  EXPECT_EQ(id(3, 2), 364);  // above row 8: the second backing
  EXPECT_EQ(id(3, 9), 377);  // from row 8 down: the first
  EXPECT_EQ(id(31, 9), 1);   // walls stay
  EXPECT_EQ(id(3, 15), 1);
  EXPECT_EQ(ReadBytes(dir / "out" / "maps" / "2.dat")[2 + 2 * 40], 0);  // no back line: empty
  fs::remove_all(dir);
}

}  // namespace

// ------------------------------------------------------------------ the movement model

namespace {

// A one-room world whose room 1 has a solid floor in row 15 and solid side walls.
class WorldModel : public ::testing::Test {
 protected:
  WorldModel() : rooms_(256) {
    for (auto& r : rooms_) r.number = 0;
    Room& r = rooms_[1];
    for (int c = 0; c < kColumns; ++c) r.tiles[15][c] = 1;
    for (int row = 0; row < kRows; ++row) r.tiles[row][0] = r.tiles[row][31] = 1;
  }
  PlayerState At(int x, int y) const {
    PlayerState s;
    s.room = 1;
    s.x = x;
    s.y = y;
    return s;
  }
  std::vector<Room> rooms_;
};

TEST_F(WorldModel, StandingJumpFollowsTheFixedArc) {
  Walker walker(rooms_);
  PlayerState s = At(100, 352);
  // The start is on a tile boundary, so the first row of kJumpTable applies: 352 - 8 = 344, then
  // 336, then 330, up to 312 and back to 352 in the 18th tick.
  const int expected[18] = {344, 336, 330, 324, 320, 316, 314, 312, 312,
                            312, 314, 316, 320, 324, 330, 336, 344, 352};
  for (int t = 0; t < 18; ++t) {
    bool dead = false, lost = false;
    walker.Tick(s, 0, t == 0, dead, lost, nullptr);
    EXPECT_EQ(s.y, expected[t]) << "tick " << t;
  }
  EXPECT_FALSE(s.jumping);
  EXPECT_EQ(s.x, 100);
}

TEST_F(WorldModel, WalkingJumpCarriesSeventyTwoPixels) {
  Walker walker(rooms_);
  PlayerState s = At(100, 352);
  // Each of the 18 jump ticks begins with a sideways step of 4 pixels: 100 + 18 * 4 = 172.
  ASSERT_EQ(walker.Run(s, 2, true, 100, nullptr), Outcome::kStanding);
  EXPECT_EQ(s.x, 172);
  EXPECT_EQ(s.y, 352);
}

TEST_F(WorldModel, DropsOfFiveRowsAreSafeAndSixKill) {
  struct Case {
    int ledgeRow;
    Outcome outcome;
  };
  // The floor holds a player at y 352. A ledge in row 10 holds him at 112 + 160 = 272, a drop of
  // 80, which reads 79 in fallDistance and is survived; row 9 gives 256, a drop of 96, which reads
  // 95 and exceeds 80.
  for (Case c : {Case{13, Outcome::kStanding}, Case{10, Outcome::kStanding}, Case{9, Outcome::kDied},
                 Case{7, Outcome::kDied}}) {
    SCOPED_TRACE("ledge row " + std::to_string(c.ledgeRow));
    rooms_[1].tiles[c.ledgeRow][4] = rooms_[1].tiles[c.ledgeRow][5] = 224;
    Walker walker(rooms_);
    PlayerState s = At(80, 112 + 16 * c.ledgeRow);
    Outcome o = Outcome::kStanding;
    // Walks right until y changes. Step runs a fall to its end, so the outcome of the last step is
    // that of the drop.
    for (int t = 0; t < 40 && s.y == 112 + 16 * c.ledgeRow && o == Outcome::kStanding; ++t)
      o = walker.Step(s, 2, nullptr);
    EXPECT_EQ(o, c.outcome);
    rooms_[1].tiles[c.ledgeRow][4] = rooms_[1].tiles[c.ledgeRow][5] = 0;
  }
}

TEST_F(WorldModel, RampsCarryThePlayerUpAtFortyFiveDegrees) {
  Room& r = rooms_[1];
  // Two even ramp tiles, rising to the right, lead from the floor to a plateau in row 13; the
  // solid tile set next fills the space below the upper one.
  r.tiles[14][10] = 160;
  r.tiles[13][11] = 160;
  r.tiles[14][11] = 1;
  for (int c = 12; c < 20; ++c) r.tiles[13][c] = r.tiles[14][c] = 1;
  Walker walker(rooms_);
  PlayerState s = At(120, 352);
  // 30 steps of 4 pixels go from 120 to 240, and the two ramp tiles raise the player by 32, from
  // 352 to 320.
  for (int t = 0; t < 30; ++t) ASSERT_EQ(walker.Step(s, 2, nullptr), Outcome::kStanding);
  EXPECT_EQ(s.x, 240);
  EXPECT_EQ(s.y, 320);  // standing on the plateau, feet on row 13
}

// A jump that comes down over a floor gap falls on through the bottom edge, and the fall count
// runs on in the room below, whose ledge under the opening is 12 pixels lower still: from a
// ledge at row 12 that makes 80 pixels (safe), from row 11 it makes 96 (a kill).
TEST_F(WorldModel, FallCountRunsOnAcrossTheBottomEdge) {
  struct Case {
    int ledgeRow;
    Outcome outcome;
  };
  for (Case c : {Case{11, Outcome::kDied}, Case{12, Outcome::kStanding}, Case{13, Outcome::kStanding}}) {
    SCOPED_TRACE("ledge row " + std::to_string(c.ledgeRow));
    std::vector<Room> rooms = rooms_;
    Room& upper = rooms[1];
    upper.tiles[15][10] = upper.tiles[15][11] = 0;
    for (int col = 13; col <= 16; ++col) upper.tiles[c.ledgeRow][col] = 224;
    upper.exits[2] = 2;
    Room& lower = rooms[2];
    lower = rooms_[1];
    lower.exits = {1, 0, 0, 0};
    for (int col = 8; col <= 13; ++col) lower.tiles[3][col] = 224;
    Walker walker(rooms);
    // The jump carries him 72 pixels left, to x 160 over the gap. From row 12 he starts at y 304,
    // leaves at 372 after 68 pixels, enters below at 148 and lands at 160 after 12 more, 80
    // together.
    PlayerState s = At(232, 112 + 16 * c.ledgeRow);
    ASSERT_TRUE(walker.OnGroundPlain(1, s.x, s.y));
    std::vector<Arrival> arrivals;
    EXPECT_EQ(walker.Run(s, 1, true, 400, &arrivals), c.outcome);
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].state.room, 2);
    EXPECT_EQ(arrivals[0].state.y, 148);
    // The shortest fall, from row 13, goes from 320 to 372 and arrives with a count of 51.
    EXPECT_GE(arrivals[0].state.fallDistance, 48);  // carried over, not started afresh
    if (c.outcome == Outcome::kStanding) EXPECT_EQ(s.y, 160);
  }
}

TEST_F(WorldModel, SideExitsPlaceThePlayerAtTheFarEdge) {
  Room& r = rooms_[1];
  // The wall is opened in rows 11 to 14; the player at y 352 needs rows 13 and 14 free to pass.
  for (int row = 11; row <= 14; ++row) r.tiles[row][31] = 0;
  r.exits[1] = 2;
  rooms_[2] = rooms_[1];
  rooms_[2].exits = {0, 0, 0, 1};
  for (int row = 11; row <= 14; ++row) rooms_[2].tiles[row][0] = 0;
  Walker walker(rooms_);
  // One step takes x from 492 to 496, past the limit of 494, so the room changes in that same
  // tick; he arrives at 8, clear of the left limit of 4.
  PlayerState s = At(492, 352);
  std::vector<Arrival> arrivals;
  ASSERT_EQ(walker.Step(s, 2, &arrivals), Outcome::kStanding);
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0].state.room, 2);
  EXPECT_EQ(arrivals[0].state.x, 8);
  EXPECT_EQ(arrivals[0].state.y, 352);
}

}  // namespace
