/*
 * Tests the system layer: random numbers, clock, messages, shared libraries and program
 * environment. The random seed, clock source and command line outlast the call that sets them, so
 * the tests that replace the clock or the command line restore or clear them before they end.
 * Random results are judged by range and repeatability rather than by fixed values, and real times
 * by bounds, since the clock keeps running during the checks.
 */
#include "platform/system/system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <set>

namespace sys = platform::sys;

namespace {

// ------------------------------------------------------------------------------------------ random

struct RangeCase {
  int lo, hi;
  int expectLo, expectHi;  // the range every result must lie in
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.lo << ".." << c.hi; }

class RandRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RandRange, ResultsStayInsideTheInclusiveRange) {
  const RangeCase c = GetParam();
  // With 4000 draws the chance of missing a value is negligible: the widest range that is checked
  // for full cover, -5..5, has 11 values.
  std::set<int> seen;
  for (int i = 0; i < 4000; ++i) {
    const int v = sys::Rand(c.lo, c.hi);
    ASSERT_GE(v, c.expectLo);
    ASSERT_LE(v, c.expectHi);
    seen.insert(v);
  }
  // Small ranges are covered completely, both ends included.
  const long long width = static_cast<long long>(c.expectHi) - c.expectLo + 1;
  // INT_MIN..INT_MAX has 4294967296 values, which is why the width is a long long; a range this
  // wide is checked for its bounds alone.
  if (width <= 20) {
    EXPECT_EQ(static_cast<long long>(seen.size()), width);
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, RandRange,
                         ::testing::Values(RangeCase{1, 6, 1, 6}, RangeCase{-5, 5, -5, 5},
                                           RangeCase{0, 0, 0, 0}, RangeCase{7, 8, 7, 8},
                                           // An empty range gives its lower end.
                                           RangeCase{1, 0, 1, 1}, RangeCase{10, -10, 10, 10},
                                           RangeCase{INT_MIN, INT_MAX, INT_MIN, INT_MAX},
                                           RangeCase{INT_MAX - 1, INT_MAX, INT_MAX - 1, INT_MAX}),
                         [](const ::testing::TestParamInfo<RangeCase>& info) {
                           // Test names may hold only letters, digits and underscores, so -5
                           // becomes "m5". The value is widened before it is negated, since
                           // -INT_MIN does not fit an int.
                           auto part = [](int v) {
                             return (v < 0 ? "m" : "") +
                                    std::to_string(v < 0 ? -static_cast<long long>(v) : v);
                           };
                           return part(info.param.lo) + "_to_" + part(info.param.hi);
                         });

TEST(Random, SameSeedGivesSameSequence) {
  sys::SeedRnd(1234);
  std::vector<int> first;
  for (int i = 0; i < 50; ++i) first.push_back(sys::Rand(0, 1000000));
  sys::SeedRnd(1234);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(sys::Rand(0, 1000000), first[i]) << "draw " << i;
}

TEST(Random, SingleArgumentAndRealForms) {
  for (int i = 0; i < 500; ++i) {
    const int v = sys::Rand(3);
    EXPECT_GE(v, 1);
    EXPECT_LE(v, 3);
    const float f = sys::RandFloat(0.5f, 1.5f);
    EXPECT_GE(f, 0.5f);
    EXPECT_LT(f, 1.5f);
  }
  EXPECT_EQ(sys::Rand(0), 1);
  EXPECT_EQ(sys::RandFloat(2.0f, 2.0f), 2.0f);
}

// ------------------------------------------------------------------------------------------- clock

std::int32_t g_fakeNow = 0;
std::int32_t FakeClock() { return g_fakeNow; }

TEST(Clock, AdvancesWithRealTimeAcrossADelay) {
  const std::int32_t before = sys::MilliSecs();
  sys::Delay(30);
  const std::int32_t after = sys::MilliSecs();
  // Subtraction in unsigned arithmetic stays right across a wrap of the 32-bit count.
  const auto elapsed =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(after) - static_cast<std::uint32_t>(before));
  EXPECT_GE(elapsed, 30);
  EXPECT_LT(elapsed, 5000);
}

// Start-up seeds from Rand(0, MilliSecs()); a negative count would make that seed always 0.
TEST(Clock, CountStartsNearZeroWithTheProgram) {
  const std::int32_t now = sys::MilliSecs();
  EXPECT_GE(now, 0);
  EXPECT_LT(now, 10 * 60 * 1000);
}

