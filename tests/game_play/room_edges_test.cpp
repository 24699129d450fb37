// Room tables, edges and swing geometry at their limits: the ramp mask, the spare column and rows,
// the team room's walls, the top exit's landing height, the rope's straight-down phase, enemy speed
// codes and the respawn blink.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "game/enemies.h"
#include "game/exits.h"
#include "game/movement.h"
#include "game/pickups.h"
#include "game/rope.h"
#include "game/terrain.h"
#include "world_fixture.h"

namespace play {
namespace {

using platform::input::Key;

enum : int {
  kRamps = 60,
  kLower = 61,
  kUpper = 62,
  kTeamRoom = 179,
  kSpeeds = 63,
  kLedge = 64,
  kCeiling = 65
};

class EdgeRooms : public ::testing::Environment {
 public:
  void SetUp() override {
    RoomBuilder ramps;
    ramps.Tile(2, 3, 160).Tile(4, 3, 161).Tile(0, 3, 1).Tile(31, 15, 1);
    Register("maps/60.dat", ramps.Bytes());
    RoomBuilder lower;
    lower.Floor(15).up = kUpper;
    Register("maps/61.dat", lower.Bytes());
    RoomBuilder upper;
    upper.Floor(15).down = kLower;
    Register("maps/62.dat", upper.Bytes());
    RoomBuilder team;  // the team room: side walls at rows 12 to 14
    team.Floor(15);
    for (int r = 12; r <= 14; ++r) team.Tile(0, r, 1).Tile(31, r, 1);
    Register("maps/179.dat", team.Bytes());
    RoomBuilder speeds;
    speeds.Floor(15);
    Register("maps/63.dat", speeds.Bytes());
    // Three horizontal patrollers far apart with speed codes 0, 8 and 7.
    Register("maps/63_ENEMY.dat", EnemyTable({{100, 0, 5, 0, 0, 500, 0, 3, 0, 255, 255, 255, 1},
                                              {100, 40, 5, 0, 40, 500, 40, 3, 8, 255, 255, 255, 1},
                                              {100, 80, 5, 0, 80, 500, 80, 3, 7, 255, 255, 255, 1}}));
    RoomBuilder ledge;  // a floor that ends at column 9, a ledge from column 12 one row lower
    for (int c = 0; c <= 9; ++c) ledge.Tile(c, 15, 1);
    Register("maps/64.dat", ledge.Bytes());
    RoomBuilder ceiling;  // right above a standing player: a solid tile at column 6, a platform at 12
    ceiling.Floor(15).Tile(6, 12, 1).Tile(12, 12, 224);
    Register("maps/65.dat", ceiling.Bytes());
  }
};
const auto* const kEdgeRooms = ::testing::AddGlobalTestEnvironment(new EdgeRooms);

class RoomEdges : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    game::LoadPickups();
    game::LoadEnemies();
  }
};

TEST_F(RoomEdges, RampTilesMarkFourBlocksOnTheirDiagonal) {
  Enter(kRamps, 0, 352);
  // Tile 160 at column 2, tile 161 at column 4, both in row 3.
  std::set<std::pair<int, int>> expected;
  for (int b = 0; b < 4; ++b)
    for (int ty = 4 * b; ty < 4 * b + 4; ++ty)
      for (int tx = 0; tx < 4; ++tx) {
        expected.insert({32 + 12 - 4 * b + tx, 48 + ty});
        expected.insert({64 + 4 * b + tx, 48 + ty});
      }
  int marked = 0;
  for (int py = 0; py < 256; ++py)
    for (int px = 0; px < 512; ++px) {
      const bool on = game::MaskPixel(px, py + 144) == 1;
      marked += on ? 1 : 0;
      if (on != (expected.count({px, py}) == 1)) ADD_FAILURE() << px << "," << py;
    }
  EXPECT_EQ(marked, 128);
  EXPECT_EQ(game::MaskAny8(32 + 12 - 7, 144 + 48), 1);  // one byte of eight is enough
  // A room without ramps leaves the whole mask empty.
  Enter(kLower, 0, 352);
  EXPECT_EQ(game::MaskPixel(32 + 12, 144 + 48), 0);
  EXPECT_EQ(game::MaskPixel(-100000, 0), 0);  // outside the mask counts as nothing
}

