// In-process tests of the wire format: CRC, send flags, the item stream byte by byte, parsing of
// received packets into events, the field readers' conversions, the queue limit and forwarding.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "multiplayer/datablock.h"
#include "multiplayer/fields.h"
#include "multiplayer/include/zarvik.h"
#include "multiplayer/receive.h"
#include "multiplayer/session_frame.h"
#include "multiplayer/stream.h"
#include "multiplayer/wire.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Hex(const std::string& hex) {
  Bytes b;
  std::string digits;
  for (char c : hex)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    b.push_back(uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return b;
}

// A whole packet from item bytes: CRC, kind 0, items.
Bytes AppPacket(const Bytes& items) {
  Bytes body{0};
  body.insert(body.end(), items.begin(), items.end());
  return zrv::MakeWirePacket(body.data(), body.size());
}

// The items of the DataStream (without the kind byte).
Bytes StreamItems() {
  Bytes s = zrv::StreamSnapshot();
  return s.empty() ? s : Bytes(s.begin() + 1, s.end());
}

class ZarvikNetWire : public ::testing::Test {
 protected:
  void SetUp() override {
    zrv::net::SetInitialized(true);
    zrv::ClearStream();
    zrv::ClearReceiveQueue();
    zrv::SetReceiveQueueLimit(100);
  }
  void TearDown() override {
    zrv::ClearStream();
    zrv::ClearReceiveQueue();
    zrv::net::SetInitialized(false);
  }
  // Feeds a packet from player 77 and answers whether an event was queued.
  bool Feed(const Bytes& packet) { return zrv::FeedPacketForTest(packet.data(), packet.size(), 77); }
};

TEST(ZarvikNetCrc32, MatchesTheStandardCheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(zrv::Crc32(text, 9), 0xCBF43926u);
}

TEST(ZarvikNetSendFlags, NoCompletionKeepsAnExplicitGuarantee) {
  struct Case {
    int32_t priority, flags;
    uint32_t init, expected;
  };
  const Case cases[] = {
      {1, 48, 0, 0x172},      // the game's frequent state messages
      {2, 50, 0, 0x1BA},      // the game's reliable messages: guaranteed, no completion
      {0, 18, 0, 0x13A},      // guaranteed without completion, normal priority
      {0, 16, 0x20, 0x132},   // no completion wins over the guaranteed default
      {0, 20, 0, 0x132},      // no completion wins over complete-on-process
      {0, 3, 0, 0x80000130},  // synchronous wins over guaranteed
      {2, 2, 0, 0x1B8},          {2, 4, 0, 0x1BC},
      {0, 0, 0, 0x130},          {0, 8, 0, 0x120},  // sequential: no non-sequential flag
      {0, 0, 0x20, 0x138},                          // guaranteed by default
      {0, 0, 0x40, 0x120},                          // sequential by default
      {0, 1 | 4, 0, 0x8000013C},                    // synchronous, complete on process
  };
  for (const Case& c : cases)
    EXPECT_EQ(zrv::UpdateNetworkSendFlags(c.priority, c.flags, c.init), c.expected)
        << "priority " << c.priority << " flags " << c.flags << " init " << c.init;
}

TEST(ZarvikNetWirePacket, LibraryPacketsHaveTheirKnownBytes) {
  struct Case {
    const char* body;
    const char* packet;
  };
  const Case cases[] = {
      {"06", "b8 4a 61 3b 06"},
      {"07", "2e 7a 66 4c 07"},
      {"09", "29 57 de ab 09"},
      {"08 e8 03 00 00", "52 6b df e7 08 e8 03 00 00"},
      {"00 02 05 08 64 00 00 00", "66 74 44 26 00 02 05 08 64 00 00 00"},
      {"00 00 68 70 00 08 07 00 00 00", "2b 70 4b a1 00 00 68 70 00 08 07 00 00 00"},
      {"00 02 06", "a5 1e 14 24 00 02 06"},
  };
  for (const Case& c : cases) {
    const Bytes body = Hex(c.body);
    EXPECT_EQ(zrv::MakeWirePacket(body.data(), body.size()), Hex(c.packet)) << c.body;
  }
}

