// The main menu driven by fed keys: the name prompt, the strip of character sheets, the sound switch,
// the ways out of the menu and the settings file written when it is left.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/catalogue.h"
#include "game/gamestate.h"
#include "game/menu.h"
#include "game/players.h"
#include "game/records.h"
#include "game/script.h"
#include "game/settings.h"
#include "game/sound.h"
#include "game/sprite.h"
#include "screen_fixture.h"

namespace menutest {
namespace {

namespace input = platform::input;
using game::SkinCarousel;

// Most tests take the menu apart: EnterMenu builds it, each MenuFrame draws one frame and reads
// the injected keys, and LeaveMenu ends the visit. They then look at the game's globals, the
// sprites in SkinCarousel and the pixels of single text lines. The last test runs the whole of
// MainMenu from a key script and reads the file it leaves. Tests that enter the menu repeatedly
// free the sprites first, and ExpectWholeRing is the shared check of the strip after each build or
// move. kRing is the number of character sheets in that strip.
constexpr int kRing = 49;

class Menu : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The menu picture is left out so that the texts stand on black and can be compared.
    savedMenuImage_ = game::MenuImage;
    game::MenuImage = nullptr;
  }
  void TearDown() override {
    game::MenuImage = savedMenuImage_;
    ScreenTest::TearDown();
  }

  // Presses `key` and runs one menu frame; returns whether the menu goes on.
  static bool Press(input::Key key) {
    // The key must be waiting before the frame runs, since that one frame is what reads it.
    input::InjectKeyPress(key);
    return game::MenuFrame();
  }
  static int X(int sheet) { return static_cast<int>(SkinCarousel[sheet]->x); }
  static bool Shown(int sheet) { return !SkinCarousel[sheet]->IsHidden(); }

  // The ring must stay whole after every move: 49 distinct places 25 apart from 135, the ones in the
  // window shown and the others hidden, and the selected sheet at x 310.
  static void ExpectWholeRing() {
    // The set sorts the places and merges equal ones: 49 entries prove that no two sheets share a
    // place, and the loop below then walks them from left to right, from 135 to 135 + 48 * 25 =
    // 1335.
    std::set<int> places;
    for (int k = 0; k < kRing; ++k) {
      places.insert(X(k));
      EXPECT_EQ(SkinCarousel[k]->y, 350.0f) << "sheet " << k;
      // The window has 14 places, 135 to 460; 485 is the first place outside it.
      EXPECT_EQ(Shown(k), X(k) < 485) << "sheet " << k << " at x " << X(k);
    }
    // A failure here returns from this helper alone, so a caller that must stop as well has to
    // check for it.
    ASSERT_EQ(places.size(), static_cast<std::size_t>(kRing));
    int expect = 135;
    for (int x : places) {
      EXPECT_EQ(x, expect);
      expect += 25;
    }
    // The eighth place: 135 + 7 * 25 = 310.
    EXPECT_EQ(X(game::SelectedSkin), 310) << "the selected sheet must stand in the box";
  }

  game::Image savedMenuImage_;
};

// ------------------------------------------------------------------------------- the strip

TEST_F(Menu, StripWithSheetZeroSelectedBeginsAtSheet42) {
  game::SelectedSkin = 0;
  game::EnterMenu();
  EXPECT_EQ(X(42), 135);
  // Sheets 42 to 48 fill the seven places left of the box, x 135 to 285, since the ring runs on
  // from 48 to 0.
  for (int k = 42; k <= 48; ++k) EXPECT_TRUE(Shown(k)) << k;
  EXPECT_EQ(X(0), 310);
  for (int k = 0; k <= 6; ++k) {
    EXPECT_EQ(X(k), 310 + 25 * k) << k;
    EXPECT_TRUE(Shown(k)) << k;
  }
  for (int k = 7; k <= 41; ++k) EXPECT_FALSE(Shown(k)) << k;
  ExpectWholeRing();
}

TEST_F(Menu, StripIsBuiltAroundAnySelectedSheet) {
  // Chosen around the wraps: with 6 selected the strip begins at sheet 48, with 7 at sheet 0; with
  // 42 it ends at sheet 48, and with 48 it ends at sheet 5.
  for (int selected : {0, 6, 7, 8, 30, 41, 42, 48}) {
    SCOPED_TRACE("SelectedSkin " + std::to_string(selected));
    // The turn before never called LeaveMenu, so its sprites are dropped before EnterMenu builds
    // the strip anew.
    game::sprite::FreeAll();
    game::SelectedSkin = selected;
    game::EnterMenu();
    ExpectWholeRing();
    // Seven sheets to the left of the selection, six to its right.
    EXPECT_EQ(X((selected + kRing - 7) % kRing), 135);
    EXPECT_EQ(X((selected + 6) % kRing), 460);
    // The next sheet after the last visible one, at x 485.
    EXPECT_FALSE(Shown((selected + 7) % kRing));
  }
}

