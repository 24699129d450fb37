// Rules of the world that keep play sound when rooms change, states arrive from other machines or the
// local player watches another player: pickups are never doubled or revived, a spectator does not act
// in the watched room, riding ends with the room, and received swing phases and arrow counters settle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "game/chatpanel.h"
#include "game/enemies.h"
#include "game/exits.h"
#include "game/movement.h"
#include "game/pickups.h"
#include "game/rope.h"
#include "world_fixture.h"

namespace play {
namespace {

enum : int {
  kTreasure = 40,
  kGuarded = 41,
  kLift = 42,
  kAboveLift = 43,
  kTopRoom = 44,
  kSwing = 45,
  kVolley = 46,
  kPit = 47
};

class RuleRooms : public ::testing::Environment {
 public:
  void SetUp() override {
    for (int room : {kTreasure, kGuarded, kAboveLift, kTopRoom, kVolley}) {
      RoomBuilder r;
      r.Floor(15);
      if (room == kAboveLift) r.up = kTopRoom;
      Register("maps/" + std::to_string(room) + ".dat", r.Bytes());
    }
    RoomBuilder lift;
    lift.Floor(15).up = kAboveLift;
    Register("maps/" + std::to_string(kLift) + ".dat", lift.Bytes());
    RoomBuilder swing;
    swing.Floor(15).rope = true;
    Register("maps/" + std::to_string(kSwing) + ".dat", swing.Bytes());
    RoomBuilder pit;  // a gap in the floor with no room below
    pit.Floor(15);
    for (int c = 10; c <= 13; ++c) pit.Tile(c, 15, 0);
    Register("maps/" + std::to_string(kPit) + ".dat", pit.Bytes());
    // Three pickups on the floor row of the treasure room.
    Register("maps/40_pickups.dat", PickupTable({{100, 208, 1}, {200, 208, 2}, {300, 208, 3}}));
    // A stationary monster where the spectator stands.
    Register("maps/41_ENEMY.dat", EnemyTable({{100, 208, 5, 100, 208, 100, 208, 2, 0, 255, 255, 255, 1}}));
    // A stationary carrier at the very top of the lift room.
    Register("maps/42_ENEMY.dat", EnemyTable({{100, 0, 'H', 100, 0, 100, 0, 2, 0, 255, 255, 255, 1}}));
    Register("maps/43_pickups.dat", PickupTable({{100, 208, 0}}));
    // One arrow: a 150-tick cycle.
    Register("maps/46_ENEMY.dat", EnemyTable({{0, 100, 'I', 0, 100, 0, 100, 3, 4, 255, 255, 255, 1}}));
  }
};
const auto* const kRuleRooms = ::testing::AddGlobalTestEnvironment(new RuleRooms);

class WorldRules : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    game::LoadPickups();
    game::LoadEnemies();
  }
  // Indexes of the treasure room's pickups in the global table, in table order.
  std::vector<int> TreasureIndexes() {
    std::vector<int> out;
    for (int i = 0; i <= game::PickupLastIndex; ++i)
      if (game::Pickups[i].room == kTreasure) out.push_back(i);
    return out;
  }
  int IndexOfOtherRoom() {
    for (int i = 0; i <= game::PickupLastIndex; ++i)
      if (game::Pickups[i].room != kTreasure) return i;
    return -1;
  }
};

TEST_F(WorldRules, SecondSpawnOfARoomRebuildsInsteadOfDoubling) {
  Enter(kTreasure, 10, 352);
  ASSERT_EQ(game::RoomPickups.size(), 3u);
  game::SpawnRoomPickups();  // a second answer for the same room entry
  EXPECT_EQ(game::RoomPickups.size(), 3u);
  // Standing on one pickup collects it once.
  Me().sprite->SetPosition(100, 352);
  Tick();
  EXPECT_EQ(Me().score, 1);
  EXPECT_EQ(game::RoomPickups.size(), 2u);
}

// The answer to the room's request is the room's whole state: what it leaves out is gone, and only
// whole numbers naming pickups of the current room count. A list that comes when nothing is awaited
// only adds.
TEST_F(WorldRules, PickupListSetsTheWholeStateOfTheCurrentRoom) {
  const std::vector<int> ids = TreasureIndexes();
  ASSERT_EQ(ids.size(), 3u);
  const int other = IndexOfOtherRoom();
  ASSERT_GE(other, 0);
  struct Case {
    std::string list;
    bool awaited;
    std::vector<int> active;
  };
  const std::string a = std::to_string(ids[0]), b = std::to_string(ids[1]), c = std::to_string(ids[2]);
  const std::vector<Case> cases = {
      {"", true, {}},                                           // none left in the room
      {a + "#" + c + "#", true, {ids[0], ids[2]}},              // the middle one was taken meanwhile
      {b + "x#" + c + "#", true, {ids[2]}},                     // junk names no pickup
      {std::to_string(other) + "#" + b + "#", true, {ids[1]}},  // another room's index is not taken
      {"-1#99999#" + a + "#", true, {ids[0]}},                  // out of the table
      {"", false, {ids[0], ids[1], ids[2]}},                    // a late list empties nothing
      {std::to_string(other) + "#", false, {ids[0], ids[1], ids[2]}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.list + (k.awaited ? " awaited" : " late"));
    Enter(kTreasure, 10, 352);  // single player: all three are spawned
    game::Pickups[other].active = 0;
    game::AwaitingRoomState = k.awaited ? 1 : 0;
    game::ApplyPickupList(k.list);
    std::vector<int> active;
    for (int i : ids)
      if (game::Pickups[i].active) active.push_back(i);
    EXPECT_EQ(active, k.active);
    EXPECT_EQ(game::RoomPickups.size(), k.active.size());
    EXPECT_EQ(game::Pickups[other].active, 0);
    for (int i : ids) game::Pickups[i].active = 1;
    game::Pickups[other].active = 1;
  }
  game::AwaitingRoomState = 0;
}