TEST_F(ZarvikNetWire, SendingExportsAppendTheirItemBytes) {
  const int32_t longs[2] = {1, 2};
  struct Case {
    const char* what;
    int32_t (*append)();
    int32_t result;
    const char* items;
  };
  static const int32_t* kLongs = longs;
  const Case cases[] = {
      {"byte 300", [] { return ZRV_SendByte(300); }, -1, "02 2c"},
      {"int -1", [] { return ZRV_SendInt(-1); }, -1, "04 ff ff"},
      {"word 0x1234", [] { return ZRV_SendWord(0x1234); }, -1, "04 34 12"},
      {"long 100", [] { return ZRV_SendInteger(100); }, -1, "08 64 00 00 00"},
      {"empty string", [] { return ZRV_SendString(""); }, -1, "40 00"},
      {"null string", [] { return ZRV_SendString(nullptr); }, -1, "40 00"},
      {"string abc", [] { return ZRV_SendString("abc"); }, -1, "40 61 62 63 00"},
      {"empty name", [] { return ZRV_SetFieldName(""); }, 0, ""},
      {"name hp", [] { return ZRV_SetFieldName("hp"); }, -1, "00 68 70 00"},
      {"float 1.0", [] { return ZRV_SendFloat(1.0f); }, -1, "10 00 00 80 3f"},
      {"long array", [] { return ZRV_ArraySendInteger(kLongs, 2); }, -1,
       "09 02 00 00 00 01 00 00 00 02 00 00 00"},
      {"empty array", [] { return ZRV_ArraySendByte(nullptr, 0); }, -1, "03 00 00 00 00"},
      {"parsed ab|c", [] { return ZRV_ArraySendParsedString("ab|c", ""); }, -1,
       "41 03 00 00 00 02 00 00 00 7c 61 62 7c 63 00"},
      {"parsed empty", [] { return ZRV_ArraySendParsedString("", ","); }, -1,
       "41 01 00 00 00 01 00 00 00 2c 00"},
      {"raw",
       [] {
         static const uint8_t r[6] = {6, 0, 0, 0, 9, 8};
         return ZRV_SendRawData(r, 6);
       },
       -1, "80 06 00 00 00 09 08"},
      // Sizes and counts that would wrap or read past the caller's data are refused.
      {"negative raw size",
       [] {
         static const uint8_t r[4] = {};
         return ZRV_SendRawData(r, -1);
       },
       0, ""},
      {"negative count", [] { return ZRV_ArraySendInteger(kLongs, -5); }, 0, ""},
      {"huge count", [] { return ZRV_ArraySendInteger(kLongs, 0x7FFFFFFF); }, 0, ""},
  };
  for (const Case& c : cases) {
    zrv::ClearStream();
    EXPECT_EQ(c.append(), c.result) << c.what;
    EXPECT_EQ(StreamItems(), Hex(c.items)) << c.what;
  }
}

TEST_F(ZarvikNetWire, NothingIsAppendedBeforeInitialisation) {
  zrv::net::SetInitialized(false);
  EXPECT_EQ(ZRV_SendByte(1), 0);
  EXPECT_EQ(ZRV_SendString("x"), 0);
  EXPECT_EQ(ZRV_UpdateNetwork(0, 2, 1500, 50), 0);
  EXPECT_EQ(zrv::StreamLength(), 0u);
}

