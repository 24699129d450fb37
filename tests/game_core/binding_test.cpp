/*
 * Checks how the game binds the network library's functions by name, what a call to an absent one
 * does, and what the send helpers pass on. The first fixture binds a partial library once for its
 * whole suite, then steers and reads that same module through its Partial_ functions. The second
 * binds the library in GAME_BIN_DIR anew before each test. Both the binding and the send result
 * outlive a single test, so a test that changes either must leave it usable for the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/net/binding.h"
#include "game/players.h"
#include "platform/system/system.h"

namespace game {
namespace {

class Binding : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(BindLibraryFrom(PARTIAL_LIBRARY_PATH));
    // The same file again gives the same loaded module, with its test controls.
    lib_ = platform::sys::LoadSharedLibrary(PARTIAL_LIBRARY_PATH);
    ASSERT_TRUE(lib_);
  }
  // In the order Partial_LastSend writes them. The first four describe the latest send; sends and
  // clears are running counts, so tests compare them with a reading taken before the call.
  struct Sent {
    int32_t target, priority, timeout, flags, sends, clears;
  };
  // The library gets a bare pointer with no length, so the array must have room for all six
  // values. The looked-up function is called unchecked, which is why the suite setup asserts the
  // handle.
  static Sent LastSend() {
    int32_t v[6];
    platform::sys::FindFunction<void (*)(int32_t*)>(lib_, "Partial_LastSend")(v);
    return {v[0], v[1], v[2], v[3], v[4], v[5]};
  }
  static void SetSendResult(int32_t r) {
    platform::sys::FindFunction<void (*)(int32_t)>(lib_, "Partial_SetSendResult")(r);
  }
  static inline platform::sys::LibraryHandle lib_;
};

TEST_F(Binding, PresentEntriesAreBoundAndCallable) {
  // The 5 found and the 122 missing add up to 127 names; binding one more name changes one of
  // these two counts.
  EXPECT_EQ(BoundEntryCount(), 5);
  EXPECT_EQ(MissingEntryNames().size(), 122u);
  EXPECT_EQ(LibraryText(LibraryEntryPoints.ZRV_GetVersion()), "partial 1.0");
  EXPECT_EQ(ZrvSendByte(42), 42);
  // A text returned as a null pointer becomes the empty text.
  EXPECT_EQ(ZrvGetString(1), "");
}

// Each call runs in a child process, so the exit with 255 does not end the test run. The entries
// take different argument lists, and one is reached through a helper, yet all must stop with the
// same message.
TEST_F(Binding, MissingEntryReportsWhenCalled) {
  // Binding did not fail; only the call does.
  EXPECT_EXIT(LibraryEntryPoints.ZRV_Initialize("{x}", 8, 0x85), ::testing::ExitedWithCode(255),
              "Attempt to call uninitialized function pointer");
  EXPECT_EXIT(ZrvSendInteger(5), ::testing::ExitedWithCode(255),
              "Attempt to call uninitialized function pointer");
  EXPECT_EXIT(LibraryEntryPoints.ZRV_SplineGetX(1, 0.5f), ::testing::ExitedWithCode(255),
              "Attempt to call uninitialized function pointer");
}

TEST_F(Binding, MissingLibraryIsReportedByName) {
  EXPECT_FALSE(BindLibraryFrom("/nonexistent/folder/libZarvik.so"));
  // A failed load leaves the earlier binding in place.
  EXPECT_EQ(BoundEntryCount(), 5);
  // BindLibraryFrom returns false for the same path, while BindLibraryAt ends the process. The
  // message gives the bare file name: the folder would break the match right after the colon.
  EXPECT_EXIT(BindLibraryAt("/nonexistent/folder/libZarvik.so"), ::testing::ExitedWithCode(255),
              "Unable to initialize dll : libZarvik.so");
}

TEST_F(Binding, SendHelpersUseTheirArgumentSets) {
  // With all other ids at -1, the 1234 seen below can only come from slot 3.
  for (auto& r : Roster) r.netId = -1;
  Roster[3].netId = 1234;
  // -1 makes the library report an accepted send, 0 a refused one.
  SetSendResult(-1);
  const struct {
    const char* what;
    int (*send)();
    // The last two numbers of each row are fillers that are not compared.
    Sent expected;
  } cases[] = {
      {"SendReliable(0) goes to all", [] { return SendReliable(0); }, {0, 2, 1500, 50, 0, 0}},
      {"SendReliable(3) goes to slot 3's id", [] { return SendReliable(3); }, {1234, 2, 1500, 50, 0, 0}},
      {"SendFrequent goes to all", [] { return SendFrequent(); }, {0, 1, 500, 48, 0, 0}},
      {"SendReliableTo uses the id", [] { return SendReliableTo(777); }, {777, 2, 1500, 50, 0, 0}},
  };
  for (const auto& c : cases) {
    const Sent before = LastSend();
    // The library answers -1 here but the helper gives 0, so its return value does not pass on the
    // library's result.
    EXPECT_EQ(c.send(), 0) << c.what;
    const Sent after = LastSend();
    EXPECT_EQ(after.target, c.expected.target) << c.what;
    EXPECT_EQ(after.priority, c.expected.priority) << c.what;
    EXPECT_EQ(after.timeout, c.expected.timeout) << c.what;
    EXPECT_EQ(after.flags, c.expected.flags) << c.what;
    EXPECT_EQ(after.sends, before.sends + 1) << c.what;
    EXPECT_EQ(after.clears, before.clears) << c.what << ": an accepted send keeps the stream";
  }
  // A slot outside the roster names nobody: the message is dropped, not sent to everybody.
  for (int slot : {16, -1}) {
    const Sent before = LastSend();
    EXPECT_EQ(SendReliable(slot), 0);
    EXPECT_EQ(LastSend().sends, before.sends) << slot;
    // Nothing is sent, yet the stream must still be cleared, or the dropped message's bytes would
    // stay in front of the next one.
    EXPECT_EQ(LastSend().clears, before.clears + 1) << slot;
  }
}

TEST_F(Binding, RefusedSendClearsTheOutgoingStream) {
  for (auto& r : Roster) r.netId = -1;
  SetSendResult(0);
  const Sent before = LastSend();
  SendReliable(5);  // a free roster entry: the library refuses the target -1
  const Sent after = LastSend();
  // Unlike the slots outside the roster, this one does reach the library, which is where the
  // refusal comes from.
  EXPECT_EQ(after.target, -1);
  EXPECT_EQ(after.clears, before.clears + 1);
  // The setting lives in the module the suite shares; left at 0, it would refuse sends in tests
  // that run later.
  SetSendResult(-1);
}

}  // namespace
}  // namespace game

namespace game {
namespace {

class LibraryOfThisBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::string(GAME_BIN_DIR) + "/libZarvik.so";
    // Loading is tried before binding, so a library that is absent skips the test, while one that
    // loads but cannot be bound fails it.
    if (!platform::sys::LoadSharedLibrary(path_)) GTEST_SKIP() << "the library is not built";
    ASSERT_TRUE(BindLibraryFrom(path_));
  }
  std::string path_;
};

TEST_F(LibraryOfThisBuild, ProvidesEveryEntryTheGameCalls) {
  // What the game itself calls (the rest of the bound entries are there for completeness).
  const char* called[] = {"ZRV_Initialize",    "ZRV_Shutdown",        "ZRV_CreateHost",   "ZRV_Connect",
                          "ZRV_SetPlayerInfo", "ZRV_DestroyPlayer",   "ZRV_StartTimer",   "ZRV_GetTimer",
                          "ZRV_UpdateNetwork", "ZRV_ClearStream",     "ZRV_SendByte",     "ZRV_SendInteger",
                          "ZRV_SendString",    "ZRV_CheckMessages",   "ZRV_GetMessageID", "ZRV_MessageFields",
                          "ZRV_GetByte",       "ZRV_GetInteger",      "ZRV_GetString",    "ZRV_FieldType",
                          "ZRV_FieldSize",     "ZRV_FieldGetInteger", "ZRV_ClearMessage", "ZRV_ParseString"};
  const std::vector<std::string> missing = MissingEntryNames();
  for (const char* name : called)
    EXPECT_EQ(std::count(missing.begin(), missing.end(), name), 0) << name << " is missing";
}

TEST_F(LibraryOfThisBuild, ProvidesEveryBoundEntry) {
  // Joined into one text so that a failure names all the missing entries at once.
  std::string missing;
  for (const auto& name : MissingEntryNames()) missing += " " + name;
  EXPECT_TRUE(missing.empty()) << "not in the library:" << missing;
  EXPECT_EQ(BoundEntryCount(), kBoundExportCount);
}

}  // namespace
}  // namespace game
