// Ropes, pickups, enemies and carriers in a room, driven tick by tick through the real game code.
#include <gtest/gtest.h>

#include "game/enemies.h"
#include "game/movement.h"
#include "game/pickups.h"
#include "game/rope.h"
#include "world_fixture.h"

namespace play {
namespace {

using platform::input::Key;

enum : int { kRope = 20, kPatrol = 21, kMonster = 22, kPickups = 23, kCarrier = 24, kArrow = 25, kLift = 26 };

class ObjectRooms : public ::testing::Environment {
 public:
  void SetUp() override {
    RoomBuilder rope;
    rope.Floor(15).rope = true;
    Register("maps/20.dat", rope.Bytes());
    for (int room : {kPatrol, kMonster, kPickups, kCarrier, kArrow, kLift}) {
      RoomBuilder r;
      r.Floor(15);
      Register("maps/" + std::to_string(room) + ".dat", r.Bytes());
    }
    // speed code 1 = 5 pixels per tick; horizontal patrol between 100 and 200, starting at 200.
    Register("maps/21_ENEMY.dat", EnemyTable({{200, 100, 3, 100, 100, 200, 100, 2, 1, 255, 255, 255, 1}}));
    Register("maps/22_ENEMY.dat", EnemyTable({{300, 208, 5, 300, 208, 300, 208, 2, 0, 255, 255, 255, 1}}));
    Register("maps/23_pickups.dat", PickupTable({{240, 208, 2}, {400, 208, 3}}));
    Register("maps/24_ENEMY.dat", EnemyTable({{150, 200, 'H', 150, 200, 150, 200, 2, 0, 255, 255, 255, 1}}));
    Register("maps/25_ENEMY.dat", EnemyTable({{0, 100, 'I', 0, 100, 0, 100, 3, 4, 255, 255, 255, 1}}));
    // A carrier going down 4 pixels per tick from screen y 244 to 344.
    Register("maps/26_ENEMY.dat", EnemyTable({{150, 100, 'H', 150, 100, 150, 200, 1, 0, 255, 255, 255, 2}}));
  }
};
const auto* const kObjectRooms = ::testing::AddGlobalTestEnvironment(new ObjectRooms);

class ObjectsTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    game::LoadPickups();
    game::LoadEnemies();
  }
  game::EnemySpriteType& FirstEnemy() { return game::RoomEnemies.front(); }
};

TEST_F(ObjectsTest, RopeSwingsFromItsStartPhase) {
  Enter(kRope, 100, 352);
  ASSERT_EQ(game::GameState.hasRope, 1);
  EXPECT_EQ(game::Rope.position, 22);
  Tick();
  EXPECT_EQ(game::Rope.position, 20);
  EXPECT_LT(game::Rope.segments[31]->x, 256);  // stepping left bends the rope to the left
}

TEST_F(ObjectsTest, RopeIsGrabbedAtTheLowestTouchingSegment) {
  Enter(kRope, 100, 352);
  Tick();
  const auto& seg = *game::Rope.segments[20];
  Me().sprite->SetPosition(seg.x - 4, seg.y - 10);
  Me().grabDelay = 0;
  Tick();
  EXPECT_EQ(Me().onRope, 1);
  EXPECT_GE(Me().ropeSegment, 20);
  // The hanging player moves with its segment.
  const int held = Me().ropeSegment;
  Tick();
  EXPECT_EQ(X(), game::Rope.segments[held]->x - 10);
  EXPECT_EQ(Y(), game::Rope.segments[held]->y - 16);
}

TEST_F(ObjectsTest, JumpingOffTheRopeBlocksTheGrabForNineTicks) {
  Enter(kRope, 100, 352);
  Tick();
  Me().onRope = 1;
  Me().ropeSegment = 10;
  Hold(Key::Space);
  Tick();
  Release(Key::Space);
  EXPECT_EQ(Me().onRope, 0);
  EXPECT_EQ(Me().grabDelay, 9);  // set to 10 by the jump and counted down in the same tick
}