TEST_F(ZarvikNetWire, GameStateMessageIsA38BytePacket) {
  ZRV_SendByte(5);
  ZRV_SendByte(3);
  for (int32_t v : {100, 200, 1, 32, 0}) ZRV_SendInteger(v);
  ZRV_SendByte(3);
  ZRV_SendByte(3);
  const Bytes s = zrv::StreamSnapshot();
  const Bytes packet = zrv::MakeWirePacket(s.data(), s.size());
  EXPECT_EQ(packet.size(), 38u);
  EXPECT_EQ(packet,
            Hex("5D 3E F7 04 00 02 05 02 03 08 64 00 00 00 08 C8 00 00 00 08 01 00 00 00 08 20 00 00 00 08 "
                "00 00 00 00 02 03 02 03"));
}

TEST(ZarvikNetParse, ValidItemsBecomeNamedFields) {
  struct Case {
    const char* items;
    std::vector<std::string> names;
    std::vector<int> types;
    std::vector<uint32_t> counts;
  };
  const Case cases[] = {
      {"02 05 08 64 00 00 00", {"Fld0", "Fld1"}, {2, 8}, {1, 1}},
      {"02 01 00 68 70 00 08 07 00 00 00", {"Fld0", "hp"}, {2, 8}, {1, 1}},
      {"08 01 00 00 00 00 74 61 69 6c 00", {"Fld0"}, {8}, {1}},  // a name at the end names nothing
      {"41 02 00 00 00 04 00 00 00 2c 61 2c 62 2c 2c 63 00", {"Fld0"}, {65}, {4}},  // a,b,,c
      {"09 00 00 00 00 02 09", {"Fld0", "Fld1"}, {9, 2}, {0, 1}},                   // empty array
      {"80 05 00 00 00 aa 04 07 00", {"Fld0", "Fld1"}, {128, 4}, {1, 1}},           // raw of 5 bytes
      {"02 01 01 02 03", {"Fld0"}, {2}, {1}},                                       // type 1 ends the parse
      {"02 01 81 08 00 00 00", {"Fld0"}, {2}, {1}},                                 // a raw array ends it too
  };
  for (const Case& c : cases) {
    const Bytes items = Hex(c.items);
    std::vector<zrv::EventField> fields;
    ASSERT_TRUE(zrv::ParseAppItems(items.data(), items.size(), fields)) << c.items;
    ASSERT_EQ(fields.size(), c.names.size()) << c.items;
    for (size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(fields[i].name, c.names[i]) << c.items;
      EXPECT_EQ(fields[i].type, c.types[i]) << c.items;
      EXPECT_EQ(fields[i].count, c.counts[i]) << c.items;
      EXPECT_EQ(fields[i].data.size(), size_t(fields[i].elementSize) * fields[i].count) << c.items;
    }
  }
}

TEST(ZarvikNetParse, MalformedPacketsAreDropped) {
  const char* cases[] = {
      "",                                           // no item
      "00 68 70 00",                                // only a name
      "00 68 70",                                   // a name without its NUL
      "05",                                         // an unknown first type
      "08 01 02",                                   // a long cut short
      "09 ff ff ff ff 01 02 03 04",                 // an array count far beyond the packet
      "09 02 00 00 00 01 00 00 00",                 // an array one element short
      "40 61 62 63",                                // a string without its NUL
      "41 02 00 00 00 05 00 00 00 2c 61 2c 62 00",  // piece count that the text does not hold
      "41 00 00 00 00 01 00 00 00 2c 61 00",        // element size 0
      "41 ff ff 00 00 01 00 00 00 2c 61 00",        // element size beyond the text
      "41 02 00 00 00 01 00 00 00 2c",              // parsed string without its text
      "80 02 00 00 00",                             // raw block shorter than its own length word
      "80 40 00 00 00 01 02 03 04",                 // raw block longer than the packet
      "02 05 08 01",                                // a good field, then a long cut short
  };
  for (const char* c : cases) {
    const Bytes items = Hex(c);
    std::vector<zrv::EventField> fields;
    EXPECT_FALSE(zrv::ParseAppItems(items.data(), items.size(), fields)) << c;
  }
}

