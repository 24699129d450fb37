// The library frame: text results in every string mode, text conversions, ParseString, the
// File-Handle Stack, handle tables and the lock order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "multiplayer/errors.h"
#include "multiplayer/filehandles.h"
#include "multiplayer/frame.h"

namespace zrv {
namespace {

// The string and error modes live in the shared frame, so each test hands them back as 0 with an
// empty queue; otherwise the next test would start in a foreign mode.
class FrameTest : public ::testing::Test {
 protected:
  void TearDown() override {
    frame().StringMode.store(0);
    frame().ErrorMode.store(0);
    ClearAllErrors();
  }
};

// Reads the 4-byte length stored directly before the characters of a system string. It counts
// bytes without the terminator. Use it only on results of modes 2 to 4; memcpy avoids any
// alignment assumption.
uint32_t PrefixOf(ZRV_TEXT text) {
  uint32_t bytes;
  std::memcpy(&bytes, text - 4, 4);
  return bytes;
}

TEST_F(FrameTest, StringModesGiveTheirForms) {
  const std::string text = "Zarvik\xE9";  // one 8-bit character above 127

  ZRV_TEXT heap = ReturnStringInMode(text, ZRV_STRING_HEAP);
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(std::string(heap), text);

  ZRV_TEXT wideText = ReturnStringInMode(text, ZRV_STRING_WIDE);
  ASSERT_NE(wideText, nullptr);
  const auto* wide = reinterpret_cast<const char16_t*>(wideText);
  EXPECT_EQ(std::u16string(wide), u"Zarvik\u00E9");

  // Both modes must give the same form: 7 characters of 2 bytes each make a prefix of 14. These
  // results are released with ZRV_FreeSystemString.
  for (int32_t mode : {ZRV_STRING_BSTR_LEN, ZRV_STRING_BSTR}) {
    ZRV_TEXT bstr = ReturnStringInMode(text, mode);
    ASSERT_NE(bstr, nullptr);
    EXPECT_EQ(PrefixOf(bstr), 14u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bstr)), u"Zarvik\u00E9");
    ZRV_FreeSystemString(bstr);
  }

  ZRV_TEXT bytes = ReturnStringInMode(text, ZRV_STRING_BSTR_BYTES);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(PrefixOf(bytes), 7u);
  EXPECT_EQ(std::string(bytes), text);
  // Index 7 holds the terminator that ends the comparison above. The byte after it must be zero as
  // well, so that the text also ends in a full two-byte zero.
  EXPECT_EQ(bytes[8], 0);
  ZRV_FreeSystemString(bytes);

  // Only modes 0 to 4 exist; a number on either side gives null and not some default form.
  EXPECT_EQ(ReturnStringInMode(text, 7), nullptr);
  EXPECT_EQ(ReturnStringInMode(text, -1), nullptr);
}

// A caller must be able to tell an empty result from a failure, so "" gives a real pointer to a
// terminator in modes 0 to 4. From mode 2 on it also has a length prefix of 0.
TEST_F(FrameTest, EmptyTextIsAValidEmptyStringInEveryMode) {
  for (int32_t mode = 0; mode <= 4; ++mode) {
    ZRV_TEXT text = ReturnStringInMode("", mode);
    ASSERT_NE(text, nullptr) << mode;
    EXPECT_EQ(text[0], 0);
    if (mode >= 2) {
      EXPECT_EQ(PrefixOf(text), 0u);
      ZRV_FreeSystemString(text);
    }
  }
}

// Equal texts get separate memory, and a result handed out earlier must survive later calls and
// mode changes, which is why a is read again at the end.
TEST_F(FrameTest, HeapResultsStayValidAndAreFresh) {
  // The count is compared with its value at the start because results of other tests in the same
  // process may already be included.
  const size_t before = HandedOutStringCount();
  frame().StringMode.store(ZRV_STRING_HEAP);
  ZRV_TEXT a = ReturnString("first");
  ZRV_TEXT b = ReturnString("first");
  EXPECT_NE(a, b);
  EXPECT_STREQ(a, "first");
  EXPECT_EQ(HandedOutStringCount(), before + 2);
  frame().StringMode.store(7);
  EXPECT_EQ(ReturnString("x"), nullptr);
  frame().StringMode.store(0);
  EXPECT_STREQ(ReturnString("x"), "x");
  EXPECT_STREQ(a, "first");
}