struct MoveCase {
  int start;
  std::vector<input::Key> keys;
  // SelectedSkin after the keys, counted round the ring: from 47 three steps right pass 48 and 0
  // and end at 1.
  int selected;
};

TEST_F(Menu, ArrowKeysMoveTheSelectionAndWrap) {
  const std::vector<MoveCase> cases = {
      {0, {input::Key::Right}, 1},
      {48, {input::Key::Right}, 0},
      {0, {input::Key::Left}, 48},
      {1, {input::Key::Left}, 0},
      {47, {input::Key::Right, input::Key::Right, input::Key::Right}, 1},
      {1, {input::Key::Left, input::Key::Left, input::Key::Left}, 47},
      {20, {input::Key::Right, input::Key::Left}, 20},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE("from sheet " + std::to_string(c.start) + ", " + std::to_string(c.keys.size()) + " keys");
    game::sprite::FreeAll();
    game::SelectedSkin = c.start;
    game::EnterMenu();
    for (input::Key k : c.keys) {
      ASSERT_TRUE(Press(k));
      // Checked after every key, so a sheet misplaced by one move cannot be hidden by the next.
      ExpectWholeRing();
    }
    EXPECT_EQ(game::SelectedSkin, c.selected);
  }
}

TEST_F(Menu, FullTurnOfTheStripComesBackToTheSameLayout) {
  for (input::Key key : {input::Key::Right, input::Key::Left}) {
    game::sprite::FreeAll();
    game::SelectedSkin = 5;
    game::EnterMenu();
    std::vector<int> before;
    for (int k = 0; k < kRing; ++k) before.push_back(X(k));
    for (int i = 0; i < kRing; ++i) {
      ASSERT_TRUE(Press(key));
      // Stops at the first broken layout; without the wrapper the loop would go on after the
      // helper had returned.
      ASSERT_NO_FATAL_FAILURE(ExpectWholeRing());
    }
    EXPECT_EQ(game::SelectedSkin, 5);
    for (int k = 0; k < kRing; ++k) EXPECT_EQ(X(k), before[k]) << "sheet " << k;
  }
}

TEST_F(Menu, SelectedSheetAnimatesEverySixthFrame) {
  game::EnterMenu();
  const game::SpritePtr selected = SkinCarousel[0];
  std::vector<int> frames;
  // Thirty frames cover the four pictures once, 4 * 6 = 24, and the first step of the next round.
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(game::MenuFrame());
    frames.push_back(selected->frame);
  }
  // Frames 1-5 keep frame 0, the 6th shows frame 1, ... and frame 3 is followed by frame 0.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(frames[i], ((i + 1) / 6) % 4) << "menu frame " << i + 1;
  EXPECT_EQ(SkinCarousel[1]->frame, 0) << "only the selected sheet animates";
}

// ---------------------------------------------------------------------------- the name prompt

struct NameCase {
  const char* saved;  // the first line of "ip.txt", or nullptr for no file
  const char* typed;  // typed characters before the line end
  input::Key end;
  const char* name;  // PlayerName afterwards
};

