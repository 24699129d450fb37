// Errors: fixed texts, the three modes, the queue's order and entries, log lines with a fixed
// UTC clock, the log file's deletion and the shutdown reset.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "multiplayer/errors.h"
#include "multiplayer/frame.h"

namespace zrv {
namespace {

// tm_year counts from 1900 and tm_mon from 0, so this is 5 January 2026, which the library prints
// as "20260105 07:08:09". Queue and log expectations repeat that stamp literally, so changing a
// field here breaks them.
std::tm FixedClock() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;  // January
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  return t;
}

// Tests assign this before a raise to choose the game time the new entry records. It is global
// because FixedGameTime takes no argument through which a test could pass it.
int32_t g_gameTime = 0;
int32_t FixedGameTime() { return g_gameTime; }

// Binary mode keeps the "\r\n" line ends as they are on disk. A file that cannot be opened also
// reads as "", so tests that care about absence open the path themselves.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test a fixed clock, a controllable game timer and a private folder. The error mode,
// queue, log name and hooks outlive a single test, so TearDown has to put all of them back.
class ErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUtcClockForTest(&FixedClock);
    g_gameTime = 0;
    SetGameTimerHook(&FixedGameTime);
    // mkdtemp overwrites the X characters in place, so the template must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/zcore_errors_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    log_ = dir_ + "/errors.log";
  }
  void TearDown() override {
    frame().ErrorMode.store(0);
    ClearAllErrors();
    // An empty name ends logging to this test's folder before that folder is removed.
    SetLogFile("", 1);
    SetUtcClockForTest(nullptr);
    SetGameTimerHook(nullptr);
    std::remove(log_.c_str());
    // rmdir only removes an empty folder, so the log file has to go first, and a test that creates
    // another file here must delete it itself.
    rmdir(dir_.c_str());
  }
  std::string dir_;
  std::string log_;
};

// The table covers both ends of the code range: -1 is success, 0 is failure, and 99 is the last
// code listed with its own text. Codes outside, such as 100 and -2, share "Undefined Error!" with
// code 71.
TEST_F(ErrorsTest, FixedTextsKeepTheirWording) {
  struct Case {
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {-1, "Success!"},
      {0, "Failure!"},
      {1, "Must ignite Zarvik first!"},
      {2, "Must shutdown before initializing again!"},
      {49, "Game-Timer was reseted due to overflow."},
      {60,
       "The request to connect to the host or server failed because the maximum number of "
       "players allotted tor the session has been reached."},
      {71, "Undefined Error!"},
      {72, "Could not drop the player IP."},
      {89, "Could not create a DataBlock recipient!"},
      {99, "Could not read the group members list!"},
      {100, "Undefined Error!"},
      {-2, "Undefined Error!"},
  };
  for (const Case& c : cases) EXPECT_STREQ(ErrorMessage(c.code), c.text) << c.code;
}

// No mode is set here, so the test relies on mode 0 being in force. It also fixes what the getters
// return on an empty queue: 0 for numbers and "" for texts.
TEST_F(ErrorsTest, DefaultModeDropsEverything) {
  RaiseError(2, "ZRV_Initialize");
  RaiseErrorText(5, "mine");
  EXPECT_EQ(ErrorCount(), 0);
  EXPECT_EQ(QueuedErrors(), 0);
  EXPECT_EQ(OldestErrorCode(), 0);
  EXPECT_EQ(OldestErrorText(), "");
  EXPECT_EQ(OldestErrorTime(), "");
  EXPECT_EQ(OldestErrorGameTime(), 0);
  ClearOldestError();  // nothing to clear
}

TEST_F(ErrorsTest, QueueKeepsEntriesInOrderWithTheirTimes) {
  frame().ErrorMode.store(ZRV_ERRORS_QUEUE);
  g_gameTime = 1234;
  RaiseError(2, "ZRV_Initialize");
  // The timer moves between raises to show that an entry keeps the game time of its raise: the
  // first must still report 1234 although the timer reads 5678 when it is fetched.
  g_gameTime = 5678;
  RaiseErrorText(5, "my own text");
  RaiseError(89);
  EXPECT_EQ(ErrorCount(), 3);
  EXPECT_EQ(QueuedErrors(), 3);

  // The getters look at the front entry only, and ClearOldestError is what advances to the next,
  // so the three entries come out as 2, 5, 89.
  EXPECT_EQ(OldestErrorCode(), 2);
  EXPECT_EQ(OldestErrorText(), "ZRV_Initialize - Must shutdown before initializing again!");
  EXPECT_EQ(OldestErrorTime(), "20260105 07:08:09");
  EXPECT_EQ(OldestErrorGameTime(), 1234);
  EXPECT_EQ(OldestErrorCode(), 2);  // reading does not remove
  ClearOldestError();

  EXPECT_EQ(OldestErrorCode(), 5);
  EXPECT_EQ(OldestErrorText(), "my own text");
  EXPECT_EQ(OldestErrorGameTime(), 5678);
  ClearOldestError();

  EXPECT_EQ(OldestErrorText(), "Could not create a DataBlock recipient!");
  ClearOldestError();
  EXPECT_EQ(ErrorCount(), 0);
  EXPECT_EQ(QueuedErrors(), 0);
}

