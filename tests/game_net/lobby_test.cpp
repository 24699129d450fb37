// The lobby: the texts that describe each game mode, and the host's two-level mode menu.
#include "game/net/lobby.h"
#include "game/net/modetext.h"
#include "game/text.h"
#include "net_fixture.h"

namespace game::nettest {
namespace {

using Lobby = NetTest;

TEST_F(Lobby, DescribeModeTexts) {
  const std::vector<std::tuple<int, std::string, std::string>> cases = {
      {1, "First to collect", "10 pickups wins"},
      {9, "First to collect", "90 pickups wins"},
      {10, "-= Timed Game =-", "5 min"},
      {19, "-= Timed Game =-", "50 min"},
      {20, "-= RACE TO =-", "Corner Shop"},
      {28, "-= RACE TO =-", "bumming parlour"},
      {30, "-= Mopple Tag =-", "Last Mopple Wins"},
      {31, "-= GOLDEN Mopple =-", "Find a Golden Mopple"},
      {60, "TEAM collect", "10 pickups wins"},
      {69, "TEAM collect", "100 pickups wins"},
      {70, "TEAM Timed Game", "5 min"},
      {80, "Capture The", "Flag #1"},
  };
  for (const auto& [mode, title, text] : cases) {
    SCOPED_TRACE(mode);
    GameState.modeTitle = GameState.modeText = "";
    DescribeMode(mode);
    EXPECT_EQ(GameState.modeTitle.size(), 32u);
    EXPECT_EQ(TrimText(GameState.modeTitle), title);
    EXPECT_EQ(TrimText(GameState.modeText), text);
  }
  // Modes that do not exist describe nothing.
  for (int mode : {0, 40, 81, 255}) {
    GameState.modeTitle = GameState.modeText = "";
    DescribeMode(mode);
    EXPECT_EQ(GameState.modeTitle, "") << mode;
  }
}

// On the host in the lobby, one F key opens a page and a second one starts that page's mode; the
// key that opens a page does not also choose on it.
TEST_F(Lobby, PageKeysChooseModes) {
  using input::Key;
  const std::vector<std::tuple<Key, Key, int>> cases = {
      {Key::F1, Key::F1, 1},  {Key::F1, Key::F3, 3},  {Key::F2, Key::F1, 10}, {Key::F3, Key::F1, 20},
      {Key::F4, Key::F1, 30}, {Key::F4, Key::F2, 31}, {Key::F7, Key::F1, 60}, {Key::F8, Key::F1, 70},
      {Key::F9, Key::F1, 80}, {Key::F9, Key::F2, 0},
  };
  for (const auto& [page, choice, mode] : cases) {
    SCOPED_TRACE(std::string(input::KeyName(page)) + " then " + std::string(input::KeyName(choice)));
    SetUp();
    BeHostWithTwoClients();
    GameState.room = 180;
    GameState.menuPage = 0;
    input::InjectKeyPress(page);
    LobbyScreen();
    EXPECT_EQ(HostGameMode, 0);
    EXPECT_NE(GameState.menuPage, 0);
    input::InjectKeyPress(choice);
    LobbyScreen();
    EXPECT_EQ(HostGameMode, mode);
    const auto announced = SentOfType(kGameAnnounceMsg);
    if (mode == 0) {
      EXPECT_TRUE(announced.empty());
      EXPECT_EQ(GameState.room, 180);
    } else {
      ASSERT_EQ(announced.size(), 1u);
      EXPECT_EQ(announced[0].Number(1), mode);
      EXPECT_EQ(announced[0].items.size(), 3u) << "the announcement has no started flag";
      EXPECT_EQ(GameState.room, mode > 59 ? 179 : 178);
    }
  }
}

// F10 goes back to the first page.
TEST_F(Lobby, F10GoesBack) {
  BeHostWithTwoClients();
  input::InjectKeyPress(input::Key::F3);
  LobbyScreen();
  EXPECT_EQ(GameState.menuPage, 3);
  input::InjectKeyPress(input::Key::F10);
  LobbyScreen();
  EXPECT_EQ(GameState.menuPage, 0);
}

// A client asks to join only an announced game it is not already in.
TEST_F(Lobby, ClientJoinsOnlyAnAnnouncedGame) {
  BeClient(1);
  input::InjectKeyPress(input::Key::F1);
  LobbyScreen();
  EXPECT_TRUE(SentOfType(kJoinRequestMsg).empty());
  DescribeMode(1);
  input::InjectKeyPress(input::Key::F1);
  LobbyScreen();
  EXPECT_EQ(SentOfType(kJoinRequestMsg).size(), 1u);
}

// A key pressed where it does nothing is not kept for later: F5 on the first page does not start
// "Collect 50" once page 1 is open, and a client's F1 while no game is announced does not join the
// next one.
TEST_F(Lobby, KeysThatDoNothingAreNotKept) {
  BeHostWithTwoClients();
  GameState.room = 180;
  GameState.menuPage = 0;
  input::InjectKeyPress(input::Key::F5);
  LobbyScreen();
  EXPECT_EQ(GameState.menuPage, 0);
  input::InjectKeyPress(input::Key::F1);
  LobbyScreen();
  EXPECT_EQ(GameState.menuPage, 1);
  LobbyScreen();
  EXPECT_EQ(HostGameMode, 0);

  SetUp();
  BeClient(1);
  input::InjectKeyPress(input::Key::F1);
  LobbyScreen();
  DescribeMode(1);
  LobbyScreen();
  EXPECT_TRUE(SentOfType(kJoinRequestMsg).empty());
}

}  // namespace
}  // namespace game::nettest
