// The host's own player is no special case: what happens to it takes the path a client's message
// takes on the host, so its roster entry, the world broadcast and what the others are told come out
// as they do for a client's.
#include "game/net/dispatch.h"
#include "game/net/host.h"
#include "game/net/hostplay.h"
#include "game/players.h"
#include "game/room.h"
#include "game/tick.h"
#include "net_fixture.h"

namespace game::nettest {
namespace {

class HostOwnPlay : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    BeHostWithTwoClients();
  }
  void TearDown() override {
    StateChanged = 0;
    GameState.following = 0;
    NetTest::TearDown();
  }
  // The fields of a roster entry that a state report fills.
  static std::vector<int32_t> Reported(const PlayersDetails& r) {
    return {r.x, r.y, r.flipped, r.room, r.score, r.lives, r.followedSlot};
  }
  // The fields of a slot's entry in the last world broadcast, without the slot itself.
  static std::vector<int32_t> Broadcast(int slot) {
    const auto sent = SentOfType(kWorldStateMsg);
    if (sent.empty()) return {};
    const Sent& w = sent.back();
    const int n = w.Number(1);
    for (int k = 0; k < n; ++k) {
      const std::size_t f = 2 + 8 * static_cast<std::size_t>(k);
      if (w.Number(f) != slot) continue;
      std::vector<int32_t> out;
      for (std::size_t i = 1; i < 8; ++i) out.push_back(w.Number(f + i));
      return out;
    }
    return {};
  }
};

// The host's own tick reports its state; Bob (slot 1) reports the same state in a message. Both
// roster entries, and both entries of the next world broadcast, come out the same.
TEST_F(HostOwnPlay, TheHostsOwnStateFillsTheRosterAsAClientsReportDoes) {
  struct Case {
    const char* name;
    int room, x, flipped, score, lives;
    bool following;  // the host watches Ann (slot 2) from its own room
  };
  const std::vector<Case> cases = {
      {"standing in a game room", 32, 96, 1, 3, 7, false},
      {"in the lobby", 180, 64, 0, 0, 9, false},
      {"following another player", 32, 128, 0, 12, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    GameState.room = c.room;
    EnterRoom();
    PlayerType& me = Players[0];
    me.sprite->SetPosition(static_cast<float>(c.x), 352);
    me.sprite->flipped = c.flipped;
    me.score = c.score;
    me.lives = static_cast<uint8_t>(c.lives);
    if (c.following) {
      Roster[2].room = Players[2].room = 60;
      GameState.savedRoom = c.room;
      GameState.followedSlot = 2;
      GameState.following = 1;
    }
    LastTickTime = LastStateSendTime = g_now - 1000;
    StateChanged = 1;
    GameTick();
    ASSERT_EQ(StateChanged, 0) << "the host's own state was reported";
    EXPECT_TRUE(SentOfType(kPlayerStateMsg).empty()) << "the host's own state is never sent as a message";

    // Bob reports the host's state as his own, as the host reported it at the end of its tick.
    const int room = c.following ? GameState.savedRoom : GameState.room;
    const int followed = c.following ? GameState.followedSlot : 99;
    QueueFrom(kBobId, {B{kPlayerStateMsg}, B{1}, L{static_cast<int32_t>(me.sprite->x)},
                       L{static_cast<int32_t>(me.sprite->y)}, L{me.sprite->flipped}, L{room}, L{me.score},
                       B{me.lives}, B{followed}});
    HostTickDue = g_now - 1;
    HostMessages();

    EXPECT_EQ(Reported(Roster[0]), Reported(Roster[1]));
    EXPECT_EQ(Roster[0].room, room);
    EXPECT_EQ(Roster[0].followedSlot, followed);
    const auto own = Broadcast(0), bob = Broadcast(1);
    ASSERT_EQ(own.size(), 7u);
    EXPECT_EQ(own, bob);
  }
}

// A pickup the host takes is applied as a client's report of it is: it is gone from the world, it
// counts for the taker's team, and everybody else in the room is told (the taker's own entry is the
// host's, which a client's taking also tells: target 0, every client).
TEST_F(HostOwnPlay, TheHostsOwnPickupIsAppliedAsAClientsReportIs) {
  const int room = 32;
  int first = -1, second = -1;
  for (int i = 0; i <= PickupLastIndex; ++i) {
    if (Pickups[i].room != room || !Pickups[i].active) continue;
    if (first < 0)
      first = i;
    else if (second < 0)
      second = i;
  }
  ASSERT_GE(second, 0);
  HostGameMode = 61;
  GameState.gameMode = 61;
  HostGameStarted = 1;
  GameState.gameStarted = 1;
  BlueCollected = RedCollected = 0;
  for (int slot = 0; slot < 3; ++slot) {
    Roster[slot].room = room;
    Roster[slot].team = Players[slot].team = 2;
  }
  struct Taker {
    int slot;
    int index;
    std::vector<int32_t> told;  // the targets of the messages that tell of it
  };
  for (const Taker& t : {Taker{0, first, {kBobId, kAnnId}}, Taker{1, second, {0, kBobId, kAnnId}}}) {
    SCOPED_TRACE(t.slot);
    Rec().Reset();
    const int blue = BlueCollected;
    if (t.slot == 0) {
      HostPlay().PickupTaken(room, t.index);
    } else {
      QueueFrom(kBobId, {B{kPickupTakenMsg}, L{room}, L{t.index}, B{t.slot}});
      HostTickDue = g_now + 100000;  // no world broadcast in between
      HostMessages();
    }
    EXPECT_EQ(Pickups[t.index].active, 0);
    EXPECT_EQ(BlueCollected, blue + 1);
    std::vector<int32_t> targets;
    for (const Sent& s : SentOfType(kPickupTakenMsg)) {
      targets.push_back(s.target);
      EXPECT_EQ(s.Number(1), room);
      EXPECT_EQ(s.Number(2), t.index);
    }
    EXPECT_EQ(targets, t.told);
  }
}

// The host's choice of team takes the path a client's does: the roster and the player table take
// it, and everybody is told with the same message a client's choice is relayed as.
TEST_F(HostOwnPlay, TheHostsOwnTeamChoiceIsAppliedAsAClientsIs) {
  HostPlay().TeamChosen(2);
  const auto own = SentOfType(kJoinBlueTeamMsg);
  Rec().Reset();
  QueueFrom(kBobId, {B{kJoinBlueTeamMsg}, B{1}});
  HostTickDue = g_now + 100000;
  HostMessages();
  const auto bob = SentOfType(kJoinBlueTeamMsg);
  EXPECT_EQ(Roster[0].team, 2);
  EXPECT_EQ(Players[0].team, 2);
  EXPECT_EQ(Roster[1].team, 2);
  EXPECT_EQ(Players[1].team, 2);
  EXPECT_EQ(Players[0].colourB, Players[1].colourB);
  ASSERT_EQ(own.size(), 1u);
  ASSERT_EQ(bob.size(), 1u);
  EXPECT_EQ(own[0].target, bob[0].target);
  EXPECT_EQ(own[0].Number(1), 0);
  EXPECT_EQ(bob[0].Number(1), 1);
}

}  // namespace
}  // namespace game::nettest
