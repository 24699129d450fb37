/*
 * Tests the stream layer against real bytes: embedded files, text lines, file modes, byte banks,
 * folder listings and atomic writes. File tests get a temporary folder from the fixture and
 * prepare or check its content with plain standard streams, so that a fault in the layer cannot
 * hide itself. Embedded tests never remove a registration, so a name used by one test must not be
 * registered by another. Two tests fork, because they change rights or limits that the test
 * process itself must keep.
 */
#include "platform/stream/stream.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace st = platform::stream;
namespace fs = std::filesystem;

namespace {

// A fresh folder per test, removed afterwards.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X characters, so it needs a writable string, and
    // dir_ can take the name only after the call has succeeded.
    std::string pattern = (fs::temp_directory_path() / "vobo-stream-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void WriteRaw(const std::string& name, const std::string& bytes) const {
    std::ofstream out(Path(name), std::ios::binary);
    out << bytes;
  }
  std::string ReadRaw(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

// ------------------------------------------------------------------------------- embedded files

const unsigned char kFirst[] = {'f', 'i', 'r', 's', 't'};
const unsigned char kSecond[] = {'s', 'e', 'c', 'o', 'n', 'd'};
// Each byte is its offset plus one, so a value read from here shows both where it came from and in
// which byte order.
const unsigned char kPicture[] = {1, 2, 3, 4, 5, 6, 7, 8};

std::string ReadWhole(st::Stream& s) {
  const auto bytes = s.ReadAll();
  return std::string(bytes.begin(), bytes.end());
}

TEST(EmbeddedRegistry, DuplicateNameIsRefusedAndTheFirstCounts) {
  EXPECT_TRUE(st::RegisterEmbedded("test/dup.bin", kFirst, sizeof kFirst));
  EXPECT_FALSE(st::RegisterEmbedded("test/dup.bin", kSecond, sizeof kSecond));
  st::StreamPtr s = st::OpenUrl("incbin::test/dup.bin");
  ASSERT_TRUE(s);
  EXPECT_EQ(ReadWhole(*s), "first");
}

TEST(EmbeddedRegistry, NamesMatchExactly) {
  ASSERT_TRUE(st::RegisterEmbedded("sounds/Die.ogg", kPicture, sizeof kPicture));
  struct Case {
    const char* url;
    bool opens;
  };
  const Case cases[] = {
      {"incbin::sounds/Die.ogg", true},
      {"incbin::sounds/die.ogg", false},
      {"incbin::Sounds/Die.ogg", false},
      {"incbin::sounds/Die.ogg ", false},
      {"incbin::/sounds/Die.ogg", false},
      {"incbin::sounds/Die", false},
      {"incbin::", false},
  };
  for (const Case& c : cases) EXPECT_EQ(static_cast<bool>(st::OpenUrl(c.url)), c.opens) << c.url;
}

TEST(EmbeddedRegistry, BadRegistrationsAreRefused) {
  EXPECT_FALSE(st::RegisterEmbedded("", kFirst, sizeof kFirst));
  // Null data with size 4 is refused and leaves no entry behind; with size 0, as in the last check
  // here, there is nothing to point at and the name is accepted.
  EXPECT_FALSE(st::RegisterEmbedded("test/null.bin", nullptr, 4));
  EXPECT_FALSE(st::OpenUrl("incbin::test/null.bin"));
  EXPECT_TRUE(st::RegisterEmbedded("test/empty.bin", nullptr, 0));
}

TEST(EmbeddedRegistry, ExistsOnlyWhenRegisteredAndNotEmpty) {
  ASSERT_TRUE(st::RegisterEmbedded("maps/7_ENEMY.dat", kPicture, sizeof kPicture));
  ASSERT_TRUE(st::RegisterEmbedded("maps/8_ENEMY.dat", kPicture, 0));
  EXPECT_TRUE(st::EmbeddedExists("maps/7_ENEMY.dat"));
  EXPECT_TRUE(st::EmbeddedExists("incbin::maps/7_ENEMY.dat"));
  EXPECT_FALSE(st::EmbeddedExists("maps/8_ENEMY.dat"));
  EXPECT_FALSE(st::EmbeddedExists("maps/9_ENEMY.dat"));
  EXPECT_EQ(st::FindEmbedded("maps/7_ENEMY.dat").size, sizeof kPicture);
  EXPECT_EQ(st::FindEmbedded("maps/9_ENEMY.dat").data, nullptr);
}

TEST(EmbeddedStream, ReadsSeeksAndIsReadOnly) {
  ASSERT_TRUE(st::RegisterEmbedded("pictures/test.bin", kPicture, sizeof kPicture));
  st::StreamPtr s = st::OpenUrl("incbin::pictures/test.bin");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Size(), 8);
  EXPECT_FALSE(s->Writable());
  // Bytes 1 and 2 give 0x0201, low byte first; the next four, 3 to 6, give 0x06050403, which
  // leaves the position at 2 + 4 = 6.
  EXPECT_EQ(s->ReadU16(), 0x0201);
  EXPECT_EQ(s->ReadS32(), 0x06050403);
  EXPECT_EQ(s->Pos(), 6);
  EXPECT_EQ(s->Write("x", 1), 0u);
  EXPECT_TRUE(s->Seek(8));
  EXPECT_TRUE(s->Eof());
  // Offset 8 equals the size and is the last one allowed. A refused seek must not go back to the
  // start, or the ReadU8 below would return 1 instead of 0.
  EXPECT_FALSE(s->Seek(9));
  EXPECT_FALSE(s->Seek(-1));
  EXPECT_EQ(s->ReadU8(), 0);  // past the end reads 0
  EXPECT_EQ(kPicture[0], 1);  // the registered bytes are untouched
}

// ----------------------------------------------------------------------------------- text lines

TEST_F(TempFolder, LinesEndAtLineFeedOrZeroAndDropCarriageReturns) {
  // The carriage return inside "fo\rur" is dropped as well, giving "four", and "\r\n" alone is an
  // empty line. The last line has no terminator but still counts.
  static const char kLines[] = "one\r\ntwo\0three\nfo\rur\n\r\n\xE9t\xE9\nlast";
  // The explicit length keeps the zero byte after "two", where a plain C string would end; the
  // minus one drops the literal's own closing zero.
  WriteRaw("lines.txt", std::string(kLines, sizeof kLines - 1));
  st::StreamPtr s = st::OpenUrl(Path("lines.txt"));
  ASSERT_TRUE(s);
  const std::vector<std::string> expected = {"one", "two", "three", "four", "", "\xE9t\xE9", "last"};
  for (const std::string& line : expected) {
    EXPECT_FALSE(s->Eof());
    EXPECT_EQ(s->ReadLine(), line);
  }
  EXPECT_TRUE(s->Eof());
  EXPECT_EQ(s->ReadLine(), "");  // past the end every line is empty
  EXPECT_EQ(s->ReadLine(), "");
}

TEST_F(TempFolder, WriteLineAddsCarriageReturnLineFeed) {
  {
    st::StreamPtr s = st::OpenFile(Path("ip.txt"), st::FileMode::Create);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->WriteLine("  Bob   "));
    EXPECT_TRUE(s->WriteLine(""));
    // The literal is split because "\xFF7" would be read as one hexadecimal escape; the byte 0xFF
    // must reach the file unchanged.
    EXPECT_TRUE(
        s->WriteLine("\xFF"
                     "7"));
  }
  EXPECT_EQ(ReadRaw("ip.txt"),
            "  Bob   \r\n\r\n\xFF"
            "7\r\n");
}

