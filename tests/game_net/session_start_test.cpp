// Starting a session: the client's join and its handshake, and the fresh state every new session
// begins with.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "game/gamestate.h"
#include "game/net/host.h"
#include "game/session.h"
#include "net_fixture.h"

namespace game::nettest {
namespace {

// A clock that moves on 50 ms each time it is read, so that waits on it end.
int32_t MovingNow() { return g_now += 50; }

class SessionStart : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    // Joining saves "ip.txt" into the working folder.
    old_ = std::filesystem::current_path();
    folder_ = (std::filesystem::temp_directory_path() / "vobo_game_net_XXXXXX").string();
    ASSERT_NE(mkdtemp(folder_.data()), nullptr);
    std::filesystem::current_path(folder_);
    PlayerName = "  Bob   ";
    SelectedSkin = 3;
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(folder_);
    NetTest::TearDown();
  }
  static void ConnectComplete(int32_t error) {
    Rec().Begin(kEventConnectComplete);
    Rec().AddNamedLong("Error", error);
    Rec().AddNamedLong("LocalID", 77);
    Rec().End();
  }
  std::filesystem::path old_;
  std::string folder_;
};

TEST_F(SessionStart, JoinOutcomes) {
  struct Case {
    const char* name;
    std::function<void()> hostSends;
    JoinResult result;
    int handshakes;  // handshake requests the client sent
    int connects;    // connects the client started
  };
  // The session layer's result for a connect that reached no host in its time.
  const int32_t kNotReached = static_cast<int32_t>(0x80158480u);
  const std::vector<Case> cases = {
      {"accepted",
       [] {
         ConnectComplete(0);
         QueueFrom(7, {B{6}, B{2}, L{5}});
       },
       JoinResult::Joined, 1, 1},
      {"refused at connect", [] { ConnectComplete(-2005466080); }, JoinResult::Failed, 0, 1},
      {"refused as full", [] { ConnectComplete(static_cast<int32_t>(0x80158610u)); }, JoinResult::Failed, 0,
       1},
      {"session ended", [] { QueueEvent(kEventTerminateSession); }, JoinResult::Failed, 0, 1},
      {"never answered", [] { ConnectComplete(0); }, JoinResult::Failed, 1, 1},
      // A lossy link: the first two connects reach no host in their time, the third one does.
      {"reached on the third connect",
       [=] {
         ConnectComplete(kNotReached);
         ConnectComplete(static_cast<int32_t>(0x80158630u));
         ConnectComplete(0);
         QueueFrom(7, {B{6}, B{2}, L{5}});
       },
       JoinResult::Joined, 1, 3},
      {"never reached", [=] { ConnectComplete(kNotReached); }, JoinResult::Failed, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rec().Reset();
    c.hostSends();
    const int32_t start = g_now;
    platform::sys::SetClockSource(&MovingNow);
    const JoinResult r = JoinAddress("127.0.0.1");
    platform::sys::SetClockSource(&FakeNow);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(static_cast<int>(SentOfType(kHandshakeMsg).size()), c.handshakes);
    EXPECT_EQ(Rec().Connects(), c.connects);
    if (r == JoinResult::Joined) {
      EXPECT_EQ(OwnSlot, 2);
      const auto info = SentOfType(kPlayerInfoMsg);
      ASSERT_EQ(info.size(), 1u);
      EXPECT_EQ(info[0].String(1), "  Bob   2");
      EXPECT_EQ(info[0].Number(2), 3);
    } else {
      EXPECT_TRUE(SentOfType(kPlayerInfoMsg).empty());
      EXPECT_LE(g_now - start, 16000) << "a failed join is reported within the join time-out";
      if (c.connects > 1)
        EXPECT_GE(g_now - start, kJoinTimeoutMs) << "a host not reached is tried for the whole join time";
    }
  }
}

using SessionStartDeathTest = SessionStart;

TEST_F(SessionStartDeathTest, HostOfAnotherVersionEndsTheProgram) {
  ConnectComplete(0);
  QueueFrom(7, {B{6}, B{1}, L{4}});
  EXPECT_EXIT(JoinAddress("127.0.0.1"), ::testing::ExitedWithCode(255),
              "You are trying to connect to a version 0.4 server.  You are on version 0.5");
}

// A close while the join waits for the host ends the program at once, settings written, as the
// menu's close does; it is not left to end the joined session later.
TEST_F(SessionStartDeathTest, CloseWhileTheJoinWaitsEndsTheProgram) {
  input::InjectCloseRequest();
  platform::sys::SetClockSource(&MovingNow);  // a join that ignored the close would end at its time-out
  EXPECT_EXIT(
      {
        JoinAddress("127.0.0.1");
        std::exit(7);
      },
      ::testing::ExitedWithCode(0), "");
  platform::sys::SetClockSource(&FakeNow);
  input::CloseRequested();  // the request was the child's: clear it here too
}

// Nothing of an earlier session leaks into the next one: roster, chat, game, following, the time
// of the last world update.
TEST_F(SessionStart, NewHostSessionStartsFresh) {
  BeHostWithTwoClients();
  Roster[3] = Roster[1];
  Roster[3].score = 40;
  Players[3].name = "  Old   ";
  ChatLines[13] = {"Old:bye", 3};
  GameState.following = 1;
  GameState.gameMode = 1;
  HostGameMode = 1;
  HostGameStarted = 1;
  LastWorldUpdate = 5;
  SessionEndedByHost = 1;
  BlueCollected = 7;

  StartHost();
  Players[0].name = Roster[0].name = PlayerName;
  StartSession();
  for (int slot = 1; slot < kMaxPlayers; ++slot) {
    EXPECT_EQ(Roster[slot].netId, -1) << slot;
    EXPECT_EQ(Roster[slot].name, "") << slot;
    EXPECT_EQ(Roster[slot].score, 0) << slot;
    EXPECT_EQ(Players[slot].name, "") << slot;
  }
  for (const auto& line : ChatLines) EXPECT_EQ(line.text, "");
  EXPECT_EQ(GameState.following, 0);
  EXPECT_EQ(GameState.gameMode, 0);
  EXPECT_EQ(GameState.room, 180);
  EXPECT_EQ(HostGameMode, 0);
  EXPECT_EQ(HostGameStarted, 0);
  EXPECT_EQ(LastWorldUpdate, 0);
  EXPECT_EQ(SessionEndedByHost, 0);
  EXPECT_EQ(BlueCollected, 0);
  EndSession();
}

}  // namespace
}  // namespace game::nettest