TEST(ZarvikNetParse, LayoutCannotBeReshapedByNames) {
  // "x.b" before a string, "a|b" before a byte: one field each, with the item's own type and size.
  const Bytes items = Hex("00 78 2e 62 00 40 68 65 6c 6c 6f 00 00 61 7c 62 00 02 07");
  std::vector<zrv::EventField> fields;
  ASSERT_TRUE(zrv::ParseAppItems(items.data(), items.size(), fields));
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].name, "x.b");
  EXPECT_EQ(fields[0].type, 64);
  EXPECT_EQ(fields[0].elementSize, 6u);
  EXPECT_EQ(fields[1].name, "a|b");
  EXPECT_EQ(fields[1].type, 2);
}

TEST(ZarvikNetParse, ReservedNamesStayUnnamedSoMetadataCannotBeForged) {
  // The sender names its long "SenderID" and its byte "MessageSize".
  const Bytes packet =
      AppPacket(Hex("00 53 65 6e 64 65 72 49 44 00 08 e7 03 00 00 "
                    "00 4d 65 73 73 61 67 65 53 69 7a 65 00 02 01"));
  zrv::ReceivedPacket p;
  p.sender = 4242;
  p.senderContext = 3;
  p.flags = 1;
  p.data = packet.data();
  p.size = packet.size();
  std::vector<zrv::EventField> fields;
  ASSERT_TRUE(zrv::BuildAppMessageFields(p, fields));
  ASSERT_EQ(fields.size(), 6u);
  EXPECT_EQ(fields[0].name, "Fld0");
  EXPECT_EQ(fields[1].name, "Fld1");
  const char* meta[4] = {"SenderID", "SenderContext", "Flags", "MessageSize"};
  const int32_t values[4] = {4242, 3, 1, int32_t(packet.size())};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fields[2 + i].name, meta[i]);
    int32_t v;
    std::memcpy(&v, fields[2 + i].data.data(), 4);
    EXPECT_EQ(v, values[i]);
  }
}

TEST(ZarvikNetParse, AnnouncedSizesCannotExhaustMemory) {
  // 30000 separators announce 30001 pieces of 30001 bytes each: far above the event limit.
  Bytes items = Hex("41");
  const uint32_t pieces = 30001, size = 30001;
  for (int i = 0; i < 4; ++i) items.push_back(uint8_t(size >> (8 * i)));
  for (int i = 0; i < 4; ++i) items.push_back(uint8_t(pieces >> (8 * i)));
  items.push_back(',');
  items.insert(items.end(), 30000, 'a');
  items.insert(items.end(), 30000, ',');
  items.push_back(0);
  std::vector<zrv::EventField> fields;
  EXPECT_FALSE(zrv::ParseAppItems(items.data(), items.size(), fields));
}

