// Walking, jumping, falling, ramps, conveyors, exits, deaths and respawns of the local player, driven
// tick by tick through the real game code.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/exits.h"
#include "game/movement.h"
#include "game/room.h"
#include "world_fixture.h"

namespace play {
namespace {

using platform::input::Key;

// Rooms of this test program; numbers are only names here.
enum : int { kFlat = 1, kFlatEast = 2, kRamp = 3, kConveyor = 4, kSpikes = 7, kShaft = 8, kBelow = 9 };

class Rooms : public ::testing::Environment {
 public:
  void SetUp() override {
    RoomBuilder flat;
    flat.Floor(15).right = kFlatEast;
    Register("maps/1.dat", flat.Bytes());
    RoomBuilder east;
    east.Floor(15).left = kFlat;
    Register("maps/2.dat", east.Bytes());
    RoomBuilder ramp;
    ramp.Floor(15).Tile(10, 14, 160);
    for (int c = 11; c <= 14; ++c) ramp.Tile(c, 14, 1);
    Register("maps/3.dat", ramp.Bytes());
    RoomBuilder conveyor;
    conveyor.Floor(15, 400);
    Register("maps/4.dat", conveyor.Bytes());
    RoomBuilder spikes;
    spikes.Floor(15).Tile(15, 14, 304);
    Register("maps/7.dat", spikes.Bytes());
    RoomBuilder shaft;  // a floor with a gap at columns 10 to 13 that leads down
    shaft.Floor(15);
    for (int c = 10; c <= 13; ++c) shaft.Tile(c, 15, 0);
    shaft.down = kBelow;
    Register("maps/8.dat", shaft.Bytes());
    RoomBuilder below;
    below.Floor(3).up = kShaft;  // a floor close under the entry, so the drop is safe
    Register("maps/9.dat", below.Bytes());
  }
};
const auto* const kRooms = ::testing::AddGlobalTestEnvironment(new Rooms);

TEST_F(WorldTest, JumpFromFlatFloorFollowsArc0) {
  Enter(kFlat, 100, 352);
  Hold(Key::Space);
  Tick();
  Release(Key::Space);
  std::vector<int> ys = {static_cast<int>(Y())};
  for (int i = 0; i < 17; ++i) {
    Tick();
    ys.push_back(static_cast<int>(Y()));
  }
  const std::vector<int> expected = {344, 336, 330, 324, 320, 316, 314, 312, 312,
                                     312, 314, 316, 320, 324, 330, 336, 344, 352};
  EXPECT_EQ(ys, expected);
  EXPECT_EQ(Me().jumping, 0);
  EXPECT_EQ(X(), 100);  // a jump from standing goes straight up and down
}

// A jump started at each height within a tile row uses its own arc and lands on the tile row below.
TEST_F(WorldTest, JumpRowFollowsStartingHeight) {
  struct Case {
    int startY, row, peak;
  };
  for (const Case c : {Case{352, 0, 312}, Case{348, 1, 312}, Case{344, 2, 312}, Case{340, 3, 312}}) {
    SCOPED_TRACE(c.startY);
    Enter(kFlat, 100, static_cast<float>(c.startY));
    Hold(Key::Space);
    Tick();
    Release(Key::Space);
    EXPECT_EQ(game::JumpRow, c.row);
    int peak = static_cast<int>(Y());
    for (int i = 0; i < 20 && Me().jumping; ++i) {
      Tick();
      peak = std::min(peak, static_cast<int>(Y()));
    }
    EXPECT_EQ(peak, c.peak);
    Ticks(10);
    EXPECT_EQ(Y(), 352);
  }
}

TEST_F(WorldTest, RunningJumpCarriesSeventyTwoPixels) {
  Enter(kFlat, 100, 352);
  Hold(Key::Right);
  Tick();  // one walking step
  Hold(Key::Space);
  Tick();  // the jump starts and the walk goes on under it
  Release(Key::Space);
  Release(Key::Right);
  const float startX = X() - 4;
  Ticks(17);
  EXPECT_EQ(Y(), 352);
  EXPECT_EQ(X() - startX, 72);
}

TEST_F(WorldTest, WalkingMovesFourPixelsPerTickAndFacesTheWay) {
  Enter(kFlat, 100, 352);
  Hold(Key::Right);
  Ticks(10);
  EXPECT_EQ(X(), 140);
  EXPECT_EQ(Me().sprite->flipped, 1);
  Release(Key::Right);
  Hold(Key::Left);
  Hold(Key::Right);  // both held: left wins
  Ticks(5);
  EXPECT_EQ(X(), 120);
  EXPECT_EQ(Me().sprite->flipped, 0);
}

TEST_F(WorldTest, FallLongerThanTheSafeDropKills) {
  struct Case {
    int drop;
    bool dies;
  };
  for (const Case c : {Case{80, false}, Case{84, true}}) {
    SCOPED_TRACE(c.drop);
    Enter(kFlat, 100, static_cast<float>(352 - c.drop));
    Ticks(c.drop / 4 + 2);
    EXPECT_EQ(Y(), 352);
    EXPECT_EQ(game::GameState.dead, c.dies ? 1 : 0);
    game::ResetPlayerState();
  }
}

TEST_F(WorldTest, RampIsClimbedOntoTheBlockBehindIt) {
  Enter(kRamp, 100, 352);
  Hold(Key::Right);
  float lowest = Y();
  for (int i = 0; i < 30; ++i) {
    Tick();
    lowest = std::min(lowest, Y());
  }
  Release(Key::Right);
  Ticks(3);
  EXPECT_EQ(Y(), 336);  // standing on the blocks of row 14
  EXPECT_GT(X(), 176);
  EXPECT_EQ(game::GameState.dead, 0);
}

TEST_F(WorldTest, ConveyorCarriesAStandingPlayer) {
  Enter(kConveyor, 200, 352);
  Tick();  // landing on the belt hands the player to it
  const float x0 = X();
  Ticks(10);
  EXPECT_EQ(X(), x0 - 40);
  EXPECT_EQ(Me().onConveyor, 1);
}

TEST_F(WorldTest, WalkingOffTheRightEdgeEntersTheNeighbourRoom) {
  Enter(kFlat, 488, 352);
  game::SaveCheckpoint();
  Hold(Key::Right);
  Ticks(3);
  Release(Key::Right);
  EXPECT_EQ(game::GameState.room, kFlatEast);
  EXPECT_LE(X(), 16);
  EXPECT_EQ(Y(), 352);
  EXPECT_EQ(game::GameState.checkpointX, 8);  // the entry becomes the checkpoint
}

TEST_F(WorldTest, StandingAtTheEdgeDoesNotChangeRooms) {
  Enter(kFlat, 496, 352);
  Ticks(5);
  EXPECT_EQ(game::GameState.room, kFlat);
}

TEST_F(WorldTest, DeadlyTileKillsThenRespawnAtCheckpointWithBlink) {
  Enter(kSpikes, 200, 352);
  game::SaveCheckpoint();
  Hold(Key::Right);
  for (int i = 0; i < 20 && !game::GameState.dead; ++i) Tick();
  Release(Key::Right);
  ASSERT_EQ(game::GameState.dead, 1);
  const uint8_t lives = Me().lives;
  game::StateChanged = 0;
  Ticks(26);
  EXPECT_EQ(game::GameState.dead, 0);
  EXPECT_EQ(Me().lives, lives - 1);
  EXPECT_EQ(X(), 200);
  EXPECT_EQ(game::GameState.blink, 100);
  EXPECT_EQ(game::StateChanged, 1);  // the respawn is reported to the other players
  // The blink shows the sprite one tick in five.
  int shown = 0;
  for (int i = 0; i < 10; ++i) {
    Tick();
    shown += Me().sprite->hidden ? 0 : 1;
  }
  EXPECT_EQ(shown, 2);
}

TEST_F(WorldTest, LosingTheLastLifeRestartsInTheStartRoomWithNineLives) {
  Enter(kSpikes, 200, 352);
  Me().lives = 0;
  game::GameState.dead = 1;
  Ticks(26);
  EXPECT_EQ(Me().lives, 9);
  EXPECT_EQ(game::GameState.room, 32);
  EXPECT_EQ(X(), game::StartPlaceX(0));
}

TEST_F(WorldTest, FallingThroughTheFloorGapEntersTheRoomBelowAndCanWalkLeft) {
  Enter(kShaft, 300, 352);
  Hold(Key::Left);
  for (int i = 0; i < 40 && game::GameState.room == kShaft; ++i) Tick();
  Release(Key::Left);
  ASSERT_EQ(game::GameState.room, kBelow);
  Ticks(10);  // land on the floor below
  EXPECT_EQ(Y(), 160);
  EXPECT_EQ(game::GameState.dead, 0);
  const float x0 = X();
  Hold(Key::Left);
  Ticks(5);
  Release(Key::Left);
  EXPECT_EQ(X(), x0 - 20);
}

TEST_F(WorldTest, BottomExitInMidJumpLeavesNoStaleJumpStep) {
  Enter(kShaft, 176, 372);
  Me().jumping = 1;
  Me().jumpStep = 12;
  Me().walkDir = 0;
  game::RoomExits();
  ASSERT_EQ(game::GameState.room, kBelow);
  EXPECT_EQ(Y(), 148);
  EXPECT_EQ(Me().jumping, 0);
  EXPECT_EQ(Me().jumpStep, 0);  // a left-over descending step would block the wall probe to the left
  Ticks(4);
  Hold(Key::Left);
  Ticks(3);
  Release(Key::Left);
  EXPECT_EQ(X(), 176 - 12);
}

TEST_F(WorldTest, StartPlacesLieInsideThePlayArea) {
  for (int slot = 0; slot < 16; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_GE(game::StartPlaceX(slot), 0);
    EXPECT_LE(game::StartPlaceX(slot) + 20, 512 - 12);
    for (int team : {1, 2}) {
      const game::TeamStart s = game::FlagTeamStart(team, slot);
      EXPECT_GE(s.x, 0);
      EXPECT_LE(s.x + 20, 512 - 12);
    }
  }
  EXPECT_EQ(game::FlagTeamStart(1, 3).x, 396);  // the places of the first slots stay as they were
  EXPECT_EQ(game::FlagTeamStart(1, 2).x, 364);
}

TEST_F(WorldTest, SnapToGrid4RoundsToTheNearestStep) {
  struct Case {
    float in, out;
  };
  for (const Case c : {Case{5, 4}, Case{6, 4}, Case{7, 8}, Case{8, 8}}) {
    Me().sprite->x = c.in;
    Me().jumpStep = 0;
    game::SnapToGrid4();
    EXPECT_EQ(Me().sprite->x, c.out) << c.in;
  }
}

}  // namespace
}  // namespace play
