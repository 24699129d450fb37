// The HUD drawn into a headless frame: the clock and its am/pm change, the countdown of timed games,
// the team scores, the lives icons, the followers line and the falling sound's pitch.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "game/catalogue.h"
#include "game/gamestate.h"
#include "game/hud.h"
#include "game/net/binding.h"
#include "game/players.h"
#include "game/room.h"
#include "game/settings.h"
#include "game/sound.h"
#include "game/text.h"
#include "screen_fixture.h"

namespace menutest {
namespace {

// Each test sets the game's globals, draws one part of the HUD on a cleared frame, and compares a
// region with reference text or pictures, or counts its lit pixels. The fixture puts FakeTimer in
// the place of the library's timer, so g_timer and gameTime together fix the time left in a timed
// game. Drawing also changes state: the status line advances the clock, the waiting indicator its
// frame, and the falling sound its rate, so several tests check the values left behind as well.
// Results are grabbed before a reference is drawn, because both may use the one frame.
std::int32_t g_timer = 0;
// Stands still between calls, so the time left is exactly what the test set, however long the
// drawing takes.
std::int32_t FakeTimer() { return g_timer; }

// The time field of the status line: x 410 to the screen's edge, the 16-pixel row at y 425.
const Region kTimeField{400, 425, 240, 16};

class Hud : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The entry table is global and outlives the test, so the real timer must be kept before it is
    // replaced and put back in TearDown.
    savedTimer_ = game::LibraryEntryPoints.ZRV_GetTimer;
    game::LibraryEntryPoints.ZRV_GetTimer = &FakeTimer;
    game::OwnSlot = 0;
    game::RoomName = "The Hall";
  }
  void TearDown() override {
    game::LibraryEntryPoints.ZRV_GetTimer = savedTimer_;
    ScreenTest::TearDown();
  }
  // Draws the status line on a cleared frame and returns the time field.
  static std::vector<std::uint8_t> StatusTimeField() {
    // Outside timed games each call also moves GameState.clock on by 5, so a test sets the clock
    // again before it draws a new case.
    platform::display::Clear();
    game::DrawStatusLine();
    return Grab(kTimeField);
  }
  static std::vector<std::uint8_t> Cyan(const std::string& text) {
    // The text starts 10 pixels inside the field, so a time drawn a little too far left is caught
    // too.
    return Reference16(text, 410, 425, 0, 255, 255, kTimeField);
  }

  decltype(game::LibraryEntryPoints.ZRV_GetTimer) savedTimer_ = nullptr;
};

// Clock units: 240 to a minute, and 60 * 240 = 14400 to an hour.
constexpr std::int32_t kHour = 14400, kMinute = 240;

struct ClockCase {
  std::int32_t clock;
  const char* amPm;
  const char* shown;
  // The clock after one draw: the text shows the value from before the step of 5.
  std::int32_t clockAfter;
  const char* amPmAfter;
};

// At 13 hours the draw takes 12 hours off and changes the suffix: 187200 becomes 14400, "1:00pm"
// is shown, and the step leaves 14405. Twelve o'clock keeps its suffix, so "12:00am" follows
// "11:59am". A suffix other than "am", the empty one included, turns into "am".
TEST_F(Hud, ClockReadsTheTimeOfDayAndChangesItsSuffixAtOne) {
  const ClockCase cases[] = {
      {7 * kHour, "am", "7:00am", 7 * kHour + 5, "am"},
      {7 * kHour + 30 * kMinute + 4, "am", "7:30am", 7 * kHour + 30 * kMinute + 9, "am"},
      {12 * kHour, "am", "12:00am", 12 * kHour + 5, "am"},
      {12 * kHour + 59 * kMinute, "am", "12:59am", 12 * kHour + 59 * kMinute + 5, "am"},
      {13 * kHour, "am", "1:00pm", kHour + 5, "pm"},
      {13 * kHour, "pm", "1:00am", kHour + 5, "am"},
      {13 * kHour, "", "1:00am", kHour + 5, "am"},
      {10 * kHour + 5 * kMinute, "pm", "10:05pm", 10 * kHour + 5 * kMinute + 5, "pm"},
  };
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.shown);
    game::GameState.gameMode = 0;
    game::GameState.clock = c.clock;
    game::GameState.amPm = c.amPm;
    const std::vector<std::uint8_t> drawn = StatusTimeField();
    EXPECT_EQ(drawn, Cyan(c.shown));
    EXPECT_EQ(game::GameState.clock, c.clockAfter);
    EXPECT_EQ(game::GameState.amPm, c.amPmAfter);
  }
}