TEST(ZarvikNetParse, EventBuiltInOnePassHoldsTheParsedFields) {
  // Every kind of item, named and unnamed, a name cut to 40 characters, a reserved name, a
  // parsed string with empty pieces, an empty array and a raw block; and more fields than a
  // usual message has, so that the layout outgrows its place on the stack.
  std::string many;
  for (int i = 0; i < 40; ++i) many += "02 " + std::to_string(10 + i % 80) + " ";
  // More unnamed fields than the library keeps ready-made names for, and a named one among them.
  std::string more = "00 61 00 ";
  for (int i = 0; i < 70; ++i) more += "02 " + std::to_string(10 + i % 80) + " ";
  const char* cases[] = {
      "02 05 02 01 08 64 00 00 00 08 c8 00 00 00 08 01 00 00 00 08 20 00 00 00 08 00 00 00 00 02 03 02 ff",
      "00 68 70 00 08 07 00 00 00 40 61 62 63 00 00 66 00 10 00 00 c0 3f 20 00 00 00 00 00 00 f0 3f",
      "41 02 00 00 00 04 00 00 00 2c 61 2c 62 2c 2c 63 00 09 00 00 00 00 05 02 00 00 00 01 00 02 00",
      "80 06 00 00 00 68 69 00 46 6c 61 67 73 00 02 01 11 01 00 00 00 00 00 80 3f 21 01 00 00 00 "
      "00 00 00 00 00 00 f0 3f",
      "00 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e "
      "6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 6e 00 04 01 80 00 00 40 00 03 03 00 00 00 01 02 03",
      many.c_str(),
      more.c_str(),
  };
  for (const char* c : cases) {
    const Bytes packet = AppPacket(Hex(c));
    zrv::ReceivedPacket p;
    p.sender = 31;
    p.senderContext = 4;
    p.flags = 1;
    p.data = packet.data();
    p.size = packet.size();
    std::vector<zrv::EventField> fields;
    ASSERT_TRUE(zrv::BuildAppMessageFields(p, fields)) << c;
    zrv::DataBlock* block = zrv::BuildAppMessageBlock(p);
    ASSERT_NE(block, nullptr) << c;
    ASSERT_EQ(block->FieldCount(), int32_t(fields.size())) << c;
    for (size_t i = 0; i < fields.size(); ++i) {
      const int32_t k = int32_t(i);
      EXPECT_EQ(block->FieldName(k), fields[i].name) << c << " field " << i;
      EXPECT_EQ(block->TypeCode(k), fields[i].type) << c << " field " << i;
      EXPECT_EQ(block->ElementSize(k), fields[i].elementSize) << c << " field " << i;
      EXPECT_EQ(block->ElementCount(k), fields[i].count) << c << " field " << i;
      ASSERT_EQ(block->FieldBytes(k), fields[i].data.size()) << c << " field " << i;
      EXPECT_EQ(Bytes(block->FieldPointer(k), block->FieldPointer(k) + block->FieldBytes(k)), fields[i].data)
          << c << " field " << i;
    }
    // Byte for byte the block a list of fields builds: every field record (type, sizes, offset, the name and
    // the zeros after it) and the data.
    zrv::DataBlock* reference = zrv::BuildDataBlock(fields);
    ASSERT_NE(reference, nullptr) << c;
    ASSERT_EQ(block->TotalSize(), reference->TotalSize()) << c;
    EXPECT_EQ(Bytes(block->Buffer(), block->Buffer() + block->TotalSize()),
              Bytes(reference->Buffer(), reference->Buffer() + reference->TotalSize()))
        << c;
    reference->Free();
    block->Free();
  }
}

TEST_F(ZarvikNetWire, CorruptOrShortPacketsQueueNothing) {
  Bytes good = AppPacket(Hex("02 05 08 64 00 00 00"));
  Bytes flipped = good;
  flipped[7] ^= 0x10;
  const Bytes cases[] = {Bytes{}, Hex("00 00 00 00"), flipped, Hex("5f 2b 8d 91 00")};
  for (const Bytes& c : cases) EXPECT_FALSE(Feed(c));
  EXPECT_EQ(ZRV_ReceiveQueueCount(), 0);
  EXPECT_TRUE(Feed(good));
  EXPECT_EQ(ZRV_ReceiveQueueCount(), 1);
}

TEST_F(ZarvikNetWire, ReceivedMessageHasItsFieldsThenMetadata) {
  const Bytes packet = AppPacket(Hex("02 05 08 64 00 00 00"));
  ASSERT_TRUE(Feed(packet));
  EXPECT_EQ(ZRV_CheckMessages(), -1);
  EXPECT_EQ(ZRV_GetMessageID(), 7);
  EXPECT_EQ(ZRV_MessageFields(), 6);
  EXPECT_EQ(ZRV_GetByte(0), 5);
  EXPECT_EQ(ZRV_GetInteger(1), 100);
  EXPECT_EQ(ZRV_FieldGetInteger("SenderID"), 77);
  EXPECT_EQ(ZRV_FieldGetInteger("MessageSize"), 12);
  EXPECT_EQ(ZRV_FieldIndex("Fld1"), 1);
  EXPECT_EQ(ZRV_FieldIndex("nothing"), -1);
  EXPECT_EQ(ZRV_FieldGetString("nothing"), nullptr);
  EXPECT_STREQ(ZRV_FieldName(5), "MessageSize");
  ZRV_ClearMessage();
  EXPECT_EQ(ZRV_CheckMessages(), 0);
  EXPECT_EQ(ZRV_GetMessageID(), 0);
  EXPECT_EQ(ZRV_GetByte(0), 0);
  EXPECT_STREQ(ZRV_GetString(0), "");
  EXPECT_EQ(ZRV_ClearMessage(), 0);
}