// The mode only decides where a new error goes. Code 1 is queued, 3 is discarded and 4 goes to the
// log, so the count stays 1 and the queued entry can still be read in log mode.
TEST_F(ErrorsTest, SwitchingModesKeepsQueuedEntries) {
  frame().ErrorMode.store(ZRV_ERRORS_QUEUE);
  RaiseError(1, "ZRV_GetPlayerIP");
  frame().ErrorMode.store(ZRV_ERRORS_DISCARD);
  RaiseError(3);
  EXPECT_EQ(ErrorCount(), 1);
  SetLogFile(log_, 0);
  frame().ErrorMode.store(ZRV_ERRORS_LOG);
  RaiseError(4);
  EXPECT_EQ(ErrorCount(), 1);
  EXPECT_EQ(OldestErrorText(), "ZRV_GetPlayerIP - Must ignite Zarvik first!");
  EXPECT_EQ(ReadFile(log_),
            "20260105 07:08:09 - 4 - Could not create required instance for DirectPlay8Address "
            "object.\r\n");
  ClearAllErrors();
  EXPECT_EQ(QueuedErrors(), 0);
}

// A line is stamp, code, optional function name and text, joined by " - " and ended by "\r\n".
// Without a function name its separator disappears too, and a negative code keeps its sign, giving
// " - -1 - ".
TEST_F(ErrorsTest, LogLinesHaveTheirFormat) {
  SetLogFile(log_, 1);
  frame().ErrorMode.store(ZRV_ERRORS_LOG);
  RaiseError(39, "ZRV_BanIP");
  RaiseErrorText(-1, "all fine");
  RaiseError(91);
  EXPECT_EQ(ReadFile(log_),
            "20260105 07:08:09 - 39 - ZRV_BanIP - The selected operation is not allowed in the "
            "current session!\r\n"
            "20260105 07:08:09 - -1 - all fine\r\n"
            "20260105 07:08:09 - 91 - Could not create a Spline recipient!\r\n");
}

TEST_F(ErrorsTest, LogLinesCannotForgeFurtherLines) {
  SetLogFile(log_, 1);
  frame().ErrorMode.store(ZRV_ERRORS_LOG);
  // The carriage return and the line feed each become one space, hence the two spaces after "one"
  // in the result. One raise therefore stays one line, whatever its text holds.
  RaiseErrorText(7, "one\r\n20260105 07:08:09 - 0 - forged");
  EXPECT_EQ(ReadFile(log_), "20260105 07:08:09 - 7 - one  20260105 07:08:09 - 0 - forged\r\n");
}

TEST_F(ErrorsTest, LogWritesNothingWithoutAFileName) {
  frame().ErrorMode.store(ZRV_ERRORS_LOG);
  RaiseError(5);
  EXPECT_FALSE(std::ifstream(log_).good());
  // The parent folder does not exist, so opening fails on each write. Nothing is compared
  // afterwards; the raise only has to return normally.
  SetLogFile(dir_ + "/missing/folder.log", 1);
  RaiseError(5);  // cannot be opened: the line is lost quietly
}

// A plain blocking open of a pipe for writing waits until a reader appears, which would hang this
// test in RaiseError. Nobody reads here, so returning at all is the main result.
TEST_F(ErrorsTest, LogFileThatIsAPipeDoesNotStall) {
  const std::string fifo = dir_ + "/pipe.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  SetLogFile(fifo, 0);  // not a regular file: not deleted
  frame().ErrorMode.store(ZRV_ERRORS_LOG);
  RaiseError(5);  // no reader: the line is lost at once
  EXPECT_EQ(access(fifo.c_str(), F_OK), 0);
  std::remove(fifo.c_str());
}

