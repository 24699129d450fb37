// In-process tests of the transfer's pure parts (path rules, received names, digest, pack, chunk
// header) and of the receiving handlers fed with hostile packets.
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

#include "event_reader.h"
#include "multiplayer/receive.h"
#include "multiplayer/stream.h"
#include "multiplayer/transfer.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder of its own for each test, removed afterwards.
class TempFolder : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in place, so the pattern must be a writable array and not a literal.
  // The folder name is copied into dir_ only once creation has succeeded.
  void SetUp() override {
    char pattern[] = "/tmp/xfer-unit-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The library's state is process-wide: leave none behind for a test run in the same process.
    zrv::PurgeTransfers();
    zrv::ClearReceiveQueue();
    // The folder goes last, after the library has dropped its transfers and queued packets.
    fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // The unnamed stream is destroyed at the end of the statement, so the bytes are flushed and the
  // file closed before the caller goes on. An existing file is replaced.
  void Write(const std::string& path, const std::string& bytes) const {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A missing file reads as an empty string. A test that expects empty content must therefore
  // check separately that the file exists.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_;
};

// The fixed seed makes the bytes the same in every run, so a failure can be repeated. Each draw
// keeps only its low 8 bits.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(rng());
  return s;
}

// Repeats a 35-character phrase and cuts the surplus: 100000 bytes take 2858 copies, 100030
// characters, of which the last 30 are dropped.
std::string Compressible(size_t n) {
  std::string s;
  while (s.size() < n) s += "room 12 tile 7 solid platform ramp ";
  s.resize(n);
  return s;
}

TEST(TransferPaths, FileAndFolderPartsOfApplicationPaths) {
  struct Case {
    const char* path;
    const char* file;
    const char* folder;
  } cases[] = {
      {"/data/map.dat", "map.dat", "/data/"},
      {"C:\\data\\map.dat", "map.dat", "C:\\data\\"},
      {"\"/in/copy.bin\"", "copy.bin", "/in/"},
      {"copy.bin", "copy.bin", ""},
      {"/in/", "", "/in/"},
      {"", "", ""},
  };
  // Both separators count, and surrounding quotes are dropped. The folder keeps its trailing
  // separator, so folder followed by file gives the unquoted path again: "/data/" and "map.dat".
  for (const Case& c : cases) {
    EXPECT_EQ(zrv::PathFilePart(c.path), c.file) << c.path;
    EXPECT_EQ(zrv::PathFolderPart(c.path), c.folder) << c.path;
  }
}

// The name is chosen by the other player, so nothing in it may lead out of the receiving folder. A
// slash, a backslash and a drive colon each end a component: "C:evil.dll" keeps "evil.dll". A last
// component that is empty, "." or "..", or that holds a control character, refuses the whole name.
// The length limit is inclusive: exactly kMaxOfferedNameLength characters pass and one more is
// refused.
TEST(TransferPaths, ReceivedNamesKeepOnlyAPlainLastComponent) {
  struct Case {
    std::string offered;
    std::string kept;  // "" = refused
  } cases[] = {
      {"map.dat", "map.dat"},
      {"..\\..\\x.txt", "x.txt"},
      {"../../etc/passwd", "passwd"},
      {"C:evil.dll", "evil.dll"},
      {"/abs/path/file", "file"},
      {"..", ""},
      {".", ""},
      {"dir/..", ""},
      {"folder/", ""},
      {"", ""},
      {"bad\x01name", ""},
      {"tab\tname", ""},
      {std::string(zrv::kMaxOfferedNameLength + 1, 'a'), ""},
      {std::string(zrv::kMaxOfferedNameLength, 'a'), std::string(zrv::kMaxOfferedNameLength, 'a')},
  };
  for (const Case& c : cases) EXPECT_EQ(zrv::SafeReceivedName(c.offered), c.kept) << c.offered;
}

