// The chat lines and the player list drawn into a headless frame, compared with the rows drawn one by
// one where they belong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/catalogue.h"
#include "game/chatpanel.h"
#include "game/gamestate.h"
#include "game/players.h"
#include "game/text.h"
#include "screen_fixture.h"

namespace menutest {
namespace {

// Each test puts values into the game's chat, player and state globals, has the game draw them,
// and compares the whole frame with one built row by row from the test's own table. DrawnPanel and
// ExpectedPanel use the same headless frame, so a test grabs the game's picture before the
// expected one replaces it. The fixture first empties the chat lines and names, so the rows that
// appear are those a test asks for. The last test checks the loading screen in the same way.
const Region kWholeScreen{0, 0, 640, 480};

// The frame DrawChatAndPlayerList should give: the separators, the heading, then these rows.
struct Row {
  // Handed to DrawPlayerText as the player whose colour the row takes; the "In Lobby" heading goes
  // by slot 0.
  int slot;
  std::string text;
  int x, y;
};
std::vector<std::uint8_t> ExpectedPanel(const std::vector<Row>& chat, const std::vector<Row>& rows) {
  namespace display = platform::display;
  display::Clear();
  for (const Row& r : chat) game::DrawPlayerText(r.slot, r.text, r.x, r.y);
  // Set after the chat rows, so that the lines do not depend on a colour left by the text drawing.
  display::SetColour(192, 192, 192);
  display::DrawLine(0, 126, 520, 126);
  display::DrawLine(0, 136, 520, 136);
  display::DrawLine(520, 0, 520, 480);
  // Rows are 9 pixels apart, so the first lobby row stands at 180 + 9 = 189.
  game::DrawPlayerText(0, "In Lobby", 520, 180);
  for (const Row& r : rows) game::DrawPlayerText(r.slot, r.text, r.x, r.y);
  std::vector<std::uint8_t> px = Grab(kWholeScreen);
  display::Clear();
  return px;
}

// The frame stays drawn after the grab, so a test may still read single pixels from it.
std::vector<std::uint8_t> DrawnPanel() {
  platform::display::Clear();
  game::DrawChatAndPlayerList();
  return Grab(kWholeScreen);
}

class ChatPanel : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // A negative slot marks a chat line as empty, as an empty name does for a player.
    for (auto& line : game::ChatLines) line.slot = -1;
    for (auto& p : game::Players) p.name.clear();
  }
};

TEST_F(ChatPanel, ChatLinesInTheirSendersColourAndNegativeSlotsSkipped) {
  game::ChatLines[0] = {"first line", 2};
  game::ChatLines[3] = {"never drawn", -1};
  game::ChatLines[5] = {"from the host", 0};
  game::ChatLines[13] = {"newest", 7};
  game::ChatLines[14] = {"not shown: past the last visible line", 1};
  const std::vector<std::uint8_t> drawn = DrawnPanel();
  EXPECT_EQ(drawn,
            ExpectedPanel({{2, "first line", 0, 0}, {0, "from the host", 0, 45}, {7, "newest", 0, 117}}, {}));
}

TEST_F(ChatPanel, SeparatorsAreGrey) {
  // Called for the frame it leaves behind; the pixels are read from there.
  DrawnPanel();
  const platform::display::Rgba grey{192, 192, 192, 255};
  for (auto [x, y] :
       std::vector<std::pair<int, int>>{{0, 126}, {520, 126}, {0, 136}, {260, 136}, {520, 0}, {520, 479}}) {
    platform::display::Rgba p = platform::display::GetPixel(x, y);
    // Alpha is levelled out so that the colour alone decides.
    p.a = 255;
    EXPECT_EQ(p, grey) << x << "," << y;
  }
}

struct Player {
  int slot;
  const char* name;
  int room;
  int score;
  int lives;
};
// Room 180 is the lobby. The local player is placed by stateRoom, or by savedRoom while following
// is set; the others go by their own room.
struct ListCase {
  const char* label;
  std::vector<Player> players;
  int ownSlot;
  int stateRoom;
  int following;
  int savedRoom;
  // Two rows for each listed player: name, blank and score at x 520, lives at x 632.
  std::vector<Row> rows;
};