TEST_F(Hud, ClockRunsFiveUnitsPerFrameIntoTheAfternoon) {
  game::GameState.clock = 12 * kHour + 59 * kMinute;
  game::GameState.amPm = "am";
  // 48 frames make a minute; the 49th frame shows the next one.
  for (int frame = 0; frame < 48; ++frame) {
    platform::display::Clear();
    game::DrawStatusLine();
  }
  // The 48th draw still read 12:59, 5 units short of the hour, and then stepped to exactly 13
  // hours. Taking off the 12 hours is left to the next draw.
  EXPECT_EQ(game::GameState.clock, 13 * kHour);
  EXPECT_EQ(game::GameState.amPm, "am") << "the suffix changes when 1:00 is shown, not before";
  const std::vector<std::uint8_t> drawn = StatusTimeField();
  EXPECT_EQ(drawn, Cyan("1:00pm"));
  EXPECT_EQ(game::GameState.amPm, "pm");
}

struct CountdownCase {
  // Cut to whole seconds toward zero: 65999 ms gives 65 s and "01:05", 999 ms gives "00:00", and
  // -5999 ms gives -5 s and "00:-5".
  std::int32_t msLeft;  // gameTime - game timer
  const char* shown;
};

TEST_F(Hud, CountdownOfATimedGame) {
  const CountdownCase cases[] = {
      {65000, "01:05"}, {65999, "01:05"}, {600000, "10:00"}, {59000, "00:59"},
      {999, "00:00"},   {0, "00:00"},     {-5000, "00:-5"},  {-5999, "00:-5"},
  };
  // The first and last modes of the two timed ranges, 10 to 19 and 70 to 79;
  // UntimedModesShowTheClock takes the modes just outside them.
  for (int mode : {10, 19, 70, 79}) {
    for (const CountdownCase& c : cases) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(c.msLeft) + " ms left");
      game::GameState.gameMode = static_cast<std::uint8_t>(mode);
      g_timer = 1234567;
      game::GameState.gameTime = g_timer + c.msLeft;
      // A time of day that no countdown case shows, which also lets the test see that the clock
      // was not stepped.
      game::GameState.clock = 9 * kHour;
      const std::vector<std::uint8_t> drawn = StatusTimeField();
      EXPECT_EQ(drawn, Cyan(c.shown));
      EXPECT_EQ(game::GameState.clock, 9 * kHour) << "the clock stands still in a timed game";
    }
  }
}

TEST_F(Hud, CountdownOfAnEndTimeFarFromTheTimer) {
  // The end time arrives from the host; no value of it may overflow the countdown.
  struct Far {
    // The differences do not fit 32 bits: INT32_MAX + 1000000 is 2148483647 ms, so the subtraction
    // needs a wider type. Of its 2148483 s, 2883 remain after whole hours, which is 48:03. The
    // same amount below zero gives -48 and -3, and each part is cut to two characters: "-4:-3".
    std::int32_t gameTime, timer;
    const char* shown;
  };
  const Far cases[] = {
      {INT32_MAX, -1000000, "48:03"},   // 2148483 s left
      {INT32_MIN, 1000000, "-4:-3"},    // 2148483 s past the end
      {INT32_MAX, INT32_MIN, "02:47"},  // 4294967 s left
  };
  for (const Far& c : cases) {
    SCOPED_TRACE(c.shown);
    game::GameState.gameMode = 10;
    game::GameState.gameTime = c.gameTime;
    g_timer = c.timer;
    const std::vector<std::uint8_t> drawn = StatusTimeField();
    EXPECT_EQ(drawn, Cyan(c.shown));
  }
}