TEST_F(ZarvikNetWire, SingleValueReadersConvertBetweenTypes) {
  // byte 200, long -1, string abc, float 2.75, float -2.75, float 1.5, long 7, double 1.0,
  // empty string, raw of 6 bytes holding "hi" after its length word, word 0x8001.
  const Bytes packet =
      AppPacket(Hex("02 c8 08 ff ff ff ff 40 61 62 63 00 10 00 00 30 40 10 00 00 30 c0 "
                    "10 00 00 c0 3f 08 07 00 00 00 20 00 00 00 00 00 00 f0 3f 40 00 "
                    "80 06 00 00 00 68 69 04 01 80"));
  ASSERT_TRUE(Feed(packet));
  struct Case {
    int32_t index;
    int32_t byte, word, lng;
    float flt;
    const char* text;
  };
  const Case cases[] = {
      {0, -56, -56, -56, -56.0f, "200"},
      {1, -1, -1, -1, -1.0f, "4294967295"},
      {2, 3, 3, 3, 3.0f, "abc"},
      {3, 0, 0, 2, 2.75f, "2.750000"},
      {4, 0, 0, -2, -2.75f, "-2.750000"},
      {5, 0, 0, 1, 1.5f, "1.500000"},
      {6, 7, 7, 7, 7.0f, "7"},
      {7, 0, 0, 0, 0.0f, ""},
      {8, 0, 0, 0, 0.0f, ""},
      {9, 6, 6, 6, 0.0f, "\x06"},
      {10, 1, -32767, -32767, -32767.0f, "32769"},
      {99, 0, 0, 0, 0.0f, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZRV_GetByte(c.index), c.byte) << c.index;
    EXPECT_EQ(ZRV_GetWord(c.index), c.word) << c.index;
    EXPECT_EQ(ZRV_GetLong(c.index), c.lng) << c.index;
    EXPECT_FLOAT_EQ(ZRV_GetFloat(c.index), c.flt) << c.index;
    EXPECT_STREQ(ZRV_GetString(c.index), c.text) << c.index;
  }
  EXPECT_NE(ZRV_GetRawPtr(7), nullptr);
  EXPECT_EQ(ZRV_FieldType(9), -128);
  EXPECT_EQ(ZRV_FieldSize(2), 3);
  EXPECT_EQ(ZRV_FieldElements(2), 1);
}