TEST_F(ObjectsTest, PatrollerTurnsAtItsTurningPoints) {
  Enter(kPatrol, 400, 352);
  ASSERT_EQ(game::RoomEnemies.size(), 1u);
  Tick();
  EXPECT_EQ(FirstEnemy().sprite->x, 195);  // starts at its right turning point: turns at once
  Ticks(19);
  EXPECT_EQ(FirstEnemy().sprite->x, 100);
  Tick();
  EXPECT_EQ(FirstEnemy().sprite->x, 105);
}

TEST_F(ObjectsTest, MonsterContactKillsUnlessBlinking) {
  Enter(kMonster, 300, 352);
  game::GameState.blink = 50;
  Tick();
  EXPECT_EQ(game::GameState.dead, 0);
  game::GameState.blink = 0;
  Tick();
  EXPECT_EQ(game::GameState.dead, 1);
}

TEST_F(ObjectsTest, PickupsAreCollectedAndCounted) {
  Enter(kPickups, 200, 352);
  ASSERT_EQ(game::RoomPickups.size(), 2u);
  Hold(Key::Right);
  Ticks(15);
  Release(Key::Right);
  EXPECT_EQ(Me().score, 1);
  EXPECT_EQ(game::RoomPickups.size(), 1u);
  // Collected pickups stay collected when the room is entered again in the same session.
  Enter(kPickups, 100, 352);
  EXPECT_EQ(game::RoomPickups.size(), 1u);
}

TEST_F(ObjectsTest, CarrierIsRiddenFromAbove) {
  Enter(kCarrier, 150, 344 - 32 - 24);  // above the carrier's top (y 344)
  for (int i = 0; i < 10 && !Me().riding; ++i) Tick();
  ASSERT_EQ(Me().riding, 1);
  Tick();
  EXPECT_EQ(Y(), FirstEnemy().sprite->y - 32);
  EXPECT_EQ(game::GameState.dead, 0);  // carriers never kill
}

// A dead player's body stays where it died until the respawn: a carrier neither picks it up nor
// takes it along when the player died while riding.
TEST_F(ObjectsTest, DeadPlayerIsNotCarried) {
  struct Case {
    const char* name;
    bool ridingBeforeDeath;
  };
  for (const Case c : {Case{"touches a carrier while dead", false}, Case{"dies while riding", true}}) {
    SCOPED_TRACE(c.name);
    Enter(kLift, 150, 0);
    auto& carrier = *FirstEnemy().sprite;
    Me().sprite->SetPosition(150, carrier.y - 24);  // above the carrier's top and touching it
    if (c.ridingBeforeDeath) {
      Me().riding = 1;
      Me().carrier = FirstEnemy().sprite;
    }
    game::GameState.dead = 1;
    game::GameState.deathCounter = 0;
    const float diedAt = Y();
    const float carrierStart = carrier.y;
    Ticks(5);
    EXPECT_GT(carrier.y, carrierStart);  // the carrier went on moving
    EXPECT_EQ(Y(), diedAt);
    if (!c.ridingBeforeDeath) {
      EXPECT_EQ(Me().riding, 0);
    }
    EXPECT_EQ(game::GameState.dead, 1);
    game::ClearRoom();
    game::ResetPlayerState();
  }
}

TEST_F(ObjectsTest, ArrowWaitsHiddenThenFliesAcrossTheRoom) {
  Enter(kArrow, 400, 352);
  ASSERT_EQ(game::RoomEnemies.size(), 1u);
  EXPECT_EQ(game::EnemyCycleLength, 150);
  auto& arrow = *FirstEnemy().sprite;
  Ticks(49);
  EXPECT_TRUE(arrow.hidden);
  Tick();
  EXPECT_FALSE(arrow.hidden);
  EXPECT_EQ(arrow.x, -16);
  Tick();
  EXPECT_EQ(arrow.x, -16 + 8);  // speed code 4 = 8 pixels per tick
}

}  // namespace
}  // namespace play