TEST_F(FrameTest, ResultCannotBeAllocated) {
  FailAllocationsForTest(1);
  EXPECT_EQ(ReturnStringInMode("x", ZRV_STRING_HEAP), nullptr);
  FailAllocationsForTest(1);
  EXPECT_EQ(ReturnStringInMode("x", ZRV_STRING_WIDE), nullptr);
  FailAllocationsForTest(0);
}

TEST_F(FrameTest, HexToByteReadsDigitGroups) {
  struct Case {
    const char* hex;
    int8_t value;
  };
  // The result is a signed byte: "ff" is 255 and reads as -1, "80" is 128 and reads as -128.
  // Longer input keeps its low 8 bits, so "1ff" (511) also gives -1, and no digits give 0.
  const Case cases[] = {{"ff", -1}, {"7F", 127}, {"00", 0}, {"80", -128}, {"a", 10}, {"", 0}, {"1ff", -1}};
  for (const Case& c : cases) EXPECT_EQ(HexToByte(c.hex), c.value) << c.hex;
}

TEST_F(FrameTest, GuidToTextFormatsBracedUpperCase) {
  const uint8_t guid[16] = {0x49, 0x30, 0xE4, 0x24, 0x8D, 0xA9, 0x1F, 0x44,
                            0xA9, 0x6C, 0xDB, 0x8E, 0xB8, 0xDB, 0x5F, 0x37};
  // The first three groups are stored low byte first, so 49 30 E4 24 prints as 24E43049 and 8D A9
  // as A98D. The last eight bytes print in memory order.
  EXPECT_EQ(GuidToText(guid), "{24E43049-A98D-441F-A96C-DB8EB8DB5F37}");
  const uint8_t zero[16] = {};
  EXPECT_EQ(GuidToText(zero), "{00000000-0000-0000-0000-000000000000}");
}

TEST_F(FrameTest, WideConversionsKeepOneByteUnits) {
  const std::string bytes("A\x80\xFF", 3);
  const std::u16string wide = TextToWide(bytes);
  ASSERT_EQ(wide.size(), 3u);
  // Bytes above 127 must be widened as unsigned values; sign extension would turn 0x80 into
  // 0xFF80.
  EXPECT_EQ(wide[1], 0x80);
  EXPECT_EQ(wide[2], 0xFF);
  const char16_t high[] = {0x0141, 0x0041, 0};
  // Going back, only the low byte of each unit is kept, so 0x0141 becomes 0x41 just like 0x0041.
  EXPECT_EQ(WideToText(high), "\x41\x41");
  EXPECT_EQ(WideToText(nullptr), "");
}

TEST_F(FrameTest, UpperTextMovesLettersAndHighCodes) {
  EXPECT_EQ(UpperText("allowed"), "ALLOWED");
  // 0xE0 moves down by 0x20 to 0xC0 as the ASCII letters do, while 0xDF lies just below the moved
  // range and stays.
  EXPECT_EQ(UpperText("\xE0\xDF"), "\xC0\xDF");
  EXPECT_EQ(UpperText("a1[z"), "A1[Z");
}

