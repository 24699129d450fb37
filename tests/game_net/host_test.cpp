// The host's dispatcher and tick: whom it believes, what it checks, and how games end.
#include <functional>

#include "game/net/host.h"
#include "game/pickups.h"
#include "game/room.h"
#include "net_fixture.h"

namespace game::nettest {
namespace {

class HostDispatch : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    BeHostWithTwoClients();
  }
  // Packets other than the world broadcast, which the host tick sends on its own schedule.
  static std::vector<Sent> Replies() {
    std::vector<Sent> out;
    for (auto& s : SentPackets())
      if (s.type() != kWorldStateMsg) out.push_back(s);
    return out;
  }
  static int FirstPickupOf(int room) {
    for (int i = 0; i <= PickupLastIndex; ++i)
      if (Pickups[i].room == room && Pickups[i].active) return i;
    return -1;
  }
  static void StartedGame(int mode) {
    HostGameMode = mode;
    GameState.gameMode = static_cast<uint8_t>(mode);
    HostGameStarted = 1;
    GameState.gameStarted = 1;
    ResetWinProgress();
  }
};

// Every message that carries a slot is believed only for the sender's own slot (Bob, slot 1, claims
// Ann's slot 2), and a connection without a roster slot is not heard at all.
TEST_F(HostDispatch, MessagesClaimingAnotherSlotAreDropped) {
  const int pickup = FirstPickupOf(32), room = 32;
  ASSERT_GE(pickup, 0);
  struct Case {
    const char* name;
    std::function<std::vector<F>(int slot)> fields;
    std::function<void()> prepare;
    std::function<bool()> happened;
  };
  const std::vector<Case> cases = {
      {"player state",
       [](int s) -> std::vector<F> { return {B{5}, B{s}, L{200}, L{300}, L{0}, L{32}, L{7}, B{9}, B{99}}; },
       [] {}, [] { return Roster[1].x == 200 || Roster[2].x == 200; }},
      {"chat",
       [](int s) -> std::vector<F> {
         return {B{1}, S{"0" + std::to_string(s) + ":hi"}};
       },
       [] {}, [] { return !ChatLines[13].text.empty() || !Replies().empty(); }},
      {"pickup taken",
       [=](int s) -> std::vector<F> {
         return {B{10}, L{room}, L{pickup}, B{s}};
       },
       [] {}, [=] { return Pickups[pickup].active == 0; }},
      {"room state request",
       [](int s) -> std::vector<F> {
         return {B{12}, B{s}, L{77}};
       },
       [] {}, [] { return !Replies().empty(); }},
      {"blue team",
       [](int s) -> std::vector<F> {
         return {B{25}, B{s}};
       },
       [] {}, [] { return Roster[1].team == 2 || Roster[2].team == 2; }},
      {"player info",
       [](int s) -> std::vector<F> {
         return {B{7}, S{"  Eve   " + std::to_string(s)}, L{4}};
       },
       [] {}, [] { return Roster[1].name == "  Eve   " || Roster[2].name == "  Eve   "; }},
      {"race win",
       [](int s) -> std::vector<F> {
         return {B{23}, B{s}};
       },
       [] {
         StartedGame(20);
         Roster[1].room = Roster[2].room = RaceTargetRoom(20);
       },
       [] { return !SentOfType(kGameOverMsg).empty(); }},
  };
  for (const Case& c : cases) {
    for (const auto& [sender, slot, expected] : std::vector<std::tuple<int32_t, int, bool>>{
             {kBobId, 2, false}, {9999, 1, false}, {kBobId, 1, true}}) {
      SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(sender) + " as slot " +
                   std::to_string(slot));
      SetUp();
      c.prepare();
      QueueFrom(sender, c.fields(slot));
      HostMessages();
      EXPECT_EQ(c.happened(), expected);
    }
  }
}

// A message with a number out of range is dropped whole: nothing is written outside a table and
// nothing is answered.
TEST_F(HostDispatch, OutOfRangeValuesAreIgnored) {
  QueueFrom(kBobId, {B{5}, B{1}, L{40}, L{300}, L{0}, L{0}, L{0}, B{9}, B{99}});  // room 0
  HostMessages();
  EXPECT_EQ(Roster[1].room, 180);
  EXPECT_NE(Roster[1].x, 40);
  for (int32_t index : {700, -1, 100000}) {
    Rec().Reset();
    QueueFrom(kBobId, {B{10}, L{32}, L{index}, B{1}});
    HostMessages();
    EXPECT_TRUE(Replies().empty()) << index;
  }
  Rec().Reset();
  const int pickup = FirstPickupOf(32);
  QueueFrom(kBobId, {B{10}, L{0}, L{pickup}, B{1}});  // room 0
  HostMessages();
  EXPECT_EQ(Pickups[pickup].active, 1);
  for (int requester : {16, 200}) {
    Rec().Reset();
    QueueFrom(kBobId, {B{59}, L{32}, B{requester}});
    QueueFrom(kBobId, {B{14}, B{requester}, L{32}, L{0}, L{0}, L{0}, L{0}, L{0}, L{0}, B{0}});
    HostMessages();
    EXPECT_TRUE(Replies().empty()) << requester;
  }
}

