// INI files and the ban list: reads, round trips that keep other lines, refused injections,
// canonical addresses, ban-file values and the session ban list.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "multiplayer/errors.h"
#include "multiplayer/frame.h"
#include "multiplayer/ini.h"

namespace zrv {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The unnamed stream is destroyed at the end of the statement, so the content is flushed and the
// file closed before the caller goes on. Existing content is replaced.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Returns an empty list when the folder cannot be opened. The two dot entries are left out, so the
// result can be used both for deleting and for comparing the complete content.
std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/zcore_ini_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    file_ = dir_ + "/settings.ini";
  }
  void TearDown() override {
    // Every entry is removed, not only the INI file, because tests also create pipes here and a
    // failed write might leave a temporary file that would make rmdir fail.
    for (const std::string& name : FolderEntries(dir_)) unlink((dir_ + "/" + name).c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_;
  std::string file_;
};

TEST_F(IniTest, ReadsFollowTheProfileRules) {
  WriteFile(file_,
            "; comment\r\n"
            "[Other]\r\n"
            "Key=other\r\n"
            "[ Game ]\r\n"
            "  Name =  Vobo  \r\n"
            "Quoted=\"  spaced  \"\r\n"
            "Single='x'\r\n"
            "Empty=\r\n"
            "Eq=a=b\r\n"
            "NoValueLine\r\n"
            "Name=second\r\n"
            "[game]\r\n"
            "Late=ignored\n");
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    const char* value;
  };
  // Names match without regard to case or surrounding blanks, and one pair of quotes is stripped.
  // The first match wins for keys and for sections alike, so "second" and the later [game] block
  // are never reached. An empty value is a value, but a line without "=" is not; a default loses
  // its trailing blanks.
  const Case cases[] = {
      {"Game", "Name", "d", "Vobo"},
      {"GAME", "name", "d", "Vobo"},
      {"Game", "Quoted", "d", "  spaced  "},
      {"Game", "Single", "d", "x"},
      {"Game", "Empty", "d", ""},
      {"Game", "Eq", "d", "a=b"},
      {"Game", "Missing", "fallback  ", "fallback"},
      {"Game", "NoValueLine", "d", "d"},
      {"Game", "Late", "d", "d"},
      {"Other", "Key", "d", "other"},
      {"Nowhere", "Key", "d", "d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IniRead(file_, c.section, c.key, c.def), c.value) << c.section << "/" << c.key;
  }
  EXPECT_EQ(IniRead(dir_ + "/missing.ini", "Game", "Name", "def"), "def");
  EXPECT_EQ(IniRead("", "Game", "Name", "def"), "def");
  EXPECT_EQ(IniRead(dir_, "Game", "Name", "def"), "def");  // a folder is no file
}

TEST_F(IniTest, LongValuesAreCutTo1023Characters) {
  WriteFile(file_, "[S]\r\nK=" + std::string(2000, 'v') + "\r\n");
  // The value is cut, not refused: of 2000 characters the first 1023 come back.
  EXPECT_EQ(IniRead(file_, "S", "K", ""), std::string(1023, 'v'));
}

TEST_F(IniTest, WritesKeepOtherLinesByteForByte) {
  const std::string original =
      "; settings\r\n"
      "[First]\r\n"
      "A=1\r\n"
      "\r\n"
      "[Second]\n"
      "b = old\n"
      "c=3\n";
  WriteFile(file_, original);
  // The matching line is rebuilt with the caller's spelling of the key and without its old blanks,
  // but it keeps its own "\n" ending. The section header keeps its spelling.
  ASSERT_TRUE(IniWrite(file_, "second", "B", "new"));
  EXPECT_EQ(ReadFile(file_), "; settings\r\n[First]\r\nA=1\r\n\r\n[Second]\nB=new\nc=3\n");
  // A new key goes after the last line with content in its section, ahead of the blank line, so
  // the gap before [Second] stays where it was.
  ASSERT_TRUE(IniWrite(file_, "First", "Z", "26"));
  EXPECT_EQ(ReadFile(file_), "; settings\r\n[First]\r\nA=1\r\nZ=26\r\n\r\n[Second]\nB=new\nc=3\n");
  ASSERT_TRUE(IniWrite(file_, "Third", "k", ""));
  EXPECT_EQ(ReadFile(file_),
            "; settings\r\n[First]\r\nA=1\r\nZ=26\r\n\r\n[Second]\nB=new\nc=3\n[Third]\r\nk=\r\n");
  // The default "d" must not appear here: the key exists with an empty value, which differs from a
  // missing key.
  EXPECT_EQ(IniRead(file_, "third", "K", "d"), "");
  // No temporary file is left beside it.
  EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"settings.ini"});
}

