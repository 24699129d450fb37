// The table of the game's messages: every message the game builds reads back whole; what does not
// fit its form (field count, kinds, ranges, text lengths, the sender's own slot) is dropped, a text
// too long is never fetched from the library (whose texts stay in its memory), and on the host one
// client is heard only at an honest rate.
#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "game/net/client.h"
#include "game/net/host.h"
#include "game/net/hosttick.h"
#include "game/net/messages.h"
#include "game/net/protocol.h"
#include "game/room.h"
#include "game/rope.h"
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
      {"room state carrying a text",
       [&] {
         auto f = RoomStateAnswer(2, enemies);
         f.back() = S{std::string(4000, '1')};
         return f;
       }(),
       false},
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
    roster += (slot < 10 ? "0" : "") + std::to_string(slot) + "Player" + (slot < 10 ? "0" : "") +
              std::to_string(slot) + "03";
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
      {"chat line of 60 characters",
       {B{1}, S{"00:" + std::string(kChatEditorLength, 'b')}},
       true,
       [] { return ChatLines[13].text == "Hal:" + std::string(kChatEditorLength, 'b'); }},
      {"chat line of 61 characters",
       {B{1}, S{"00:" + std::string(kChatEditorLength + 1, 'b')}},
       false,
       [] { return !ChatLines[13].text.empty(); }},
      {"chat line with a further field",
       {B{1}, S{"00:hi"}, S{"x"}},
       false,
       [] { return !ChatLines[13].text.empty(); }},
      {"roster of 16 players", {B{8}, S{roster}}, true, [] { return Players[15].name == "Player15"; }},
      {"roster one character longer",
       {B{8}, S{roster + "0"}},
       false,
       [] { return Players[15].name == "Player15"; }},
      {"result of 32 characters", {B{23}, S{result}}, true, [&] { return GameState.message == result; }},
      {"result of 33 characters", {B{23}, S{result + "W"}}, false, [] { return !GameState.message.empty(); }},
      {"pickup list as long as it can be",
       {B{60}, S{std::string(kPickupListTextLimit, '#')}},
       true,
       [] { return AwaitingRoomState == 0; }},
      {"pickup list one character longer",
       {B{60}, S{std::string(kPickupListTextLimit + 1, '#')}},
       false,
       [] { return AwaitingRoomState == 0; }},
      {"world broadcast of 16 players", world, true, [] { return Players[15].score == 150; }},
      {"world broadcast with a further field", Padded(world, 1), false,
       [] { return Players[15].score == 150; }},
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
      {"chat lines",
       [](int s) -> std::vector<F> {
         return {B{1}, S{"0" + std::to_string(s) + ":hello"}};
       },
       ofType(kChatMsg), 8, 500, [] {}},
      {"game info requests", [](int) -> std::vector<F> { return {B{21}}; }, ofType(kGameAnnounceMsg), 10, 200,
       [] {}},
      {"player info",
       [](int s) -> std::vector<F> {
         return {B{7}, S{"  Eve   " + std::to_string(s)}, L{1}};
       },
       ofType(kRosterMsg), 3, 10000, [] {}},
      {"team choices",
       [](int s) -> std::vector<F> {
         return {B{25}, B{s}};
       },
       ofType(kJoinBlueTeamMsg), 10, 200, [] {}},
      {"room state requests",
       [](int s) -> std::vector<F> {
         return {B{12}, B{s}, L{77}};
       },
       ofType(kPickupListMsg), 10, 100, [] {}},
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

// The table has one form for each of the 24 types and each sender of it, and a type the game does
// not have has none.
TEST(MessageTable, HasAFormForEveryTypeAndSender) {
  const std::set<int> types = {1,  2,  5,  6,  7,  8,  10, 11, 12, 13, 14, 15,
                               18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 59, 60};
  const std::set<int> fromBoth = {1, 6, 10, 14, 23, 25, 26};  // the types both host and clients send
  for (int t = 0; t < 256; ++t) {
    const msg::FormInfo* host = msg::FormOf(t, true);
    const msg::FormInfo* client = msg::FormOf(t, false);
    EXPECT_EQ(host || client, types.count(t) == 1) << t;
    EXPECT_EQ(host && client, fromBoth.count(t) == 1) << t;
    int forms = 0;
    for (const msg::FormInfo& f : msg::Forms()) forms += f.type == t;
    // Each sender has one form of a type: the same for both, or one each.
    EXPECT_LE(forms, 2) << t;
  }
  EXPECT_EQ(msg::Forms().size(), 28u);
}