TEST_F(RoomEdges, AttributesOutsideTheTablesAreEmpty) {
  Enter(kRamps, 0, 352);
  struct Case {
    int x, y, attribute;
  };
  for (const Case c : {Case{500, 399, 1}, Case{512, 399, 0}, Case{100, 400, 0}, Case{100, 420, 0},
                       Case{-15, 192, 1}, Case{-16, 192, 0}, Case{40, 192, 4}, Case{72, 192, 3}}) {
    EXPECT_EQ(game::TileAttributeAt(c.x, c.y), c.attribute) << c.x << "," << c.y;
  }
}

TEST_F(RoomEdges, TeamRoomWallsOpenOnlyOnceTheGameHasStarted) {
  for (int started : {0, 1}) {
    game::GameState.gameStarted = started;
    Enter(kTeamRoom, 200, 352);
    for (int row = 12; row <= 14; ++row)
      for (int column : {0, 31})
        EXPECT_EQ(game::TileAttributeAt(16 * column, 144 + 16 * row), started ? 0 : 1);
    EXPECT_EQ(game::TileAttributeAt(0, 144 + 16 * 15), 1);  // the floor stays
  }
  game::GameState.gameStarted = 0;
}

// Through the top exit the jump goes on 16 - (y mod 16) pixels above the bottom row; a walk or a
// fall lands 16 pixels above it.
TEST_F(RoomEdges, TopExitKeepsTheJumpPhase) {
  struct Case {
    float y;
    int jumping;
    int walkDir;
    float newY;
    float newX;
  };
  for (const Case c : {Case{144, 1, 0, 352, 200}, Case{140, 1, 2, 364, 216}, Case{136, 0, 1, 352, 184}}) {
    SCOPED_TRACE(c.y);
    Enter(kLower, 200, c.y);
    Me().jumping = c.jumping;
    Me().jumpStep = c.jumping ? 5 : 0;
    Me().walkDir = c.walkDir;
    game::RoomExits();
    EXPECT_EQ(game::GameState.room, kUpper);
    EXPECT_EQ(Y(), c.newY);
    EXPECT_EQ(X(), c.newX);
    EXPECT_EQ(game::GameState.checkpointY, static_cast<int>(c.newY));
    EXPECT_EQ(game::GameState.checkpointJumping, c.jumping);
  }
}

TEST_F(RoomEdges, RopeHangsStraightDownAtFullSwing) {
  game::RopeTableBank = platform::stream::Bank(RopeTable());
  game::GameState.hasRope = 1;
  game::BuildRope();
  game::Rope.position = 54;  // just turned
  game::Rope.step = -2;
  game::SwingRope();
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(game::Rope.segments[i]->x, 256) << i;
    EXPECT_EQ(game::Rope.segments[i]->y, 144 + 6 * (i + 1)) << i;
  }
  EXPECT_EQ(game::Rope.position, 50);  // near the straight-down phase it moves twice as fast
  game::ClearRoom();
  game::GameState.hasRope = 0;
}

TEST_F(RoomEdges, SpeedCodesGivePixelsPerTick) {
  Enter(kSpeeds, 0, 352);
  ASSERT_EQ(game::RoomEnemies.size(), 3u);
  Tick();
  const int expected[] = {4, 1, 11};
  int i = 0;
  for (const auto& e : game::RoomEnemies) EXPECT_EQ(e.sprite->x, 100 + expected[i++]);
}

TEST_F(RoomEdges, RespawnBlinkShowsOneTickInFive) {
  Enter(kLower, 200, 352);
  game::SaveCheckpoint();
  game::GameState.dead = 1;
  Ticks(26);
  ASSERT_EQ(game::GameState.blink, 100);
  std::vector<int> shownAt;
  for (int i = 0; i < 100; ++i) {
    Tick();
    if (!Me().sprite->hidden) shownAt.push_back(game::GameState.blink);
  }
  ASSERT_EQ(shownAt.size(), 21u);  // 99, 94, ... 4, and 0
  EXPECT_EQ(shownAt.front(), 99);
  EXPECT_EQ(shownAt[19], 4);
  EXPECT_EQ(shownAt.back(), 0);
}