TEST_F(ZarvikNetWire, ArrayReadersReadOneElementWithinTheField) {
  // long array 10, 20, 300; word array of 4; parsed string a,b,,c; byte array empty.
  const Bytes packet =
      AppPacket(Hex("09 03 00 00 00 0a 00 00 00 14 00 00 00 2c 01 00 00 "
                    "05 04 00 00 00 01 00 02 00 03 00 04 00 "
                    "41 02 00 00 00 04 00 00 00 2c 61 2c 62 2c 2c 63 00 "
                    "03 00 00 00 00"));
  ASSERT_TRUE(Feed(packet));
  EXPECT_EQ(ZRV_ArrayGetLong(0, 2), 300);
  EXPECT_EQ(ZRV_ArrayGetLong(0, 99), 10);
  EXPECT_EQ(ZRV_ArrayGetByte(0, 2), 44);
  EXPECT_EQ(ZRV_FieldElements(0), 3);
  EXPECT_EQ(ZRV_ArrayGetWord(1, 3), 4);
  EXPECT_STREQ(ZRV_ArrayGetString(2, 0), "a");
  EXPECT_STREQ(ZRV_ArrayGetString(2, 2), "");
  EXPECT_STREQ(ZRV_ArrayGetString(2, 3), "c");
  EXPECT_EQ(ZRV_FieldSize(2), 1);
  EXPECT_EQ(ZRV_FieldElements(2), 4);
  // An empty array reads the default, never the next field's data.
  EXPECT_EQ(ZRV_GetByte(3), 0);
  EXPECT_EQ(ZRV_ArrayGetByte(3, 0), 0);
  uint8_t dump[16];
  std::memset(dump, 0xEE, sizeof dump);
  ZRV_ArrayDump(1, dump);
  EXPECT_EQ(dump[6], 4);
  EXPECT_EQ(dump[8], 0xEE);  // 8 bytes copied, not more
  std::memset(dump, 0xEE, sizeof dump);
  ZRV_ArrayDump(2, dump);  // string arrays are not dumped
  EXPECT_EQ(dump[0], 0xEE);
}

TEST_F(ZarvikNetWire, QueueLimitDropsOnlyApplicationPackets) {
  ZRV_SetReceiveQueueLimit(3);  // raised to 10
  const Bytes packet = AppPacket(Hex("02 01"));
  for (int i = 0; i < 12; ++i) Feed(packet);
  EXPECT_EQ(ZRV_ReceiveQueueCount(), 10);
  // A timer packet is still handled (and refused here: it does not come from a host).
  const Bytes reset = Hex("29 57 de ab 09");
  EXPECT_FALSE(Feed(reset));
  ZRV_ClearMessage();
  EXPECT_EQ(ZRV_ReceiveQueueCount(), 9);
  EXPECT_TRUE(Feed(packet));
  EXPECT_EQ(ZRV_ReceiveQueueCount(), 10);
}

TEST_F(ZarvikNetWire, ForwardCopiesTheOwnItemsBackIntoTheStream) {
  struct Case {
    const char* received;
    const char* forwarded;
  };
  const Case cases[] = {
      {"02 01 00 6e 00 40 78 00", "02 01 00 6e 00 40 78 00"},
      {"41 02 00 00 00 03 00 00 00 2c 2c 2c 78 00", "41 02 00 00 00 03 00 00 00 01 01 01 78 00"},
      {"09 02 00 00 00 05 00 00 00 06 00 00 00 10 00 00 80 3f",
       "09 02 00 00 00 05 00 00 00 06 00 00 00 10 00 00 80 3f"},
  };
  for (const Case& c : cases) {
    zrv::ClearStream();
    zrv::ClearReceiveQueue();
    ASSERT_TRUE(Feed(AppPacket(Hex(c.received)))) << c.received;
    EXPECT_EQ(ZRV_ForwardMessage(), -1) << c.received;
    EXPECT_EQ(StreamItems(), Hex(c.forwarded)) << c.received;
  }
}

TEST_F(ZarvikNetWire, ContextNumbersCountUpAndRestartAfterReset) {
  zrv::ResetContextPools();
  void* a = zrv::NewSendContext();
  void* b = zrv::NewSendContext();
  EXPECT_EQ(zrv::ContextNumber(a), 1);
  EXPECT_EQ(zrv::ContextNumber(b), 2);
  zrv::FreeSendContext(1);
  void* c = zrv::NewSendContext();
  EXPECT_EQ(c, a);  // the free cell is reused with a new number
  EXPECT_EQ(zrv::ContextNumber(c), 3);
  int32_t stranger = 5;
  EXPECT_EQ(zrv::ContextNumber(&stranger), 0);  // unknown pointers are never read
  EXPECT_EQ(zrv::ContextNumber(zrv::SentinelContext(12)), -12);
  zrv::ResetContextPools();
  EXPECT_EQ(zrv::ContextNumber(zrv::NewSendContext()), 1);
}