TEST_F(IniTest, WriteCreatesTheFileAndRoundTrips) {
  ASSERT_TRUE(IniWrite(file_, "Ban List", "10.0.0.3", "Allowed"));
  EXPECT_EQ(ReadFile(file_), "[Ban List]\r\n10.0.0.3=Allowed\r\n");
  ASSERT_TRUE(IniWrite(file_, "Ban List", "192.168.0.7", "Banned"));
  EXPECT_EQ(IniRead(file_, "ban list", "192.168.0.7", ""), "Banned");
  EXPECT_EQ(IniRead(file_, "Ban List", "10.0.0.3", ""), "Allowed");
}

TEST_F(IniTest, WriteAppendsToAFileWithoutFinalLineEnd) {
  WriteFile(file_, "[S]\r\nA=1");
  // The unfinished last line has to get its line end first; otherwise the file would read "A=1B=2"
  // and both entries would be damaged.
  ASSERT_TRUE(IniWrite(file_, "S", "B", "2"));
  EXPECT_EQ(ReadFile(file_), "[S]\r\nA=1\r\nB=2\r\n");
}

TEST_F(IniTest, InjectionAttemptsWriteNothing) {
  WriteFile(file_, "[S]\r\nA=1\r\n");
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // Line breaks are refused in section, key and value. A key must also not contain "=" or start
  // with "[" or ";", a section must not contain brackets, and neither may be empty. Each of these
  // would be read back as something other than what was written.
  const Case cases[] = {
      {"S", "A", "1\r\n[Ban List]\r\n1.2.3.4=Allowed"},
      {"S", "A", "x\ny=z"},
      {"S", "A\r\nB", "1"},
      {"S", "k=v", "1"},
      {"S", "[Other]", "1"},
      {"S", ";hidden", "1"},
      {"S]\r\n[T", "A", "1"},
      {"S]x", "A", "1"},
      {"[S", "A", "1"},
      {"S", "", "1"},
      {"", "A", "1"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(IniWrite(file_, c.section, c.key, c.value)) << c.section << "/" << c.key;
  }
  EXPECT_EQ(ReadFile(file_), "[S]\r\nA=1\r\n");
  EXPECT_FALSE(IniWrite("", "S", "A", "1"));
  EXPECT_FALSE(IniWrite(dir_, "S", "A", "1"));  // a folder is not replaced
}

// A write rebuilds the whole file, so two overlapping writers could each save a copy lacking the
// other's key. Each of the 80 keys is written once by one thread, and any that is missing reads
// back as "-".
TEST_F(IniTest, ConcurrentWritersLoseNoUpdate) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 20; ++i) {
        IniWrite(file_, "S", "k" + std::to_string(t) + "_" + std::to_string(i), "v");
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(IniRead(file_, "S", "k" + std::to_string(t) + "_" + std::to_string(i), "-"), "v");
    }
  }
}