TEST_F(RoomEdges, JumpToTheRightIsPulledOntoALedgeItWouldJustMiss) {
  // The floor ends at x 159; ground starts again at column 12 (x 192), 32 pixels ahead of a
  // player at x 160 whose feet are over the gap.
  Enter(kLedge, 0, 352);
  game::TileMap[12][15] = 1;
  game::TileAttributes[12][15] = 1;
  Me().sprite->SetPosition(160, 352);
  Me().jumpStep = 16;
  Me().walkDir = 2;
  Me().jumping = 1;
  EXPECT_EQ(game::OnGround(), 1);
  EXPECT_EQ(X(), 164);
  // The same to the left gets no help.
  Me().sprite->SetPosition(160, 352);
  Me().walkDir = 1;
  EXPECT_EQ(game::OnGround(), 0);
  EXPECT_EQ(X(), 160);
}

TEST_F(RoomEdges, OnlyASolidCeilingRefusesOrCutsAJump) {
  struct Case {
    float x;
    bool onRope;
    bool jumps;
  };
  // Column 6 has a solid tile right above the head (row 13), column 12 a platform.
  for (const Case c : {Case{96, false, false}, Case{84, false, false}, Case{96, true, true},
                       Case{192, false, true}, Case{300, false, true}}) {
    SCOPED_TRACE(c.x);
    Enter(kCeiling, c.x, 352);
    Me().onRope = c.onRope ? 1 : 0;
    Hold(Key::Space);
    Tick();
    Release(Key::Space);
    if (c.onRope) {
      EXPECT_EQ(Me().onRope, 0);  // on the rope the jump starts anyway, and lets go of it
      EXPECT_EQ(Me().grabDelay, 10);
    }
    // A refused jump leaves the player standing; so does one cut off at once under the solid
    // tile over the head's right half (x 84 + 16).
    Ticks(2);
    if (c.jumps && !c.onRope) {
      EXPECT_LT(Y(), 352);
    }
    if (!c.jumps) {
      EXPECT_EQ(Y(), 352);
    }
    Ticks(30);
    game::ResetPlayerState();
  }
}

// On the rope Right climbs (not above segment 0) and Left climbs down; Left at the last segment lets
// go with the grab delay.
TEST_F(RoomEdges, RopeKeysClimbAndLetGo) {
  struct Case {
    int segment;
    Key key;
    int onRope, newSegment, grabDelay;
  };
  for (const Case c : {Case{0, Key::Right, 1, 0, 0}, Case{5, Key::Right, 1, 4, 0},
                       Case{5, Key::Left, 1, 6, 0}, Case{31, Key::Left, 0, 32, 10}}) {
    SCOPED_TRACE(c.segment);
    Enter(kLower, 200, 200);
    Me().onRope = 1;
    Me().ropeSegment = c.segment;
    Me().grabDelay = 0;
    Me().walkDir = c.key == Key::Right ? 2 : 1;
    if (c.key == Key::Right)
      game::MoveRight();
    else
      game::MoveLeft();
    EXPECT_EQ(Me().onRope, c.onRope);
    EXPECT_EQ(Me().ropeSegment, c.newSegment);
    EXPECT_EQ(Me().grabDelay, c.grabDelay);
    EXPECT_EQ(game::GameState.fallDistance, -1);
    game::ResetPlayerState();
  }
}

// Walking into a wall stops the walk; a jump into it keeps its direction and pushes every tick.
TEST_F(RoomEdges, WallStopsAWalkButNotAJump) {
  Enter(kTeamRoom, 20, 352);  // the left wall of the team room covers x 0 to 15 at rows 12 to 14
  Me().walkDir = 1;
  game::MoveLeft();
  EXPECT_EQ(X(), 16);
  game::MoveLeft();
  EXPECT_EQ(X(), 16);
  EXPECT_EQ(Me().walkDir, 0);
  Me().walkDir = 1;
  Me().jumping = 1;
  Me().jumpStep = 3;
  game::MoveLeft();
  EXPECT_EQ(X(), 16);
  EXPECT_EQ(Me().walkDir, 1);
  game::ResetPlayerState();
}

}  // namespace
}  // namespace play