// A player who names itself gets the roster: slot, 8-character name and skin for every named entry.
TEST_F(HostDispatch, PlayerInfoBuildsTheRosterText) {
  Roster[0].skin = 5;
  Roster[2].skin = 12;
  QueueFrom(kBobId, {B{7}, S{"  Bob   1"}, L{3}});
  HostMessages();
  const auto rosters = SentOfType(kRosterMsg);
  ASSERT_EQ(rosters.size(), 1u);
  EXPECT_EQ(rosters[0].String(1), "00  Hal   0501  Bob   0302  Ann   12");
  EXPECT_EQ(rosters[0].target, 0);
  const auto teams = SentOfType(kTeamsMsg);
  ASSERT_EQ(teams.size(), 1u);
  EXPECT_EQ(teams[0].Number(1), 3);
  // A skin out of range becomes 0; a name that is not 8 characters before the slot is refused.
  Rec().Reset();
  QueueFrom(kBobId, {B{7}, S{"  Bob   1"}, L{99}});
  QueueFrom(kBobId, {B{7}, S{"Bob1"}, L{3}});
  HostMessages();
  const auto again = SentOfType(kRosterMsg);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].String(1), "00  Hal   0501  Bob   0002  Ann   12");
}

// Joins and leaves: the handshake answers the sender's own slot; a player beyond the 16 is dropped at
// once; a player who leaves frees its slot and everybody is told; an unknown leaver changes nothing.
TEST_F(HostDispatch, RosterFollowsJoinsAndLeaves) {
  QueueFrom(kAnnId, {B{6}});
  HostMessages();
  auto replies = SentOfType(kHandshakeMsg);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].target, kAnnId);
  EXPECT_EQ(replies[0].Number(1), 2);
  EXPECT_EQ(replies[0].Number(2), 5);

  QueuePlayerEvent(kEventCreatePlayer, 2001);
  HostMessages();
  EXPECT_EQ(Roster[3].netId, 2001);
  for (int slot = 4; slot < kMaxPlayers; ++slot) Roster[slot].netId = 3000 + slot;
  QueuePlayerEvent(kEventCreatePlayer, 4444);
  HostMessages();
  ASSERT_EQ(Rec().DestroyedCount(), 1);
  EXPECT_EQ(Rec().Destroyed(0), 4444);

  Rec().Reset();
  QueuePlayerEvent(kEventDestroyPlayer, kBobId);
  QueuePlayerEvent(kEventDestroyPlayer, 4444);
  HostMessages();
  EXPECT_EQ(Roster[1].netId, -1);
  EXPECT_EQ(Roster[1].name, "");
  const auto left = SentOfType(kPlayerLeftMsg);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].Number(1), 1);
}

// A slot given to a newcomer holds nothing of its previous player.
TEST_F(HostDispatch, ReusedSlotStartsFresh) {
  Roster[1].team = Players[1].team = 2;
  Roster[1].score = Players[1].score = 40;
  Roster[1].skin = 12;
  Roster[1].lives = 1;
  QueuePlayerEvent(kEventDestroyPlayer, kBobId);
  QueuePlayerEvent(kEventCreatePlayer, 5555);
  HostMessages();
  const PlayersDetails& r = Roster[1];
  EXPECT_EQ(r.netId, 5555);
  EXPECT_EQ(r.name, "");
  EXPECT_EQ((std::vector<int>{r.team, r.score, r.skin, r.lives, r.room, r.followedSlot}),
            (std::vector<int>{0, 0, 0, 9, 180, 99}));
  EXPECT_EQ(Players[1].team, 0);
}

