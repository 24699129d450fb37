// The client's dispatcher: what it takes from the host, and the values it refuses.
#include <unistd.h>

#include <filesystem>

#include "game/net/client.h"
#include "game/net/roomstate.h"
#include "game/text.h"
#include "net_fixture.h"

namespace game::nettest {
namespace {

constexpr int32_t kHostId = 7;

class ClientDispatch : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    BeClient(1);
  }
  static void FromHost(const std::vector<F>& fields) {
    QueueFrom(kHostId, fields);
    ClientMessages();
  }
};

// A message with a slot, a count or a pickup index out of range is dropped whole: nothing of it
// reaches a table.
TEST_F(ClientDispatch, OutOfRangeValuesAreIgnored) {
  Players[2].name = "  Ann   ";
  Players[2].room = 180;
  // A world broadcast that claims 200 entries, with slot 16 first and Ann (slot 2) second.
  FromHost({B{2}, B{200}, B{16}, L{1}, L{2}, L{0}, L{40}, L{0}, B{9}, B{99}, B{2}, L{64}, L{300}, L{0}, L{40},
            L{3}, B{8}, B{99}});
  EXPECT_EQ(Players[2].room, 180);
  // The same without the entry of slot 16, and with its count right.
  FromHost({B{2}, B{1}, B{2}, L{64}, L{300}, L{0}, L{40}, L{3}, B{8}, B{99}});
  EXPECT_EQ(Players[2].room, 40);
  EXPECT_EQ(Players[2].score, 3);
  // Room 0 is no room.
  FromHost({B{2}, B{1}, B{2}, L{64}, L{300}, L{0}, L{0}, L{3}, B{8}, B{99}});
  EXPECT_EQ(Players[2].room, 40);

  for (int slot : {16, 99, 255}) {
    FromHost({B{11}, B{slot}});
    FromHost({B{24}, B{slot}});
    FromHost({B{25}, B{slot}});
    FromHost({B{27}, B{1}, B{slot}, L{2}});
  }
  EXPECT_EQ(Players[2].name, "  Ann   ");
  FromHost({B{27}, B{1}, B{2}, L{7}});  // team 7 is no team
  EXPECT_EQ(Players[2].team, 0);

  ASSERT_GE(PickupLastIndex, 0);
  for (int i = 0; i <= PickupLastIndex; ++i) Pickups[i].active = 1;
  for (int32_t index : {700, -1, 5000, PickupLastIndex + 1}) FromHost({B{10}, L{32}, L{index}});
  int active = 0;
  for (int i = 0; i <= PickupLastIndex; ++i) active += Pickups[i].active;
  EXPECT_EQ(active, PickupLastIndex + 1);
  FromHost({B{10}, L{32}, L{0}});
  EXPECT_EQ(Pickups[0].active, 0);

  FromHost({B{11}, B{2}});
  EXPECT_EQ(Players[2].name, "");
  EXPECT_EQ(Rec().Queued(), 0);
}

// The roster text: 12-character records of slot, name and skin; records naming no slot are skipped.
TEST_F(ClientDispatch, RosterTextIsRead) {
  const std::vector<std::tuple<std::string, int, std::string, int>> cases = {
      {"00  Hal   0501  Bob   0302  Ann   12", 2, "  Ann   ", 12},
      {"99  Eve   0102  Ann   07", 2, "  Ann   ", 7},
      {"02  Ann   77", 2, "  Ann   ", 0},  // a sheet that does not exist
      {"03  Zed   4", 3, "", 0},           // a short record is no record
      {"-1  Eve   01", 15, "", 0},
  };
  for (const auto& [text, slot, name, skin] : cases) {
    SCOPED_TRACE(text);
    Players[slot].name.clear();
    Players[slot].skin = 0;
    FromHost({B{8}, S{text}});
    EXPECT_EQ(Players[slot].name, name);
    EXPECT_EQ(Players[slot].skin, skin);
  }
}

// The announcement made when the host picks a game has no started flag: a tag game that has just
// been announced can be joined; only one that has started says so.
TEST_F(ClientDispatch, TagAnnouncementWithoutStartedFlagCanBeJoined) {
  FromHost({B{20}, B{30}, L{12345}});
  EXPECT_EQ(TrimText(GameState.modeTitle), "-= Mopple Tag =-");
  FromHost({B{20}, B{30}, L{12345}, L{0}});
  EXPECT_EQ(TrimText(GameState.modeTitle), "-= Mopple Tag =-");
  FromHost({B{20}, B{30}, L{12345}, L{1}});
  EXPECT_EQ(TrimText(GameState.modeTitle), "TAG game has");
  EXPECT_EQ(TrimText(GameState.modeText), "already started");
}