TEST_F(FrameTest, ParseStringCutsFields) {
  struct Case {
    const char* text;
    int32_t index;
    const char* separator;
    const char* field;
  };
  // Fields count from 1 and lower indexes act as 1. An empty separator means "|", and of a longer
  // one only the first character cuts, so "x,y;z" with ",;" has "y;z" as field 2. An index past
  // the end gives "".
  const Case cases[] = {
      {"a|b||c", 3, "", ""},    {"a|b||c", 4, "", "c"},    {"a|b||c", 0, "", "a"}, {"a|b||c", 5, "", ""},
      {"a|b||c", -7, "", "a"},  {"x,y;z", 2, ",;", "y;z"}, {"1#2#3", 3, "#", "3"}, {"", 1, "#", ""},
      {"solo", 1, "#", "solo"}, {"solo", 2, "#", ""},      {"a#", 2, "#", ""},     {"#b", 1, "#", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseStringField(c.text, c.index, c.separator), c.field)
        << c.text << " " << c.index << " '" << c.separator << "'";
  }
}

// A number freed last is reused first, then the first free entry, and only then does the range
// grow. Freeing 2 and then 1 therefore gives 1, 2, 4.
TEST_F(FrameTest, FileHandleStackAllocatesInItsOrder) {
  FileHandleStack stack;
  EXPECT_EQ(stack.Allocate(), 1);
  EXPECT_EQ(stack.Allocate(), 2);
  EXPECT_EQ(stack.Allocate(), 3);
  stack.Free(2);
  stack.Free(1);
  EXPECT_EQ(stack.Allocate(), 1);  // the most recently freed
  EXPECT_EQ(stack.Allocate(), 2);  // the first free entry
  EXPECT_EQ(stack.Allocate(), 4);
  // Numbers never handed out, free numbers and numbers <= 0 are ignored.
  stack.Free(99);
  stack.Free(0);
  stack.Free(-3);
  EXPECT_EQ(stack.Allocate(), 5);
  stack.Free(5);
  // The second Free must not make 5 available twice: the next two allocations are 5 and then 6.
  stack.Free(5);
  EXPECT_EQ(stack.Allocate(), 5);
  EXPECT_EQ(stack.Allocate(), 6);
  stack.Destroy();
  EXPECT_EQ(stack.Allocate(), 1);
}

TEST_F(FrameTest, FileHandleStackPopChecksTheTop) {
  FileHandleStack stack;
  // In the discard and log modes a failed pop leaves nothing in the queue.
  for (int32_t mode : {0, 2}) {
    frame().ErrorMode.store(mode);
    stack.Pop(5);
    EXPECT_EQ(ErrorCount(), 0);
  }
  frame().ErrorMode.store(ZRV_ERRORS_QUEUE);
  stack.Pop(5);
  ASSERT_EQ(ErrorCount(), 1);
  EXPECT_EQ(OldestErrorCode(), 88);
  EXPECT_EQ(OldestErrorText(), "Trying to POP from an empty File-Handle Stack.");
  ClearAllErrors();

  stack.Push(1);
  stack.Push(2);
  // Only the top number may be popped. A mismatch reports 87 and leaves the stack unchanged, so 2
  // is still on top and can be popped properly afterwards.
  stack.Pop(1);
  EXPECT_EQ(OldestErrorCode(), 87);
  EXPECT_EQ(OldestErrorText(), "Unexpected POP for File-Handle Stack.");
  EXPECT_EQ(stack.Top(), 2);
  stack.Pop(2);
  EXPECT_EQ(stack.Top(), 1);
  stack.Pop(1);
  EXPECT_EQ(stack.Top(), 0);
}