// Blanks are shared out with the odd one on the right: "Bob" leaves 5, two before and three after.
// A name of nothing but blanks counts as empty and becomes "Guest". The saved name is offered
// without its padding, so three backspaces clear "Zed".
TEST_F(Menu, F1AsksForTheNameAndCentresItToEightCharacters) {
  const NameCase cases[] = {
      {nullptr, "Al", input::Key::Enter, "   Al   "},
      {nullptr, "Bob", input::Key::Enter, "  Bob   "},
      {nullptr, "Montgomery", input::Key::Enter, "Montgome"},  // the prompt holds 8 characters
      {nullptr, "", input::Key::Enter, " Guest  "},
      {nullptr, "   ", input::Key::Enter, " Guest  "},
      {nullptr, "x", input::Key::Enter, "   x    "},
      {"  Zed   ", "", input::Key::Esc, "  Zed   "},  // Esc keeps the offered saved name
      {"  Zed   ", "a", input::Key::Enter, "  Zeda  "},
      {"  Zed   ", "\b\b\bQ", input::Key::Enter, "   Q    "},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(std::string("typed '") + c.typed + "'");
    // Without this the file of the case before would offer its name in the cases that expect none.
    std::filesystem::remove("ip.txt");
    if (c.saved) {
      // The three lines are name, host address and sheet number. The stream is a temporary, so the
      // file is closed before the menu can read it.
      std::ofstream(game::kIpFileName, std::ios::binary) << c.saved << "\r\n\r\n0\r\n";
    }
    // No case expects this name, so a prompt that left PlayerName alone would be noticed.
    game::PlayerName = "GGGGGGGG";
    game::sprite::FreeAll();
    game::EnterMenu();
    // The prompt runs from start to end inside the single MenuFrame below, so the opening key, the
    // text and the closing key must all be waiting.
    input::InjectKeyPress(input::Key::F1);
    input::InjectText(c.typed);
    input::InjectKeyPress(c.end);
    ASSERT_TRUE(game::MenuFrame());
    EXPECT_EQ(game::PlayerName, c.name);
    EXPECT_EQ(game::PlayerName.size(), 8u);
  }
}

// ---------------------------------------------------------------------------- the sound switch

TEST_F(Menu, F5TogglesSoundAndItsLineFromTheNextFrame) {
  // As wide as "F5...Sound OFF", 14 characters of 16 pixels, so the shorter "Sound ON" is also
  // checked for letters left behind it.
  const Region soundLine{90, 186, 16 * 14, 16};
  const Region musicLine{90, 204, 16 * 20, 16};
  game::SoundOn = 0;
  game::EnterMenu();

  ASSERT_TRUE(game::MenuFrame());
  std::vector<std::uint8_t> shown = Grab(soundLine);
  EXPECT_EQ(LitPixels(musicLine), 0) << "no music line while sound is off";
  EXPECT_EQ(shown, Reference16("F5...Sound OFF", 90, 186, 0, 255, 0, soundLine));

  ASSERT_TRUE(Press(input::Key::F5));
  EXPECT_EQ(game::SoundOn, 1);
  // The frame draws its lines before it reads the keys, so a change shows one frame later.
  EXPECT_EQ(Grab(soundLine), shown) << "the frame of the key press still shows the old state";
  EXPECT_FALSE(game::MusicLoaded()) << "turning sound on starts no tune by itself";

  ASSERT_TRUE(game::MenuFrame());
  shown = Grab(soundLine);
  std::vector<std::uint8_t> music = Grab(musicLine);
  EXPECT_EQ(shown, Reference16("F5...Sound ON", 90, 186, 0, 255, 0, soundLine));
  EXPECT_EQ(music, Reference16("F6...Music RANDOM", 90, 204, 0, 255, 0, musicLine));

  ASSERT_TRUE(Press(input::Key::F5));
  EXPECT_EQ(game::SoundOn, 0);
  ASSERT_TRUE(game::MenuFrame());
  shown = Grab(soundLine);
  EXPECT_EQ(LitPixels(musicLine), 0);
  EXPECT_EQ(shown, Reference16("F5...Sound OFF", 90, 186, 0, 255, 0, soundLine));
}

TEST_F(Menu, F6WithAnEmptyTuneFolderKeepsTheRandomChoice) {
  game::SoundOn = 1;
  game::TuneCount = 0;
  game::EnterMenu();
  ASSERT_TRUE(Press(input::Key::F6));
  // Index 0 stands for the random choice; with no tunes there is nothing else to step to.
  EXPECT_EQ(game::MusicIndex, 0);
  EXPECT_FALSE(game::MusicLoaded());
}

TEST_F(Menu, F6StepsThroughTheTunesAndBackToRandom) {
  game::SoundOn = 1;
  game::TuneCount = 2;
  // Tunes are numbered from 1, because 0 is taken by the random choice: the steps run 0, 1, 2 and
  // back to 0.
  game::TuneList[1] = "one.xm";  // not in the tune folder: no tune plays, the choice still moves
  game::TuneList[2] = "two.xm";
  game::EnterMenu();
  for (int expect : {1, 2, 0, 1}) {
    ASSERT_TRUE(Press(input::Key::F6));
    EXPECT_EQ(game::MusicIndex, expect);
  }
  // The tune list is global, so it is emptied again for later tests.
  game::TuneList[1].clear();
  game::TuneList[2].clear();
  game::TuneCount = 0;
}

// ------------------------------------------------------------------------------- leaving

