/*
 * Checks how the settings file, the log and the list of tunes are handled, with real files in a
 * fresh working folder for each test. Results come back through the game's globals, such as
 * PlayerName, HostIp, SelectedSkin and TuneList, so the tests set or read those around each call.
 * ReadSettings fills the first three from the file and SaveIpFile writes them out, which lets one
 * test go round the whole loop. Failures are provoked through the operating system, by a file-size
 * limit or a folder in the log's place.
 */
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "game/settings.h"
#include "game/sound.h"
#include "test_folder.h"

namespace game {
namespace {

using SettingsFile = testing::TempFolderTest;

struct IpFileCase {
  const char* what;
  std::optional<std::string> content;  // none: no file
  const char* name;
  const char* host;
  int32_t skin;
};

TEST_F(SettingsFile, StartUpReadsNameHostAndSheet) {
  // Names come back centred in eight characters with the odd blank behind: "Bob" gets two before
  // and three after. In "line trimmed, then cut" the trimmed line is cut to "abcdef  ", trimmed
  // again and centred to " abcdef ".
  const IpFileCase cases[] = {
      {"missing file", std::nullopt, " Guest  ", "", 0},
      {"empty file", "", " Guest  ", "", 0},
      {"three lines", "  Bob  \r\n10.0.0.2\r\n7\r\n", "  Bob   ", "10.0.0.2", 7},
      {"blank lines", "   \r\n \t \r\n  \r\n", " Guest  ", "", 0},
      {"only one line", "Al\r\n", "   Al   ", "", 0},
      {"long name keeps first 8", "abcdefghijkl\r\nhost\r\n3\r\n", "abcdefgh", "host", 3},
      {"line trimmed, then cut", "      abcdef   gh\r\nhost\r\n3\r\n", " abcdef ", "host", 3},
      {"LF only, no last newline", "Zed\nhost.example\n48", "  Zed   ", "host.example", 48},
      {"sheet out of range", "A\r\nh\r\n49\r\n", "   A    ", "h", 0},
      {"negative sheet", "A\r\nh\r\n-1\r\n", "   A    ", "h", 0},
      {"long digit string", "A\r\nh\r\n99999999999999999999999\r\n", "   A    ", "h", 0},
      {"digits then text", "A\r\nh\r\n12abc\r\n", "   A    ", "h", 12},
      {"no digits", "A\r\nh\r\nxyz\r\n", "   A    ", "h", 0},
      {"zero byte ends a line", std::string("A\0B\r\nh\r\n", 8), "   A    ", "B", 0},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(kIpFileName);
    if (c.content) WriteFile(kIpFileName, *c.content);
    ReadSettings();
    EXPECT_EQ(PlayerName, c.name) << c.what;
    EXPECT_EQ(HostIp, c.host) << c.what;
    EXPECT_EQ(SelectedSkin, c.skin) << c.what;
    EXPECT_EQ(PlayerName.size(), 8u) << c.what;
  }
}

TEST_F(SettingsFile, ReadOnlyFileIsStillRead) {
  WriteFile(kIpFileName, "Rita\r\n1.2.3.4\r\n5\r\n");
  std::filesystem::permissions(kIpFileName, std::filesystem::perms::owner_read);
  EXPECT_EQ(ReadIpLine(1), "Rita");
  EXPECT_EQ(ReadIpLine(2), "1.2.3.4");
  EXPECT_EQ(ReadIpLine(3), "5");
  // Lines count from 1; a number past the end or below 1 gives an empty string.
  EXPECT_EQ(ReadIpLine(4), "");
  EXPECT_EQ(ReadIpLine(0), "");
}

TEST_F(SettingsFile, SaveWritesThreeCrLfLinesThatReadBack) {
  // Already eight characters and centred, so trimming and centring on the way back gives the same
  // string.
  PlayerName = "   ab   ";
  HostIp = "192.0.2.1";
  SelectedSkin = 21;
  ASSERT_TRUE(SaveIpFile());
  EXPECT_EQ(ReadFile(kIpFileName), "   ab   \r\n192.0.2.1\r\n21\r\n");
  ReadSettings();
  EXPECT_EQ(PlayerName, "   ab   ");
  EXPECT_EQ(HostIp, "192.0.2.1");
  EXPECT_EQ(SelectedSkin, 21);
  // Nothing is left behind under a temporary name.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(SettingsFile, FailedSaveKeepsTheOldFile) {
  const std::string old = "Old Name\r\nold.host\r\n4\r\n";
  WriteFile(kIpFileName, old);
  PlayerName = "New Name";
  HostIp = "a-much-longer-host-name.example.org";
  SelectedSkin = 9;
  // A file-size limit makes every write past 8 bytes fail, even for root.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The default action of SIGXFSZ ends the process; once it is ignored, the write that passes the
  // limit returns an error instead.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = saved;
  // Only the soft limit is lowered, because an unprivileged process may raise it again up to the
  // hard limit.
  tiny.rlim_cur = 8;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  const bool saved_ok = SaveIpFile();
  // The limit covers the whole process, so it is lifted before any check can write its own output
  // to a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(ReadFile(kIpFileName), old);
}

TEST_F(SettingsFile, LogIsAppendedNeverTruncated) {
  ASSERT_TRUE(AppendLog("CLIENT::: Room = 12"));
  ASSERT_TRUE(AppendLog("CLIENT::: Room = 7"));
  EXPECT_EQ(ReadFile(kLogFileName), "CLIENT::: Room = 12\r\nCLIENT::: Room = 7\r\n");
  WriteFile(kLogFileName, "earlier line\r\n");
  ASSERT_TRUE(AppendLog("CLIENT::: Room = 1"));
  EXPECT_EQ(ReadFile(kLogFileName), "earlier line\r\nCLIENT::: Room = 1\r\n");
}

TEST_F(SettingsFile, UnwritableLogLosesOnlyTheLine) {
  std::filesystem::create_directory(kLogFileName);  // a folder where the file should be
  // A folder cannot be opened for writing even by root, which a permission change would not
  // ensure.
  EXPECT_FALSE(AppendLog("CLIENT::: Room = 3"));
  EXPECT_TRUE(std::filesystem::is_directory(kLogFileName));
}

using TuneFolderTest = testing::TempFolderTest;

TEST_F(TuneFolderTest, HiddenNamesAreSkipped) {
  std::filesystem::create_directory("tunes");
  WriteFile("tunes/.hidden.xm", "x");
  WriteFile("tunes/.mod", "x");
  BuildTuneList("tunes");
  EXPECT_EQ(TuneCount, 0);
  EXPECT_EQ(TuneList[0], "RANDOM");
  // Written in reverse order, so finding a.xm first shows that the list is sorted.
  WriteFile("tunes/b.mod", "x");
  WriteFile("tunes/a.xm", "x");
  BuildTuneList("tunes");
  // TuneCount leaves out the RANDOM entry at index 0, so the tunes stand at 1 to TuneCount.
  ASSERT_EQ(TuneCount, 2);
  EXPECT_EQ(TuneList[1], "a.xm");
  EXPECT_EQ(TuneList[2], "b.mod");
  EXPECT_EQ(TuneList[3], "");
}

TEST_F(TuneFolderTest, MissingFolderGivesOnlyRandom) {
  BuildTuneList("no-such-folder");
  EXPECT_EQ(TuneCount, 0);
  EXPECT_EQ(TuneList[0], "RANDOM");
  WriteFile("plainfile", "x");
  BuildTuneList("plainfile");
  EXPECT_EQ(TuneCount, 0);
}

TEST_F(TuneFolderTest, MoreThan99NamesKeepTheFirst99) {
  std::filesystem::create_directory("tunes");
  for (int i = 0; i < 130; ++i) {
    char name[32];
    // Three digits with leading zeros make the name order equal the number order; t000 lands at
    // index 1, hence t098 at 99.
    std::snprintf(name, sizeof name, "tunes/t%03d.mod", i);
    WriteFile(name, "x");
  }
  BuildTuneList("tunes");
  ASSERT_EQ(TuneCount, 99);
  EXPECT_EQ(TuneList[0], "RANDOM");
  EXPECT_EQ(TuneList[1], "t000.mod");
  EXPECT_EQ(TuneList[99], "t098.mod");
}

}  // namespace
}  // namespace game