TEST_F(FrameTest, HandleTablesRefuseStaleHandles) {
  HandleTable<int> table;
  const int32_t a = table.Add(std::make_shared<int>(1));
  const int32_t b = table.Add(std::make_shared<int>(2));
  EXPECT_NE(a, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(*table.Find(b), 2);
  // Find hands out shared ownership, so removing the entry ends the lookup but not the object
  // while this copy exists.
  std::shared_ptr<int> held = table.Find(a);
  EXPECT_TRUE(table.Remove(a));
  EXPECT_EQ(table.Find(a), nullptr);
  EXPECT_EQ(table.Remove(a), nullptr);
  EXPECT_EQ(*held, 1);  // a user of the removed object keeps it alive
  EXPECT_EQ(table.Find(0), nullptr);
  EXPECT_EQ(table.Find(-1), nullptr);
  // A null object is refused with 0, the value that no valid handle has, so Find(0) can never
  // succeed.
  EXPECT_EQ(table.Add(nullptr), 0);
  const int32_t c = table.Add(std::make_shared<int>(3));
  EXPECT_NE(c, a);  // handles are not reused at once
  EXPECT_EQ(table.RemoveAll().size(), 2u);
  EXPECT_EQ(table.Size(), 0u);
}

TEST_F(FrameTest, WorkerCountWaitIsBounded) {
  EXPECT_TRUE(WaitForWorkerThreads(0));
  {
    WorkerThreadScope worker;
    EXPECT_EQ(frame().WorkerThreadCount.load(), 1);
    // The scope counts as a running worker until its block ends, so this wait has to give up and
    // return false; the same wait after the block succeeds.
    EXPECT_FALSE(WaitForWorkerThreads(30));
  }
  EXPECT_TRUE(WaitForWorkerThreads(30));
}

TEST_F(FrameTest, InitializedGuardIsOffAtLoad) {
  EXPECT_FALSE(IsInitialized());
  EXPECT_FALSE(InitializedGuard());
  // The library uses -1 for true. The fixture does not reset this flag, so the test clears it
  // itself before it ends.
  frame().Initialized.store(-1);
  EXPECT_TRUE(InitializedGuard());
  frame().Initialized.store(0);
}

TEST_F(FrameTest, LocksAreRecursiveAndTakenInOrder) {
  {
    LockGuard outer(frame().ReceiveQueueLock);
    LockGuard again(frame().ReceiveQueueLock);
    LockGuard inner(frame().DataBlockLock);
    LockGuard error(frame().ErrorLock);
    LockGuard reentry(frame().DataBlockLock);  // re-entering a held lock is fine
  }
  // Another thread can take them afterwards.
  std::thread([] { LockGuard lock(frame().ReceiveQueueLock); }).join();
}

// Threads that contend for one lock (taking it again while they hold it, or only trying it) never hold it
// together and never lose a wake-up: every increment made under it counts, and all of them finish.
TEST_F(FrameTest, ContendedLockExcludesAndWakesEveryWaiter) {
  RankedLock lock(LockRank::kSpline);
  constexpr int kThreads = 6, kRounds = 20000;
  // A plain integer on purpose: if two threads were ever inside together, increments could be lost
  // and the final total would be too small.
  long counter = 0;
  std::atomic<int> inside{0}, overlaps{0}, tried{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Adding t shifts the rounds in which each thread only tries, so tries of one thread meet
        // blocking calls of others.
        const bool onlyTry = (i + t) % 7 == 0;
        if (onlyTry) {
          // A failed try skips the whole round without an increment; only successful tries are
          // counted, so the expected total can be exact.
          if (!lock.try_lock()) continue;
          tried++;
        } else {
          lock.lock();
        }
        if (inside.fetch_add(1) != 0) overlaps++;
        if (i % 5 == 0) {
          std::lock_guard again(lock);  // re-entered while held
          ++counter;
        } else {
          ++counter;
        }
        // Now and then a longer hold, so that others go to sleep on the lock.
        if (i % 997 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        // This must happen before the unlock. Otherwise the next holder could still see 1 and
        // report an overlap that never took place.
        inside.fetch_sub(1);
        lock.unlock();
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(overlaps.load(), 0);
  long expected = 0;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kRounds; ++i) expected += (i + t) % 7 == 0 ? 0 : 1;
  // Every blocking round must have counted once, plus each try that succeeded. Waiters that lost a
  // wake-up would instead hang the joins above.
  EXPECT_EQ(counter, expected + tried.load());
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

TEST(FrameDeathTest, LockTakenAgainstTheOrderAborts) {
  // The threadsafe style runs the death statement in a freshly executed copy of the test program,
  // which avoids trouble from forking a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        LockGuard inner(frame().ErrorLock);
        LockGuard outer(frame().BanLock);
      },
      "lock order");
}

}  // namespace
}  // namespace zrv
