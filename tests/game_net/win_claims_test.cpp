// Win claims of the pickup games: the host decides by what it credited, a claim it cannot confirm
// is settled within a second, and a client's count follows the host's credit.
#include <functional>

#include "game/net/client.h"
#include "game/net/host.h"
#include "game/net/hosttick.h"
#include "game/net/winclaims.h"
#include "net_fixture.h"

namespace game::nettest {
namespace {

// Bob's score as the latest world broadcast gives it; -1 when none carried him.
int32_t BroadcastScoreOf(int slot) {
  int32_t score = -1;
  for (const Sent& s : SentOfType(kWorldStateMsg)) {
    const int n = s.Number(1);
    for (int k = 0; k < n; ++k)
      if (s.Number(2 + 8 * k) == slot) score = s.Number(2 + 8 * k + 5);
  }
  return score;
}

class WinClaims : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    BeHostWithTwoClients();
    // A running game of the first mode: 10 pickups win.
    HostGameMode = 1;
    GameState.gameMode = 1;
    HostGameStarted = 1;
    GameState.gameStarted = 1;
    ResetWinProgress();
    Roster[1].room = Roster[2].room = 32;
  }
  // The first n active pickups of the table, from index `from` on.
  static std::vector<int> ActivePickups(int n, int from = 0) {
    std::vector<int> out;
    for (int i = from; i <= PickupLastIndex && int(out.size()) < n; ++i)
      if (Pickups[i].active) out.push_back(i);
    return out;
  }
  static std::vector<F> Report(int pickup, int slot) {
    return {B{10}, L{Pickups[pickup].room}, L{pickup}, B{slot}};
  }
  static std::vector<F> Claim(int slot) { return {B{23}, B{slot}}; }
  // A state report of slot with the given score, in room 32.
  static std::vector<F> State(int slot, int score) {
    return {B{5}, B{slot}, L{100}, L{300}, L{0}, L{32}, L{score}, B{9}, B{99}};
  }
  static int32_t Id(int slot) { return slot == 1 ? kBobId : kAnnId; }
};

// A timeline of messages to the host, each at its time (ms after the start), then the host runs on
// until 3 s: whether the game ends, for whom and when, and what score the host broadcasts for Bob.
TEST_F(WinClaims, TheHostDecidesByItsCreditAndSettlesEveryClaimWithinASecond) {
  struct Msg {
    int32_t at;
    int slot;
    std::function<std::vector<F>()> fields;
  };
  struct Case {
    const char* name;
    std::function<std::vector<Msg>(const std::vector<int>&)> timeline;  // pickups: Bob's nine, then spares
    const char* winner;                                                 // nullptr: no game over
    int32_t endsAt;     // the game over's time (ms), when there is a winner
    int32_t bobsScore;  // Bob's score in the last broadcast
  };
  const std::vector<Case> cases = {
      {"the tenth report, then the claim",
       [](const std::vector<int>& p) {
         return std::vector<Msg>{{100, 1, [=] { return Report(p[9], 1); }},
                                 {120, 1, [] { return Claim(1); }}};
       },
       "  Bob   ", 120, 10},
      {"the claim overtakes the tenth report by 0.9 s",
       [](const std::vector<int>& p) {
         return std::vector<Msg>{{100, 1, [] { return Claim(1); }},
                                 {1000, 1, [=] { return Report(p[9], 1); }}};
       },
       "  Bob   ", 1000, 10},
      // Two players take the same pickup in the same moment: Ann's report came first, so the pickup
      // is hers. Bob's count said 10 and he claimed; the host refuses the claim after a second and
      // broadcasts his credited 9, which his own count then follows.
      {"the same pickup taken by two: the claim is refused",
       [](const std::vector<int>& p) {
         return std::vector<Msg>{{100, 2, [=] { return Report(p[9], 2); }},
                                 {101, 1, [=] { return Report(p[9], 1); }},
                                 {102, 1, [] { return State(1, 10); }},
                                 {103, 1, [] { return Claim(1); }}};
       },
       nullptr, 0, 9},
      // A confirming report that comes after the claim was refused ends nothing by itself; the
      // client, whose count the broadcast now carries at the goal, claims again.
      {"the report a second after the refusal, then the claim again",
       [](const std::vector<int>& p) {
         return std::vector<Msg>{{100, 1, [] { return Claim(1); }},
                                 {1200, 1, [=] { return Report(p[9], 1); }},
                                 {1300, 1, [] { return Claim(1); }}};
       },
       "  Bob   ", 1300, 10},
      {"a claim with nothing to confirm it is refused",
       [](const std::vector<int>&) {
         return std::vector<Msg>{{100, 1, [] { return Claim(1); }}, {200, 1, [] { return State(1, 10); }}};
       },
       nullptr, 0, 9},
      {"Bob's reported score is not the count",
       [](const std::vector<int>&) {
         return std::vector<Msg>{{100, 1, [] { return State(1, 50); }}};
       },
       nullptr, 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const int32_t start = g_now;
    const std::vector<int> pickups = ActivePickups(10);
    ASSERT_EQ(pickups.size(), 10u);
    for (int i = 0; i < 9; ++i) QueueFrom(kBobId, Report(pickups[i], 1));
    HostMessages();
    ASSERT_TRUE(SentOfType(kGameOverMsg).empty());
    int32_t endedAt = -1;
    const std::vector<Msg> timeline = c.timeline(pickups);
    std::size_t next = 0;
    for (int32_t t = 0; t <= 3000; t += 10) {
      g_now = start + t;
      while (next < timeline.size() && timeline[next].at <= t) {
        QueueFrom(Id(timeline[next].slot), timeline[next].fields());
        ++next;
      }
      HostMessages();
      if (endedAt < 0 && !SentOfType(kGameOverMsg).empty()) endedAt = t;
      if (t == 1150) {
        // Every claim is settled a second after it came: confirmed, or refused.
        EXPECT_FALSE(ClaimWaiting(1)) << "a claim still waits at " << t << " ms";
      }
    }
    const auto over = SentOfType(kGameOverMsg);
    if (c.winner == nullptr) {
      EXPECT_TRUE(over.empty());
      EXPECT_EQ(BroadcastScoreOf(1), c.bobsScore);
      EXPECT_EQ(Roster[1].score, c.bobsScore);
      continue;
    }
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].String(1), c.winner);
    EXPECT_EQ(endedAt, c.endsAt);
  }
}