// The CRC-32 computed byte by byte through the table of the published algorithm, as a reference.
uint32_t ReferenceCrc32(const uint8_t* p, size_t n) {
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

// Every length and alignment gives the sums of the byte-by-byte table, the empty input included.
TEST(ZarvikNetCrc32, AgreesWithTheBytewiseTableAtEveryLengthAndAlignment) {
  std::mt19937 random(20261219);
  Bytes data(70001 + 3);
  for (uint8_t& b : data) b = uint8_t(random());
  for (size_t size : {0u,  1u,  3u,   4u,   7u,   8u,    15u,   16u,   31u,    33u,
                      34u, 64u, 511u, 512u, 513u, 1000u, 1023u, 1024u, 16013u, 70001u}) {
    for (size_t offset : {0u, 1u, 3u}) {
      EXPECT_EQ(zrv::Crc32(data.data() + offset, size), ReferenceCrc32(data.data() + offset, size))
          << "size " << size << " offset " << offset;
    }
  }
}

// The header check: too short or any one bit changed (CRC, kind or payload) and the packet is not intact.
TEST(ZarvikNetWirePacket, HeaderCheckRefusesShortPacketsAndEveryFlippedBit) {
  const Bytes body = {0x08, 0xE8, 0x03, 0x00, 0x00};  // a timer reply of 1000
  Bytes packet = zrv::MakeWirePacket(body.data(), body.size());
  EXPECT_EQ(packet, Hex("52 6B DF E7 08 E8 03 00 00"));
  EXPECT_TRUE(zrv::WirePacketIntact(packet.data(), packet.size()));
  EXPECT_FALSE(zrv::WirePacketIntact(nullptr, 9));
  EXPECT_FALSE(zrv::WirePacketIntact(packet.data(), 4));
  const Bytes lone = zrv::MakeWirePacket(body.data(), 1);  // the smallest packet: CRC and kind
  EXPECT_TRUE(zrv::WirePacketIntact(lone.data(), lone.size()));
  for (size_t bit = 0; bit < packet.size() * 8; ++bit) {
    Bytes bad = packet;
    bad[bit / 8] ^= uint8_t(1u << (bit % 8));
    EXPECT_FALSE(zrv::WirePacketIntact(bad.data(), bad.size())) << "bit " << bit;
  }
}

// Numbers go on the wire least significant byte first, and read back unchanged.
TEST(ZarvikNetWirePacket, LittleEndianNumbersRoundTrip) {
  struct Case {
    uint32_t value;
    const char* bytes;
  };
  for (const Case& c : {Case{0, "00 00 00 00"}, Case{1000, "E8 03 00 00"}, Case{0x12345678u, "78 56 34 12"},
                        Case{0xFFFFFFFFu, "FF FF FF FF"}, Case{0x80000000u, "00 00 00 80"}}) {
    uint8_t b[4];
    zrv::StoreLe32(b, c.value);
    EXPECT_EQ(Bytes(b, b + 4), Hex(c.bytes)) << c.value;
    EXPECT_EQ(zrv::LoadLe32(b), c.value);
    EXPECT_EQ(zrv::LoadLeBytes(b, 4), c.value);
    EXPECT_EQ(zrv::LoadLeBytes(b, 2), c.value & 0xFFFFu);
    EXPECT_EQ(zrv::LoadLeBytes(b, 1), c.value & 0xFFu);
    zrv::StoreLe16(b, uint16_t(c.value));
    EXPECT_EQ(zrv::LoadLe16(b), uint16_t(c.value));
    EXPECT_EQ(b[0], uint8_t(c.value));
    EXPECT_EQ(b[1], uint8_t(c.value >> 8));
  }
}

}  // namespace