TEST_F(TempFolder, OverlongLineIsCappedAndTheNextLineStillReads) {
  WriteRaw("long.txt", std::string(5000, 'x') + "\nnext\n");
  st::StreamPtr s = st::OpenUrl(Path("long.txt"));
  ASSERT_TRUE(s);
  // The first call returns 64 characters and skips the other 4936 with their line feed; otherwise
  // the second call would return more of the same line.
  EXPECT_EQ(s->ReadLine(64), std::string(64, 'x'));
  EXPECT_EQ(s->ReadLine(64), "next");
}

// ---------------------------------------------------------------------------------- file modes

TEST_F(TempFolder, ReadWriteNeedsAnExistingFileAndNeverCreatesOne) {
  EXPECT_FALSE(st::OpenFile(Path("missing.txt"), st::FileMode::ReadWrite));
  EXPECT_FALSE(st::OpenFile(Path("missing.txt"), st::FileMode::ReadOnly));
  EXPECT_FALSE(fs::exists(Path("missing.txt")));
  EXPECT_FALSE(st::OpenUrl(Path("missing.txt")));
  // A folder is not a file in any mode.
  for (auto mode :
       {st::FileMode::ReadOnly, st::FileMode::ReadWrite, st::FileMode::Create, st::FileMode::Append})
    EXPECT_FALSE(st::OpenFile(dir_.string(), mode));
}