// One message of each form, as the game builds it and as the reader hands it back.
struct FormCase {
  const char* name;
  msg::Sender from;   // who sends it
  bool lastOptional;  // the form's last field may be left out
  bool optionalByte;  // the form may have a further byte, which this one leaves out
  std::function<void()> send;
  std::function<bool()> readsBack;  // the head of the queue reads back as the message sent
  std::function<bool()> reads;      // the head of the queue reads as this form at all
  // The head of the queue read as this form and written again: the items the writer builds of it.
  std::function<std::optional<std::vector<Item>>()> echo;
};

template <class F>
FormCase Form(const char* name, typename F::Msg sample, bool lastOptional = false,
              bool optionalByte = false) {
  const msg::Sender from = (F::info.by & msg::kByClient) ? msg::Sender::Client(1) : msg::Sender::Host();
  return {name,
          from,
          lastOptional,
          optionalByte,
          [=] { msg::Send<F>(sample); },
          [=] {
            const auto m = msg::Read<F>(from);
            return m && *m == sample;
          },
          [=] { return msg::Read<F>(from).has_value(); },
          [=]() -> std::optional<std::vector<Item>> {
            const auto m = msg::Read<F>(from);
            if (!m) return std::nullopt;
            Rec().Reset();
            msg::Send<F>(*m);
            return SentPackets().at(0).items;
          }};
}

std::vector<FormCase> EveryForm() {
  RoomStateMsg room{2, 32, 100000, 54, -22, -2, 10, -150, {{100, 200, 3}, {-16, 160, 2}}, ""};
  RoomStateMsg withList = room;
  withList.pickupList = "3#17#";
  return {
      Form<msg::Chat>("chat line", {"01:hi"}),
      Form<msg::WorldState>("world state",
                            {{{0, 999, 999, 0, 180, 0, 9, 99}, {1, 512, 352, 1, 32, 999999, 255, 0}}}),
      Form<msg::PlayerState>("player state", {1, -1000, 1000, 1, 255, 0, 0, 15}),
      Form<msg::HandshakeRequest>("handshake request", {}),
      Form<msg::HandshakeReply>("handshake reply", {1, 5}),
      Form<msg::PlayerInfo>("player info", {"  Bob   1", 60}),
      Form<msg::Roster>("roster", {"00  Hal   0501  Bob   03"}),
      Form<msg::PickupReport>("pickup report", {32, 699, 1}),
      Form<msg::PickupTaken>("pickup taken", {32, 0, 0}),
      Form<msg::PlayerLeft>("player left", {15}),
      Form<msg::RoomStateRequest>("room state request", {1, 77}),
      Form<msg::RoomStateQuery>("room state query", {0, 77}),
      Form<msg::RoomStateAnswer>("room state", room),
      Form<msg::RoomStateToRequester>("room state with pickups", withList),
      Form<msg::JoinRunningGame>("join running game", {30, -5, 2000000000}),
      Form<msg::JoinRequest>("join request", {}),
      Form<msg::GameStart>("game start (tag)", {5}, true),
      Form<msg::GameStart>("game start", {}, false, true),
      Form<msg::GameAnnounce>("game announcement", {10, 12345, std::nullopt}),
      Form<msg::GameAnnounce>("game announcement with started", {30, 9, 1}, true),
      Form<msg::GameInfoRequest>("game info request", {}),
      Form<msg::GameAbort>("game abort", {}),
      Form<msg::WinClaim>("win claim", {1, ""}),
      Form<msg::GameOver>("game over", {0, "** RED WIN **"}),
      Form<msg::Tagged>("tagged", {6}),
      Form<msg::JoinBlueTeam>("blue team", {1}),
      Form<msg::JoinRedTeam>("red team", {1}),
      Form<msg::Teams>("teams", {{{0, 0}, {1, 1}, {2, 2}}}),
      Form<msg::RoomStateUnavailable>("room state unavailable", {77, 0}),
      Form<msg::PickupList>("pickup list", {""}),
  };
}

std::vector<F> AsFields(const std::vector<Item>& items) {
  std::vector<F> out;
  for (const Item& i : items) {
    if (i.type == 2)
      out.push_back(B{i.number});
    else if (i.type == 8)
      out.push_back(L{i.number});
    else
      out.push_back(S{i.text});
  }
  return out;
}