TEST_F(Hud, StatusLineBeforeAnySlotIsGivenReadsSlotZero) {
  // 255 means that no slot has been given yet; the score must then come from slot 0, not from an
  // index of 255.
  game::OwnSlot = 255;
  game::Players[0].score = 7;
  game::GameState.clock = 7 * kHour;
  // The label's 15 letters and 5 blanks take 16 pixels each, so the blanks run from x 240 to 320
  // and this region holds nothing but the score.
  const Region score{272, 425, 48, 16};  // inside the blanks before "Time"
  platform::display::Clear();
  game::DrawStatusLine();
  const std::vector<std::uint8_t> drawn = Grab(score);
  EXPECT_EQ(drawn, Reference16("7", 272, 425, 255, 255, 0, score));
}

// Minutes are counted within the hour, so 3600 shows "00:00" again. A negative part keeps its sign
// but gets two characters in all: -15 becomes "-1".
TEST_F(Hud, CountdownTextFollowsTheSignOfTheSeconds) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {65, "01:05"}, {-5, "00:-5"}, {0, "00:00"}, {3599, "59:59"}, {3600, "00:00"}, {-15, "00:-1"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(game::CountdownText(seconds), text) << seconds;
}

TEST_F(Hud, UntimedModesShowTheClock) {
  for (int mode : {0, 9, 20, 31, 60, 69, 80}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    game::GameState.gameMode = static_cast<std::uint8_t>(mode);
    // Set again for each mode, because the draw before has moved the clock on.
    game::GameState.clock = 7 * kHour;
    game::GameState.amPm = "am";
    const std::vector<std::uint8_t> drawn = StatusTimeField();
    EXPECT_EQ(drawn, Cyan("7:00am"));
  }
}

TEST_F(Hud, StatusLineShowsRoomNameLabelAndScore) {
  game::Players[0].score = 42;
  game::GameState.clock = 7 * kHour;
  // Ends at x 400, where the time field begins, so the running clock plays no part in the
  // comparison.
  const Region left{0, 405, 400, 36};
  platform::display::Clear();
  game::DrawStatusLine();
  const std::vector<std::uint8_t> drawn = Grab(left);
  platform::display::Clear();
  game::DrawText16("The Hall", 0, 405, 255, 255, 0);
  game::DrawText16("Items collected     Time", 0, 425, 255, 255, 255);
  // Drawn over the blanks of the label, in the gap before "Time".
  game::DrawText16("42", 272, 425, 255, 255, 0);
  EXPECT_EQ(drawn, Grab(left));
}

// ---------------------------------------------------------------------------------- player names

struct NamesCase {
  const char* label;
  int following, savedRoom, showNames;
  // The slots whose names must appear; the reference draws exactly these.
  std::vector<int> drawnSlots;
};

// The local player's room is taken from GameState, not from its Players entry, which says 5 here
// on purpose. While following, savedRoom counts instead: 20 matches the room on view and the name
// is drawn, 44 does not.
TEST_F(Hud, PlayerNamesStandAboveThePlayersOfTheRoom) {
  // Slot 0 is the local player in room 20; slot 1 is there too, slot 2 elsewhere, slot 3 has no name.
  const NamesCase cases[] = {
      {"in the room", 0, 0, 1, {0, 1}},
      {"names off", 0, 0, 0, {}},
      {"following, watching the room it left", 1, 20, 1, {0, 1}},
      {"following elsewhere: the own name is not drawn", 1, 44, 1, {1}},
  };
  for (const NamesCase& c : cases) {
    SCOPED_TRACE(c.label);
    game::OwnSlot = 0;
    game::GameState.room = 20;
    game::GameState.following = c.following;
    game::GameState.savedRoom = c.savedRoom;
    game::GameState.showNames = c.showNames;
    const struct {
      int room;
      const char* name;
      // The fractions show that positions are cut, not rounded: 100.7 and 200.9 put the name at
      // 100 - 18 = 82 and 200 - 9 = 191.
      float x, y;
    } players[] = {{5, "  Own   ", 100.7f, 200.9f},
                   {20, " Other  ", 300, 250},
                   {21, " Away   ", 400, 300},
                   {20, "", 50, 50}};
    for (int i = 0; i < 4; ++i) {
      game::Players[i].room = players[i].room;
      game::Players[i].name = players[i].name;
      game::Players[i].sprite->SetPosition(players[i].x, players[i].y);
    }
    platform::display::Clear();
    game::DrawPlayerNames();
    const std::vector<std::uint8_t> drawn = Grab({0, 0, 640, 480});
    platform::display::Clear();
    for (int slot : c.drawnSlots)
      game::DrawPlayerText(slot, players[slot].name, static_cast<int>(players[slot].x) - 18,
                           static_cast<int>(players[slot].y) - 9);
    EXPECT_EQ(drawn, Grab({0, 0, 640, 480}));
  }
}