// Joining a running game: a game still in its countdown takes the player to the waiting room, a
// running one straight into it, except a running tag game, which is told as started and not joined.
TEST_F(ClientDispatch, JoiningARunningGame) {
  struct Case {
    const char* name;
    int mode;
    int32_t startIn;  // ms from now (the timer stands at 100000)
    int room;
    int started;
  };
  const Case cases[] = {
      {"collect, counting down", 1, 5000, 178, 0}, {"collect, running", 1, -5000, 32, 1},
      {"team, running", 61, -5000, 179, 1},        {"tag, counting down", 30, 5000, 178, 0},
      {"tag, running", 30, -5000, 180, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    GameState.room = 180;
    GameState.gameMode = 0;
    GameState.gameStarted = 0;
    GameState.modeTitle.clear();
    FromHost({B{15}, B{c.mode}, L{100000 + c.startIn}, L{0}});
    EXPECT_EQ(GameState.room, c.room);
    EXPECT_EQ(GameState.gameStarted, c.started);
    EXPECT_EQ(GameState.gameMode, c.mode);
    EXPECT_EQ(TrimText(GameState.modeTitle) == "TAG game has", c.room == 180);
  }
}

TEST_F(ClientDispatch, GameOverTextIsAnnounced) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Bob   ", "Last winner was *  Bob   *"},
      {"** RED WIN **", "** RED WIN **"},
      {"no winner", "Last winner was *no winner*"}};
  for (const auto& [sent, shown] : cases) {
    GameState.room = 32;
    GameState.gameMode = 1;
    FromHost({B{23}, S{sent}});
    EXPECT_EQ(TrimText(GameState.message), shown);
    EXPECT_EQ(GameState.room, 180);
    EXPECT_EQ(GameState.gameMode, 0);
  }
}

// The host ending the session is noticed, so the frame loop can take the player back to the menu.
TEST_F(ClientDispatch, SessionEndedByTheHostIsNoticed) {
  EXPECT_EQ(SessionEndedByHost, 0);
  QueueEvent(kEventTerminateSession);
  ClientMessages();
  EXPECT_EQ(SessionEndedByHost, 1);
}

// Chat lines are shown under the name of the slot their digits give; digits naming no slot show nothing.
TEST_F(ClientDispatch, ChatLinesAreNamedBySlot) {
  FromHost({B{1}, S{"00:hello"}});
  EXPECT_EQ(ChatLines[13].text, "Hal:hello");
  EXPECT_EQ(ChatLines[13].slot, 0);
  FromHost({B{1}, S{"99:forged"}});
  EXPECT_LT(ChatLines[13].slot, 0);
  EXPECT_EQ(ChatLines[12].text, "Hal:hello");
}

// Entering a game room asks for its live state; a request without an answer is made once more after
// 2 seconds, and after 5 seconds the player goes on without it. An answer ends the wait at once.
TEST_F(ClientDispatch, UnansweredRoomStateDoesNotFreezeThePlayer) {
  // Entering a game room writes the client's log line into the working folder.
  const auto old = std::filesystem::current_path();
  std::string folder = (std::filesystem::temp_directory_path() / "vobo_game_net_XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  std::filesystem::current_path(folder);
  auto requests = [] { return SentOfType(kRoomStateRequestMsg).size(); };

  GameState.room = 40;
  Play().GameRoomEntered();
  AwaitingRoomState = 1;
  ASSERT_EQ(requests(), 1u);
  EXPECT_EQ(SentOfType(kRoomStateRequestMsg)[0].items, (std::vector<Item>{{2, 12}, {2, 1}, {8, 40}}));
  const std::vector<std::tuple<int, std::size_t, int>> timeline = {
      {1900, 1, 1}, {2100, 2, 1}, {4000, 2, 1}, {4900, 2, 1}, {5100, 2, 0}};
  const int32_t start = g_now;
  for (const auto& [after, sent, awaiting] : timeline) {
    g_now = start + after;
    RoomStateWait();
    EXPECT_EQ(requests(), sent) << after << " ms";
    EXPECT_EQ(AwaitingRoomState, awaiting) << after << " ms";
  }

  Rec().Reset();
  GameState.room = 41;
  GameState.roomDataPending = 0;
  Play().GameRoomEntered();
  AwaitingRoomState = 1;
  FromHost({B{60}, S{""}});
  EXPECT_EQ(AwaitingRoomState, 0);
  EXPECT_NE(std::filesystem::file_size("log.txt"), 0u);
  std::filesystem::current_path(old);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace game::nettest

namespace game::nettest {
namespace {

// Entering the race target wins only for the player's own arrival, not for a spectator's view that
// follows the leader there.
TEST_F(ClientDispatch, RaceTargetWinsOnlyForTheOwnArrival) {
  struct Case {
    bool following;
    std::size_t claims;
  };
  for (const Case c : {Case{false, 1}, Case{true, 0}}) {
    Rec().Reset();
    GameState.gameMode = 20;  // race to room 1
    GameState.following = c.following ? 1 : 0;
    GameState.raceTargetReached = 0;
    GameState.room = 1;
    Play().GameRoomEntered();
    EXPECT_EQ(SentOfType(kGameOverMsg).size(), c.claims) << c.following;
    EXPECT_EQ(GameState.raceTargetReached, 0);
  }
  GameState.following = 0;
  GameState.gameMode = 0;
}

}  // namespace
}  // namespace game::nettest