int32_t NetIdOf(const msg::Sender& from) { return from.host ? 7 : 1001; }

// Every form: the message the writer builds reads back equal, and so does nothing that differs from
// it in shape: a field missing or added, any field of another kind. None of those has a text fetched.
TEST_F(NetTest, EveryFormReadsBackWhatTheWriterBuilds) {
  for (const FormCase& c : EveryForm()) {
    SCOPED_TRACE(c.name);
    Rec().Reset();
    c.send();
    ASSERT_EQ(SentPackets().size(), 1u);
    const std::vector<F> fields = AsFields(SentPackets()[0].items);
    auto reads = [&](const std::vector<F>& f, const std::function<bool()>& reader) {
      Rec().Reset();
      QueueFrom(NetIdOf(c.from), f);
      return reader();
    };
    EXPECT_TRUE(reads(fields, c.readsBack));
    std::vector<std::pair<std::string, std::vector<F>>> changed;
    if (fields.size() > 1) {
      changed.emplace_back("last field missing", std::vector<F>(fields.begin(), fields.end() - 1));
    }
    auto more = fields;
    more.push_back(B{0});
    changed.emplace_back("a further field", more);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      auto other = fields;
      if (auto* b = std::get_if<B>(&fields[i]))
        other[i] = L{b->v};
      else if (auto* l = std::get_if<L>(&fields[i]))
        other[i] = S{std::to_string(l->v)};
      else
        other[i] = L{0};
      changed.emplace_back("field " + std::to_string(i) + " of another kind", other);
    }
    for (const auto& [what, f] : changed) {
      SCOPED_TRACE(what);
      const bool expected =
          (c.lastOptional && what == "last field missing") || (c.optionalByte && what == "a further field");
      EXPECT_EQ(reads(f, c.reads), expected);
      if (!expected) {
        EXPECT_EQ(Rec().TextBytes(), 0);
      }
    }
  }
}