// A room's live state is asked of one player who is in it: the host answers itself when it stands
// there, and skips itself while it watches somebody else; with nobody there the list of the room's
// pickups goes back to the asker.
TEST_F(HostDispatch, RoomStateRequestsGoToOnePlayerInTheRoom) {
  struct Case {
    const char* name;
    bool hostThere, hostFollowing, annThere;
    int type;
    int32_t target;
  };
  const std::vector<Case> cases = {
      {"host there", true, false, true, kRoomStateMsg, kBobId},
      {"host watching elsewhere", true, true, true, kRoomStateQueryMsg, kAnnId},
      {"only Ann there", false, false, true, kRoomStateQueryMsg, kAnnId},
      {"nobody there", false, false, false, kPickupListMsg, kBobId},
      {"only the watching host", true, true, false, kPickupListMsg, kBobId},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Roster[0].room = c.hostThere ? 77 : 180;
    GameState.room = c.hostThere && !c.hostFollowing ? 77 : 32;
    GameState.following = c.hostFollowing;
    Roster[2].room = c.annThere ? 77 : 180;
    QueueFrom(kBobId, {B{12}, B{1}, L{77}});
    HostMessages();
    const auto replies = Replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].type(), c.type);
    EXPECT_EQ(replies[0].target, c.target);
  }
}

// A room's state (or word that there is none) is passed on only when it comes from the player that
// was asked, about the room it was asked for, and only once: nobody can push a made-up state to a
// player that did not ask for one.
TEST_F(HostDispatch, RoomStateAnswersAreTakenOnlyFromThePlayerAsked) {
  const std::vector<F> state = {B{14}, B{1}, L{77}, L{0}, L{0}, L{0}, L{0}, L{0}, L{0}, B{0}};
  const std::vector<F> none = {B{59}, L{77}, B{1}};
  struct Case {
    const char* name;
    bool asked;    // Bob asked for room 77 and Ann, who is there, was queried
    int32_t from;  // who answers
    std::vector<F> answer;
    int answers;    // how many times it is sent
    int forwarded;  // replies expected to reach Bob
    int type;
  };
  std::vector<F> otherRoom = state;
  otherRoom[2] = L{78};
  const std::vector<Case> cases = {
      {"Ann answers", true, kAnnId, state, 1, 1, kRoomStateMsg},
      {"Ann answers twice", true, kAnnId, state, 2, 1, kRoomStateMsg},
      {"Ann has nothing", true, kAnnId, none, 1, 1, kPickupListMsg},
      {"Ann about another room", true, kAnnId, otherRoom, 1, 0, kRoomStateMsg},
      {"Bob answers himself", true, kBobId, state, 1, 0, kRoomStateMsg},
      {"nobody asked", false, kAnnId, state, 1, 0, kRoomStateMsg},
      {"nobody asked, nothing", false, kAnnId, none, 1, 0, kPickupListMsg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Roster[0].room = 180;
    GameState.room = 32;
    Roster[2].room = 77;
    if (c.asked) {
      QueueFrom(kBobId, {B{12}, B{1}, L{77}});
      HostMessages();
      ASSERT_EQ(SentOfType(kRoomStateQueryMsg).size(), 1u);
    }
    Rec().Reset();
    for (int i = 0; i < c.answers; ++i) QueueFrom(c.from, c.answer);
    HostMessages();
    int toBob = 0;
    for (const Sent& s : Replies()) toBob += s.target == kBobId && s.type() == c.type;
    EXPECT_EQ(toBob, c.forwarded);
    EXPECT_EQ(Replies().size(), size_t(c.forwarded));
  }
}

// A client's claim of a win ends the game only when the host's own knowledge confirms it; a race win
// claimed on entering the target room is confirmed by the state report that follows it.
TEST_F(HostDispatch, WinClaimsAreChecked) {
  // Reports of pickups Bob (slot 1) collected: the first n active pickups of the table.
  auto pickups = [](int n) {
    std::vector<std::vector<F>> out;
    for (int i = 0; i <= PickupLastIndex && int(out.size()) < n; ++i)
      if (Pickups[i].active) out.push_back({B{10}, L{Pickups[i].room}, L{i}, B{1}});
    return out;
  };
  const std::vector<F> claim = {B{23}, B{1}};
  struct Case {
    const char* name;
    int mode;
    int team;  // Bob's team
    std::function<std::vector<std::vector<F>>()> messages;
    const char* winner;  // nullptr: no game over
  };
  const std::vector<Case> cases = {
      {"collect: pickups, then the claim", 1, 0,
       [&] {
         auto m = pickups(10);
         m.push_back(claim);
         return m;
       },
       "  Bob   "},
      {"collect: the claim overtakes its pickups", 1, 0,
       [&] {
         auto m = pickups(10);
         m.insert(m.begin(), claim);
         return m;
       },
       "  Bob   "},
      {"collect: one pickup short", 1, 0,
       [&] {
         auto m = pickups(9);
         m.push_back(claim);
         return m;
       },
       nullptr},
      {"collect: pickups alone are no claim", 1, 0, [&] { return pickups(10); }, nullptr},
      {"golden: the claim overtakes the golden pickup", 31, 0,
       [&] {
         auto m = pickups(1);
         m.insert(m.begin(), claim);
         return m;
       },
       "  Bob   "},
      {"flag: red takes the blue flag", 80, 1,
       [&] {
         return std::vector<std::vector<F>>{claim, {B{10}, L{81}, L{2}, B{1}}};
       },
       "** RED WIN **"},
      {"flag: blue takes the red flag", 80, 2,
       [&] {
         return std::vector<std::vector<F>>{{B{10}, L{160}, L{1}, B{1}}, claim};
       },
       "** BLUE WIN **"},
      {"flag: the own flag", 80, 1,
       [&] {
         return std::vector<std::vector<F>>{{B{10}, L{160}, L{1}, B{1}}, claim};
       },
       nullptr},
      {"flag: a flag index reported from another room", 80, 1,
       [&] {
         return std::vector<std::vector<F>>{{B{10}, L{33}, L{2}, B{1}}, claim};
       },
       nullptr},
      {"race: the claim overtakes the arrival", 20, 0,
       [&] {
         return std::vector<std::vector<F>>{
             claim, {B{5}, B{1}, L{100}, L{300}, L{0}, L{RaceTargetRoom(20)}, L{0}, B{9}, B{99}}};
       },
       "  Bob   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    StartedGame(c.mode);
    if (c.mode == 31) {
      // The golden set-up: only a few pickups stay active.
      for (int i = 0; i <= PickupLastIndex; ++i) Pickups[i].active = i == 5;
    }
    if (c.mode == 80) {
      for (int i = 0; i <= PickupLastIndex; ++i) Pickups[i].active = 0;
    }
    Roster[1].team = c.team;
    for (const auto& m : c.messages()) QueueFrom(kBobId, m);
    HostMessages();
    const auto over = SentOfType(kGameOverMsg);
    if (c.winner == nullptr) {
      EXPECT_TRUE(over.empty());
      continue;
    }
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].String(1), c.winner);
    EXPECT_EQ(HostGameMode, 0);
  }

  // A claim while the game is only announced is no win.
  SetUp();
  StartedGame(20);
  HostGameStarted = 0;
  Roster[1].room = RaceTargetRoom(20);
  QueueFrom(kBobId, claim);
  HostMessages();
  EXPECT_TRUE(SentOfType(kGameOverMsg).empty());
}