// ---------------------------------------------------------------------------------- team scores

struct TeamCase {
  int mode;
  bool shown;
};

// Scores are padded to three digits, 7 to "007". Mode 80 shows none although 75 and 81 on either
// side of it do.
TEST_F(Hud, TeamScoresOfTeamGames) {
  const Region scores{520, 370, 120, 100};
  game::RedTeamScore = 7;
  game::BlueTeamScore = 123;
  platform::display::Clear();
  game::DrawText16("RED", 548, 380, 255, 0, 0);
  game::DrawText16("007", 550, 396, 255, 0, 0);
  game::DrawText16("BLUE", 540, 425, 0, 0, 255);
  game::DrawText16("123", 550, 441, 0, 0, 255);
  // One reference serves all modes, since the scores do not change between them; it must be
  // grabbed before the loop clears the frame.
  const std::vector<std::uint8_t> expected = Grab(scores);

  const TeamCase cases[] = {{0, false}, {31, false}, {59, false}, {60, true},
                            {75, true}, {80, false}, {81, true},  {99, true}};
  for (const TeamCase& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    game::GameState.gameMode = static_cast<std::uint8_t>(c.mode);
    platform::display::Clear();
    game::DrawTeamScores();
    if (c.shown)
      EXPECT_EQ(Grab(scores), expected);
    else
      EXPECT_EQ(LitPixels({0, 0, 640, 480}), 0);
  }
  // The scores are globals and would carry over into later tests.
  game::RedTeamScore = game::BlueTeamScore = 0;
}

// ------------------------------------------------------------------------------- lives and lines

TEST_F(Hud, LivesIconsAreCappedAtTen) {
  for (int lives : {0, 1, 9, 10, 12}) {
    SCOPED_TRACE(std::to_string(lives) + " lives");
    game::Players[0].lives = static_cast<std::uint8_t>(lives);
    platform::display::Clear();
    game::DrawLivesOrFollowLine();
    const int icons = lives < 10 ? lives : 10;
    // Two places more than the cap are looked at, so with 12 lives the places at x 250 and 275
    // must stay dark. Icons stand 25 pixels apart.
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(LitPixels({25 * i, 445, 20, 32}) > 0, i < icons) << "icon place " << i;
    }
    EXPECT_EQ(LitPixels({250, 440, 390, 40}), 0) << "nothing past the tenth icon";
  }
}

TEST_F(Hud, LivesIconsShowTheOwnSheetTintedBySlotAndInStepWithTheTiles) {
  const Region strip{0, 440, 640, 40};
  game::OwnSlot = 3;
  game::SelectedSkin = 17;
  game::TileAnimFrame = 2;
  game::Players[3].lives = 4;
  platform::display::Clear();
  game::DrawLivesOrFollowLine();
  const std::vector<std::uint8_t> drawn = Grab(strip);
  platform::display::Clear();
  for (int i = 0; i < 4; ++i) {
    // Icon i takes the colour of slot i, not of the local slot 3, while the picture is the local
    // player's sheet 17 in the current tile frame, 2.
    platform::display::SetColour(game::Players[i].colourR, game::Players[i].colourG,
                                 game::Players[i].colourB);
    platform::display::DrawImage(game::SkinImages[17], 25.0f * i, 445, 2);
  }
  EXPECT_EQ(drawn, Grab(strip));
  game::SelectedSkin = 0;
  game::TileAnimFrame = 0;
}

TEST_F(Hud, FollowingShowsTheWatchedPlayerInsteadOfTheLives) {
  game::Players[3].name = "  Kim   ";
  game::GameState.following = 1;
  game::GameState.followedSlot = 3;
  // Covers the whole strip of the lives icons, so an icon drawn beside the text would fail the
  // comparison.
  const Region line{0, 440, 640, 40};
  platform::display::Clear();
  game::DrawLivesOrFollowLine();
  const std::vector<std::uint8_t> drawn = Grab(line);
  EXPECT_EQ(drawn, Reference16("YOU ARE FOLLOWING   Kim   ", 25, 450, 255, 0, 0, line));
}