TEST(TransferStatus, EveryCodeHasItsText) {
  const char* texts[] = {"Transmission completed successfully!",
                         "Could not complete the file transmission!",
                         "Could not read from the source file!",
                         "Transmission canceled!",
                         "Could not allocate memory for the file transmission!",
                         "Could not compress the source file!",
                         "MD5 checksum does not match!",
                         "Could not delete TMP file!"};
  // The array index is the status code itself, so the order of the texts matters. The receiving
  // tests below check the codes 0, 2, 3 and 6 in the "Error" field of the end event.
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(zrv::TransferStatusText(i), texts[i]);
  EXPECT_STREQ(zrv::TransferStatusText(8), "Unpredicted error!");
  EXPECT_STREQ(zrv::TransferStatusText(-1), "Unpredicted error!");
}

TEST(TransferChunk, HeaderRoundTripsWithSignedCountAndIndex) {
  const char digest[] = "0123456789abcdef0123456789abcdef";
  const std::vector<uint8_t> p = zrv::BuildChunk({3, 9, 3, 0}, digest, sizeof digest);
  // sizeof digest counts the closing NUL, so the payload is 33 bytes, and the header takes the
  // other 13 of the 46.
  ASSERT_EQ(p.size(), 46u);
  EXPECT_EQ(p[0], 4);
  zrv::ChunkHeader h;
  ASSERT_TRUE(zrv::ParseChunk(p.data(), p.size(), h));
  EXPECT_EQ(h.senderHandle, 3);
  EXPECT_EQ(h.receiverHandle, 9);
  EXPECT_EQ(h.count, 3);
  EXPECT_EQ(h.index, 0);
  // A null payload of length 0 builds a bare header, and the parser accepts it. Negative values
  // must come back negative, so that the handlers can refuse them instead of seeing large unsigned
  // numbers.
  std::vector<uint8_t> big = zrv::BuildChunk({1, 2, -1, -2}, nullptr, 0);
  ASSERT_TRUE(zrv::ParseChunk(big.data(), big.size(), h));
  EXPECT_EQ(h.count, -1);
  EXPECT_EQ(h.index, -2);
  // 12 bytes are one short of the header.
  EXPECT_FALSE(zrv::ParseChunk(p.data(), 12, h));
}

using TransferDigest = TempFolder;

