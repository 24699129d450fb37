/*
 * Checks the values that records, fixed tables, the roster and the players start with, and that
 * reading the command line turns sound off. The tables are globals filled by start-up functions,
 * so a test calls the function it needs before it reads them. The player test depends on order:
 * BuildFixedTables supplies the slot colours and SkinImages[0] must hold a picture before
 * CreatePlayers gives both to the sprites.
 */
#include "game/catalogue.h"
#include "game/movement.h"
#include "game/playercolour.h"
#include "game/players.h"
#include "game/records.h"
#include "game/sound.h"
#include "game/net/lobby.h"
#include "game/startup.h"
#include "game/tables.h"
#include "headless_fixture.h"

namespace game {
namespace {

TEST(Records, NewRecordsHaveTheirDefaults) {
  const GameStateType g;
  EXPECT_EQ(g.room, 32);
  EXPECT_EQ(g.showNames, 1);
  EXPECT_EQ(g.tickMs, 40);
  EXPECT_EQ(g.sendIntervalMs, 40);
  EXPECT_EQ(g.amPm, "am");
  EXPECT_EQ(g.fallDistance, -1);
  EXPECT_EQ(g.singlePlayer, 0);
  EXPECT_EQ(g.gameMode, 0);
  EXPECT_EQ(g.followedSlot, 0);
  EXPECT_TRUE(g.message.empty() && g.modeText.empty() && g.modeTitle.empty());
  const PlayerType p;
  EXPECT_EQ(p.lives, 9);
  EXPECT_EQ(p.sprite, NullSprite());
  EXPECT_EQ(p.carrier, NullSprite());
  EXPECT_EQ(p.followedSlot, 0);
  const RopeType r;
  // Unused sprite references hold the shared null sprite, not an empty pointer, in each of the
  // records checked here.
  for (const auto& s : r.segments) EXPECT_EQ(s, NullSprite());
  EXPECT_EQ(r.anchor, NullSprite());
  EXPECT_EQ(RoomObjectType().sprite, NullSprite());
  EXPECT_EQ(EnemySpriteType().sprite, NullSprite());
  // The lives byte wraps from 0 to 255, which the death sequence relies on.
  PlayerType q;
  q.lives = 0;
  // Holds only while lives is an unsigned byte; in an int the result would be -1.
  --q.lives;
  EXPECT_EQ(q.lives, 255);
}

TEST(StartupTables, ModeMenuTextHasItsEntries) {
  FillModeMenuText();
  // Column c is labelled F(c+1), and the amount follows the key. In the samples of rows 1 and 7 it
  // is ten items per key, so column 2 gives 30 and column 8 gives 90; in rows 2 and 8 it is five
  // minutes per key, so column 2 gives 15.
  const struct {
    int row, column;
    const char* text;
  } cases[] = {
      {0, 0, "F1... Collect X items"},
      {0, 3, "F4... Mopple Games"},
      {0, 4, ""},
      {0, 6, "F7... Team Collect"},
      {0, 8, "F9... Mopple Teams"},
      {0, 9, ""},
      {1, 2, "F3... Collect 30"},
      {7, 8, "F9... Collect 90"},
      {2, 2, "F3... 15 minutes"},
      {8, 0, "F1... 5 minutes"},
      {1, 9, ""},
      {3, 0, "F1... Lager run. First to 'Corner Shop'"},
      {3, 7, "F8... Telly tw*ts. Race to 'Telly Tw*ts Hill'"},
      {3, 8, "F9... First to vorns bumming parlour"},
      {3, 9, ""},
      {4, 0, "F1... Mopple Tag"},
      {4, 1, "F2... Find Golden Mopple"},
      {4, 2, ""},
      {5, 0, ""},
      {6, 5, ""},
      {9, 0, "F1... Capture the Flag #1"},
      {9, 1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ModeMenuText[c.row][c.column], c.text) << c.row << "," << c.column;
}

TEST(StartupTables, FixedDataTable) {
  BuildFixedTables();
  EXPECT_EQ(PlayerColours[0].r, 255);
  EXPECT_EQ(PlayerColours[8].g, 200);
  EXPECT_EQ(PlayerColours[15].b, 255);
  EXPECT_EQ(PlayerColours[15].r, 50);
  EXPECT_EQ(SlotColourRed[7], 255);
  EXPECT_EQ(SlotColourGreen[7], 128);
  EXPECT_EQ(SlotColourBlue[7], 0);
  for (int s : {0, 11}) {  // both white
    // 765 is 3 * 255, so with components of at most 255 all three must be full.
    EXPECT_EQ(PlayerColours[s].r + PlayerColours[s].g + PlayerColours[s].b, 765) << s;
  }
  // The row is not symmetric: the steps before the zeros add up to -28 and those after them to 40.
  // Comparing step by step catches a shifted or mirrored row that a check of the sum would miss.
  const int row3[18] = {-6, -6, -4, -4, -4, -2, -2, 0, 0, 0, 2, 2, 4, 4, 6, 6, 8, 8};
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(JumpTable[3][i], row3[i]) << i;
    EXPECT_EQ(JumpTable[4][i], 0) << i;
  }
  EXPECT_EQ(JumpTable[1][1], -6);
  EXPECT_FLOAT_EQ(JumpRateTable[8], 2.0f);
  EXPECT_FLOAT_EQ(JumpRateTable[6], 1.8f);
  EXPECT_FLOAT_EQ(JumpRateTable[18], 1.0f);
}

// Player sprites need images, and those need a display, so this test cannot do with a plain TEST.
class StartupPlayers : public testing::HeadlessDisplayTest {};

TEST_F(StartupPlayers, RosterAndPlayersStartAsSpecified) {
  BuildFixedTables();
  CreateRoster();
  for (const auto& e : Roster) {
    EXPECT_EQ(e.netId, -1);
    EXPECT_TRUE(e.name.empty());
    EXPECT_EQ(e.room, 180);
    EXPECT_EQ(e.x, 999);
    EXPECT_EQ(e.y, 999);
    EXPECT_EQ(e.isIt, 0);
    EXPECT_EQ(e.followedSlot, 99);
  }
  // Has to be in place before CreatePlayers, which hands this same image to all sixteen sprites.
  SkinImages[0] = SolidStrip(20, 32, 4, [](int) { return testing::kWhite; });
  CreatePlayers();
  // One sprite for each player and no others, which also requires the list to be empty when the
  // test begins.
  EXPECT_EQ(sprite::Count(), 16);
  for (int s = 0; s < 16; ++s) {
    const PlayerType& p = Players[s];
    EXPECT_TRUE(p.name.empty());
    ASSERT_NE(p.sprite, NullSprite());
    EXPECT_EQ(p.sprite->image, SkinImages[0]);
    EXPECT_FLOAT_EQ(p.sprite->x, 999);
    EXPECT_FLOAT_EQ(p.sprite->y, 999);
    // The sprite keeps its colour as floating-point values, hence the casts before comparing with
    // the table.
    EXPECT_EQ(static_cast<int>(p.sprite->red), PlayerColours[s].r);
    EXPECT_EQ(static_cast<int>(p.sprite->green), PlayerColours[s].g);
    EXPECT_EQ(static_cast<int>(p.sprite->blue), PlayerColours[s].b);
    EXPECT_EQ(p.colourR, PlayerColours[s].r);
    EXPECT_EQ(p.colourG, PlayerColours[s].g);
    EXPECT_EQ(p.colourB, PlayerColours[s].b);
  }
  // Every sprite's image has its handle at the top-left corner.
  EXPECT_EQ(SkinImages[0]->HandleX(), 0);
  EXPECT_EQ(SkinImages[0]->HandleY(), 0);
  // The array is global, so without this the image would outlive the test and its display.
  SkinImages[0].reset();
}

TEST(CommandLine, SoundStartsOffWithOrWithoutNoSound) {
  const std::vector<std::vector<std::string>> cases = {
      {"voboonline"}, {"voboonline", "/nosound"}, {"voboonline", "NoSound"}, {"voboonline", "x", "/NOSOUND"}};
  for (const auto& args : cases) {
    // Switched on before each case, so the 0 afterwards must come from ReadCommandLine, even when
    // no argument is given.
    SoundOn = 1;
    ReadCommandLine(args);
    EXPECT_EQ(SoundOn, 0);
  }
}

}  // namespace
}  // namespace game