struct LeaveCase {
  std::vector<input::Key> keys;
  int quit;
  int singlePlayer;
  // F2 gives the local player slot 0; quitting leaves the 255 set before the visit.
  int ownSlot;
};

TEST_F(Menu, KeysThatLeaveTheMenu) {
  const std::vector<LeaveCase> cases = {
      {{input::Key::F2}, 0, 1, 0},
      {{input::Key::F10}, 1, 0, 255},
      {{input::Key::Esc}, 1, 0, 255},
      {{input::Key::F10, input::Key::Esc}, 1, 0, 255},
  };
  for (const LeaveCase& c : cases) {
    SCOPED_TRACE("key " + std::string(input::KeyName(c.keys[0])));
    game::sprite::FreeAll();
    game::QuitRequested = 0;
    game::OwnSlot = 255;
    game::EnterMenu();
    ASSERT_TRUE(game::MenuFrame()) << "no key, no leaving";
    // All keys of a case are waiting for the same frame, so F10 with Esc must still count as one
    // quit.
    for (input::Key k : c.keys) input::InjectKeyPress(k);
    EXPECT_FALSE(game::MenuFrame());
    EXPECT_EQ(game::QuitRequested, c.quit);
    EXPECT_EQ(game::GameState.singlePlayer, c.singlePlayer);
    EXPECT_EQ(game::OwnSlot, c.ownSlot);
    game::LeaveMenu();
  }
}

TEST_F(Menu, EscIsNotReadWhenF10WasHit) {
  game::EnterMenu();
  input::InjectKeyPress(input::Key::F10);
  input::InjectKeyPress(input::Key::Esc);
  EXPECT_FALSE(game::MenuFrame());
  // F10 alone decides the quit, so the Esc press is still pending when the test asks for it here.
  EXPECT_EQ(input::KeyHit(input::Key::Esc), 1);
}

TEST_F(Menu, EnteringResetsTheSessionTextsAndParksThePlayers) {
  // Every field gets a value other than its reset value, so one that EnterMenu skipped would show.
  game::GameState.message = "old";
  game::GameState.gameMode = 12;
  game::GameState.modeTitle = "Race";
  game::GameState.itSince = 77;
  game::GameState.singlePlayer = 1;
  game::EnterMenu();
  EXPECT_EQ(game::GameState.message, "");
  EXPECT_EQ(game::GameState.gameMode, 0);
  EXPECT_EQ(game::GameState.modeTitle, "");
  EXPECT_EQ(game::GameState.itSince, 0);
  EXPECT_EQ(game::GameState.singlePlayer, 0);
  for (const auto& p : game::Players) {
    // 999 lies outside the 640 by 480 frame on both axes, which keeps the players out of the
    // menu's picture.
    EXPECT_EQ(p.sprite->x, 999.0f);
    EXPECT_EQ(p.sprite->y, 999.0f);
  }
}

// A whole visit, keys fed one per frame by the key script, as a player would press them.
struct VisitCase {
  const char* script;
  const char* ipFile;
  int quit;
};

// In the first case Left moves from sheet 0 to 48, the number on the file's third line. Quitting
// with F10 or Esc writes the file just as starting a game does.
TEST_F(Menu, LeavingWritesTheSettingsFile) {
  const VisitCase cases[] = {
      {"<F1>Bo<Enter><Left><F2>", "   Bo   \r\n10.1.2.3\r\n48\r\n", 0},
      {"<Right><Right><F10>", " Guest  \r\n10.1.2.3\r\n2\r\n", 1},
      {"<F1>Ann<Enter><Esc>", "  Ann   \r\n10.1.2.3\r\n0\r\n", 1},
  };
  for (const VisitCase& c : cases) {
    SCOPED_TRACE(c.script);
    std::filesystem::remove("ip.txt");
    // The visit before changed the name and the sheet, so each case starts again from the same
    // settings.
    game::sprite::FreeAll();
    game::QuitRequested = 0;
    game::SelectedSkin = 0;
    game::PlayerName = " Guest  ";
    game::HostIp = "10.1.2.3";
    game::StartKeyScript(c.script);
    game::MainMenu();
    // A script still running here would mean that the menu was left before its last key.
    EXPECT_FALSE(game::KeyScriptRunning());
    EXPECT_EQ(game::QuitRequested, c.quit);
    EXPECT_EQ(ReadFile("ip.txt"), c.ipFile);
    for (int k = 0; k < kRing; ++k) EXPECT_FALSE(SkinCarousel[k]->image) << "sheet " << k << " was not freed";
  }
}

}  // namespace
}  // namespace menutest
