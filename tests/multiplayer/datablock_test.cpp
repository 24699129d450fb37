// DataBlock and Field: layout from descriptors and from field specs, reads and writes by index
// and by name in every width, and the bounds that keep every access inside its field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "multiplayer/datablock.h"
#include "multiplayer/errors.h"
#include "multiplayer/frame.h"

namespace zrv {
namespace {

// Reads four bytes as little-endian, so 9A 00 00 00 gives 154. The top byte is widened to unsigned
// before its shift, because a byte of 0x80 or more shifted by 24 as an int would run into the sign
// bit.
uint32_t U32At(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }

class DataBlockTest : public ::testing::Test {
 protected:
  // Queue mode keeps raised errors where the tests can count and read them. Clearing first makes
  // each count start from zero.
  void SetUp() override {
    frame().ErrorMode.store(ZRV_ERRORS_QUEUE);
    ClearAllErrors();
  }
  void TearDown() override {
    // Disarms a forced allocation failure that a test left pending when an ASSERT ended it early,
    // so it cannot hit the next test.
    FailAllocationsForTest(0);
    frame().ErrorMode.store(ZRV_ERRORS_DISCARD);
    ClearAllErrors();
  }
  // The returned pointer owns the block, and is empty when Create refuses the descriptor or runs
  // out of memory.
  DataBlockPtr Make(std::string_view descriptor) { return DataBlockPtr(DataBlock::Create(descriptor)); }
};

// One row: a descriptor and the layout it must give.
struct LayoutCase {
  const char* descriptor;
  int32_t fields;
  int32_t dataSize;
  std::vector<int32_t> types;  // FieldType, sign-extended
  // Leaves out a string's closing NUL: "Names.s.[4].[3]" reports 4, though each element takes 5
  // bytes.
  std::vector<int32_t> sizes;  // FieldSize
  std::vector<int32_t> elements;
};

// An array sets the lowest type bit, so a long is 8 and an array of longs 9. Raw is 128, which
// reads as -128 in a signed byte, and a raw array is 129, read as -127.
TEST_F(DataBlockTest, DescriptorsGiveTheirLayouts) {
  // For numeric types the first bracket is the element count; for strings and raw it is the
  // element size, and a second bracket is the count. Three strings of 4 thus need (4 + 1) * 3 = 15
  // bytes. A number without brackets counts as 0 elements, an unknown or absent type becomes a
  // long, and an empty field name ends the parse, keeping the fields before it.
  const std::vector<LayoutCase> cases = {
      {"PlayerID.l|PlayerContext.l|Reason.l", 3, 12, {8, 8, 8}, {4, 4, 4}, {1, 1, 1}},
      {"Allowed.s.[1]", 1, 2, {64}, {1}, {1}},
      {"Empty.s", 1, 1, {64}, {0}, {1}},
      {"Five.l.[5]", 1, 20, {9}, {4}, {5}},
      {"A.l.[3]|Blob.r.[6]", 2, 18, {9, -128}, {4, 6}, {3, 1}},
      {"Blob.r.[6].[2]", 1, 12, {-127}, {6}, {2}},
      {"Names.s.[4].[3]", 1, 15, {65}, {4}, {3}},
      {"b.b|w.w|l.l|f.f|d.d", 5, 19, {2, 4, 8, 16, 32}, {1, 2, 4, 4, 8}, {1, 1, 1, 1, 1}},
      {"Upper.L|Odd.x|None", 3, 12, {8, 8, 8}, {4, 4, 4}, {1, 1, 1}},
      {"Bare.l.5", 1, 0, {9}, {4}, {0}},
      {"Gap.s..[2]", 1, 2, {65}, {0}, {2}},
      {"  Spaced . l . [ 2 ] ", 1, 8, {9}, {4}, {2}},
      {"", 0, 0, {}, {}, {}},
      {"|PlayerContext.l", 0, 0, {}, {}, {}},
      {"A.l||B.l", 1, 4, {8}, {4}, {1}},
      {"A.l|", 1, 4, {8}, {4}, {1}},
      {"Data.r.[", 1, 0, {-128}, {0}, {1}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.descriptor);
    DataBlockPtr block = Make(c.descriptor);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->FieldCount(), c.fields);
    EXPECT_EQ(block->DataSize(), c.dataSize);
    // Each field has a 50-byte record ahead of the data, so three longs take 150 + 12 = 162 bytes.
    EXPECT_EQ(block->TotalSize(), 50 * c.fields + c.dataSize);
    for (int32_t i = 0; i < c.fields; ++i) {
      EXPECT_EQ(block->FieldType(i), c.types[i]) << "field " << i;
      EXPECT_EQ(block->FieldSize(i), c.sizes[i]) << "field " << i;
      FieldPtr field(block->Field(i));
      ASSERT_TRUE(field);
      EXPECT_EQ(field->Elements(), c.elements[i]) << "field " << i;
    }
  }
}

// A record holds the type in byte 0, the element size from byte 1, the data offset from byte 5 and
// the name from byte 9. The offset counts from the start of the buffer, not of the data: field 1
// sits at 3 * 50 + 4 = 154.
TEST_F(DataBlockTest, RecordsAndDataArePackedInOneBuffer) {
  DataBlockPtr block = Make("PlayerID.l|PlayerContext.l|Reason.l");
  ASSERT_TRUE(block);
  EXPECT_EQ(block->TotalSize(), 162);
  EXPECT_EQ(block->FieldPointer(0), block->Buffer() + 150);
  EXPECT_EQ(block->FieldPointer(1), block->Buffer() + 154);
  const uint8_t* record1 = block->Buffer() + 50;
  EXPECT_EQ(record1[0], 8);
  EXPECT_EQ(U32At(record1 + 1), 4u);
  EXPECT_EQ(U32At(record1 + 5), 154u);
  EXPECT_STREQ(reinterpret_cast<const char*>(record1 + 9), "PlayerContext");
  EXPECT_EQ(block->FieldIndex("Reason"), 2);
  EXPECT_EQ(block->FieldIndex("reason"), -1);
  EXPECT_EQ(block->FieldName(1), "PlayerContext");
  EXPECT_EQ(block->FieldName(3), "");
  EXPECT_EQ(block->FieldPointer(3), nullptr);
  EXPECT_EQ(block->FieldPointer(-1), nullptr);
  EXPECT_EQ(block->FieldType(3), 0);
  EXPECT_EQ(block->FieldSize(-1), 0);
}

TEST_F(DataBlockTest, NamesAreKeptToFortyCharacters) {
  const std::string longName(45, 'n');
  DataBlockPtr block = Make(longName + ".l|Other.l");
  ASSERT_TRUE(block);
  EXPECT_EQ(block->FieldName(0), std::string(40, 'n'));
  // The name is cut when stored but not when looked up, so the 45-character original no longer
  // matches.
  EXPECT_EQ(block->FieldIndex(longName), -1);
  EXPECT_EQ(block->FieldIndex(std::string(40, 'n')), 0);
  // Byte 49 is the last of the 50-byte record. It has to stay NUL so that a full 40-character name
  // still ends inside its own record.
  EXPECT_EQ(block->Buffer()[9 + 40], 0);
}

TEST_F(DataBlockTest, IntegerFieldsStoreLowBitsAndReadSigned) {
  DataBlockPtr block = Make("B.b|W.w|L.l");
  ASSERT_TRUE(block);
  struct Case {
    int32_t index;
    int32_t stored;
    int32_t read;
  };
  // A byte field keeps 0x7F of 0x17F, which reads as 127, and 0x80 of 0x180, which reads as -128.
  // A word field keeps 0x8000 of 0x18000, read as -32768.
  const Case cases[] = {
      {0, 0x17F, 127},           {0, 0x180, -128},   {0, -1, -1},
      {1, 0x18000, -32768},      {1, 0x7FFF, 32767}, {2, INT32_MIN, INT32_MIN},
      {2, 123456789, 123456789},
  };
  for (const Case& c : cases) {
    FieldPtr field(block->Field(c.index));
    ASSERT_TRUE(field);
    field->SetInteger(c.stored);
    EXPECT_EQ(field->GetInteger(), c.read) << "field " << c.index << " value " << c.stored;
    EXPECT_EQ(block->ReadInteger(c.index), c.read);
  }
  // Little-endian storage.
  FieldPtr word(block->FieldByName("W"));
  word->SetInteger(0x1234);
  EXPECT_EQ(block->FieldPointer(1)[0], 0x34);
  EXPECT_EQ(block->FieldPointer(1)[1], 0x12);
}

TEST_F(DataBlockTest, FloatStringRawAndDoubleFields) {
  DataBlockPtr block = Make("F.f|S.s.[3]|R.r.[4]|D.d");
  ASSERT_TRUE(block);
  FieldPtr f(block->FieldByName("F"));
  f->SetFloat(2.5f);
  EXPECT_FLOAT_EQ(f->GetFloat(), 2.5f);
  EXPECT_EQ(f->GetInteger(), 0);  // not an integer field

  FieldPtr s(block->FieldByName("S"));
  // Cut to three characters so that byte 3 of the element is left for the NUL. The shorter "z"
  // written next brings its own NUL, so the remains of "abc" do not show.
  s->SetString("abcdef");
  EXPECT_EQ(s->GetString(), "abc");
  EXPECT_EQ(block->FieldPointer(1)[3], 0);
  s->SetString("z");
  EXPECT_EQ(s->GetString(), "z");

  FieldPtr r(block->FieldByName("R"));
  EXPECT_EQ(r->GetRaw(), block->FieldPointer(2));
  const uint8_t bytes[4] = {1, 2, 3, 4};
  // SetRaw is given no length, so the source must hold a whole element, here 4 bytes.
  r->SetRaw(bytes);
  EXPECT_EQ(std::memcmp(block->FieldPointer(2), bytes, 4), 0);
  EXPECT_EQ(block->ReadString(2), "");

  // Double fields have no accessor: reads answer 0, writes store nothing.
  FieldPtr d(block->FieldByName("D"));
  d->SetInteger(7);
  d->SetFloat(1.0f);
  EXPECT_EQ(d->GetInteger(), 0);
  EXPECT_EQ(d->GetFloat(), 0.0f);
  // A new block is zeroed, so eight zero bytes show that neither setter stored anything.
  const uint8_t zero[8] = {};
  EXPECT_EQ(std::memcmp(block->FieldPointer(3), zero, 8), 0);
}

TEST_F(DataBlockTest, AllowedFieldOfOneCharacter) {
  DataBlockPtr block = Make("|PlayerContext.l|Allowed.s.[1]");
  ASSERT_TRUE(block);
  EXPECT_EQ(block->FieldCount(), 0);  // a leading "|" ends the descriptor at once
  block = Make("PlayerContext.l|Allowed.s.[1]");
  FieldPtr allowed(block->FieldByName("Allowed"));
  ASSERT_TRUE(allowed);
  // ElementSize counts the NUL, unlike FieldSize: one character plus the NUL gives 2.
  EXPECT_EQ(block->ElementSize(1), 2u);
  allowed->SetString("Y");
  EXPECT_EQ(allowed->GetString(), "Y");
  allowed->SetString("No");
  EXPECT_EQ(allowed->GetString(), "N");
}

TEST_F(DataBlockTest, ArraySeekStaysInsideTheField) {
  // The one-byte field in front puts the longs at offset 2 * 50 + 1 = 101, so the accessors also
  // have to work at an odd offset.
  DataBlockPtr block = Make("Head.b|Five.l.[5]");
  ASSERT_TRUE(block);
  FieldPtr five(block->Field(1));
  EXPECT_EQ(five->IsArray(), -1);
  EXPECT_EQ(five->Elements(), 5);
  five->Seek(4);
  // Element 4 starts at 4 * 4 = 16, so its low byte lands at 16 and its high byte at 19, the last
  // byte of the field.
  five->SetInteger(0x01020304);
  const uint8_t* data = block->FieldPointer(1);
  EXPECT_EQ(data[16], 0x04);
  EXPECT_EQ(data[19], 0x01);
  five->Seek(5);  // past the end: the element stays
  EXPECT_EQ(five->Current(), data + 16);
  five->Seek(-1);
  EXPECT_EQ(five->Current(), data + 16);
  // The block's own read takes the element as an argument and does not depend on where a Field has
  // been moved. An element past the end reads as 0.
  EXPECT_EQ(block->ReadInteger(1, 4), 0x01020304);
  EXPECT_EQ(block->ReadInteger(1, 5), 0);

  FieldPtr head(block->Field(0));
  EXPECT_EQ(head->IsArray(), 0);
  head->Seek(1);  // not an array: nothing moves
  EXPECT_EQ(head->Current(), block->FieldPointer(0));
}

TEST_F(DataBlockTest, RawFieldAfterArrayIsOneElement) {
  // The first field's bracket is a count and the raw field's is a size, so the array state of one
  // must not carry over to the other.
  DataBlockPtr block = Make("A.w.[3]|Blob.r.[5]");
  ASSERT_TRUE(block);
  FieldPtr blob(block->Field(1));
  EXPECT_EQ(blob->IsArray(), 0);
  EXPECT_EQ(blob->Elements(), 1);
  EXPECT_EQ(block->FieldType(1), -128);
  EXPECT_EQ(block->FieldBytes(1), 5u);
}

TEST_F(DataBlockTest, EmptyArraysReadNeutralAndIgnoreWrites) {
  // The last field of 0 elements sits at the very end of the buffer.
  DataBlockPtr block = Make("A.l|Nothing.l.[0]");
  ASSERT_TRUE(block);
  FieldPtr nothing(block->Field(1));
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->Elements(), 0);
  // With no element to point at, Current is null. Any pointer here would lie just past the buffer,
  // which is why writes must be dropped instead of stored.
  EXPECT_EQ(nothing->Current(), nullptr);
  nothing->SetInteger(99);
  EXPECT_EQ(nothing->GetInteger(), 0);
  EXPECT_EQ(block->ReadInteger(0), 0);  // the neighbour is untouched