TEST_F(ChatPanel, PlayerListSplitsGameRoomsAndLobby) {
  const std::vector<ListCase> cases = {
      {"all in game rooms",
       {{0, "  Host  ", 12, 3, 9}, {4, "  Four  ", 40, 10, 2}},
       0,
       12,
       0,
       0,
       {{0, "  Host   3", 520, 0}, {0, "9", 632, 0}, {4, "  Four   10", 520, 9}, {4, "2", 632, 9}}},
      {"lobby and game rows counted apart, in slot order",
       {{1, "  Lob1  ", 180, 0, 9},
        {2, "  Game  ", 7, 5, 3},
        {6, "  Lob2  ", 180, 1, 8},
        {9, "  Last  ", 30, 0, 1}},
       2,
       7,
       0,
       0,
       {{1, "  Lob1   0", 520, 189},
        {1, "9", 632, 189},
        {2, "  Game   5", 520, 0},
        {2, "3", 632, 0},
        {6, "  Lob2   1", 520, 198},
        {6, "8", 632, 198},
        {9, "  Last   0", 520, 9},
        {9, "1", 632, 9}}},
      {"the local player counts as in the lobby when its state says so",
       {{3, "   Me   ", 55, 4, 9}},
       3,
       180,
       0,
       0,
       {{3, "   Me    4", 520, 189}, {3, "9", 632, 189}}},
      {"another player's state room does not count",
       {{3, "   Me   ", 55, 4, 9}, {5, " Other  ", 55, 0, 9}},
       3,
       55,
       0,
       0,
       {{3, "   Me    4", 520, 0}, {3, "9", 632, 0}, {5, " Other   0", 520, 9}, {5, "9", 632, 9}}},
      {"a spectator is placed by the room it left",
       {{3, "   Me   ", 180, 4, 9}},
       3,
       60,
       1,
       33,
       {{3, "   Me    4", 520, 0}, {3, "9", 632, 0}}},
      {"a spectator who left the lobby is listed there",
       {{3, "   Me   ", 60, 4, 9}},
       3,
       60,
       1,
       180,
       {{3, "   Me    4", 520, 189}, {3, "9", 632, 189}}},
      {"empty names are not listed", {}, 0, 32, 0, 0, {}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share the game's globals, so a player of the case before would otherwise stay
    // listed.
    for (auto& p : game::Players) p.name.clear();
    for (const Player& p : c.players) {
      game::Players[p.slot].name = p.name;
      game::Players[p.slot].room = p.room;
      game::Players[p.slot].score = p.score;
      game::Players[p.slot].lives = static_cast<std::uint8_t>(p.lives);
    }
    game::OwnSlot = static_cast<std::uint8_t>(c.ownSlot);
    game::GameState.room = c.stateRoom;
    game::GameState.following = c.following;
    game::GameState.savedRoom = c.savedRoom;
    const std::vector<std::uint8_t> drawn = DrawnPanel();
    EXPECT_EQ(drawn, ExpectedPanel({}, c.rows));
  }
}

TEST_F(ChatPanel, SixteenPlayersInTheLobbyRunDownTheStrip) {
  std::vector<Row> rows;
  for (int slot = 0; slot < 16; ++slot) {
    game::Players[slot].name = "Player" + std::to_string(slot);
    game::Players[slot].room = 180;
    game::Players[slot].score = slot * 11;
    game::Players[slot].lives = 9;
    // Slot 15 ends the list with score 15 * 11 = 165 at y 189 + 135 = 324.
    rows.push_back({slot, game::Players[slot].name + " " + std::to_string(slot * 11), 520, 189 + 9 * slot});
    rows.push_back({slot, "9", 632, 189 + 9 * slot});
  }
  game::OwnSlot = 0;
  // The local player's row follows this room and not Players[0].room, so both must say lobby.
  game::GameState.room = 180;
  const std::vector<std::uint8_t> drawn = DrawnPanel();
  EXPECT_EQ(drawn, ExpectedPanel({}, rows));
}

TEST_F(ChatPanel, LoadingScreenShowsTheLoadingPicture) {
  platform::display::SetClearColour(0, 0, 0);
  // A dark fill over the whole frame: whatever LoadingScreen failed to clear would differ from the
  // reference below.
  platform::display::SetColour(10, 20, 30);
  platform::display::DrawRect(0, 0, 640, 480);
  game::LoadingScreen();
  EXPECT_GT(LitPixels(kWholeScreen), 0);
  const std::vector<std::uint8_t> shown = Grab(kWholeScreen);
  platform::display::Clear();
  // Drops the dark colour set above, which would otherwise tint the reference picture.
  platform::display::ResetState();
  platform::display::DrawImage(game::LoadingImage, 192, 112, 0);
  EXPECT_EQ(shown, Grab(kWholeScreen)) << "the screen is cleared, then only the picture is drawn";
}

}  // namespace
}  // namespace menutest