TEST_F(ErrorsTest, SetLogFileDeletesOrAppends) {
  { std::ofstream(log_) << "old line\r\n"; }
  // A second argument of 1 keeps an existing file and later lines are appended; 0 deletes it
  // during the call itself, without waiting for the next error.
  SetLogFile(log_, 1);
  EXPECT_EQ(ReadFile(log_), "old line\r\n");
  frame().ErrorMode.store(ZRV_ERRORS_LOG);
  RaiseError(0);
  EXPECT_EQ(ReadFile(log_), "old line\r\n20260105 07:08:09 - 0 - Failure!\r\n");
  frame().ErrorMode.store(ZRV_ERRORS_DISCARD);
  SetLogFile(log_, 0);  // deleted at once, also while errors are dropped
  EXPECT_FALSE(std::ifstream(log_).good());
  EXPECT_EQ(LogFileName(), log_);
  SetLogFile(dir_, 0);  // a folder is never deleted
  EXPECT_EQ(access(dir_.c_str(), F_OK), 0);
}

TEST_F(ErrorsTest, ShutdownResetEmptiesQueueAndForgetsLogFile) {
  frame().ErrorMode.store(ZRV_ERRORS_QUEUE);
  RaiseError(2);
  SetLogFile(log_, 1);
  ResetErrorsForShutdown();
  EXPECT_EQ(ErrorCount(), 0);
  EXPECT_EQ(LogFileName(), "");
  EXPECT_EQ(frame().ErrorMode.load(), ZRV_ERRORS_QUEUE);  // the mode stays
  // Log mode with a raise after the reset shows that the name is really forgotten: a remembered
  // name would create the file again.
  frame().ErrorMode.store(ZRV_ERRORS_LOG);
  RaiseError(2);
  EXPECT_FALSE(std::ifstream(log_).good());
}

TEST_F(ErrorsTest, UnallocatableEntryIsDroppedAndNotCounted) {
  frame().ErrorMode.store(ZRV_ERRORS_QUEUE);
  // The entry cannot be allocated while this is in force. Both counters are checked, so a lost
  // entry must not leave a count without an entry behind it.
  FailAllocationsForTest(1);
  RaiseError(31);
  FailAllocationsForTest(0);
  EXPECT_EQ(ErrorCount(), 0);
  EXPECT_EQ(QueuedErrors(), 0);
}

// A timer that raises while it is read (the overflow reset) gets its own entry first.
int32_t RaisingTimer() {
  // RaiseError reads the timer itself, so with this hook still installed the nested raise would
  // call back here without end. The hook is put back after it.
  SetGameTimerHook(nullptr);
  RaiseError(49, "ZRV_GetTimer");
  SetGameTimerHook(&RaisingTimer);
  return 77;
}

// The outer raise must read the timer before it appends its entry. Reading runs the nested raise
// of 49 to its end, then 77 is returned and stored with code 2, so the order is 49, 2.
TEST_F(ErrorsTest, ErrorRaisedWhileReadingTheTimerIsQueuedFirst) {
  frame().ErrorMode.store(ZRV_ERRORS_QUEUE);
  SetGameTimerHook(&RaisingTimer);
  RaiseError(2, "ZRV_Initialize");
  SetGameTimerHook(nullptr);
  ASSERT_EQ(ErrorCount(), 2);
  EXPECT_EQ(OldestErrorCode(), 49);
  ClearOldestError();
  EXPECT_EQ(OldestErrorCode(), 2);
  EXPECT_EQ(OldestErrorGameTime(), 77);
}

TEST_F(ErrorsTest, QueueOnlyRaiseIsSilentOutsideQueueMode) {
  SetLogFile(log_, 1);
  frame().ErrorMode.store(ZRV_ERRORS_LOG);
  RaiseErrorQueueOnly(87);
  EXPECT_FALSE(std::ifstream(log_).good());
  frame().ErrorMode.store(ZRV_ERRORS_QUEUE);
  RaiseErrorQueueOnly(87);
  EXPECT_EQ(OldestErrorText(), "Unexpected POP for File-Handle Stack.");
}

TEST_F(ErrorsTest, ErrorTimeFormat) {
  std::tm t{};
  // tm_year becomes -901, a year of three digits. The year is printed without padding, so the date
  // is "9991231" and not "09991231".
  t.tm_year = 999 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 0;
  EXPECT_EQ(FormatErrorTime(t), "9991231 23:59:00");
  // The smallest 32-bit integer is written as a subtraction because 2147483648 does not fit an
  // int. The empty function name leaves no empty field in the line.
  EXPECT_EQ(FormatLogLine(t, -2147483647 - 1, "", "x"), "9991231 23:59:00 - -2147483648 - x");
}

}  // namespace
}  // namespace zrv
