// The callback thread: it calls the procedure while a ready event waits, stops and restarts,
// can be stopped from inside the procedure without waiting on itself, and two threads setting
// it at once leave exactly one running.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "multiplayer/frame.h"

namespace zrv {
namespace {

using namespace std::chrono_literals;

// The test thread sets g_ready and polls the counters while the callback thread runs the
// procedures that change them, so all three are atomic.
std::atomic<int> g_ready{0};  // events "waiting" in the queue
std::atomic<int> g_calls{0};
std::atomic<int> g_otherCalls{0};
// SetUp installs this as the check-messages hook. It answers -1 for true and 0 for false, and it
// does not consume the event: g_ready stays up until a procedure or a test clears it.
int32_t Ready() { return g_ready.load() > 0 ? -1 : 0; }

int32_t CountingProc() {
  ++g_calls;
  return 0;
}
int32_t OtherProc() {
  ++g_otherCalls;
  return 0;
}
// Reads and clears the one event itself.
int32_t ClearingProc() {
  ++g_calls;
  g_ready.store(0);
  return 0;
}
// Stops its own callback from inside.
int32_t StoppingProc() {
  ++g_calls;
  SetCallBack(nullptr);
  return 0;
}
// Replaces itself from inside.
int32_t ReplacingProc() {
  ++g_calls;
  SetCallBack(&OtherProc);
  return 0;
}

// Polls every 2 ms. The counter is tested before the deadline, so a count already reached succeeds
// whatever the limit. It may overshoot atLeast, so exact counts need their own check.
bool WaitFor(const std::atomic<int>& counter, int atLeast, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (counter.load() < atLeast) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class CallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ready = 0;
    g_calls = 0;
    g_otherCalls = 0;
    SetCheckMessagesHook(&Ready);
  }
  // Runs even when an ASSERT leaves a test early. Stopping the callback before removing the hook
  // keeps a procedure from counting on into the next test.
  void TearDown() override {
    SetCallBack(nullptr);
    SetCheckMessagesHook(nullptr);
  }
};

TEST_F(CallbackTest, StoppingWithoutCallbackReturnsAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SetCallBack(nullptr), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
  EXPECT_FALSE(CallbackRunning());
}

TEST_F(CallbackTest, CalledOnlyWhileAnEventWaits) {
  SetCallBack(&ClearingProc);
  EXPECT_TRUE(CallbackRunning());
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(g_calls.load(), 0);
  g_ready = 1;
  ASSERT_TRUE(WaitFor(g_calls, 1, 2000ms));
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(g_calls.load(), 1);  // the procedure cleared the event
}

TEST_F(CallbackTest, CalledAgainWhenTheEventStays) {
  g_ready = 1;
  SetCallBack(&CountingProc);
  EXPECT_TRUE(WaitFor(g_calls, 3, 2000ms));
}

TEST_F(CallbackTest, NoCallAfterStopReturns) {
  g_ready = 1;
  SetCallBack(&CountingProc);
  ASSERT_TRUE(WaitFor(g_calls, 1, 2000ms));
  SetCallBack(nullptr);
  // Read only after SetCallBack has returned, so a call still in progress at that point would show
  // up as a difference 40 ms later.
  const int after = g_calls.load();
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(g_calls.load(), after);
  EXPECT_FALSE(CallbackRunning());
}

TEST_F(CallbackTest, NewProcedureReplacesTheOld) {
  g_ready = 1;
  SetCallBack(&CountingProc);
  ASSERT_TRUE(WaitFor(g_calls, 1, 2000ms));
  SetCallBack(&OtherProc);
  const int oldCalls = g_calls.load();
  ASSERT_TRUE(WaitFor(g_otherCalls, 2, 2000ms));
  EXPECT_EQ(g_calls.load(), oldCalls);
}

TEST_F(CallbackTest, StopFromInsideDoesNotWaitOnItself) {
  g_ready = 1;
  SetCallBack(&StoppingProc);
  ASSERT_TRUE(WaitFor(g_calls, 1, 2000ms));
  // WaitFor can return between the increment and the SetCallBack inside the procedure. The pause
  // lets that stop finish, and gives an unwanted second call time to appear.
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(g_calls.load(), 1);
  EXPECT_FALSE(CallbackRunning());
}

TEST_F(CallbackTest, ReplaceFromInsideStartsTheNewOne) {
  g_ready = 1;
  SetCallBack(&ReplacingProc);
  ASSERT_TRUE(WaitFor(g_otherCalls, 2, 2000ms));
  EXPECT_EQ(g_calls.load(), 1);
}

TEST_F(CallbackTest, TwoThreadsLeaveExactlyOneRunning) {
  g_ready = 1;
  // Nothing is stopped between rounds, so from the second round on both threads also compete to
  // replace the previous winner. Either procedure may win, so only the running state is checked.
  for (int round = 0; round < 5; ++round) {
    std::thread a([] { SetCallBack(&CountingProc); });
    std::thread b([] { SetCallBack(&OtherProc); });
    a.join();
    b.join();
    EXPECT_TRUE(CallbackRunning());
  }
  SetCallBack(nullptr);
  // Zeroed after the stop, so any count seen later must come from a thread that outlived it.
  g_calls = 0;
  g_otherCalls = 0;
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(g_calls.load() + g_otherCalls.load(), 0);  // no orphaned thread keeps calling
}

TEST_F(CallbackTest, StoppingWhileAnotherThreadStopsFromInside) {
  g_ready = 1;
  SetCallBack(&StoppingProc);
  // This stop may come before, during or after the one inside StoppingProc. The number of calls is
  // therefore left unchecked, and only the end state is fixed. Two stops waiting on each other
  // would hang in join.
  std::thread([] { SetCallBack(nullptr); }).join();
  EXPECT_FALSE(CallbackRunning());
}

}  // namespace
}  // namespace zrv