TEST_F(HostDispatch, AGameEndsOnce) {
  StartedGame(20);
  EndGame("  Bob   ");
  EndGame("  Ann   ");
  DeclareWin();
  const auto over = SentOfType(kGameOverMsg);
  ASSERT_EQ(over.size(), 1u);
  EXPECT_EQ(over[0].String(1), "  Bob   ");
  EXPECT_EQ(GameState.room, 180);
  EXPECT_NE(GameState.message.find("Last winner was *  Bob   *"), std::string::npos);
}

// A team timed game ends when its time is up, won by the team that collected more.
TEST_F(HostDispatch, TeamTimedGamesEnd) {
  const std::vector<std::tuple<int, int, std::string>> cases = {
      {3, 1, "** BLUE WIN **"}, {1, 3, "** RED WIN **"}, {2, 2, "no winner"}};
  for (const auto& [blue, red, result] : cases) {
    SetUp();
    StartedGame(70);
    HostGameEnd = 100000;
    Rec().SetTimer(99000);
    HostTick();
    EXPECT_TRUE(SentOfType(kGameOverMsg).empty());
    BlueCollected = blue;
    RedCollected = red;
    Rec().SetTimer(100001);
    HostTick();
    const auto over = SentOfType(kGameOverMsg);
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].String(1), result);
  }
}