TEST_F(Hud, FollowersLineListsWhoFollowsTheLocalPlayer) {
  const Region line{0, 466, 640, 14};
  // A slot number that matches nobody here, so no player counts as a follower until the test makes
  // it one.
  for (auto& p : game::Players) p.followedSlot = 99;
  platform::display::Clear();
  game::DrawFollowersLine();
  EXPECT_EQ(LitPixels(line), 0) << "nobody follows: no line";

  game::OwnSlot = 2;
  game::Players[1].name = "AAAAAAAA";
  game::Players[1].followedSlot = 2;
  game::Players[5].name = "BBBBBBBB";
  game::Players[5].followedSlot = 4;  // follows somebody else
  game::Players[9].name = "CCCCCCCC";
  game::Players[9].followedSlot = 2;
  game::Players[12].followedSlot = 2;  // an empty slot is never listed
  platform::display::Clear();
  game::DrawFollowersLine();
  const std::vector<std::uint8_t> drawn = Grab(line);
  // Followers come in slot order, each name with a blank after it.
  EXPECT_EQ(drawn, Reference8("-OO- AAAAAAAA CCCCCCCC ", 300, 470, 0, 255, 255, line));
}

TEST_F(Hud, WaitingIndicatorOnlyWhileARoomStateIsAwaited) {
  const Region corner{600, 440, 40, 40};
  game::WaitingFrame = 0;
  game::GameState.roomDataPending = 0;
  platform::display::Clear();
  game::DrawWaitingIndicator();
  EXPECT_EQ(LitPixels(corner), 0);
  // While nothing is awaited the frame counter must stand still as well.
  EXPECT_EQ(game::WaitingFrame, 0.0f);

  game::GameState.roomDataPending = 1;
  bool wrapped = false;
  // The frame is not cleared between these draws, so the lit pixels counted at the end come from
  // all of them together. A counter lower after a draw than before it shows the wrap.
  for (int i = 0; i < 130; ++i) {
    const float before = game::WaitingFrame;
    game::DrawWaitingIndicator();
    if (game::WaitingFrame < before) wrapped = true;
    ASSERT_GE(game::WaitingFrame, 0.0f);
    ASSERT_LE(game::WaitingFrame, 11.0f);
  }
  EXPECT_TRUE(wrapped) << "the indicator's frame runs round";
  EXPECT_GT(LitPixels(corner), 0);
}

// ---------------------------------------------------------------------------------- falling sound

TEST_F(Hud, FallingLowersTheJumpSoundsRateDownToHalf) {
  const game::SoundPtr saved = game::JumpSound;
  // A sound of the test's own, so the rate changes do not reach the game's sound, which is put
  // back at the end.
  game::JumpSound = game::Sound::Load("incbin::sounds/jump.ogg", 0);
  game::SoundOn = 1;
  game::Players[0].falling = 1;
  game::GameState.fallDistance = 12;
  game::UpdateFallingSound();
  EXPECT_FLOAT_EQ(game::JumpSound->rate, 0.995f);
  // Each call takes 0.005 off the rate, so 0.5 is reached after 100 calls; the rest show that it
  // stays there.
  for (int i = 0; i < 200; ++i) game::UpdateFallingSound();
  EXPECT_FLOAT_EQ(game::JumpSound->rate, 0.5f);
  EXPECT_EQ(game::GameState.fallDistance, 12);

  game::Players[0].falling = 0;
  game::UpdateFallingSound();
  EXPECT_FLOAT_EQ(game::JumpSound->rate, 1.0f);
  // -1 marks that no fall is in progress.
  EXPECT_EQ(game::GameState.fallDistance, -1);

  // Sound off: the rate is left alone, the fall still ends.
  game::SoundOn = 0;
  // Neither the normal rate nor the lowest, so any write to the rate would show.
  game::JumpSound->rate = 0.7f;
  game::GameState.fallDistance = 5;
  game::UpdateFallingSound();
  EXPECT_FLOAT_EQ(game::JumpSound->rate, 0.7f);
  EXPECT_EQ(game::GameState.fallDistance, -1);
  // Stopped before the test's sound is let go.
  game::Sound::StopAllSounds();
  game::JumpSound = saved;
}

}  // namespace
}  // namespace menutest
