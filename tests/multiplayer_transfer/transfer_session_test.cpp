// File transfers between a host and a client running as separate zarvik_peer processes on
// 127.0.0.1: the host offers, the client accepts, refuses or cancels.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "peer_process.h"

namespace fs = std::filesystem;

namespace {

using peertest::PeerProcess;

constexpr int kLimitMs = 60000;

std::string Init(const char* flags) { return std::string("init ") + peertest::kGuid + " 8 " + flags; }

// The value of `key` ("long" or "str") of field `name` in the `nth` event `id` of a peer.
std::string FieldOf(const PeerProcess& p, int id, const std::string& name, const std::string& key,
                    int nth = 0) {
  int seen = -1;
  bool in = false;
  for (const std::string& l : p.Lines()) {
    if (l.rfind("EVENT ", 0) == 0) {
      in = std::atoi(l.c_str() + 6) == id && ++seen == nth;
      continue;
    }
    if (!in || l.rfind("FIELD ", 0) != 0) continue;
    std::istringstream ss(l);
    std::string word, index, fieldName;
    ss >> word >> index >> fieldName;
    if (fieldName != name) continue;
    const size_t at = l.find(" " + key + "=");
    if (at == std::string::npos) return "(no " + key + ")";
    const size_t from = at + key.size() + 2;
    return l.substr(from, l.find(' ', from) - from);
  }
  return "(absent)";
}

int Count(const PeerProcess& p, int id) {
  int n = 0;
  for (const std::string& l : p.LinesStarting("EVENT "))
    if (std::atoi(l.c_str() + 6) == id) ++n;
  return n;
}

std::string Shown(const std::string& text) {
  std::string out;
  for (char c : text) out += c == ' ' ? std::string("\\x20") : std::string(1, c);
  return out;
}

// A test folder (also the peers' TMPDIR, so their private folders are inside it), a free port, and
// the two peers' scripts.
class TransferSession : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/xfer-session-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ + "/out");
    fs::create_directory(dir_ + "/in");
    // The ports are reserved in the temporary folder that all test processes share, before it
    // becomes the test's own.
    port_ = std::to_string(peertest::FreeUdpPort());
    relayPort_ = peertest::FreeUdpPort();
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Source(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/out/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string PrivateFolder() const { return dir_ + "/zarvik-" + std::to_string(getuid()); }

  // The host offers `path` to the client once it joined, then runs `then`.
  std::string HostScript(const std::string& path, int level, const std::string& then) const {
    return Init("0x85") + "; host " + port_ + " VOBO; wait 4 15000; save pid PlayerID; fsend $pid 7 " + path +
           " " + std::to_string(level) + "; " + then + "; shutdown";
  }
  // The client joins (at `port`, the host's by default), waits for the offer, saves its handle as
  // $h, then runs `then`.
  std::string ClientScript(const std::string& then, const std::string& port = "") const {
    return Init("0x89") + "; connect bob 127.0.0.1 " + (port.empty() ? port_ : port) +
           "; wait 3 15000; wait 22 15000; save h Handle; " + then + "; shutdown";
  }

  std::string dir_, port_;
  int relayPort_ = 0;  // for a relay between the peers
};

std::string Random(size_t n) {
  std::mt19937 rng{unsigned(n)};
  std::string s(n, '\0');
  for (char& c : s) c = char(rng());
  return s;
}

std::string Compressible(size_t n) {
  std::string s;
  while (s.size() < n) s += "room 12 tile 7 solid platform ramp ";
  s.resize(n);
  return s;
}

struct WholeFileCase {
  const char* what;
  size_t size;
  int level;
  bool compressible;
};

void PrintTo(const WholeFileCase& c, std::ostream* os) { *os << c.what; }

class WholeFile : public TransferSession, public ::testing::WithParamInterface<WholeFileCase> {};