TEST_F(TempFolder, ReadWriteOpensAtTheStartAndOverwritesInPlace) {
  WriteRaw("f.txt", "abcdef");
  st::StreamPtr s = st::OpenFile(Path("f.txt"), st::FileMode::ReadWrite);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Pos(), 0);
  // Reading 'a' moves to offset 1, "XY" replaces offsets 1 and 2, and the next read finds 'd' at
  // 3, without a seek by the caller when it switches direction.
  EXPECT_EQ(s->ReadU8(), 'a');
  EXPECT_TRUE(s->WriteText("XY"));  // a write right after a read
  EXPECT_EQ(s->ReadU8(), 'd');      // and a read right after a write
  s->Close();
  EXPECT_EQ(ReadRaw("f.txt"), "aXYdef");
}

TEST_F(TempFolder, CreateEmptiesAndAppendKeepsAndAddsAtTheEnd) {
  WriteRaw("f.txt", "old content");
  {
    st::StreamPtr s = st::OpenFile(Path("f.txt"), st::FileMode::Create);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Size(), 0);
  }
  EXPECT_EQ(ReadRaw("f.txt"), "");
  // log.txt does not exist in the first round, so Append must create it; the second round opens it
  // again and must add after the first line.
  for (int room : {32, 81}) {
    st::StreamPtr s = st::OpenFile(Path("log.txt"), st::FileMode::Append);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->WriteLine("CLIENT::: Room = " + std::to_string(room)));
  }
  EXPECT_EQ(ReadRaw("log.txt"), "CLIENT::: Room = 32\r\nCLIENT::: Room = 81\r\n");
}

TEST_F(TempFolder, ReadOnlyStreamRefusesWrites) {
  WriteRaw("f.txt", "keep");
  st::StreamPtr s = st::OpenFile(Path("f.txt"), st::FileMode::ReadOnly);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->Writable());
  EXPECT_FALSE(s->WriteLine("x"));
  s->Close();
  EXPECT_EQ(s->Read(nullptr, 0), 0u);
  EXPECT_EQ(ReadRaw("f.txt"), "keep");
}

