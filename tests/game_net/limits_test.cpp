// What the game takes of a message: field counts, text sizes (a text too long is never fetched from
// the library, whose texts stay in its memory), and on the host how often one client may be heard.
#include <algorithm>
#include <functional>
#include <string>

#include "game/net/client.h"
#include "game/net/host.h"
#include "game/net/hosttick.h"
#include "game/net/limits.h"
#include "net_fixture.h"

namespace game::nettest {
namespace {

std::vector<F> Padded(const std::vector<F>& fields, int extra) {
  std::vector<F> out(fields);
  out.resize(fields.size() + static_cast<std::size_t>(extra), F{B{0}});
  return out;
}

// A room state for room 32 as a client answers a query: requester, room, time, rope, enemy cycles,
// the enemy count and three fields per enemy of the room.
std::vector<F> RoomStateAnswer(int requester, int enemies) {
  std::vector<F> f = {B{14}, B{requester}, L{32}, L{100000}, L{0}, L{0}, L{2}, L{0}, L{0}, B{enemies}};
  for (int e = 0; e < enemies; ++e) f.insert(f.end(), {L{100}, L{200}, B{1}});
  return f;
}

// Messages from a client that the host reads. Each case either is handled whole or dropped without
// a text fetched: the library never hands the game a text longer than the field can be.
TEST_F(NetTest, HostTakesMessagesWithinTheirLimits) {
  const std::string longest = "01:" + std::string(kChatEditorLength, 'a');
  const int enemies = RoomEnemyRecords(32);
  struct Case {
    const char* name;
    std::vector<F> fields;
    bool handled;
  };
  auto chatRelayed = [&] { return SentOfType(kChatMsg).size() == 1; };
  const std::vector<Case> cases = {
      {"chat line as long as the editor makes it", {B{1}, S{longest}}, true},
      {"chat line one character longer", {B{1}, S{longest + "a"}}, false},
      {"chat line of 16 kB", {B{1}, S{"01:" + std::string(16384, 'x')}}, false},
      {"chat line with a further field", {B{1}, S{"01:hi"}, B{1}}, false},
      {"chat line of 502 fields", Padded({B{1}, S{"01:hi"}}, 500), false},
      {"player info", {B{7}, S{"  Bob   1"}, L{3}}, true},
      {"player info with a long name", {B{7}, S{"  Bob   1" + std::string(1000, ' ')}, L{3}}, false},
      {"player info with a further field", {B{7}, S{"  Bob   1"}, L{3}, L{3}}, false},
      {"team choice", {B{25}, B{1}}, true},
      {"team choice carrying a text", {B{25}, S{std::string(16384, 'x')}}, false},
      {"team choice with a further field", {B{26}, B{1}, B{1}}, false},
      {"world broadcast from a client", {B{2}, B{0}}, false},
      {"no game message type", {B{3}, B{1}}, false},
      {"room state for every enemy of the room", RoomStateAnswer(2, enemies), true},
      {"room state with a further enemy", RoomStateAnswer(2, enemies + 1), false},
      {"room state carrying a text", [&] {
         auto f = RoomStateAnswer(2, enemies);
         f.back() = S{std::string(4000, '1')};
         return f;
       }(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    BeHostWithTwoClients();
    Roster[1].room = 32;
    AskRoomState(1, 2, 32);
    Rec().Reset();
    QueueFrom(kBobId, c.fields);
    HostMessages();
    const int type = std::get<B>(c.fields[0]).v;
    std::size_t answers = 0;
    for (const Sent& s : SentPackets())
      if (s.type() != kWorldStateMsg) ++answers;
    EXPECT_EQ(answers > 0, c.handled);
    if (!c.handled) {
      EXPECT_EQ(Rec().TextBytes(), 0);
    }
    if (type == kChatMsg && c.handled) {
      ASSERT_TRUE(chatRelayed());
      EXPECT_EQ(SentOfType(kChatMsg)[0].String(1), longest);
      EXPECT_EQ(ChatLines[13].text, "Bob:" + longest.substr(3));
    }
  }
}

// Messages from the host that a client reads: the longest honest texts arrive whole; one character
// more, or a further field, and the message is dropped without its text fetched.
TEST_F(NetTest, ClientTakesMessagesWithinTheirLimits) {
  std::string roster;
  for (int slot = 0; slot < kMaxPlayers; ++slot)
    roster += (slot < 10 ? "0" : "") + std::to_string(slot) + "Player" + (slot < 10 ? "0" : "") + std::to_string(slot) + "03";
  ASSERT_EQ(roster.size(), static_cast<std::size_t>(kRosterTextLimit));
  const std::string result = "*" + std::string(kResultTextLimit - 1, 'W');
  std::vector<F> world = {B{2}, B{kMaxPlayers}};
  for (int slot = 0; slot < kMaxPlayers; ++slot)
    world.insert(world.end(), {B{slot}, L{100}, L{200}, L{0}, L{180}, L{slot * 10}, B{9}, B{99}});
  struct Case {
    const char* name;
    std::vector<F> fields;
    bool honest;                 // the game itself sends it so
    std::function<bool()> took;  // the message had its effect
  };
  const std::vector<Case> cases = {
      {"chat line of 60 characters", {B{1}, S{"00:" + std::string(kChatEditorLength, 'b')}}, true,
       [] { return ChatLines[13].text == "Hal:" + std::string(kChatEditorLength, 'b'); }},
      {"chat line of 61 characters", {B{1}, S{"00:" + std::string(kChatEditorLength + 1, 'b')}}, false,
       [] { return !ChatLines[13].text.empty(); }},
      {"chat line with a further field", {B{1}, S{"00:hi"}, S{"x"}}, false, [] { return !ChatLines[13].text.empty(); }},
      {"roster of 16 players", {B{8}, S{roster}}, true, [] { return Players[15].name == "Player15"; }},
      {"roster one character longer", {B{8}, S{roster + "0"}}, false, [] { return Players[15].name == "Player15"; }},
      {"result of 32 characters", {B{23}, S{result}}, true, [&] { return GameState.message == result; }},
      {"result of 33 characters", {B{23}, S{result + "W"}}, false, [] { return !GameState.message.empty(); }},
      {"pickup list as long as it can be", {B{60}, S{std::string(kPickupListTextLimit, '#')}}, true,
       [] { return AwaitingRoomState == 0; }},
      {"pickup list one character longer", {B{60}, S{std::string(kPickupListTextLimit + 1, '#')}}, false,
       [] { return AwaitingRoomState == 0; }},
      {"world broadcast of 16 players", world, true, [] { return Players[15].score == 150; }},
      {"world broadcast with a further field", Padded(world, 1), false, [] { return Players[15].score == 150; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    BeClient(1);
    AwaitingRoomState = 1;
    QueueFrom(7, c.fields);
    ClientMessages();
    EXPECT_EQ(c.took(), c.honest);
    if (!c.honest) {
      EXPECT_EQ(Rec().TextBytes(), 0);
    }
  }
}

// One client flooding the host with a type: only a burst of it is heard, then one per refill time;
// the other client is heard as before, and a new player in the slot starts with a full allowance.
TEST_F(NetTest, HostHearsAClientOnlyAtAnHonestRate) {
  struct Case {
    const char* name;
    std::function<std::vector<F>(int slot)> fields;
    std::function<std::size_t()> answers;  // what the host sent because of the messages so far
    int burst, refillMs;
    std::function<void()> prepare;
  };
  auto ofType = [](int t) { return [t] { return SentOfType(t).size(); }; };
  const std::vector<Case> cases = {
      {"chat lines", [](int s) -> std::vector<F> { return {B{1}, S{"0" + std::to_string(s) + ":hello"}}; },
       ofType(kChatMsg), 8, 500, [] {}},
      {"game info requests", [](int) -> std::vector<F> { return {B{21}}; }, ofType(kGameAnnounceMsg), 10, 200, [] {}},
      {"player info", [](int s) -> std::vector<F> { return {B{7}, S{"  Eve   " + std::to_string(s)}, L{1}}; },
       ofType(kRosterMsg), 3, 10000, [] {}},
      {"team choices", [](int s) -> std::vector<F> { return {B{25}, B{s}}; }, ofType(kJoinBlueTeamMsg), 10, 200, [] {}},
      {"room state requests", [](int s) -> std::vector<F> { return {B{12}, B{s}, L{77}}; }, ofType(kPickupListMsg), 10,
       100, [] {}},
      {"join requests", [](int) -> std::vector<F> { return {B{18}}; }, ofType(kJoinRunningGameMsg), 10, 200,
       [] { HostGameMode = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    BeHostWithTwoClients();
    c.prepare();
    for (int i = 0; i < 1000; ++i) QueueFrom(kBobId, c.fields(1));
    HostMessages();
    EXPECT_EQ(c.answers(), static_cast<std::size_t>(c.burst));
    // The other client is not held back by the first one's flood.
    QueueFrom(kAnnId, c.fields(2));
    HostMessages();
    EXPECT_EQ(c.answers(), static_cast<std::size_t>(c.burst + 1));
    // Nothing more for the flooder until a refill time has passed, then one.
    g_now += c.refillMs - 1;
    QueueFrom(kBobId, c.fields(1));
    HostMessages();
    EXPECT_EQ(c.answers(), static_cast<std::size_t>(c.burst + 1));
    g_now += 1;
    QueueFrom(kBobId, c.fields(1));
    QueueFrom(kBobId, c.fields(1));
    HostMessages();
    EXPECT_EQ(c.answers(), static_cast<std::size_t>(c.burst + 2));
    // Another player taking slot 1 is heard at once.
    Roster[1].netId = 4711;
    QueueFrom(4711, c.fields(1));
    HostMessages();
    EXPECT_EQ(c.answers(), static_cast<std::size_t>(c.burst + 3));
    // At the allowance's own pace nothing is ever dropped.
    Rec().Reset();
    for (int i = 0; i < 200; ++i) {
      g_now += c.refillMs;
      QueueFrom(4711, c.fields(1));
      HostMessages();
    }
    EXPECT_EQ(c.answers(), 200u);
  }
}

// The limits table knows every game message type once, and every type's limits admit what the game
// itself sends of it.
TEST(MessageLimitsTable, CoversEveryType) {
  const int types[] = {1, 2, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 59, 60};
  for (int t = 0; t < 256; ++t) {
    const bool known = std::find(std::begin(types), std::end(types), t) != std::end(types);
    EXPECT_EQ(LimitsOf(t) != nullptr, known) << t;
    if (LimitsOf(t)) {
      EXPECT_EQ(LimitsOf(t)->type, t);
      EXPECT_GT(LimitsOf(t)->clientFields + LimitsOf(t)->hostFields, 0) << t;
    }
  }
}

}  // namespace
}  // namespace game::nettest