TEST_F(TransferDigest, IsLowercaseHexMd5OfTheWholeFile) {
  Write(Path("abc"), "abc");
  Write(Path("empty"), "");
  EXPECT_EQ(zrv::FileMd5Hex(Path("abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(zrv::FileMd5Hex(Path("empty")), "d41d8cd98f00b204e9800998ecf8427e");
  // A file that cannot be read gives "", which differs from the digest of an empty file above.
  EXPECT_EQ(zrv::FileMd5Hex(Path("missing")), "");
}

using TransferPack = TempFolder;

// A pack is an 8-byte header, holding the unpacked size and then the stored size as 4-byte
// numbers, followed by the stored bytes. Data that compression does not shrink is kept raw, so
// 50000 random bytes make a pack of 50008. The cases share the same file names, so writing and
// reading must also replace the files of the case before.
TEST_F(TransferPack, RoundTripsEverySizeAndStrength) {
  struct Case {
    std::string data;
    int strength;
    bool expectSmaller;
  } cases[] = {
      {"", 5, false},
      {"x", 9, false},
      {RandomBytes(50000, 1), 9, false},  // random bytes do not shrink: stored raw
      {Compressible(100000), 0, false},   // strength 0 stores: raw
      {Compressible(100000), 5, true},
      {Compressible(40000), 9, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.data.size()) + " strength " + std::to_string(c.strength));
    Write(Path("src"), c.data);
    ASSERT_TRUE(zrv::WritePack(Path("src"), Path("src.zrv"), c.strength));
    const std::string pack = Read(Path("src.zrv"));
    // Stops the test before the copies below read past the end of a short pack and before size() -
    // 8 wraps around.
    ASSERT_GE(pack.size(), 8u);
    uint32_t unpacked, stored;
    std::memcpy(&unpacked, pack.data(), 4);
    std::memcpy(&stored, pack.data() + 4, 4);
    EXPECT_EQ(unpacked, c.data.size());
    EXPECT_EQ(stored, pack.size() - 8);
    EXPECT_EQ(stored < unpacked, c.expectSmaller);
    // The limit of 1u << 30 bytes is far above every case, so it plays no part here.
    ASSERT_TRUE(zrv::ReadPack(Path("src.zrv"), Path("out"), 1u << 30));
    EXPECT_EQ(Read(Path("out")), c.data);
  }
}

TEST_F(TransferPack, RefusesPacksThatAreNotExactlyOneSoundEntry) {
  Write(Path("src"), Compressible(100000));
  ASSERT_TRUE(zrv::WritePack(Path("src"), Path("good.zrv"), 6));
  const std::string good = Read(Path("good.zrv"));
  // Puts a header with chosen sizes in front of a body, so that the sizes can disagree with a
  // stream that is itself intact.
  auto withHeader = [&](uint32_t unpacked, uint32_t stored, const std::string& body) {
    std::string s(8, '\0');
    std::memcpy(&s[0], &unpacked, 4);
    std::memcpy(&s[4], &stored, 4);
    return s + body;
  };
  const std::string body = good.substr(8);
  // Changes one byte in the middle, well behind the header, so both sizes still fit and only the
  // stream is wrong.
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x55;
  // The good pack unpacks to 100000 bytes. An announced 200000 is more than the stream yields and
  // 90000 is less, and both are refused. The limit of 50000 refuses the good pack because of its
  // size alone.
  struct Case {
    const char* what;
    std::string pack;
    uint64_t limit;
  } cases[] = {
      {"truncated", good.substr(0, good.size() - 10), 1u << 30},
      {"header only", good.substr(0, 6), 1u << 30},
      {"trailing bytes", good + "junk", 1u << 30},
      {"stored above unpacked", withHeader(10, uint32_t(body.size()), body), 1u << 30},
      {"unpacked size beyond the limit", good, 50000},
      {"announced size larger than the stream", withHeader(200000, uint32_t(body.size()), body), 1u << 30},
      {"announced size smaller than the stream", withHeader(90000, uint32_t(body.size()), body), 1u << 30},
      {"corrupted stream", flipped, 1u << 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(Path("bad.zrv"), c.pack);
    // The target exists beforehand, so a reader that opened it for writing too early would be
    // caught. After a refusal the old content must still be there and no "target.unpack" may be
    // left beside it.
    Write(Path("target"), "old content");
    EXPECT_FALSE(zrv::ReadPack(Path("bad.zrv"), Path("target"), c.limit));
    EXPECT_EQ(Read(Path("target")), "old content");
    EXPECT_FALSE(fs::exists(Path("target.unpack")));
  }
}

TEST_F(TransferPack, DefaultFolderIsPrivateToTheUser) {
  // Makes the default folder fall inside the test's own folder, so TearDown removes it too.
  setenv("TMPDIR", dir_.c_str(), 1);
  const std::string folder = zrv::DefaultReceiveFolder();
  ASSERT_EQ(folder, dir_ + "/zarvik-" + std::to_string(getuid()) + "/");
  struct stat info {};
  // lstat describes the entry itself and would not follow a link.
  ASSERT_EQ(lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // A link planted in its place is not used.
  fs::remove(folder);
  fs::create_directory(Path("elsewhere"));
  // The returned folder ends in "/", which has to be cut off to name the link itself.
  fs::create_directory_symlink(Path("elsewhere"), folder.substr(0, folder.size() - 1));
  EXPECT_EQ(zrv::DefaultReceiveFolder(), "");
}

// --- the receiving handlers, fed with packets from player 5 (no session: every answer the
// handlers try to send goes nowhere) ---

std::vector<uint8_t> Offer(const std::string& name, int32_t senderHandle, uint8_t packed = 0,
                           uint32_t size = 10) {
  // Builds an offer by hand: type 1, the packed flag, the file id at offset 2, the size at 6, the
  // sender's handle at 10, then the name with its closing NUL. memcpy is used because the offsets
  // are not aligned for 4-byte numbers.
  std::vector<uint8_t> p(14);
  p[0] = 1;
  p[1] = packed;
  int32_t fileId = 7;
  std::memcpy(&p[2], &fileId, 4);
  std::memcpy(&p[6], &size, 4);
  std::memcpy(&p[10], &senderHandle, 4);
  p.insert(p.end(), name.begin(), name.end());
  p.push_back(0);
  return p;
}

// Wraps the payload as a wire packet and hands it over as coming from player `sender`. True means
// that an offer was taken or a transfer ended. A chunk that is merely stored gives false, just
// like a refused one, so tests of chunks must look at the later outcome as well.
bool Feed(const std::vector<uint8_t>& payload, int32_t sender = 5) {
  const std::vector<uint8_t> wire = zrv::MakeWirePacket(payload.data(), payload.size());
  return zrv::FeedPacketForTest(wire.data(), wire.size(), sender);
}

using TransferHandlers = TempFolder;

TEST_F(TransferHandlers, OffersArriveWithTheirNameReducedOrAreRefused) {
  struct Case {
    std::string offered;
    std::string event;  // "" = no event
  } cases[] = {
      {"map.dat", "map.dat"},
      {"..\\..\\x.txt", "x.txt"},
      {"C:\\Windows\\evil.dll", "evil.dll"},
      {"..", ""},
      {"a/", ""},
      {"ctl\x1b", ""},
  };
  // Gives each offer a sender handle of its own, none of them the refused 0.
  int32_t handle = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    EXPECT_EQ(Feed(Offer(c.offered, handle++)), !c.event.empty());
    // An event id of 0 means that nothing is waiting.
    const xfertest::Event e = xfertest::NextEvent(0);
    if (c.event.empty()) {
      EXPECT_EQ(e.id, 0);
      continue;
    }
    ASSERT_EQ(e.id, 22);
    EXPECT_EQ(e.Text("FileName"), c.event);
    EXPECT_EQ(e.Long("FileID"), 7);
    EXPECT_EQ(e.Long("FileSize"), 10);
    EXPECT_EQ(e.Long("SenderID"), 5);
    // This handle is the receiver's own, not the 100 and up sent in the offer. Chunks and control
    // packets must name it to reach the record.
    EXPECT_GT(e.Long("Handle"), 0);
  }
}

TEST_F(TransferHandlers, MalformedOffersAreIgnored) {
  std::vector<uint8_t> noNul = Offer("map.dat", 1);
  noNul.pop_back();
  std::vector<uint8_t> cut = Offer("m", 1);
  // 14 bytes are exactly the fixed fields, so neither the name nor its NUL is left.
  cut.resize(14);
  std::vector<std::vector<uint8_t>> bad = {
      noNul,
      Offer("map.dat", 0),  // a sender handle of 0 names no transfer
      cut,
      {1},
  };
  for (const auto& p : bad) EXPECT_FALSE(Feed(p));
  EXPECT_EQ(xfertest::NextEvent(0).id, 0);
  EXPECT_EQ(zrv::ActiveTransferCount(), 0);
}

TEST_F(TransferHandlers, OnePlayerCannotPileUpUnansweredOffers) {
  int events = 0;
  // Counting starts at 1 because a sender handle of 0 is refused. Each accepted offer adds 1, so
  // the 8 beyond the limit must add nothing.
  for (int i = 1; i <= zrv::kMaxPendingOffersPerPlayer + 8; ++i)
    events += Feed(Offer("f" + std::to_string(i), i));
  EXPECT_EQ(events, zrv::kMaxPendingOffersPerPlayer);
  // Another player is not held back by the first one.
  EXPECT_TRUE(Feed(Offer("other", 1), 6));
}

TEST_F(TransferHandlers, ChunksOfAnUnacceptedOfferWriteNothing) {
  const fs::path before = fs::current_path();
  // A write under the bare name "x.txt" would land in the current folder. Moving into the empty
  // test folder makes such a file visible to the is_empty check below.
  fs::current_path(dir_);
  ASSERT_TRUE(Feed(Offer("x.txt", 9)));
  const int32_t handle = xfertest::NextEvent(0).Long("Handle");
  const char digest[] = "00000000000000000000000000000000";
  // The digest chunk and the data chunk are well formed and name the right handles, so the missing
  // acceptance is the only reason to refuse them.
  EXPECT_FALSE(Feed(zrv::BuildChunk({9, handle, 1, 0}, digest, sizeof digest)));
  EXPECT_FALSE(Feed(zrv::BuildChunk({9, handle, 1, 1}, "0123456789", 10)));
  // Nor does a chunk naming a handle that exists but from another player, or an unknown one.
  EXPECT_FALSE(Feed(zrv::BuildChunk({9, handle, 1, 1}, "0123456789", 10), 6));
  EXPECT_FALSE(Feed(zrv::BuildChunk({9, handle + 50, 1, 1}, "0123456789", 10)));
  fs::current_path(before);
  EXPECT_TRUE(fs::is_empty(dir_));
  EXPECT_EQ(xfertest::NextEvent(0).id, 0);
}

TEST_F(TransferHandlers, ControlPacketsForAnIncomingRecordStartNothing) {
  ASSERT_TRUE(Feed(Offer("x.txt", 9)));
  const int32_t handle = xfertest::NextEvent(0).Long("Handle");
  // An acceptance or refusal naming the receiver's own record would make it send or drop files.
  std::vector<uint8_t> accept = {2, 0, 0, 0, 0, 1, 0, 0, 0};
  std::memcpy(&accept[1], &handle, 4);
  std::vector<uint8_t> refuse = {3, 0, 0, 0, 0};
  std::memcpy(&refuse[1], &handle, 4);
  EXPECT_FALSE(Feed(accept));
  EXPECT_FALSE(Feed(refuse));
  EXPECT_EQ(xfertest::NextEvent(0).id, 0);
  EXPECT_EQ(zrv::ActiveTransferCount(), 1);
  // A cancel from the offering player ends it.
  std::vector<uint8_t> cancel = {5, 0, 0, 0, 0};
  std::memcpy(&cancel[1], &handle, 4);
  // The same packet fails from player 6 and works from player 5: knowing the handle is not enough,
  // the packet must come from the player who made the offer.
  EXPECT_FALSE(Feed(cancel, 6));
  EXPECT_TRUE(Feed(cancel, 5));
  const xfertest::Event end = xfertest::NextEvent(0);
  EXPECT_EQ(end.id, 25);
  // Status 3 is the cancellation, and the type "I" marks the record as an incoming one.
  EXPECT_EQ(end.Long("Error"), 3);
  EXPECT_EQ(end.Text("Type"), "I");
  EXPECT_EQ(end.Text("ErrorMsg"), "Transmission canceled!");
  EXPECT_EQ(zrv::ActiveTransferCount(), 0);
}

}  // namespace

namespace {

// An incoming transfer of "r.bin" from player 5 (its handle 9), accepted into the test folder.
class Receiving : public TempFolder {
 protected:
  // Must run before any chunk is built, since the handle taken from the offer's event goes into
  // each of them. Called again, it replaces handle_ with that of the new transfer.
  void Offered(bool packed, uint32_t size) {
    ASSERT_TRUE(Feed(Offer("r.bin", 9, packed ? 0xFF : 0, size)));
    handle_ = xfertest::NextEvent(0).Long("Handle");
    ASSERT_TRUE(zrv::AcceptIncomingForTest(handle_, dir_ + "/"));
  }
  // `from` is the sender's handle, 9 as in the offer. Only a test of a wrong handle passes
  // another.
  std::vector<uint8_t> Chunk(int16_t count, int16_t index, const std::string& bytes, int32_t from = 9) const {
    return zrv::BuildChunk({from, handle_, count, index}, bytes.data(), bytes.size());
  }
  std::vector<uint8_t> DigestChunk(int16_t count, const std::string& digest) const {
    return Chunk(count, 0, digest + std::string(1, '\0'));
  }
  // The digest is computed from a file, so the bytes pass through one. It is removed at once,
  // because Files() would otherwise list it.
  std::string DigestOf(const std::string& bytes) {
    Write(Path("digest.tmp"), bytes);
    const std::string d = zrv::FileMd5Hex(Path("digest.tmp"));
    fs::remove(Path("digest.tmp"));
    return d;
  }
  // Feeds the data chunks of `bytes`; true when the last one ended the transfer.
  bool FeedData(const std::string& bytes, int16_t count) {
    bool ended = false;
    // Index 0 belongs to the digest, so data starts at 1 and chunk i begins at byte (i - 1) *
    // 16000. For 20000 bytes and a count of 2 that gives 16000 and then 4000 bytes. Only the
    // result of the last chunk is kept.
    for (int16_t i = 1; i <= count; ++i)
      ended = Feed(Chunk(count, i, bytes.substr(size_t(i - 1) * 16000, 16000)));
    return ended;
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> v;
    for (auto& e : fs::directory_iterator(dir_)) v.push_back(e.path().filename());
    // The order in which a directory is listed is unspecified, so the names are sorted before they
    // are compared.
    std::sort(v.begin(), v.end());
    return v;
  }
  int32_t handle_ = 0;
};

TEST_F(Receiving, ChunksOutsideTheAnnouncedGeometryAreIgnored) {
  // 40000 bytes make three chunks of 16000, 16000 and 8000.
  const std::string data = RandomBytes(40000, 3);
  Offered(false, 40000);
  const std::string junk(16000, 'J');
  // Before chunk 0 no data chunk counts.
  EXPECT_FALSE(Feed(Chunk(3, 1, junk)));
  ASSERT_FALSE(Feed(DigestChunk(3, DigestOf(data))));
  struct Case {
    const char* what;
    std::vector<uint8_t> packet;
  } bad[] = {
      {"second digest chunk", DigestChunk(2, DigestOf("x"))},
      {"index beyond the count", Chunk(3, 4, junk)},
      {"negative index", Chunk(3, -1, junk)},
      {"count differing from chunk 0", Chunk(2, 1, junk)},
      {"negative count", Chunk(-3, 1, junk)},
      {"payload above 16000", Chunk(3, 1, junk + "J")},
      {"short chunk before the last", Chunk(3, 1, "short")},
      {"empty payload", Chunk(3, 3, "")},
      {"other sender handle", Chunk(3, 1, junk, 10)},
      {"no payload in a data chunk", Chunk(3, 1, "")},
  };
  // A stored chunk would give false too. What shows that no junk was taken is the end of the test,
  // where the digest still matches and the file equals the data.
  for (const Case& c : bad) EXPECT_FALSE(Feed(c.packet)) << c.what;
  // The first copy of a chunk counts; a second copy of it does not.
  EXPECT_FALSE(Feed(Chunk(3, 2, data.substr(16000, 16000))));
  EXPECT_FALSE(Feed(Chunk(3, 2, junk)));
  EXPECT_FALSE(Feed(Chunk(3, 1, data.substr(0, 16000))));
  EXPECT_TRUE(Feed(Chunk(3, 3, data.substr(32000))));
  const xfertest::Event end = xfertest::NextEvent(0);
  ASSERT_EQ(end.id, 25);
  EXPECT_EQ(end.Long("Error"), 0);
  EXPECT_EQ(end.Text("FileName"), "r.bin");
  EXPECT_EQ(end.Long("PlayerID"), 5);
  EXPECT_EQ(Read(Path("r.bin")), data);
  EXPECT_EQ(Files(), std::vector<std::string>{"r.bin"});
  EXPECT_EQ(zrv::ActiveTransferCount(), 0);
}

TEST_F(Receiving, DigestMismatchDeletesThePartialFileAndReportsIt) {
  struct Case {
    const char* what;
    std::string digestPayload;  // what follows the header of chunk 0
  } cases[] = {
      {"another file's digest", std::string("0123456789abcdef0123456789abcdef") + '\0'},
      {"uppercase digest", std::string(32, 'A') + '\0'},
      {"overlong digest text", std::string(16000, 'a')},
      {"short digest", std::string("abc") + '\0'},
  };
  const std::string data = RandomBytes(20000, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Offered(false, 20000);
    // A bad digest does not end the transfer here. Data counts only after chunk 0, so FeedData
    // returning true shows that this one was taken and that the mismatch comes out only at the
    // end.
    ASSERT_FALSE(Feed(Chunk(2, 0, c.digestPayload)));
    EXPECT_TRUE(FeedData(data, 2));
    const xfertest::Event end = xfertest::NextEvent(0);
    ASSERT_EQ(end.id, 25);
    EXPECT_EQ(end.Long("Error"), 6);
    EXPECT_EQ(end.Text("ErrorMsg"), "MD5 checksum does not match!");
    // With the partial file gone, the next case can receive under the same name into an empty
    // folder.
    EXPECT_TRUE(Files().empty());
  }
}

TEST_F(Receiving, PackedTransferIsUnpackedUnderItsNameAndThePackRemoved) {
  const std::string data = Compressible(50000);
  Write(Path("source"), data);
  ASSERT_TRUE(zrv::WritePack(Path("source"), Path("source.zrv"), 5));
  const std::string pack = Read(Path("source.zrv"));
  fs::remove(Path("source"));
  fs::remove(Path("source.zrv"));
  // Rounds up: a pack of 16000 bytes needs 1 chunk, one of 16001 needs 2.
  const int16_t count = int16_t((pack.size() + 15999) / 16000);
  // The offer announces the unpacked size, while the chunk count and the digest belong to the pack
  // that actually travels.
  Offered(true, 50000);
  ASSERT_FALSE(Feed(DigestChunk(count, DigestOf(pack))));
  EXPECT_TRUE(FeedData(pack, count));
  EXPECT_EQ(xfertest::NextEvent(0).Long("Error"), 0);
  EXPECT_EQ(Read(Path("r.bin")), data);
  EXPECT_EQ(Files(), std::vector<std::string>{"r.bin"});
}

TEST_F(Receiving, PackThatCannotBeReadEndsWithStatus2AndNoFinalFile) {
  Write(Path("r.bin"), "kept");  // a file of the final name is not touched by a failed unpack
  const std::string bogus = "not a pack of this library at all";
  Offered(true, 10);
  // The digest is right for these 33 bytes, so the check passes and the failure comes from
  // unpacking: status 2, not 6.
  ASSERT_FALSE(Feed(DigestChunk(1, DigestOf(bogus))));
  EXPECT_TRUE(Feed(Chunk(1, 1, bogus)));
  const xfertest::Event end = xfertest::NextEvent(0);
  EXPECT_EQ(end.Long("Error"), 2);
  EXPECT_EQ(Read(Path("r.bin")), "kept");
}

TEST_F(Receiving, EmptyFileEndsWithItsDigestChunk) {
  // With no bytes to send the count is 0 and no data chunk follows, so chunk 0 itself must finish
  // the transfer and create the file.
  Offered(false, 0);
  EXPECT_TRUE(Feed(DigestChunk(0, DigestOf(""))));
  EXPECT_EQ(xfertest::NextEvent(0).Long("Error"), 0);
  ASSERT_TRUE(fs::exists(Path("r.bin")));
  EXPECT_EQ(fs::file_size(Path("r.bin")), 0u);
}

}  // namespace
