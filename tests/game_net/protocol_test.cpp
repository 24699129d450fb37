// The message builders: the exact packet bytes the library is handed, and the send arguments.
#include <functional>

#include "net_fixture.h"

namespace game::nettest {
namespace {

// Reads whitespace-separated hex pairs, so "a5 1e" gives the two bytes 0xa5 and 0x1e. std::stoul
// throws on a token that does not start as a hex number, which fails the calling test.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::istringstream in(text);
  for (std::string byte; in >> byte;) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

// One builder call and the whole packet expected from it: four CRC-32 bytes with the lowest first,
// a zero kind byte, then the items, each a type code followed by its value. In the join request,
// d8 ca ce 3e is the checksum, 00 the kind and 02 12 a byte item holding 18. The checksum covers
// everything after it, so changing one item changes the first four bytes too.
struct Vector {
  const char* name;
  std::function<void()> build;
  const char* bytes;
  bool frequent;
};

using ProtocolBytes = NetTest;

TEST_F(ProtocolBytes, BuildersGiveTheKnownPackets) {
  const std::vector<Vector> cases = {
      {"handshake request", [] { SendHandshakeRequest(); }, "a5 1e 14 24 00 02 06", false},
      {"handshake reply slot 1", [] { SendHandshakeReply(1); }, "08 30 7e 50 00 02 06 02 01 08 05 00 00 00",
       false},
      {"player info Bob skin 3", [] { SendPlayerInfo("  Bob   ", 1, 3); },
       "97 3f 35 03 00 02 07 40 20 20 42 6f 62 20 20 20 31 00 08 03 00 00 00", false},
      {"join request", [] { SendJoinRequest(); }, "d8 ca ce 3e 00 02 12", false},
      {"game info request", [] { SendGameInfoRequest(); }, "7b 5f aa a0 00 02 15", false},
      {"player state",
       [] {
         // SendPlayerState takes no slot argument; the 02 01 after the message type is this value.
         // The longs are little-endian: 352 is 0x160 and appears as 08 60 01 00 00.
         OwnSlot = 1;
         SendPlayerState(32, 352, 0, 180, 0, 9, 99);
       },
       "53 e9 dd 72 00 02 05 02 01 08 20 00 00 00 08 60 01 00 00 08 00 00 00 00 08 b4 00 00 00 08 00 00 00 "
       "00 02 09 "
       "02 63",
       true},
      {"chat 01:hi", [] { SendChatLine("01:hi"); }, "3f f1 8b b0 00 02 01 40 30 31 3a 68 69 00", false},
      {"announce mode 10 at 12345", [] { SendGameAnnounce(10, 12345, std::nullopt); },
       "14 54 b1 9a 00 02 14 02 0a 08 39 30 00 00", false},
  };
  for (const Vector& v : cases) {
    SCOPED_TRACE(v.name);
    // Drops the previous case's packet, so that exactly one is expected below.
    Rec().Reset();
    Roster[1].netId = 1001;
    v.build();
    const auto sent = SentPackets();
    // An assertion rather than an expectation, because sent[0] is read next and must exist.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, Hex(v.bytes));
    if (v.frequent) {
      EXPECT_EQ((std::vector<int32_t>{sent[0].target, sent[0].priority, sent[0].timeout, sent[0].flags}),
                (std::vector<int32_t>{0, 1, 500, 48}));
    } else {
      EXPECT_EQ(sent[0].priority, 2);
      EXPECT_EQ(sent[0].timeout, 1500);
      EXPECT_EQ(sent[0].flags, 50);
    }
  }
}

// SendReliable(slot) goes to the slot's network id; slot 0 and a slot out of range go to everybody.
TEST_F(ProtocolBytes, ReliableSendsGoToTheSlotsNetworkId) {
  Roster[3].netId = 4242;
  const std::vector<std::pair<int, int32_t>> cases = {{3, 4242}, {0, 0}};
  for (const auto& [slot, target] : cases) {
    Rec().Reset();
    ZrvSendByte(kGameAbortMsg);
    SendReliable(slot);
    ASSERT_EQ(SentPackets().size(), 1u);
    EXPECT_EQ(SentPackets()[0].target, target) << "slot " << slot;
  }
  // A slot outside the roster names nobody: nothing is sent and the stream starts clean.
  for (int slot : {16, -1}) {
    Rec().Reset();
    ZrvSendByte(kGameAbortMsg);
    SendReliable(slot);
    EXPECT_TRUE(SentPackets().empty()) << "slot " << slot;
    EXPECT_EQ(Rec().StreamItems(), 0) << "slot " << slot;
  }
}

// A send the library refuses leaves nothing behind: the next message starts clean.
TEST_F(ProtocolBytes, RefusedSendDoesNotCorruptTheNextMessage) {
  Rec().SetSendResult(0);
  SendChatLine("01:lost");
  EXPECT_EQ(Rec().Clears(), 1);
  EXPECT_EQ(Rec().StreamItems(), 0);
  Rec().SetSendResult(-1);
  SendJoinRequest();
  const auto sent = SentPackets();
  // The refused chat line counts as the first packet, and the join request is the second.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].bytes, Hex("d8 ca ce 3e 00 02 12"));
}

// Each message's items in order, for the messages without a fixed test packet.
TEST_F(ProtocolBytes, MessageLayouts) {
  // Builders that name the sender take it from here. It is the closing {2, 2} of both team
  // choices, where the argument only selects the type: team 2 gives 25 and team 1 gives 26.
  OwnSlot = 2;
  struct Layout {
    const char* name;
    std::function<void()> build;
    std::vector<Item> items;
  };
  // Expected items are {type, number, text}, with type 2 a byte, 8 a long and 64 a text. In the
  // world state, the second item is the number of entries, and each entry then takes eight items
  // beginning with its slot.
  const std::vector<Layout> cases = {
      {"world state",
       [] {
         SendWorldState({{1, 10, 20, 1, 32, 5, 9, 99}});
       },
       {{2, 2}, {2, 1}, {2, 1}, {8, 10}, {8, 20}, {8, 1}, {8, 32}, {8, 5}, {2, 9}, {2, 99}}},
      {"pickup taken (client)", [] { SendPickupTaken(32, 17); }, {{2, 10}, {8, 32}, {8, 17}, {2, 2}}},
      {"pickup taken (host)", [] { SendPickupTakenTo(0, 32, 17); }, {{2, 10}, {8, 32}, {8, 17}}},
      {"player left", [] { SendPlayerLeft(4); }, {{2, 11}, {2, 4}}},
      {"room state request", [] { SendRoomStateRequest(77); }, {{2, 12}, {2, 2}, {8, 77}}},
      {"room state unavailable", [] { SendRoomStateUnavailable(77, 3); }, {{2, 59}, {8, 77}, {2, 3}}},
      {"join running game",
       [] { SendJoinRunningGame(555, 30, 1000, 2000); },
       {{2, 15}, {2, 30}, {8, 1000}, {8, 2000}}},
      {"game start (tag)", [] { SendGameStart(5); }, {{2, 19}, {2, 5}}},
      {"game start", [] { SendGameStart(std::nullopt); }, {{2, 19}}},
      {"announce with started", [] { SendGameAnnounce(30, 9, 1); }, {{2, 20}, {2, 30}, {8, 9}, {8, 1}}},
      {"game over (slot)", [] { SendGameOverSlot(2); }, {{2, 23}, {2, 2}}},
      {"game over (text)", [] { SendGameOverText("** RED WIN **"); }, {{2, 23}, {64, 0, "** RED WIN **"}}},
      {"tagged", [] { SendTagged(6); }, {{2, 24}, {2, 6}}},
      {"blue team", [] { SendTeamChoice(2); }, {{2, 25}, {2, 2}}},
      {"red team", [] { SendTeamChoice(1); }, {{2, 26}, {2, 2}}},
      {"teams",
       [] {
         // The list goes out as its length, 2, followed by a slot byte and a team long per pair.
         SendTeams({{0, 1}, {2, 2}});
       },
       {{2, 27}, {2, 2}, {2, 0}, {8, 1}, {2, 2}, {8, 2}}},
  };
  for (const Layout& c : cases) {
    SCOPED_TRACE(c.name);
    Rec().Reset();
    c.build();
    const auto sent = SentPackets();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].items, c.items);
  }
}

TEST_F(ProtocolBytes, PickupListTextNamesTheActivePickupsOfTheRoom) {
  // The fixture has loaded the game's own pickups; blanking them leaves just the four set below.
  for (auto& p : Pickups) p = PickupType{};
  // Kept above 25, the highest index filled in below.
  PickupLastIndex = 30;
  Pickups[3] = {9, 0, 0, 0, 1};
  Pickups[17] = {9, 0, 0, 0, 1};
  Pickups[18] = {9, 0, 0, 0, 0};  // taken
  Pickups[25] = {8, 0, 0, 0, 1};  // another room
  // Each index is followed by its own #, the last one included, and a room without active pickups
  // gives an empty text.
  EXPECT_EQ(PickupListText(9), "3#17#");
  EXPECT_EQ(PickupListText(8), "25#");
  EXPECT_EQ(PickupListText(7), "");
}

}  // namespace
}  // namespace game::nettest