// In every team mode a team that reaches the target ((mode - 59) x 10 pickups) wins at once, the
// timed ones before their time is up too.
TEST_F(HostDispatch, TeamsReachingTheTargetWin) {
  for (const int mode : {61, 70}) {
    SCOPED_TRACE(mode);
    SetUp();
    StartedGame(mode);
    HostGameEnd = 100000000;  // the timed game's time is far from up
    const int target = (mode - 59) * 10;
    Roster[1].team = 2;
    BlueCollected = target - 2;
    int reported = 0;
    for (int i = 0; i <= PickupLastIndex && reported < 2; ++i) {
      if (!Pickups[i].active) continue;
      QueueFrom(kBobId, {B{10}, L{Pickups[i].room}, L{i}, B{1}});
      HostMessages();
      EXPECT_EQ(SentOfType(kGameOverMsg).size(), size_t(reported));
      ++reported;
    }
    const auto over = SentOfType(kGameOverMsg);
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].String(1), "** BLUE WIN **");
  }
}

// A pickup the host collects goes, and the room's other pickups still take their animation step in
// that tick (a skipped step would leave them showing a neighbouring kind's pictures for good).
TEST_F(HostDispatch, TheHostsCollectionLeavesTheOtherPickupsInStep) {
  StartedGame(1);
  int room = -1;
  for (int r = 1; r < 256 && room < 0; ++r) {
    int n = 0;
    for (int i = 0; i <= PickupLastIndex; ++i) n += Pickups[i].room == r && Pickups[i].active;
    if (n >= 3 && r != 81 && r != 160) room = r;
  }
  ASSERT_GT(room, 0);
  GameState.room = room;
  SpawnRoomPickups();
  ASSERT_GE(RoomPickups.size(), 3u);
  const RoomObjectType& first = RoomPickups.front();
  Players[0].sprite->SetPosition(first.sprite->x - 2, first.sprite->y);
  std::vector<int> before;
  for (const auto& o : RoomPickups) before.push_back(o.sprite->frame);
  const std::size_t count = RoomPickups.size();
  AnimStep = 1;
  TileAnimCounter = 1;
  CollectPickups();
  ASSERT_EQ(RoomPickups.size(), count - 1);
  std::size_t k = 1;
  for (const auto& o : RoomPickups) EXPECT_EQ(o.sprite->frame, before[k++] + 1);
}

// Tag is decided by the IT players still in the game: an IT player who leaves does not end it.
TEST_F(HostDispatch, TagEndsByTheItPlayersPresent) {
  StartedGame(30);
  for (int slot : {0, 1, 2}) Roster[slot].room = 27;
  Roster[0].x = 32, Roster[1].x = 200, Roster[2].x = 400;
  Roster[0].y = Roster[1].y = Roster[2].y = 300;
  Roster[1].isIt = 1;
  HostTick();
  EXPECT_TRUE(SentOfType(kGameOverMsg).empty());
  QueuePlayerEvent(kEventDestroyPlayer, kBobId);
  HostMessages();
  EXPECT_TRUE(SentOfType(kGameOverMsg).empty()) << "nobody is IT any more";
  // Once Ann is IT, Hal is the one player left who is not, and wins.
  Roster[2].isIt = 1;
  HostTick();
  const auto over = SentOfType(kGameOverMsg);
  ASSERT_EQ(over.size(), 1u);
  EXPECT_EQ(over[0].String(1), "  Hal   ");
}

// The first IT is drawn among the players outside the lobby; with none the game ends at once.
TEST_F(HostDispatch, FirstItDrawEndsWithoutCandidates) {
  HostGameMode = 30;
  GameState.gameMode = 30;
  HostGameStart = 5000;
  HostGameStarted = 0;
  for (auto& r : Roster) r.room = 180;
  HostTick();
  auto over = SentOfType(kGameOverMsg);
  ASSERT_EQ(over.size(), 1u);
  EXPECT_EQ(over[0].String(1), "no winner");

  SetUp();
  HostGameMode = 30;
  GameState.gameMode = 30;
  HostGameStart = 5000;
  Roster[0].room = Roster[2].room = 178;
  HostTick();
  const auto start = SentOfType(kGameStartMsg);
  ASSERT_EQ(start.size(), 1u);
  const int it = start[0].Number(1);
  EXPECT_TRUE(it == 0 || it == 2) << it;
  EXPECT_EQ(Roster[it].isIt, 1);
}

// The host's F2 ends the game for everybody and takes the host back to the lobby too.
TEST_F(HostDispatch, AbortTakesTheHostToTheLobby) {
  StartedGame(1);
  GameState.room = 32;
  AbortGame();
  EXPECT_EQ(SentOfType(kGameAbortMsg).size(), 1u);
  EXPECT_EQ(GameState.room, 180);
  EXPECT_EQ(GameState.gameMode, 0);
  EXPECT_EQ(HostGameMode, 0);
}

}  // namespace
}  // namespace game::nettest