TEST_F(WorldRules, SpectatorNeitherCollectsNorDiesInTheWatchedRoom) {
  struct Case {
    int room;
  };
  for (const Case c : {Case{kTreasure}, Case{kGuarded}}) {
    SCOPED_TRACE(c.room);
    Enter(c.room, 100, 352);  // over a pickup, or inside a monster
    game::GameState.following = 1;
    Me().sprite->Hide();
    Ticks(3);
    EXPECT_EQ(Me().score, 0);
    EXPECT_EQ(game::GameState.dead, 0);
    EXPECT_EQ(game::RoomPickups.size(), c.room == kTreasure ? 3u : 0u);
    // Back in play the same place acts again.
    game::GameState.following = 0;
    Ticks(2);
    if (c.room == kTreasure)
      EXPECT_EQ(Me().score, 1);
    else
      EXPECT_EQ(game::GameState.dead, 1);
    game::ResetPlayerState();
    Me().score = 0;
  }
}

TEST_F(WorldRules, RidingEndsWithTheRoomSoATopExitIsTakenOnce) {
  Enter(kLift, 100, 352);
  ASSERT_EQ(game::RoomEnemies.size(), 1u);
  auto& carrier = game::RoomEnemies.front();
  ASSERT_EQ(carrier.kind, game::kCarrierKind);
  Me().riding = 1;
  Me().carrier = carrier.sprite;
  Me().sprite->SetPosition(100, carrier.sprite->y - 32);  // above the top edge
  Tick();
  EXPECT_EQ(game::GameState.room, kAboveLift);
  EXPECT_EQ(Me().riding, 0);
  Ticks(3);
  EXPECT_EQ(game::GameState.room, kAboveLift);  // not carried on through the next top exit
  EXPECT_EQ(Y(), 352);
}

TEST_F(WorldRules, ReceivedRopePhaseSettlesOnTheSwing) {
  Enter(kSwing, 100, 352);
  ASSERT_EQ(game::GameState.hasRope, 1);
  for (int start : {53, -53, 55}) {
    SCOPED_TRACE(start);
    game::Rope.position = start;  // an odd phase, or one past the turn, from another machine
    game::Rope.step = 2;
    bool left = false, right = false;
    for (int i = 0; i < 200; ++i) {
      game::SwingRope();
      ASSERT_LE(std::abs(game::Rope.position), 54);
      left |= game::Rope.position == -54;
      right |= game::Rope.position == 54;
    }
    EXPECT_TRUE(left && right);  // it keeps swinging from side to side
  }
}

TEST_F(WorldRules, ArrowCounterBeyondTheCycleRestarts) {
  Enter(kVolley, 400, 352);
  ASSERT_EQ(game::EnemyCycleLength, 150);
  game::EnemyCycleI = 200;  // taken from another machine
  Tick();
  EXPECT_EQ(game::EnemyCycleI, 0);
  Ticks(50);
  const auto& arrow = *game::RoomEnemies.front().sprite;
  EXPECT_FALSE(arrow.hidden);
  EXPECT_EQ(arrow.x, -16);  // relaunched from the room's edge on count 50
}

TEST_F(WorldRules, FallingOutOfARoomWithoutARoomBelowKillsAndRespawns) {
  Enter(kPit, 100, 352);
  game::SaveCheckpoint();
  Me().sprite->SetPosition(176, 352);  // over the gap
  for (int i = 0; i < 30 && !game::GameState.dead; ++i) Tick();
  ASSERT_EQ(game::GameState.dead, 1);
  EXPECT_GE(Y(), 400);  // only once wholly below the play area
  EXPECT_LT(Y(), 408);
  const uint8_t lives = Me().lives;
  Ticks(26);
  EXPECT_EQ(game::GameState.dead, 0);
  EXPECT_EQ(Me().lives, lives - 1);
  EXPECT_EQ(X(), 100);
  EXPECT_EQ(Y(), 352);
  EXPECT_EQ(game::GameState.room, kPit);
}

// The player list places the local player by the room it is in (or left to follow somebody), never
// by a room left in its own record from a session in which that slot stood for another player.
TEST_F(WorldRules, PlayerListPlacesTheLocalPlayerByItsOwnRoom) {
  struct Case {
    int ownRecordRoom, room, following, savedRoom;
    bool inLobby;
  };
  for (const Case c : {Case{180, 32, 0, 0, false}, Case{0, 180, 0, 0, true}, Case{180, 180, 1, 32, false},
                       Case{0, 32, 1, 180, true}}) {
    Me().room = c.ownRecordRoom;
    game::GameState.room = c.room;
    game::GameState.following = c.following;
    game::GameState.savedRoom = c.savedRoom;
    EXPECT_EQ(game::ListedInLobby(game::OwnSlot), c.inLobby) << c.ownRecordRoom << " " << c.room;
  }
  // Other players are placed by their records.
  game::Players[3].room = 180;
  EXPECT_TRUE(game::ListedInLobby(3));
  game::Players[3].room = 32;
  EXPECT_FALSE(game::ListedInLobby(3));
  game::GameState.following = 0;
  Me().room = 0;
}

}  // namespace
}  // namespace play