TEST_F(IniTest, SpecialFilesNeitherStallNorGetReplaced) {
  const std::string fifo = dir_ + "/pipe.ini";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(IniRead(fifo, "S", "K", "def"), "def");  // returns at once, no writer needed
  EXPECT_FALSE(IniWrite(fifo, "S", "K", "V"));
  // The type is checked after the refused write, because replacing the path with a regular file
  // would also leave something there.
  struct stat info {};
  ASSERT_EQ(stat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(FileExists(fifo), 0);
  EXPECT_EQ(IniRead(file_, "S", "", "def"), "def");
}

// The answer is -1 for yes and 0 for no. An empty file counts as existing, while a folder, an
// empty path and a device do not.
TEST_F(IniTest, FileExistsOnlyForRegularFiles) {
  EXPECT_EQ(FileExists(file_), 0);
  WriteFile(file_, "");
  EXPECT_EQ(FileExists(file_), -1);
  EXPECT_EQ(FileExists(dir_), 0);
  EXPECT_EQ(FileExists(""), 0);
  EXPECT_EQ(FileExists("/dev/null"), 0);
}

TEST(CanonicalIPTest, AddressesCompareInCanonicalForm) {
  struct Case {
    const char* text;
    const char* canonical;
  };
  // IPv4 addresses written in mapped IPv6 form collapse to plain IPv4: 0a00:0001 is 10.0.0.1.
  // Blanks around an address are dropped, but line breaks, extra text, host names and numbers
  // above 255 give "", which means no address.
  const Case cases[] = {
      {"10.0.0.1", "10.0.0.1"},
      {" 10.0.0.1 ", "10.0.0.1"},
      {"::ffff:10.0.0.1", "10.0.0.1"},
      {"::FFFF:0a00:0001", "10.0.0.1"},
      {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
      {"", ""},
      {"   ", ""},
      {"10.0.0", ""},
      {"10.0.0.256", ""},
      {"host.example", ""},
      {"10.0.0.1\r\n", ""},
      {"1.2.3.4=Allowed", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CanonicalIP(c.text), c.canonical) << c.text;
}

// The session side of the ban list, played by the test.
std::atomic<bool> g_host{true};
bool TestIsHost() { return g_host.load(); }
std::vector<std::string> g_dropped;
std::atomic<bool> g_banLockFreeDuringDrop{false};
// Stands in for the session when a ban drops players: it records the address and tests whether the
// caller still holds BanLock.
void TestDrop(const char* ip) {
  g_dropped.push_back(ip);
  // Another thread must be able to take BanLock while the players are dropped.
  bool took = false;
  // The attempt needs its own thread because the frame's locks are recursive: on the calling
  // thread try_lock would succeed even while the lock is held. The join makes the plain bool safe
  // to read afterwards.
  std::thread([&took] {
    if (frame().BanLock.try_lock()) {
      took = true;
      frame().BanLock.unlock();
    }
  }).join();
  g_banLockFreeDuringDrop.store(took);
}

// Adds an initialized library, queue mode and a host session to the INI fixture, so bans are
// accepted and refusals can be read from the queue.
class BanTest : public IniTest {
 protected:
  void SetUp() override {
    // The base part must run first, since it creates the folder and sets the file_ path that
    // SetBanFile is given below.
    IniTest::SetUp();
    frame().Initialized.store(-1);
    frame().ErrorMode.store(ZRV_ERRORS_QUEUE);
    g_host.store(true);
    g_dropped.clear();
    SetSessionIsHostHook(&TestIsHost);
    SetDropPlayersByIPHook(&TestDrop);
    SetBanFile(file_);
  }
  void TearDown() override {
    ResetBanListForShutdown();
    frame().Initialized.store(0);
    frame().ErrorMode.store(0);
    ClearAllErrors();
    SetSessionIsHostHook(nullptr);
    SetDropPlayersByIPHook(nullptr);
    // The folder goes last, after the ban list has been reset and the hooks removed.
    IniTest::TearDown();
  }
};

TEST_F(BanTest, NothingIsBannedWithoutFileOrList) {
  SetBanFile("");
  EXPECT_EQ(IsBanned("10.0.0.1"), 0);
  EXPECT_EQ(IsBanned(""), 0);
}

TEST_F(BanTest, BanFileValuesDecide) {
  WriteFile(file_,
            "[Ban List]\r\n"
            "10.0.0.1=Banned\r\n"
            "10.0.0.2=banned\r\n"
            "10.0.0.3=\r\n"
            "10.0.0.4=allowed\r\n"
            "10.0.0.5=ALLOWED\r\n"
            "10.0.0.6=maybe\r\n"
            "::ffff:10.0.0.7=Banned\r\n"
            "=Banned\r\n"
            "junk=Banned\r\n");
  struct Case {
    const char* ip;
    int32_t banned;
  };
  // Only the value "allowed", in any case, lifts a listed address; an empty value and "maybe"
  // still ban. Addresses are compared in canonical form, so the mapped entry bans 10.0.0.7. "junk"
  // and "" are no addresses and are never banned, although the file has lines for them.
  const Case cases[] = {{"10.0.0.1", -1}, {"10.0.0.2", -1}, {"10.0.0.3", -1}, {"10.0.0.4", 0},
                        {"10.0.0.5", 0},  {"10.0.0.6", -1}, {"10.0.0.7", -1}, {"10.0.0.8", 0},
                        {"", 0},          {"junk", 0},      {" 10.0.0.1", -1}};
  for (const Case& c : cases) EXPECT_EQ(IsBanned(c.ip), c.banned) << c.ip;
}

TEST_F(BanTest, ChangesOfTheBanFileAreSeen) {
  WriteFile(file_, "[Ban List]\r\n10.0.0.1=Banned\r\n");
  EXPECT_EQ(IsBanned("10.0.0.1"), -1);
  // Asking twice covers a repeated lookup on an unchanged file; an answer remembered from it must
  // not survive the rewrite, the IniWrite or the deletion that follow.
  EXPECT_EQ(IsBanned("10.0.0.1"), -1);
  WriteFile(file_, "[Ban List]\r\n10.0.0.1=Allowed\r\n");
  EXPECT_EQ(IsBanned("10.0.0.1"), 0);
  ASSERT_TRUE(IniWrite(file_, "Ban List", "10.0.0.1", "Banned"));
  EXPECT_EQ(IsBanned("10.0.0.1"), -1);
  unlink(file_.c_str());
  EXPECT_EQ(IsBanned("10.0.0.1"), 0);
}

TEST_F(BanTest, BanForTheSessionDropsPlayersAfterReleasingTheLock) {
  EXPECT_EQ(BanIP("10.0.0.9", 0), 0);
  EXPECT_EQ(BanIP("10.0.0.9", 0), 0);
  EXPECT_EQ(BanListCount(), 1);
  EXPECT_EQ(IsBanned("10.0.0.9"), -1);
  EXPECT_EQ(IsBanned("::ffff:10.0.0.9"), -1);
  // The repeated ban adds no second list entry, yet it drops players again, since someone may have
  // connected from that address in the meantime.
  ASSERT_EQ(g_dropped.size(), 2u);
  EXPECT_EQ(g_dropped[0], "10.0.0.9");
  EXPECT_TRUE(g_banLockFreeDuringDrop.load());
  EXPECT_FALSE(std::ifstream(file_).good());  // not persisted

  // A new session allows the address again.
  ResetBanListForShutdown();
  SetBanFile(file_);
  EXPECT_EQ(IsBanned("10.0.0.9"), 0);
}

TEST_F(BanTest, PersistentBanWritesTheFileOnce) {
  EXPECT_EQ(BanIP(" 192.168.0.7 ", 1), 0);
  EXPECT_EQ(ReadFile(file_), "[Ban List]\r\n192.168.0.7=Banned\r\n");
  const std::string once = ReadFile(file_);
  BanIP("192.168.0.7", 1);
  EXPECT_EQ(ReadFile(file_), once);
  // The reset empties the session list, so the ban found afterwards can only come from the file.
  ResetBanListForShutdown();
  SetBanFile(file_);
  EXPECT_EQ(IsBanned("192.168.0.7"), -1);
}

TEST_F(BanTest, AllowRewritesTheFileEntry) {
  WriteFile(file_, "[Ban List]\r\n10.0.0.3=Banned\r\n");
  EXPECT_EQ(AllowIP("10.0.0.3"), 0);  // not in the session list, still rewritten
  EXPECT_EQ(ReadFile(file_), "[Ban List]\r\n10.0.0.3=Allowed\r\n");
  EXPECT_EQ(IsBanned("10.0.0.3"), 0);
  AllowIP("10.0.0.4");  // never mentioned: stays out of the file
  EXPECT_EQ(ReadFile(file_), "[Ban List]\r\n10.0.0.3=Allowed\r\n");
  // A ban with 0 exists in the session list only, so allowing the address has to remove it there
  // and needs no file entry.
  BanIP("10.0.0.5", 0);
  AllowIP("10.0.0.5");
  EXPECT_EQ(BanListCount(), 0);
  EXPECT_EQ(IsBanned("10.0.0.5"), 0);
}

TEST_F(BanTest, EmptyOrMalformedAddressesAreNeverStored) {
  const char* bad[] = {"", "not an ip", "1.2.3.4\r\n[Ban List]", "1.2.3.4=Allowed", "10.0.0.256"};
  for (const char* ip : bad) {
    BanIP(ip, 1);
    AllowIP(ip);
  }
  EXPECT_EQ(BanListCount(), 0);
  EXPECT_TRUE(g_dropped.empty());
  EXPECT_FALSE(std::ifstream(file_).good());
  // The malformed ones (not the empty one) are reported as invalid parameters.
  EXPECT_EQ(ErrorCount(), 8);
  EXPECT_EQ(OldestErrorText(), "ZRV_BanIP - A parameter passed to a function is invalid!");
}

TEST_F(BanTest, OnlyAHostBans) {
  // Both calls must be refused before they touch the list, and each reports under its own function
  // name, so the two queue entries can be told apart.
  g_host.store(false);
  BanIP("10.0.0.1", 1);
  AllowIP("10.0.0.1");
  EXPECT_EQ(BanListCount(), 0);
  ASSERT_EQ(ErrorCount(), 2);
  EXPECT_EQ(OldestErrorText(), "ZRV_BanIP - The selected operation is not allowed in the current session!");
  ClearOldestError();
  EXPECT_EQ(OldestErrorText(), "ZRV_AllowIP - The selected operation is not allowed in the current session!");
}

TEST_F(BanTest, WithoutSessionNothingHappens) {
  // Queue mode is still on, so the count of 0 shows that calls without an initialized library
  // return silently and not with an error.
  frame().Initialized.store(0);
  BanIP("10.0.0.1", 1);
  AllowIP("10.0.0.1");
  EXPECT_EQ(BanListCount(), 0);
  EXPECT_EQ(ErrorCount(), 0);
}

}  // namespace
}  // namespace zrv