  // Two different kinds of empty: three elements of 0 bytes, and no elements of 3 bytes each.
  // Neither adds data, so the total is just the two records, 100 bytes.
  DataBlockPtr raw = Make("Zero.r.[0].[3]|S.s.[2].[0]");
  ASSERT_TRUE(raw);
  FieldPtr zero(raw->Field(0));
  EXPECT_EQ(zero->Elements(), 3);  // counted, not derived from a division by 0
  zero->Seek(2);
  const uint8_t bytes[4] = {9, 9, 9, 9};
  // Elements 0 to 2 exist, so the seek is valid, but an element of 0 bytes takes nothing from the
  // source.
  zero->SetRaw(bytes);
  FieldPtr s(raw->Field(1));
  s->SetString("xy");
  EXPECT_EQ(s->GetString(), "");
  EXPECT_EQ(raw->TotalSize(), 100);
}

TEST_F(DataBlockTest, StringReadsStopAtTheElementWithoutNul) {
  DataBlockPtr block = Make("S.s.[3].[2]|Next.l");
  ASSERT_TRUE(block);
  // Each element is 3 + 1 = 4 bytes, so these 8 bytes also overwrite both places meant for a NUL.
  std::memset(block->FieldPointer(0), 'A', 8);  // both elements filled, no NUL anywhere
  // Fills the neighbour with the letter B, so a read running past element 1 would return Bs after
  // the four As.
  block->WriteInteger(1, 0x42424242);
  EXPECT_EQ(block->ReadString(0, 0), "AAAA");
  EXPECT_EQ(block->ReadString(0, 1), "AAAA");
  block->WriteString(0, "hello", 1);
  EXPECT_EQ(block->ReadString(0, 1), "hel");
  EXPECT_EQ(block->ReadInteger(1), 0x42424242);
}