TEST_P(WholeFile, ArrivesWholeWithItsDigestCheckedOnBothSides) {
  const WholeFileCase& c = GetParam();
  const std::string data = c.compressible ? Compressible(c.size) : Random(c.size);
  const std::string src = Source("map.dat", data);
  PeerProcess host(HostScript(src, c.level, "wait 23 15000; wait 25 30000"));
  PeerProcess client(ClientScript("faccept $h " + dir_ + "/in/; wait 25 30000; fprogress $h"));
  ASSERT_EQ(host.Wait(kLimitMs), 0) << host.output();
  ASSERT_EQ(client.Wait(kLimitMs), 0) << client.output();

  EXPECT_EQ(FieldOf(client, 22, "FileName", "str"), "map.dat");
  EXPECT_EQ(FieldOf(client, 22, "FileSize", "long"), std::to_string(c.size));
  EXPECT_EQ(FieldOf(host, 23, "FileName", "str"), src);
  for (const PeerProcess* p : {&host, &client}) {
    EXPECT_EQ(FieldOf(*p, 25, "Error", "long"), "0") << p->output();
    EXPECT_EQ(FieldOf(*p, 25, "ErrorMsg", "str"), Shown("Transmission completed successfully!"));
    EXPECT_EQ(FieldOf(*p, 25, "FileID", "long"), "7");
  }
  EXPECT_EQ(FieldOf(host, 25, "Type", "str"), "O");
  EXPECT_EQ(FieldOf(client, 25, "Type", "str"), "I");
  EXPECT_EQ(FieldOf(client, 25, "FileName", "str"), "map.dat");
  // The handle of a finished transfer is unknown.
  EXPECT_EQ(client.LinesStarting("RESULT fprogress").at(0), "RESULT fprogress 0");

  EXPECT_EQ(Read(dir_ + "/in/map.dat"), data);
  EXPECT_EQ(Read(src), data);
  std::vector<std::string> inFolder;
  for (auto& e : fs::directory_iterator(dir_ + "/in")) inFolder.push_back(e.path().filename());
  EXPECT_EQ(inFolder, std::vector<std::string>{"map.dat"});
  // The sender's pack is gone with its transfer.
  if (fs::exists(PrivateFolder())) {
    EXPECT_TRUE(fs::is_empty(PrivateFolder()));
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, WholeFile,
                         ::testing::Values(WholeFileCase{"ThreeChunks", 40000, 0, false},
                                           WholeFileCase{"TwoFullChunks", 32000, 0, false},
                                           WholeFileCase{"ManyChunks", 16000 * 12 + 5, 0, false},
                                           WholeFileCase{"Empty", 0, 0, false},
                                           WholeFileCase{"Packed", 100000, 6, true},
                                           WholeFileCase{"PackedStoredRaw", 20000, 1, false},
                                           WholeFileCase{"PackedEmpty", 0, 10, false}),
                         [](const auto& info) { return std::string(info.param.what); });

// The file to send may be reached through a symbolic link (the application names its own file);
// it is sent as stored, under the link's name.
TEST_F(TransferSession, FileSentThroughALinkArrivesWhole) {
  const std::string data = Random(40000);
  const std::string target = Source("real.dat", data);
  const std::string link = dir_ + "/out/map.dat";
  fs::create_symlink(target, link);
  PeerProcess host(HostScript(link, 0, "wait 25 30000"));
  PeerProcess client(ClientScript("faccept $h " + dir_ + "/in/; wait 25 30000"));
  ASSERT_EQ(host.Wait(kLimitMs), 0) << host.output();
  ASSERT_EQ(client.Wait(kLimitMs), 0) << client.output();
  for (const PeerProcess* p : {&host, &client})
    EXPECT_EQ(FieldOf(*p, 25, "Error", "long"), "0") << p->output();
  EXPECT_EQ(Read(dir_ + "/in/map.dat"), data);
}

// The receiver finishes with the last chunk and leaves at once; its leave can overtake its notices
// that the chunks before were processed (here the relay drops everything the receiver sent just
// before it left). The sender still ends with success, as the receiver does: the last chunk leaves
// only once every chunk before it was confirmed, and its own notice is the only one that can go.
TEST_F(TransferSession, ReceiverThatLeavesRightAfterTheLastChunkLeavesTheSenderSucceeding) {
  const std::string data = Random(40000);
  const std::string src = Source("map.dat", data);
  peertest::LossyRelay relay(relayPort_, std::stoi(port_), 0.0, 200, 200);
  PeerProcess host(HostScript(src, 0, "wait 23 15000; wait 25 30000"));
  PeerProcess client(ClientScript("faccept $h " + dir_ + "/in/; wait 25 30000", std::to_string(relayPort_)));
  ASSERT_EQ(client.Wait(kLimitMs), 0) << client.output();
  relay.DropQueuedTowardTargetButLast();
  ASSERT_EQ(host.Wait(kLimitMs), 0) << host.output();
  for (const PeerProcess* p : {&host, &client})
    EXPECT_EQ(FieldOf(*p, 25, "Error", "long"), "0") << p->output();
  EXPECT_EQ(Read(dir_ + "/in/map.dat"), data);
}

// A large file moves at the speed of the link, not of one chunk per polling turn: 20 MB arrive
// whole within a bound that a chunk waited for in 10 ms sleeps (about 14 s) misses by far.
TEST_F(TransferSession, LargeFileArrivesWholeWithinAFewSeconds) {
  constexpr size_t kSize = 20 * 1000 * 1000;
  constexpr long long kBoundMs = 5000;
  const std::string data = Random(kSize);
  const std::string src = Source("large.bin", data);
  PeerProcess host(HostScript(src, 0, "wait 23 15000; wait 25 30000"));
  PeerProcess client(ClientScript("stamp accept; faccept $h " + dir_ + "/in/; wait 25 30000; stamp end"));
  ASSERT_EQ(host.Wait(kLimitMs), 0) << host.output();
  ASSERT_EQ(client.Wait(kLimitMs), 0) << client.output();
  for (const PeerProcess* p : {&host, &client})
    EXPECT_EQ(FieldOf(*p, 25, "Error", "long"), "0") << p->output();
  EXPECT_TRUE(Read(dir_ + "/in/large.bin") == data) << "the received file differs";
  const auto stamps = client.LinesStarting("RESULT stamp ");
  ASSERT_EQ(stamps.size(), 2u) << client.output();
  const long long took =
      std::stoll(stamps[1].substr(stamps[1].rfind(' '))) - std::stoll(stamps[0].substr(stamps[0].rfind(' ')));
  EXPECT_LT(took, kBoundMs) << "20 MB took " << took << " ms";
}

TEST_F(TransferSession, OnePackedSourceGoesToTwoPlayersAtOnce) {
  const std::string data = Compressible(300000);
  const std::string src = Source("map.dat", data);
  fs::create_directory(dir_ + "/in2");
  PeerProcess host(Init("0x85") + "; host " + port_ + " VOBO; wait 4 15000; save p1 PlayerID; wait 4 15000;" +
                   " save p2 PlayerID; fsend $p1 1 " + src + " 5; fsend $p2 2 " + src +
                   " 5; waitn 25 2 30000; shutdown");
  PeerProcess first(ClientScript("faccept $h " + dir_ + "/in/; wait 25 30000; drain 300"));
  PeerProcess second(ClientScript("faccept $h " + dir_ + "/in2/; wait 25 30000; drain 300"));
  ASSERT_EQ(host.Wait(kLimitMs), 0) << host.output();
  ASSERT_EQ(first.Wait(kLimitMs), 0) << first.output();
  ASSERT_EQ(second.Wait(kLimitMs), 0) << second.output();
  EXPECT_EQ(FieldOf(host, 25, "Error", "long", 0), "0") << host.output();
  EXPECT_EQ(FieldOf(host, 25, "Error", "long", 1), "0") << host.output();
  EXPECT_EQ(Read(dir_ + "/in/map.dat"), data);
  EXPECT_EQ(Read(dir_ + "/in2/map.dat"), data);
  // The shared pack went with the last transfer that used it.
  if (fs::exists(PrivateFolder())) {
    EXPECT_TRUE(fs::is_empty(PrivateFolder()));
  }
}

TEST_F(TransferSession, AcceptanceWithoutFolderWritesIntoThePrivateFolderUnderTheChosenName) {
  const std::string data = Random(20000);
  const std::string src = Source("map.dat", data);
  PeerProcess host(HostScript(src, 0, "wait 25 30000"));
  PeerProcess client(ClientScript("faccept $h copy.bin; wait 25 30000"));
  ASSERT_EQ(host.Wait(kLimitMs), 0) << host.output();
  ASSERT_EQ(client.Wait(kLimitMs), 0) << client.output();
  EXPECT_EQ(FieldOf(client, 25, "FileName", "str"), "copy.bin");
  EXPECT_EQ(Read(PrivateFolder() + "/copy.bin"), data);
  struct stat info {};
  ASSERT_EQ(lstat(PrivateFolder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(TransferSession, RefusedOfferReachesTheSenderAndForgetsTheHandle) {
  const std::string src = Source("map.dat", Random(1000));
  PeerProcess host(HostScript(src, 0, "wait 24 15000; drain 300"));
  PeerProcess client(
      ClientScript("call ZRV_FileRefuse $h; call ZRV_FileRefuse $h; call ZRV_FileCancel $h; drain 300"));
  ASSERT_EQ(host.Wait(kLimitMs), 0) << host.output();
  ASSERT_EQ(client.Wait(kLimitMs), 0) << client.output();
  EXPECT_EQ(FieldOf(host, 24, "FileName", "str"), src);
  EXPECT_EQ(FieldOf(host, 24, "FileID", "long"), "7");
  EXPECT_EQ(FieldOf(host, 24, "Handle", "long"), "1");
  const auto results = client.LinesStarting("RESULT ZRV_File");
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0], "RESULT ZRV_FileRefuse -1");
  EXPECT_EQ(results[1], "RESULT ZRV_FileRefuse 0");
  EXPECT_EQ(results[2], "RESULT ZRV_FileCancel 0");
  EXPECT_EQ(Count(client, 25), 0);
  EXPECT_EQ(Count(host, 25), 0);
  // The refusal's own send completes after its record is gone: that is no send of the application.
  EXPECT_EQ(Count(client, 9), 0) << client.output();
  EXPECT_TRUE(fs::is_empty(dir_ + "/in"));
}

struct CancelCase {
  const char* what;
  bool byReceiver;
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.what; }

class Cancel : public TransferSession, public ::testing::WithParamInterface<CancelCase> {};

// Large enough to be still under way for a while after it has started, also at the rate of a fast
// link (the cancel or the leave comes as soon as the transfer has moved).
constexpr size_t kLongFile = 16000 * 1500;

TEST_P(Cancel, EndsBothSidesAndRemovesThePartialFile) {
  const std::string src = Source("big.bin", Random(kLongFile));
  const bool byReceiver = GetParam().byReceiver;
  PeerProcess host(HostScript(src, 0,
                              byReceiver
                                  ? "wait 25 40000"
                                  : "wait 23 15000; save hh Handle; fstarted $hh 10000; fprogress $hh; "
                                    "call ZRV_FileCancel $hh; wait 25 40000; drain 500"));
  PeerProcess client(ClientScript(
      "faccept $h " + dir_ + "/in/; " +
      (byReceiver ? "fstarted $h 10000; fprogress $h; call ZRV_FileCancel $h; wait 25 5000; drain 500"
                  : "wait 25 40000")));
  ASSERT_EQ(host.Wait(kLimitMs), 0) << host.output();
  ASSERT_EQ(client.Wait(kLimitMs), 0) << client.output();
  for (const PeerProcess* p : {&host, &client}) {
    EXPECT_EQ(FieldOf(*p, 25, "Error", "long"), "3") << p->output();
    EXPECT_EQ(FieldOf(*p, 25, "ErrorMsg", "str"), Shown("Transmission canceled!"));
  }
  const PeerProcess& canceller = byReceiver ? client : host;
  EXPECT_EQ(canceller.LinesStarting("RESULT ZRV_FileCancel").at(0), "RESULT ZRV_FileCancel -1");
  // It was under way, not finished, when it was cancelled.
  const std::string progress = canceller.LinesStarting("RESULT fprogress ").at(0).substr(17);
  EXPECT_GT(std::stod(progress), 0.0) << canceller.output();
  EXPECT_LT(std::stod(progress), 100.0);
  EXPECT_TRUE(fs::is_empty(dir_ + "/in"));
}

INSTANTIATE_TEST_SUITE_P(Sides, Cancel,
                         ::testing::Values(CancelCase{"ByReceiver", true}, CancelCase{"BySender", false}),
                         [](const auto& info) { return std::string(info.param.what); });

class PlayerLeaves : public TransferSession, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(PlayerLeaves, EndsTheTransferOnTheSideThatStays) {
  const std::string src = Source("big.bin", Random(kLongFile));
  const bool receiverLeaves = GetParam().byReceiver;
  // "exit" ends the process without ZRV_Shutdown; the library's unload closes its session. It
  // comes once the transfer has moved, while it is still under way.
  PeerProcess host(HostScript(
      src, 0, receiverLeaves ? "wait 25 40000" : "wait 23 15000; save hh Handle; fstarted $hh 10000; exit"));
  PeerProcess client(
      ClientScript("faccept $h " + dir_ + "/in/; " +
                   (receiverLeaves ? std::string("fstarted $h 10000; exit") : std::string("wait 25 40000"))));
  ASSERT_EQ(host.Wait(kLimitMs), 0) << host.output();
  ASSERT_EQ(client.Wait(kLimitMs), 0) << client.output();
  const PeerProcess& stays = receiverLeaves ? host : client;
  EXPECT_EQ(FieldOf(stays, 25, "Error", "long"), "1") << stays.output();
  EXPECT_EQ(FieldOf(stays, 25, "ErrorMsg", "str"), Shown("Could not complete the file transmission!"));
  if (!receiverLeaves) {
    EXPECT_TRUE(fs::is_empty(dir_ + "/in"));
  }
}

INSTANTIATE_TEST_SUITE_P(Sides, PlayerLeaves,
                         ::testing::Values(CancelCase{"Receiver", true}, CancelCase{"Sender", false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(TransferSession, HostileOfferedNameStaysInTheChosenFolder) {
  // On this side the file name holds colons; the receiver keeps only what follows the last one.
  const std::string data = Random(5000);
  const std::string src = Source("..:..:evil.txt", data);
  PeerProcess host(HostScript(src, 0, "wait 25 30000"));
  PeerProcess client(ClientScript("faccept $h " + dir_ + "/in/; wait 25 30000"));
  ASSERT_EQ(host.Wait(kLimitMs), 0) << host.output();
  ASSERT_EQ(client.Wait(kLimitMs), 0) << client.output();
  EXPECT_EQ(FieldOf(client, 22, "FileName", "str"), "evil.txt");
  EXPECT_EQ(Read(dir_ + "/in/evil.txt"), data);
  std::vector<std::string> top;
  for (auto& e : fs::directory_iterator(dir_)) top.push_back(e.path().filename());
  std::sort(top.begin(), top.end());
  for (const std::string& name : top)
    EXPECT_TRUE(name == "in" || name == "out" || name.rfind("zarvik-", 0) == 0) << name;
}

TEST_F(TransferSession, OfferOfANameThatIsNoFileIsRefusedByTheLibrary) {
  // What is left after the last colon is "..": the receiver answers with a refusal by itself.
  const std::string src = Source("x:..", Random(100));
  PeerProcess host(HostScript(src, 0, "wait 24 15000"));
  PeerProcess client(Init("0x89") + "; connect bob 127.0.0.1 " + port_ +
                     "; wait 3 15000; drain 1500; shutdown");
  ASSERT_EQ(host.Wait(kLimitMs), 0) << host.output();
  ASSERT_EQ(client.Wait(kLimitMs), 0) << client.output();
  EXPECT_EQ(FieldOf(host, 24, "FileName", "str"), src);
  EXPECT_EQ(Count(client, 22), 0);
}

TEST_F(TransferSession, OffersTheLibraryCannotMakeAreRefusedAtOnce) {
  const std::string src = Source("map.dat", "x");
  PeerProcess host(Init("0x85") + "; host " + port_ +
                   " VOBO; wait 4 15000; save pid PlayerID; fsend $pid 1 " + dir_ +
                   "/out/missing.dat 0; fsend $pid 1 " + dir_ + "/out 0; fsend 0 1 " + src +
                   " 0; fsend $pid 1 " + src + " 25; wait 23 15000; wait 25 15000; shutdown");
  PeerProcess client(ClientScript("faccept $h " + dir_ + "/in/; wait 25 15000"));
  ASSERT_EQ(host.Wait(kLimitMs), 0) << host.output();
  ASSERT_EQ(client.Wait(kLimitMs), 0) << client.output();
  const auto results = host.LinesStarting("RESULT fsend");
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0], "RESULT fsend 0");   // no such file
  EXPECT_EQ(results[1], "RESULT fsend 0");   // a folder
  EXPECT_EQ(results[2], "RESULT fsend 0");   // player 0 would be everybody
  EXPECT_EQ(results[3], "RESULT fsend -1");  // level 25 counts as 10
  // The host leaves only once its transfer has ended.
  EXPECT_EQ(FieldOf(host, 25, "Error", "long"), "0") << host.output();
  EXPECT_EQ(Read(dir_ + "/in/map.dat"), "x") << client.output();
}

}  // namespace