// A claim is kept while it may be confirmed, and refused a second after it came.
TEST_F(WinClaims, AClaimWaitsOneSecond) {
  const int32_t start = g_now;
  QueueFrom(kBobId, Claim(1));
  HostMessages();
  const std::vector<std::pair<int32_t, bool>> timeline = {{0, true}, {500, true}, {990, true}, {1000, false}};
  for (const auto& [after, waiting] : timeline) {
    g_now = start + after;
    HostMessages();
    EXPECT_EQ(ClaimWaiting(1), waiting) << after << " ms";
  }
  // In a race the confirming state report is not sent as reliable: the claim waits for it.
  SetUp();
  HostGameMode = 20;
  GameState.gameMode = 20;
  QueueFrom(kBobId, Claim(1));
  HostMessages();
  g_now += 5000;
  HostMessages();
  EXPECT_TRUE(ClaimWaiting(1));
}

// The client's own count in a running collect game follows the host's credit once its own reports
// have had time to arrive, and a credit that meets the goal claims the win.
class CreditedScore : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    BeClient(1);
  }
  // A world broadcast with Hal (slot 0) and Bob (slot 1, this client) at score `bobs`.
  static void Broadcast(int32_t bobs) {
    QueueFrom(0, {B{2}, B{2}, B{0}, L{100}, L{300}, L{0}, L{32}, L{0}, B{9}, B{99}, B{1}, L{200}, L{300},
                  L{0}, L{32}, L{bobs}, B{9}, B{99}});
    ClientMessages();
  }
};

TEST_F(CreditedScore, TheOwnCountFollowsTheHost) {
  struct Case {
    const char* name;
    int mode;
    int started;
    int32_t own;         // the own count
    int32_t credited;    // the host's credit in the broadcast
    int32_t after;       // ms since the own last report when the broadcast comes; -1: no report
    int32_t expected;    // the own count afterwards
    std::size_t claims;  // win claims sent
  };
  const std::vector<Case> cases = {
      {"a refused pickup: the count goes back", 1, 1, 10, 9, 800, 9, 0},
      {"the own report may still be on its way", 1, 1, 10, 9, 100, 10, 0},
      {"the credit meets the goal: the win is claimed", 1, 1, 9, 10, 800, 10, 1},
      {"no own report yet", 2, 1, 5, 4, -1, 4, 0},
      {"the credit is the count", 1, 1, 7, 7, 800, 7, 0},
      {"before the start", 1, 0, 3, 0, 800, 3, 0},
      {"no game", 0, 0, 3, 0, 800, 3, 0},
      {"a timed game keeps the own score", 10, 1, 3, 0, 800, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    GameState.gameMode = static_cast<uint8_t>(c.mode);
    GameState.gameStarted = c.started;
    GameState.room = 32;
    Players[1].score = c.own;
    if (c.after >= 0) {
      NoteOwnPickupReport();
      g_now += c.after;
    }
    Broadcast(c.credited);
    EXPECT_EQ(Players[1].score, c.expected);
    EXPECT_EQ(SentOfType(kGameOverMsg).size(), c.claims);
  }
}

// A race win is claimed on entering the target room, and the state report that confirms it is not
// sent as reliable: after the claim every broadcast has the own state reported again, until the game
// ends. Without a claim, and in the pickup games, the broadcast asks for nothing.
TEST_F(CreditedScore, ARaceClaimHasTheOwnStateReportedUntilTheEnd) {
  struct Case {
    const char* name;
    int mode;
    bool claimed;
    int started;
    int32_t changed;  // StateChanged after a broadcast
  };
  const std::vector<Case> cases = {
      {"race, claimed", 20, true, 1, 1},
      {"race, no claim", 20, false, 1, 0},
      {"race over", 20, true, 0, 0},
      {"collect, claimed", 1, true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    GameState.gameMode = static_cast<uint8_t>(c.mode);
    GameState.gameStarted = 1;
    GameState.room = 32;
    Players[1].score = 0;
    if (c.claimed) DeclareWin();
    GameState.gameStarted = c.started;
    for (int i = 0; i < 3; ++i) {
      StateChanged = 0;
      Broadcast(0);
      EXPECT_EQ(StateChanged, c.changed) << "broadcast " << i;
    }
  }
}

// From the claim to the count back below the goal: the refused claim's screen is settled within a
// second, the broadcasts coming every 40 ms.
TEST_F(CreditedScore, ARefusedClaimIsSettledWithinASecond) {
  GameState.gameMode = 1;
  GameState.gameStarted = 1;
  GameState.room = 32;
  Players[1].score = 10;
  const int32_t start = g_now;
  NoteOwnPickupReport();
  int32_t settledAt = -1;
  for (int32_t t = 0; t <= 2000 && settledAt < 0; t += 40) {
    g_now = start + t;
    Broadcast(9);
    if (Players[1].score == 9) settledAt = t;
  }
  EXPECT_GE(settledAt, kCreditWaitMs);
  EXPECT_LE(settledAt, 1000);
  std::printf("a refused claim settled on the client after %d ms\n", settledAt);
}

}  // namespace
}  // namespace game::nettest