// A file without write permission cannot be opened for reading and writing. Root may write anything,
// so under root the check runs in a child process that has given up root.
TEST_F(TempFolder, ReadWriteFailsOnAFileThatIsNotWritable) {
  WriteRaw("ro.txt", "Bob\r\n");
  ASSERT_EQ(chmod(Path("ro.txt").c_str(), 0444), 0);
  // mkdtemp makes the folder with mode 0700. Without 0755 a child that has become user 65534 could
  // not enter it, and even the ReadOnly open would fail.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  const std::string path = Path("ro.txt");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, since setgid is no longer permitted once root has been given up. Exit
    // code 3 tells the parent to skip the test.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    const bool refused = !st::OpenFile(path, st::FileMode::ReadWrite);
    const bool readable = static_cast<bool>(st::OpenFile(path, st::FileMode::ReadOnly));
    // _exit ends the child without running TearDown, which would delete the folder the parent
    // still uses. Code 0 needs both results: writing refused and reading allowed.
    _exit(refused && readable ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot give up root here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---------------------------------------------------------------------------------- byte banks

TEST(Bank, NewBankIsZeroFilled) {
  st::BankPtr bank = st::CreateBank(152000);
  ASSERT_EQ(bank->Size(), 152000u);
  for (std::int64_t off : {0, 1000, 151999}) EXPECT_EQ(bank->PeekU8(off), 0);
}

TEST(Bank, PeeksAndPokesAreLittleEndian) {
  st::Bank bank(16);
  // -2 is stored as FE FF FF FF, so byte 0 is 0xFE, byte 3 is 0xFF and the low 16 bits are 0xFFFE,
  // or -2 when signed.
  EXPECT_TRUE(bank.PokeS32(0, -2));
  EXPECT_EQ(bank.PeekU8(0), 0xFE);
  EXPECT_EQ(bank.PeekU8(3), 0xFF);
  EXPECT_EQ(bank.PeekS32(0), -2);
  EXPECT_EQ(bank.PeekU16(0), 0xFFFE);
  EXPECT_EQ(bank.PeekS16(0), -2);

  EXPECT_TRUE(bank.PokeU16(4, 0x1234));
  EXPECT_EQ(bank.PeekU8(4), 0x34);
  EXPECT_EQ(bank.PeekU8(5), 0x12);
  EXPECT_TRUE(bank.PokeS16(6, -300));
  EXPECT_EQ(bank.PeekS16(6), -300);
  EXPECT_EQ(bank.PeekU16(6), 65236);
  EXPECT_TRUE(bank.PokeU8(8, 0x1FF));  // the low byte only
  EXPECT_EQ(bank.PeekU8(8), 0xFF);
  EXPECT_EQ(bank.PeekU8(9), 0);
  EXPECT_TRUE(bank.PokeFloat(12, 1.5f));
  // The float is stored as its IEEE 754 bit pattern, in the same byte order as the integers; 1.5
  // is 0x3FC00000.
  EXPECT_EQ(bank.PeekS32(12), 0x3FC00000);
  EXPECT_EQ(bank.PeekFloat(12), 1.5f);
}

// `what` becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. `width` is the access size in bytes; anything but 1 or 2 is handled as 4.
struct OutOfRange {
  const char* what;
  std::int64_t offset;
  int width;
};

void PrintTo(const OutOfRange& c, std::ostream* os) { *os << c.what; }

class BankBounds : public ::testing::TestWithParam<OutOfRange> {};

// A bank of 10 bytes, all 0x55: every access that does not lie wholly inside reads 0 and writes nothing.
TEST_P(BankBounds, OutOfRangeAccessReadsZeroAndWritesNothing) {
  const OutOfRange c = GetParam();
  // The nonzero filling makes a partly valid access show up: reading two bytes at offset 9 would
  // bring in 0x55, and a partial write of 1 would change a byte.
  st::Bank bank(std::vector<std::uint8_t>(10, 0x55));
  switch (c.width) {
    case 1:
      EXPECT_EQ(bank.PeekU8(c.offset), 0);
      EXPECT_FALSE(bank.PokeU8(c.offset, 1));
      break;
    case 2:
      EXPECT_EQ(bank.PeekU16(c.offset), 0);
      EXPECT_EQ(bank.PeekS16(c.offset), 0);
      EXPECT_FALSE(bank.PokeU16(c.offset, 1));
      EXPECT_FALSE(bank.PokeS16(c.offset, 1));
      break;
    default:
      EXPECT_EQ(bank.PeekS32(c.offset), 0);
      EXPECT_EQ(bank.PeekFloat(c.offset), 0.0f);
      EXPECT_FALSE(bank.PokeS32(c.offset, 1));
      EXPECT_FALSE(bank.PokeFloat(c.offset, 1.0f));
      break;
  }
  for (std::size_t i = 0; i < bank.Size(); ++i) EXPECT_EQ(bank.Data()[i], 0x55) << c.what;
}

// In 10 bytes, two bytes at 9 or four at 7 reach offset 10, one too far. 1LL << 40 becomes 0 if
// cut to 32 bits, and INT64_MAX + 4 overflows, so the range check must neither shorten the offset
// nor simply add the width to it.
INSTANTIATE_TEST_SUITE_P(Offsets, BankBounds,
                         ::testing::Values(OutOfRange{"u8_negative", -1, 1}, OutOfRange{"u8_at_end", 10, 1},
                                           OutOfRange{"u16_last_byte", 9, 2},
                                           OutOfRange{"u16_negative", -1, 2},
                                           OutOfRange{"s32_straddles_end", 7, 4},
                                           OutOfRange{"s32_far", 1LL << 40, 4},
                                           OutOfRange{"s32_most_negative", INT64_MIN, 4},
                                           OutOfRange{"s32_most_positive", INT64_MAX, 4}),
                         [](const ::testing::TestParamInfo<OutOfRange>& info) { return info.param.what; });

TEST(Bank, LastWholeValueIsInRange) {
  st::Bank bank(std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 1, 2, 3, 4});
  // Offsets 6 and 8 are the largest that fit: 6 + 4 and 8 + 2 both equal the size of 10.
  EXPECT_EQ(bank.PeekS32(6), 0x04030201);
  EXPECT_EQ(bank.PeekU16(8), 0x0403);
  EXPECT_EQ(bank.PeekU8(9), 4);
  st::Bank empty;
  EXPECT_EQ(empty.PeekU8(0), 0);
  EXPECT_FALSE(empty.PokeU8(0, 1));
}

TEST(Bank, CopyChecksBothRangesAndHandlesOverlap) {
  st::Bank src(std::vector<std::uint8_t>{1, 2, 3, 4, 5});
  st::Bank dst(5);
  EXPECT_TRUE(st::CopyBank(src, 1, dst, 0, 3));
  EXPECT_EQ(std::vector<std::uint8_t>(dst.Data(), dst.Data() + 5),
            (std::vector<std::uint8_t>{2, 3, 4, 0, 0}));

  // Out of range on either side: nothing is copied.
  EXPECT_FALSE(st::CopyBank(src, 3, dst, 0, 3));
  EXPECT_FALSE(st::CopyBank(src, 0, dst, 3, 3));
  EXPECT_FALSE(st::CopyBank(src, -1, dst, 0, 1));
  EXPECT_FALSE(st::CopyBank(src, 0, dst, 0, -1));
  EXPECT_EQ(std::vector<std::uint8_t>(dst.Data(), dst.Data() + 5),
            (std::vector<std::uint8_t>{2, 3, 4, 0, 0}));

  // Within one bank the ranges may overlap.
  EXPECT_TRUE(st::CopyBank(src, 0, src, 1, 4));
  // A plain forward byte loop would repeat the first byte and give 1, 1, 1, 1, 1; the copy must
  // act as if the source bytes were taken out first.
  EXPECT_EQ(std::vector<std::uint8_t>(src.Data(), src.Data() + 5),
            (std::vector<std::uint8_t>{1, 1, 2, 3, 4}));
  EXPECT_TRUE(st::CopyBank(src, 5, dst, 5, 0));  // an empty copy at the very end is fine
}

TEST(Bank, LoadsAWholeEmbeddedFile) {
  static const unsigned char rope[] = {9, 8, 7, 6};
  ASSERT_TRUE(st::RegisterEmbedded("pictures/rope-test.bin", rope, sizeof rope));
  st::BankPtr bank = st::LoadBank("incbin::pictures/rope-test.bin");
  ASSERT_TRUE(bank);
  EXPECT_EQ(bank->Size(), 4u);
  EXPECT_EQ(bank->PeekS32(0), 0x06070809);
  EXPECT_FALSE(st::LoadBank("incbin::pictures/not-there.bin"));
}

// ------------------------------------------------------------------------------- folder listing

TEST_F(TempFolder, ListingReturnsEveryNameThenEmpty) {
  WriteRaw("a.mod", "x");
  WriteRaw("B.xm", "x");
  WriteRaw(".hidden", "x");
  fs::create_directory(Path("sub"));
  st::FolderPtr folder = st::OpenFolder(dir_.string());
  ASSERT_TRUE(folder);
  // The order of entries is not fixed, so the names are compared sorted; a multiset also shows a
  // name that was returned twice.
  std::multiset<std::string> names;
  for (std::string name = folder->Next(); !name.empty(); name = folder->Next()) names.insert(name);
  EXPECT_EQ(names, (std::multiset<std::string>{".", "..", ".hidden", "B.xm", "a.mod", "sub"}));
  EXPECT_EQ(folder->Next(), "");
  folder->Close();
  EXPECT_EQ(folder->Next(), "");
}

TEST_F(TempFolder, ListingOfAMissingFolderOrAFileFails) {
  WriteRaw("file", "x");
  EXPECT_FALSE(st::OpenFolder(Path("8bit_tunes")));
  EXPECT_FALSE(st::OpenFolder(Path("file")));
  EXPECT_FALSE(st::OpenFolder(""));
}

// ---------------------------------------------------------------------------------- whole files

std::size_t CountEntries(const fs::path& dir) {
  // directory_iterator leaves out "." and "..", so a count of 1 means that only the target file is
  // there.
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST_F(TempFolder, AtomicWriteReplacesTheFileAndLeavesNothingElse) {
  WriteRaw("ip.txt", "old\r\n");
  EXPECT_TRUE(st::AtomicWriteLines(Path("ip.txt"), {"  Bob   ", "127.0.0.1", "12"}));
  EXPECT_EQ(ReadRaw("ip.txt"), "  Bob   \r\n127.0.0.1\r\n12\r\n");
  EXPECT_EQ(CountEntries(dir_), 1u);
  EXPECT_TRUE(st::AtomicWriteLines(Path("new.txt"), {}));
  EXPECT_EQ(ReadRaw("new.txt"), "");
}

// The write is made to fail half-way by a file-size limit; the old file must stay whole.
TEST_F(TempFolder, FailedAtomicWriteKeepsTheOldFile) {
  WriteRaw("ip.txt", "Guest\r\n\r\n0\r\n");
  const std::string path = Path("ip.txt");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, and AtomicWriteFile can return false.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 1024;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    const bool ok = st::AtomicWriteFile(path, std::string(100000, 'z'));
    _exit(ok ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot limit the file size here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the oversized write must report failure";
  EXPECT_EQ(ReadRaw("ip.txt"), "Guest\r\n\r\n0\r\n");
  // The child leaves through _exit, so the temporary file must be gone by the time AtomicWriteFile
  // returns.
  EXPECT_EQ(CountEntries(dir_), 1u) << "the temporary file must be removed";
}

TEST_F(TempFolder, AtomicWriteIntoAMissingFolderFails) {
  EXPECT_FALSE(st::AtomicWriteFile(Path("no/such/ip.txt"), "x"));
  EXPECT_FALSE(st::AtomicWriteFile("", "x"));
}

}  // namespace