TEST_F(DataBlockTest, WriteBytesIsCutToTheField) {
  DataBlockPtr block = Make("R.r.[2].[2]|Next.l");
  ASSERT_TRUE(block);
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Element 1 starts at byte 2 of a 4-byte field, so only 2 of the 8 bytes fit. The source is
  // still read from its beginning, which gives 1 and 2. A third byte would land in Next, checked
  // below.
  block->WriteBytes(0, bytes, sizeof bytes, 1);
  EXPECT_EQ(block->FieldPointer(0)[2], 1);
  EXPECT_EQ(block->FieldPointer(0)[3], 2);
  EXPECT_EQ(block->ReadInteger(1), 0);
}

TEST_F(DataBlockTest, OverflowingOrNegativeDescriptorsBuildNothing) {
  // 4294967296 is 2 to the power 32 and would wrap to 0 in 32 bits, turning a huge field into an
  // empty one. 20000000 longs need 80000000 bytes, which fits in an int32_t but is refused all the
  // same, so the size limit lies below that.
  const char* refused[] = {
      "A.l.[-1]",        "S.s.[-5]",       "R.r.[4294967296]",     "R.r.[2147483647].[2147483647]",
      "S.s.[100000000]", "L.l.[20000000]", "A.l|B.d.[9999999999]",
  };
  for (const char* descriptor : refused) {
    EXPECT_FALSE(Make(descriptor)) << descriptor;
  }
  EXPECT_EQ(ErrorCount(), 0);  // refused like a buffer that cannot be allocated: no error
  // A sign alone is no reason to refuse: -0 is 0, and +3 is 3.
  EXPECT_TRUE(Make("A.l.[-0]"));
  EXPECT_TRUE(Make("A.l.[+3]"));
}