// Messages of every form changed at random (fixed seed): a number, a kind, a text or the field
// count. Whatever the reader takes, the writer builds again item for item, so a message passed on
// from its payload is the message that arrived.
TEST_F(NetTest, WhatTheReaderTakesTheWriterBuildsAgain) {
  std::mt19937 random(12);
  const int32_t numbers[] = {-1001, -1000, -1,  0,    1,    2,      3,       4,         15,       16,
                             54,    55,    98,  99,   100,  255,    256,     300,       301,      512,
                             699,   700,   999, 1000, 1001, 999999, 1000000, INT32_MAX, INT32_MIN};
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  auto text = [&] {
    std::string t;
    const int n = pick(4) == 0 ? pick(kPickupListTextLimit + 3) : pick(20);
    for (int i = 0; i < n; ++i)
      t.push_back(static_cast<char>(pick(3) == 0 ? '0' + pick(10) : ' ' + pick(95)));
    return t;
  };
  int taken = 0, dropped = 0;
  for (const FormCase& c : EveryForm()) {
    SCOPED_TRACE(c.name);
    Rec().Reset();
    c.send();
    const std::vector<F> honest = AsFields(SentPackets()[0].items);
    for (int round = 0; round < 300; ++round) {
      std::vector<F> f = honest;
      for (int changes = 1 + pick(3); changes > 0; --changes) {
        const std::size_t i = 1 + static_cast<std::size_t>(pick(static_cast<int>(f.size())));
        const int32_t n = numbers[pick(std::size(numbers))];
        switch (pick(5)) {
          case 0:
            if (i < f.size()) f[i] = B{n & 0xFF};
            break;
          case 1:
            if (i < f.size()) f[i] = L{n};
            break;
          case 2:
            if (i < f.size()) f[i] = S{text()};
            break;
          case 3:
            f.insert(f.begin() + static_cast<std::ptrdiff_t>(i), F{B{n & 0xFF}});
            break;
          default:
            if (i < f.size()) f.erase(f.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
      }
      Rec().Reset();
      QueueFrom(NetIdOf(c.from), f);
      const auto echoed = c.echo();
      if (!echoed) {
        ++dropped;
        continue;
      }
      ++taken;
      EXPECT_EQ(AsFields(*echoed).size(), f.size());
      std::vector<Item> sent;
      for (const F& x : f) {
        if (auto* b = std::get_if<B>(&x))
          sent.push_back({2, b->v});
        else if (auto* l = std::get_if<L>(&x))
          sent.push_back({8, l->v});
        else
          sent.push_back({64, 0, std::get<S>(x).v});
      }
      EXPECT_EQ(*echoed, sent);
    }
  }
  // Both happen: the changes are not all fatal, nor all harmless.
  EXPECT_GT(taken, 500);
  EXPECT_GT(dropped, 2000);
}

// Messages that do not fit their form, each dropped by the reader, beside the nearest ones that fit.
TEST_F(NetTest, MessagesThatDoNotFitTheirFormAreDropped) {
  const auto bob = msg::Sender::Client(1), host = msg::Sender::Host();
  auto state = [](int slot, int x, int y, int flipped, int room, int score, int followed) {
    return std::vector<F>{B{5}, B{slot}, L{x}, L{y}, L{flipped}, L{room}, L{score}, B{9}, B{followed}};
  };
  auto world = [](int count, int entries, int x) {
    std::vector<F> f = {B{2}, B{count}};
    for (int k = 0; k < entries; ++k) f.insert(f.end(), {B{k}, L{x}, L{300}, L{0}, L{32}, L{0}, B{9}, B{99}});
    return f;
  };
  auto roomState = [](std::vector<F> head, std::vector<std::vector<F>> enemies,
                      std::optional<std::string> list) {
    std::vector<F> f = {B{14}};
    f.insert(f.end(), head.begin(), head.end());
    f.push_back(B{static_cast<int32_t>(enemies.size())});
    for (const auto& e : enemies) f.insert(f.end(), e.begin(), e.end());
    if (list) f.push_back(S{*list});
    return f;
  };
  const std::vector<F> roomHead = {B{2}, L{32}, L{5}, L{54}, L{0}, L{2}, L{0}, L{0}};
  auto withHead = [&](std::size_t i, F v) {
    auto h = roomHead;
    h[i] = v;
    return h;
  };
  struct Case {
    const char* name;
    msg::Sender from;
    std::vector<F> fields;
    std::function<bool(msg::Sender)> read;
    bool fits;
  };
  auto as = [](auto form) {
    using Form = decltype(form);
    return std::function<bool(msg::Sender)>([](msg::Sender s) { return msg::Read<Form>(s).has_value(); });
  };
  const auto playerState = as(msg::PlayerState{}), worldState = as(msg::WorldState{}), chat = as(msg::Chat{});
  const auto info = as(msg::PlayerInfo{}), report = as(msg::PickupReport{}),
             answer = as(msg::RoomStateAnswer{});
  const auto toRequester = as(msg::RoomStateToRequester{});
  const std::vector<Case> cases = {
      // Too few and too many fields; the wrong kind.
      {"player state without its followed slot",
       bob,
       {B{5}, B{1}, L{0}, L{300}, L{0}, L{32}, L{0}, B{9}},
       playerState,
       false},
      {"player state with a further field", bob,
       [&] {
         auto f = state(1, 0, 300, 0, 32, 0, 99);
         f.push_back(B{0});
         return f;
       }(),
       playerState, false},
      {"player state with x as a byte",
       bob,
       {B{5}, B{1}, B{0}, L{300}, L{0}, L{32}, L{0}, B{9}, B{99}},
       playerState,
       false},
      {"player state with its slot as a long",
       bob,
       {B{5}, L{1}, L{0}, L{300}, L{0}, L{32}, L{0}, B{9}, B{99}},
       playerState,
       false},
      {"type as a long", bob, {L{5}, B{1}, L{0}, L{300}, L{0}, L{32}, L{0}, B{9}, B{99}}, playerState, false},
      {"world state that counts more players than it has", host, world(3, 2, 100), worldState, false},
      {"world state that counts fewer players than it has", host, world(1, 2, 100), worldState, false},
      {"world state of 17 players", host, world(17, 17, 100), worldState, false},
      {"world state of 16 players", host, world(16, 16, 100), worldState, true},
      // Numbers out of range, beside the last ones in range.
      {"x 512 (slot 15's start place)", bob, state(1, 512, 352, 0, 32, 0, 99), playerState, true},
      {"parked at (999, 999)", bob, state(1, 999, 999, 0, 180, 0, 99), playerState, true},
      {"x -1000", bob, state(1, -1000, 352, 0, 32, 0, 99), playerState, true},
      {"x 1001", bob, state(1, 1001, 352, 0, 32, 0, 99), playerState, false},
      {"x -1001", bob, state(1, -1001, 352, 0, 32, 0, 99), playerState, false},
      {"y 2147483647", bob, state(1, 0, 2147483647, 0, 32, 0, 99), playerState, false},
      {"y 1001 in a world state", host, world(2, 2, 1001), worldState, false},
      {"flipped 2", bob, state(1, 0, 352, 2, 32, 0, 99), playerState, false},
      {"room 0", bob, state(1, 0, 352, 0, 0, 0, 99), playerState, false},
      {"room 256", bob, state(1, 0, 352, 0, 256, 0, 99), playerState, false},
      {"score 999999", bob, state(1, 0, 352, 0, 32, 999999, 99), playerState, true},
      {"score 1000000", bob, state(1, 0, 352, 0, 32, 1000000, 99), playerState, false},
      {"score -1", bob, state(1, 0, 352, 0, 32, -1, 99), playerState, false},
      {"following slot 15", bob, state(1, 0, 352, 0, 32, 0, 15), playerState, true},
      {"following slot 16", bob, state(1, 0, 352, 0, 32, 0, 16), playerState, false},
      {"following slot 98", bob, state(1, 0, 352, 0, 32, 0, 98), playerState, false},
      {"pickup 699", bob, {B{10}, L{32}, L{699}, B{1}}, report, true},
      {"pickup 700", bob, {B{10}, L{32}, L{700}, B{1}}, report, false},
      {"pickup -1", bob, {B{10}, L{32}, L{-1}, B{1}}, report, false},
      {"pickup in room 0", bob, {B{10}, L{0}, L{3}, B{1}}, report, false},
      {"room state", bob, roomState(roomHead, {{L{-16}, L{160}, B{3}}}, std::nullopt), answer, true},
      {"room state with rope amplitude 55", bob, roomState(withHead(3, L{55}), {}, std::nullopt), answer,
       false},
      {"room state with rope step 3", bob, roomState(withHead(5, L{3}), {}, std::nullopt), answer, false},
      {"room state with enemy cycle 301", bob, roomState(withHead(6, L{301}), {}, std::nullopt), answer,
       false},
      {"room state for requester 16", bob, roomState(withHead(0, B{16}), {}, std::nullopt), answer, false},
      {"room state with enemy state 4", bob, roomState(roomHead, {{L{0}, L{160}, B{4}}}, std::nullopt),
       answer, false},
      {"room state with an enemy at x 1001", bob,
       roomState(roomHead, {{L{1001}, L{160}, B{0}}}, std::nullopt), answer, false},
      {"teams with team 3", host, {B{27}, B{1}, B{2}, L{3}}, as(msg::Teams{}), false},
      {"teams with slot 16", host, {B{27}, B{1}, B{16}, L{1}}, as(msg::Teams{}), false},
      {"player left of slot 16", host, {B{11}, B{16}}, as(msg::PlayerLeft{}), false},
      {"tagged slot 255", host, {B{24}, B{255}}, as(msg::Tagged{}), false},
      {"first IT in slot 16", host, {B{19}, B{16}}, as(msg::GameStart{}), false},
      {"started flag 2", host, {B{20}, B{30}, L{9}, L{2}}, as(msg::GameAnnounce{}), false},
      {"handshake reply for slot 16", host, {B{6}, B{16}, L{5}}, as(msg::HandshakeReply{}), false},
      {"handshake reply of another version", host, {B{6}, B{1}, L{4}}, as(msg::HandshakeReply{}), true},
      {"room state unavailable for requester 16",
       bob,
       {B{59}, L{77}, B{16}},
       as(msg::RoomStateUnavailable{}),
       false},
      // The pickup list only in the copy for the requester.
      {"room state to the requester without its pickup list", host, roomState(roomHead, {}, std::nullopt),
       toRequester, false},
      {"room state to the host with a pickup list", bob, roomState(roomHead, {}, "3#"), answer, false},
      {"room state to the requester", host, roomState(roomHead, {}, "3#"), toRequester, true},
      // Texts over their length.
      {"chat line of 60 characters", bob, {B{1}, S{"01:" + std::string(kChatEditorLength, 'a')}}, chat, true},
      {"chat line of 61 characters",
       bob,
       {B{1}, S{"01:" + std::string(kChatEditorLength + 1, 'a')}},
       chat,
       false},
      {"player info of 11 characters", bob, {B{7}, S{"  Bob   1  "}, L{3}}, info, false},
      {"roster of 193 characters",
       host,
       {B{8}, S{std::string(kRosterTextLimit + 1, '0')}},
       as(msg::Roster{}),
       false},
      {"result of 33 characters",
       host,
       {B{23}, S{std::string(kResultTextLimit + 1, '*')}},
       as(msg::GameOver{}),
       false},
      {"pickup list of 2801 characters",
       host,
       {B{60}, S{std::string(kPickupListTextLimit + 1, '#')}},
       as(msg::PickupList{}),
       false},
      // A client speaks for its own slot only; the host for anybody.
      {"player state for another slot", bob, state(2, 0, 352, 0, 32, 0, 99), playerState, false},
      {"chat line under another slot", bob, {B{1}, S{"02:hi"}}, chat, false},
      {"chat line without its slot", bob, {B{1}, S{"hi"}}, chat, false},
      {"chat line of the host for slot 2", host, {B{1}, S{"02:hi"}}, chat, true},
      {"player info for another slot", bob, {B{7}, S{"  Bob   2"}, L{3}}, info, false},
      {"player info without its name", bob, {B{7}, S{"Bob1"}, L{3}}, info, false},
      {"pickup report for another collector", bob, {B{10}, L{32}, L{3}, B{2}}, report, false},
      {"room state request for another slot", bob, {B{12}, B{2}, L{77}}, as(msg::RoomStateRequest{}), false},
      {"win claim for another slot", bob, {B{23}, B{2}}, as(msg::WinClaim{}), false},
      {"team choice for another slot", bob, {B{25}, B{2}}, as(msg::JoinBlueTeam{}), false},
      {"team choice of slot 2 passed on by the host", host, {B{26}, B{2}}, as(msg::JoinRedTeam{}), true},
      // Who may send a form at all.
      {"world state from a client", bob, world(1, 1, 100), worldState, false},
      {"player state from the host", host, state(1, 0, 352, 0, 32, 0, 99), playerState, false},
      {"game over text from a client", bob, {B{23}, S{"  Bob   "}}, as(msg::GameOver{}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rec().Reset();
    QueueFrom(NetIdOf(c.from), c.fields);
    EXPECT_EQ(c.read(c.from), c.fits);
    // A text is fetched only when all else fits: over-long texts never are.
    if (!c.fits && c.fields.size() > 1 && std::holds_alternative<S>(c.fields.back()) &&
        std::get<S>(c.fields.back()).v.size() > 60) {
      EXPECT_EQ(Rec().TextBytes(), 0);
    }
  }
}

// Every value the game itself sends fits its form: the enemies of every room (their places along
// their whole path, and their states), the start places of every slot, and the rope.
TEST_F(NetTest, EveryValueTheGameSendsFitsTheTable) {
  auto place = [](int v) { return v >= msg::kPlaces.lo && v <= msg::kPlaces.hi; };
  int rooms[256] = {};
  for (int i = 0; i <= EnemyLastIndex; ++i) {
    const EnemyType& e = Enemies[static_cast<std::size_t>(i)];
    SCOPED_TRACE("enemy " + std::to_string(i));
    ++rooms[e.room];
    const int margin = e.speed + 32;  // a step beyond either end, and the arrows' way out of the room
    for (int v : {e.x, e.minX - margin, e.maxX + margin, e.y + 144, e.minY - margin, e.maxY + margin})
      EXPECT_TRUE(place(v)) << v;
    EXPECT_GE(e.startDirection, msg::kEnemyStates.lo);
    EXPECT_LE(e.startDirection, msg::kEnemyStates.hi);
  }
  for (int room = 1; room <= 255; ++room) EXPECT_EQ(RoomEnemyRecords(room), rooms[room]);
  for (int n : rooms) EXPECT_LE(n, 255);
  for (int slot = 0; slot < kMaxPlayers; ++slot)
    EXPECT_TRUE(place(StartPlaceX(slot)) && place(32 * slot + 32));
  EXPECT_LE(Rope.amplitude, msg::kRopeAmplitudes.hi);
}

}  // namespace
}  // namespace game::nettest
