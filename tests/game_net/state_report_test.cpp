// A client's own state report: sent when the state changed, and again now and then while it stands
// still, since the report is not sent as reliable and a lost one would leave the host with a stale
// room (a client standing in a waiting room would be left out of the game that starts there).
#include "game/room.h"
#include "game/tick.h"
#include "net_fixture.h"

namespace game::nettest {
namespace {

class StateReport : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    BeClient(1);
    GameState.room = 178;
    EnterRoom();
    Players[1].sprite->SetPosition(64, 352);
    LastTickTime = LastStateSendTime = g_now;
    StateChanged = 1;
  }
  void TearDown() override {
    StateChanged = 0;
    NetTest::TearDown();
  }
};

// Ticks for `ms` with the own player standing still; the times (ms after the start) of its reports.
std::vector<int32_t> ReportsStandingStill(int32_t ms) {
  const int32_t start = g_now;
  std::vector<int32_t> at;
  std::size_t seen = 0;
  for (int32_t t = 0; t <= ms; t += 10) {
    g_now = start + t;
    GameTick();
    const auto sent = SentOfType(kPlayerStateMsg);
    for (; seen < sent.size(); ++seen) at.push_back(t);
  }
  return at;
}

TEST_F(StateReport, AClientStandingStillReportsAgainEveryHalfSecond) {
  const std::vector<int32_t> at = ReportsStandingStill(2000);
  ASSERT_GE(at.size(), 4u);
  EXPECT_LE(at[0], 100) << "the changed state goes at once";
  for (std::size_t i = 1; i < at.size(); ++i) {
    EXPECT_LE(at[i] - at[i - 1], 600) << "report " << i;
    EXPECT_GE(at[i] - at[i - 1], 400) << "report " << i;
  }
  const auto last = SentOfType(kPlayerStateMsg).back();
  EXPECT_EQ(last.Number(1), 1);
  EXPECT_EQ(last.Number(5), 178);
}

// The host writes its own state into its roster entry: nothing is sent.
TEST_F(StateReport, TheHostSendsNoReport) {
  IsHost = 1;
  OwnSlot = 0;
  UsePlayOfRole();
  EXPECT_TRUE(ReportsStandingStill(2000).empty());
}

}  // namespace
}  // namespace game::nettest
