// Session start and the frame loop's handling of Esc, and the HUD texts, through the real game code.
#include <gtest/gtest.h>

#include "game/hud.h"
#include "game/session.h"
#include "world_fixture.h"

namespace play {
namespace {

using platform::input::Key;

// Checks how a game session starts, resets and ends, and how the HUD formats its clock and
// countdown. A global environment registers the start room before the first test runs, so
// StartSession has a map to load. The fixture prepares the world state and a headless display, and
// each session test closes its StartSession with EndSession. The HUD test needs no session and
// writes the clock fields directly.
class StartRoom : public ::testing::Environment {
 public:
  void SetUp() override {
    RoomBuilder start;
    start.Floor(15).name = "Start";
    Register("maps/32.dat", start.Bytes());
  }
};
const auto* const kStartRoom = ::testing::AddGlobalTestEnvironment(new StartRoom);

class SessionTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    platform::display::OpenOptions o;
    o.headless = true;
    ASSERT_TRUE(platform::display::Open(o));
    platform::display::SetPacing(false);
    game::PlayerName = "  Bob   ";
  }
  void TearDown() override {
    // The room is cleared while the display is still open.
    WorldTest::TearDown();
    platform::display::Close();
  }
};

TEST_F(SessionTest, SinglePlayerStartsInRoom32AtSevenOClock) {
  game::StartSession();
  EXPECT_EQ(game::GameState.room, 32);
  EXPECT_EQ(game::GameState.clock, 100800);
  EXPECT_EQ(X(), 32);
  EXPECT_EQ(Y(), 352);
  EXPECT_EQ(game::RoomName, game::Justify("Start", 33, "C"));
  EXPECT_TRUE(game::SessionFrame());
  game::EndSession();
}

// The fixture resets the state only before the test, so just EndSession and StartSession run
// between the planted values and the checks.
TEST_F(SessionTest, NothingOfThePreviousSessionCarriesOver) {
  game::StartSession();
  game::GameState.following = 1;
  game::GameState.chatOpen = 1;
  game::GameState.dead = 1;
  game::GameState.blink = 40;
  game::Players[5].name = "Eve";
  game::ChatLines[13].text = "old line";
  game::EndSession();
  game::StartSession();
  EXPECT_EQ(game::GameState.following, 0);
  EXPECT_EQ(game::GameState.chatOpen, 0);
  EXPECT_EQ(game::GameState.dead, 0);
  EXPECT_EQ(game::GameState.blink, 0);
  EXPECT_TRUE(game::Players[5].name.empty());
  EXPECT_TRUE(game::ChatLines[13].text.empty());
  game::EndSession();
}

TEST_F(SessionTest, EscOrWindowCloseEndsASinglePlayerSession) {
  for (bool close : {false, true}) {
    game::StartSession();
    if (close)
      platform::input::InjectCloseRequest();
    else
      platform::input::InjectKeyPress(Key::Esc);
    EXPECT_FALSE(game::SessionFrame()) << close;
    game::EndSession();
  }
}

TEST(Hud, ClockAndCountdownTexts) {
  struct Case {
    int32_t clock;
    const char* amPm;
    const char* text;
  };
  // An hour is 14400 clock units and a minute 240: 100800 / 14400 gives 7:00, 187200 - 240 is a
  // minute short of hour 13, and 14400 + 5 * 240 gives 1:05.
  for (const Case c : {Case{100800, "am", "7:00am"}, Case{187200 - 240, "am", "12:59am"},
                       Case{14400 + 240 * 5, "pm", "1:05pm"}}) {
    game::GameState.clock = c.clock;
    game::GameState.amPm = c.amPm;
    EXPECT_EQ(game::ClockText(), c.text);
  }
  EXPECT_EQ(game::CountdownText(65), "01:05");
  // A negative count keeps its sign, which takes the place of the padding zero.
  EXPECT_EQ(game::CountdownText(-5), "00:-5");
  EXPECT_EQ(game::CountdownText(0), "00:00");
}

}  // namespace
}  // namespace play