TEST_F(DataBlockTest, SpecsForceNaturalSizesAndRejectUnknownTypes) {
  // The sizes 1 and 7 given here are replaced by those of the types, 4 and 1, so the data takes 4
  // + 3 * 1 = 7 bytes.
  std::vector<FieldSpec> specs = {{"Long", kTypeLong, 1, 1}, {"Bytes", kTypeByte | kTypeArray, 7, 3}};
  DataBlockPtr block(DataBlock::Create(specs));
  ASSERT_TRUE(block);
  EXPECT_EQ(block->FieldSize(0), 4);
  EXPECT_EQ(block->FieldSize(1), 1);
  EXPECT_EQ(block->DataSize(), 7);

  EXPECT_FALSE(DataBlockPtr(DataBlock::Create({{"X", 0, 4, 1}})));
  // 6 combines the bits for byte (2) and word (4). A field must have exactly one base type.
  EXPECT_FALSE(DataBlockPtr(DataBlock::Create({{"X", 6, 4, 1}})));
  // The element size in a spec includes the NUL, so a string of size 0 would have no room even for
  // that.
  EXPECT_FALSE(DataBlockPtr(DataBlock::Create({{"S", kTypeString, 0, 1}})));
  EXPECT_FALSE(DataBlockPtr(DataBlock::Create({{"R", kTypeRaw | kTypeArray, 0xFFFFFFFFu, 0xFFFFFFFFu}})));
}