TEST(Clock, SourceCanBeReplacedAndRestored) {
  sys::SetClockSource(&FakeClock);
  g_fakeNow = INT32_MAX;
  EXPECT_EQ(sys::MilliSecs(), INT32_MAX);
  g_fakeNow = INT32_MIN;
  EXPECT_EQ(sys::MilliSecs(), INT32_MIN);
  // Null brings the real clock back. The checks above are EXPECT, not ASSERT, so this line is
  // reached even when they fail and later tests are not left with the fake clock.
  sys::SetClockSource(nullptr);
  const std::int32_t a = sys::MilliSecs();
  sys::Delay(5);
  EXPECT_GE(
      static_cast<std::int32_t>(static_cast<std::uint32_t>(sys::MilliSecs()) - static_cast<std::uint32_t>(a)),
      5);
}

// ------------------------------------------------------------------------------ messages and errors

TEST(MessageBox, WithoutADisplayWritesTitleAndTextToStandardError) {
  ::testing::internal::CaptureStderr();
  sys::MessageBox("voboonline", "Unable to initialize dll : Zarvik.dll");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "voboonline: Unable to initialize dll : Zarvik.dll\n");
}

TEST(FatalErrorDeathTest, WritesTheTextAndExitsWithMinusOne) {
  // EXPECT_EXIT runs the call in a child process, as it ends the program. Only the low eight bits
  // of an exit code are kept, so -1 arrives as 255. The expected text is a regular expression,
  // hence the escaped parentheses.
  EXPECT_EXIT(sys::FatalError("Error in Sound.Load() : ''x'' failed"), ::testing::ExitedWithCode(255),
              "Error in Sound.Load\\(\\) : ''x'' failed");
}

// --------------------------------------------------------------------------------- shared libraries

TEST(SharedLibrary, LoadsFromBesideTheExecutableAndFindsExportsByName) {
  std::string error;
  sys::LibraryHandle lib = sys::LoadSharedLibrary(sys::BesideExecutable(TESTLIB_NAME), &error);
  ASSERT_TRUE(lib) << error;

  auto add = sys::FindFunction<int (*)(int, int)>(lib, "TestLibAdd");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(20, 22), 42);
  auto name = sys::FindFunction<const char* (*)()>(lib, "TestLibName");
  ASSERT_NE(name, nullptr);
  // The returned text lies inside the library, so it must be compared before the library is
  // unloaded.
  EXPECT_STREQ(name(), "testlib");

  // Names are exact; a missing or hidden entry is simply not found.
  EXPECT_EQ(sys::FindSymbol(lib, "testlibadd"), nullptr);
  // TestLibHidden is in the library's source without the default-visibility attribute, so it stays
  // out of reach only if the library is built with hidden visibility.
  EXPECT_EQ(sys::FindSymbol(lib, "TestLibHidden"), nullptr);
  EXPECT_EQ(sys::FindSymbol(lib, nullptr), nullptr);

  // The call empties the caller's handle, which makes a second unload harmless; add and name must
  // not be called from here on.
  sys::UnloadSharedLibrary(lib);
  EXPECT_FALSE(lib);
  sys::UnloadSharedLibrary(lib);  // harmless a second time
  EXPECT_EQ(sys::FindSymbol(lib, "TestLibAdd"), nullptr);
}

TEST(SharedLibrary, MissingFileFailsWithAReason) {
  for (const std::string& path : {sys::BesideExecutable("libNoSuchLibrary.so"), std::string("")}) {
    std::string error;
    sys::LibraryHandle lib = sys::LoadSharedLibrary(path, &error);
    EXPECT_FALSE(lib) << path;
    EXPECT_FALSE(error.empty()) << path;
  }
}

// ------------------------------------------------------------------------------ program environment

TEST(Environment, ExecutableDirIsTheFolderOfThisProgram) {
  char buffer[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  ASSERT_GT(n, 0);
  // readlink does not add a closing zero, so the length is taken from its result.
  std::string exe(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(sys::ExecutableDir(), exe.substr(0, exe.rfind('/')));
  EXPECT_EQ(sys::BesideExecutable("x.so"), exe.substr(0, exe.rfind('/')) + "/x.so");
}

TEST(Environment, CommandLineIsKeptAsGiven) {
  // The empty argument and the one with a space show that nothing is dropped or split.
  const char* argv[] = {"voboonline", "/NOSOUND", "", "two words"};
  sys::SetCommandLine(4, argv);
  EXPECT_EQ(sys::CommandLine(), (std::vector<std::string>{"voboonline", "/NOSOUND", "", "two words"}));
  sys::SetCommandLine(0, nullptr);
  EXPECT_TRUE(sys::CommandLine().empty());
}

}  // namespace