TEST_F(DataBlockTest, ParsedSpecsMatchTheDescriptor) {
  std::vector<FieldSpec> specs;
  ASSERT_TRUE(ParseFieldDescriptor("Name.s.[7]|Data.r.[3].[2]|N.w.[4]", specs));
  ASSERT_EQ(specs.size(), 3u);
  EXPECT_EQ(specs[0].type, kTypeString);
  // The parser has already added the NUL: [7] becomes 8.
  EXPECT_EQ(specs[0].elementSize, 8u);
  EXPECT_EQ(specs[1].type, kTypeRaw | kTypeArray);
  EXPECT_EQ(specs[1].count, 2u);
  EXPECT_EQ(specs[2].elementSize, 2u);
  EXPECT_EQ(specs[2].count, 4u);
}

TEST_F(DataBlockTest, ByNameOperationsFindTheFirstMatch) {
  DataBlockPtr block = Make("Dup.l|Dup.w|Text.s.[4]");
  ASSERT_TRUE(block);
  // The search goes in field order, so the second Dup can be reached by index only. The type found
  // is 8, the long, and not the word's 4.
  EXPECT_EQ(block->FieldIndex("Dup"), 0);
  EXPECT_EQ(block->FieldTypeByName("Dup"), 8);
  EXPECT_EQ(block->FieldSizeByName("Text"), 4);
  EXPECT_EQ(block->FieldPointerByName("Text"), block->FieldPointer(2));
  EXPECT_EQ(block->FieldTypeByName("Missing"), 0);
  EXPECT_EQ(block->FieldSizeByName("Missing"), 0);
  EXPECT_EQ(block->FieldPointerByName("Missing"), nullptr);
  EXPECT_EQ(block->FieldByName("Missing"), nullptr);
  FieldPtr first(block->FieldByName("Dup"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Index(), 0);
  EXPECT_EQ(first->Name(), "Dup");
}

TEST_F(DataBlockTest, StoreGivesBackMemoryOfTheSameSizeOnly) {
  const std::vector<FieldLayout> small = {{"A", kTypeLong, 4, 1}};
  const std::vector<FieldLayout> large = {{"Text", kTypeString, 300, 1}, {"B", kTypeByte, 1, 1}};
  DataBlockStore store;
  // Blocks of another size leave the store as it is; one of the same size is built in kept memory.
  DataBlock* first = DataBlock::Create(small.data(), small.size(), &store);
  ASSERT_TRUE(first);
  // Only the address is noted, for comparison later. Once Keep has taken the block over, it must
  // no longer be used through first.
  const void* kept = first;
  store.Keep(first);
  EXPECT_EQ(store.Size(), 1u);
  DataBlockPtr other(DataBlock::Create(large.data(), large.size(), &store));
  ASSERT_TRUE(other);
  EXPECT_NE(static_cast<const void*>(other.get()), kept);
  EXPECT_EQ(store.Size(), 1u);
  // Needs the same 50 + 4 = 54 bytes as the kept block, so its memory is handed out again and the
  // store is left empty.
  DataBlockPtr again(DataBlock::Create(small.data(), small.size(), &store));
  ASSERT_TRUE(again);
  EXPECT_EQ(static_cast<const void*>(again.get()), kept);
  EXPECT_EQ(store.Size(), 0u);
  // Built in kept memory, a block is as new: zeroed, its layout its own.
  EXPECT_EQ(again->ReadInteger(0), 0);
  EXPECT_EQ(again->FieldName(0), "A");
  EXPECT_EQ(again->TotalSize(), 54);

  // Memory moves between stores, and a store keeps a bounded amount.
  DataBlockStore shared;
  // Offers more blocks than the store accepts, so that Full and the upper bound can be seen
  // without naming the limit.
  for (int i = 0; i < 50000; ++i) shared.Keep(DataBlock::Create(small.data(), small.size()));
  EXPECT_TRUE(shared.Full());
  EXPECT_LT(shared.Size(), 50000u);
  const size_t held = shared.Size();
  store.TakeFrom(shared);
  // The sum stays the same, so blocks are moved and neither lost nor counted twice. How many move
  // at once is left open.
  EXPECT_EQ(store.Size() + shared.Size(), held);
  EXPECT_GT(store.Size(), 0u);
}

TEST_F(DataBlockTest, OutOfMemoryRaisesEngineErrorsWithoutLocation) {
  FailAllocationsForTest(1);
  EXPECT_FALSE(Make("A.l"));
  ASSERT_EQ(ErrorCount(), 1);
  EXPECT_EQ(OldestErrorCode(), 89);
  EXPECT_EQ(OldestErrorText(), "Could not create a DataBlock recipient!");
  ClearAllErrors();

  // Succeeds without any reset, since the forced failure was used up by the call before. The block
  // has to exist before the next failure is armed, so that it hits the Field object instead.
  DataBlockPtr block = Make("A.l");
  ASSERT_TRUE(block);
  FailAllocationsForTest(1);
  EXPECT_EQ(block->Field(0), nullptr);
  EXPECT_EQ(OldestErrorCode(), 90);
  EXPECT_EQ(OldestErrorText(), "Could not create a Field recipient!");
  ClearAllErrors();

  // Only the buffer fails (the object is allocated first): nothing is raised.
  FailAllocationsForTest(1, 1);
  EXPECT_FALSE(Make("A.l"));
  EXPECT_EQ(ErrorCount(), 0);
}

}  // namespace
}  // namespace zrv
