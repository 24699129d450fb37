// The built libZarvik.so, loaded as the game loads it: every function of the public header is
// exported and nothing else is; the frame, error, spline and INI exports behave as the callers
// rely on before any session; unloading at process exit never hangs.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "zarvik.h"

namespace {

// The fixture, the nm run and the forked children share this one path, so they all examine the
// same built file.
const std::string kLibrary = std::string(BIN_DIR) + "/libZarvik.so";

// Collects the names from the header's text instead of a hand-kept list. The set counts a name
// declared twice once. A header that cannot be opened gives an empty set, which the size check in
// ExportsEveryHeaderFunction turns into a failure.
std::set<std::string> HeaderNames() {
  std::ifstream in(ZARVIK_HEADER);
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  std::set<std::string> names;
  // The part before the name may span lines but stops at a semicolon or parenthesis, so a match
  // stays inside one declaration. In "ZRV_API ZRV_TEXT ZRV_GetVersion(" the capture is
  // ZRV_GetVersion, because ZRV_TEXT is not followed by a parenthesis. Only letters are accepted
  // after the prefix, so a name with a digit would not be collected.
  const std::regex declaration(R"(ZRV_API[^;(]*\b(ZRV_[A-Za-z]+)\s*\()");
  for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

// Gives each test a loaded library and typed access to its exports. Calls go through dlsym, not
// the linker, so the tests depend on the exported names alone.
class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW binds every function at load time, so an unresolved one fails here and not in the
    // middle of a test. The fatal assertion below keeps the test body from running without a
    // handle.
    handle_ = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  // Not closed: the library's state is process-wide and each test runs in its own process.
  template <typename F>
  F Get(const char* name) {
    // F must match the export's real signature, since the cast checks nothing. A missing symbol is
    // reported by name and comes back as null.
    void* symbol = dlsym(handle_, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<F>(symbol);
  }
  // Unlike Get, looks a name up without recording a failure.
  bool Has(const char* name) { return dlsym(handle_, name) != nullptr; }
  void* handle_ = nullptr;
};

using IntFn = int32_t (*)();
using IntIntFn = int32_t (*)(int32_t);
using TextFn = ZRV_TEXT (*)();
using TextIntFn = ZRV_TEXT (*)(int32_t);

TEST_F(Library, ExportsEveryHeaderFunction) {
  const std::set<std::string> names = HeaderNames();
  // Adding or removing a header function means changing this count and the upper bound in
  // ExportsNothingElse. It also catches a pattern that stops matching.
  EXPECT_EQ(names.size(), 167u);
  for (const std::string& name : names)
    if (!dlsym(handle_, name.c_str())) ADD_FAILURE() << "not exported: " << name;
}

TEST_F(Library, ExportsNothingElse) {
  const std::set<std::string> names = HeaderNames();
  // -D lists the dynamic symbols, which are what a loader can see, and --defined-only leaves out
  // imports. Error output joins the pipe so that it shows up in the test's messages.
  FILE* nm = popen(("nm -D --defined-only " + kLibrary + " 2>&1").c_str(), "r");
  ASSERT_NE(nm, nullptr);
  char line[1024];
  int exported = 0;
  while (fgets(line, sizeof line, nm)) {
    std::istringstream fields(line);
    std::string address, kind, name;
    fields >> address >> kind >> name;
    if (name.empty()) continue;
    // A versioned symbol is printed as name@VERSION or name@@VERSION. Without an '@', find gives
    // npos and substr keeps the whole name.
    const std::string bare = name.substr(0, name.find('@'));
    EXPECT_TRUE(names.count(bare)) << "unexpected export: " << line;
    ++exported;
  }
  // pclose returns the command's exit status, so a failed nm cannot pass as a short list.
  EXPECT_EQ(pclose(nm), 0);
  EXPECT_LE(exported, 167);
  // The lower bound stops empty or truncated output from passing, since the loop above only judges
  // the lines it gets.
  EXPECT_GE(exported, 150);
}

TEST_F(Library, VersionAndTextsBeforeInitialize) {
  EXPECT_STREQ(Get<TextFn>("ZRV_GetVersion")(), "Zarvik v. 3.0.6 (beta 2)");
  auto parse = Get<ZRV_TEXT (*)(const char*, int32_t, const char*)>("ZRV_ParseString");
  // Parts are counted from 1 and empty ones count too: a, b, an empty part, then c as the fourth.
  // A null delimiter splits at '|'.
  EXPECT_STREQ(parse("a|b||c", 4, nullptr), "c");
  EXPECT_STREQ(parse(nullptr, 1, "#"), "");
  EXPECT_STREQ(parse("1#22#333", 2, "#"), "22");
  auto stringOption = Get<IntIntFn>("ZRV_StringOption");
  EXPECT_EQ(stringOption(7), 0);
  // 7 is no known string mode. Setting it still returns 0, but text results become null until a
  // valid mode is chosen.
  EXPECT_EQ(Get<TextFn>("ZRV_GetVersion")(), nullptr);
  stringOption(1);
  // In mode 1 the returned pointer leads to UTF-16 units, hence the cast before comparing.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(parse("ab", 1, ""))), u"ab");
  stringOption(0);
  EXPECT_STREQ(Get<TextIntFn>("ZRV_GetErrorMsg")(0), "Failure!");
}

TEST_F(Library, GuardedExportsAnswerDefaultsAndRaiseNothing) {
  // Queue mode is what gives the final count its meaning: in the initial mode errors are dropped,
  // and the count would be 0 whatever the calls raised.
  Get<IntIntFn>("ZRV_ErrorOption")(ZRV_ERRORS_QUEUE);
  for (const char* name :
       {"ZRV_GetGameInfo", "ZRV_GetCaps", "ZRV_CancelConnect", "ZRV_TerminateSession", "ZRV_StartTimer",
        "ZRV_StopTimer", "ZRV_ClearStream", "ZRV_EnumerateProviders", "ZRV_StopHostsEnumeration"}) {
    EXPECT_EQ(Get<IntFn>(name)(), 0) << name;
  }
  for (const char* name : {"ZRV_SendByte", "ZRV_SendInteger", "ZRV_SendQueueCount", "ZRV_GetConnectionInfo",
                           "ZRV_DestroyPlayer", "ZRV_EnumerateDevices", "ZRV_EnumerateHosts",
                           "ZRV_FileRefuse", "ZRV_FileCancel", "ZRV_GroupGetContext"}) {
    // A name that is not exported is passed over here; ExportsEveryHeaderFunction reports it.
    if (Has(name)) {
      EXPECT_EQ(Get<IntIntFn>(name)(1), 0) << name;
    }
  }
  for (const char* name : {"ZRV_GetServerName", "ZRV_GetServerData", "ZRV_GetHostIP"}) {
    ZRV_TEXT text = Get<TextFn>(name)();
    // Before a session the text exports answer with an empty string, not null, so callers can use
    // the result without a check.
    ASSERT_NE(text, nullptr) << name;
    EXPECT_STREQ(text, "") << name;
  }
  for (const char* name :
       {"ZRV_GetPlayerName", "ZRV_GetPlayerData", "ZRV_GetProviderName", "ZRV_GroupGetName"}) {
    ZRV_TEXT text = Get<TextIntFn>(name)(1);
    ASSERT_NE(text, nullptr) << name;
    EXPECT_STREQ(text, "") << name;
  }
  ZRV_TEXT session = Get<ZRV_TEXT (*)(const char*)>("ZRV_GetSession")("hostname");
  ASSERT_NE(session, nullptr);
  EXPECT_STREQ(session, "");
  EXPECT_EQ(Get<int32_t (*)(int32_t, int32_t, int32_t, int32_t)>("ZRV_UpdateNetwork")(0, 1, 500, 48), 0);
  EXPECT_EQ(Get<int32_t (*)(const char*, int32_t)>("ZRV_BanIP")("10.0.0.1", 1), 0);
  EXPECT_EQ(Get<IntFn>("ZRV_ErrorQueueCount")(), 0);
  EXPECT_EQ(Get<IntFn>("ZRV_CheckErrors")(), 0);
}

// This export differs from the guarded ones above: it still answers with an empty string but also
// raises an error.
TEST_F(Library, PlayerIPBeforeInitializeRaisesError1) {
  Get<IntIntFn>("ZRV_ErrorOption")(ZRV_ERRORS_QUEUE);
  ZRV_TEXT ip = Get<TextIntFn>("ZRV_GetPlayerIP")(5);
  ASSERT_NE(ip, nullptr);
  EXPECT_STREQ(ip, "");
  // CheckErrors answers -1 while an error is queued and 0 when none is.
  EXPECT_EQ(Get<IntFn>("ZRV_CheckErrors")(), -1);
  EXPECT_EQ(Get<IntFn>("ZRV_GetErrorCode")(), 1);
  EXPECT_STREQ(Get<TextFn>("ZRV_GetErrorText")(), "ZRV_GetPlayerIP - Must ignite Zarvik first!");
  // 17 characters fit the stamp used in log lines: eight digits, a space and hh:mm:ss, which is 8
  // + 1 + 8.
  EXPECT_EQ(std::strlen(Get<TextFn>("ZRV_GetErrorLocalTime")()), 17u);
  Get<IntFn>("ZRV_ClearError")();
  EXPECT_EQ(Get<IntFn>("ZRV_ErrorQueueCount")(), 0);
}

TEST_F(Library, CatchErrorQueuesExactlyItsText) {
  auto errorOption = Get<IntIntFn>("ZRV_ErrorOption");
  auto catchError = Get<int32_t (*)(int32_t, const char*)>("ZRV_CatchError");
  // No error mode is set yet, so this error is discarded and does not appear once queueing is
  // turned on.
  catchError(5, "dropped");
  EXPECT_EQ(Get<IntFn>("ZRV_ErrorQueueCount")(), 0);
  errorOption(ZRV_ERRORS_QUEUE);
  catchError(5, "a text of mine");
  // A null text is accepted and queued as an empty one, as the reads after ClearError show.
  catchError(6, nullptr);
  EXPECT_EQ(Get<IntFn>("ZRV_ErrorQueueCount")(), 2);
  // The readers look at the oldest error without removing it. ClearError drops just that one,
  // which moves them from code 5 to code 6.
  EXPECT_STREQ(Get<TextFn>("ZRV_GetErrorText")(), "a text of mine");
  EXPECT_EQ(Get<IntFn>("ZRV_GetErrorGameTime")(), Get<IntFn>("ZRV_GetErrorGameTime")());
  Get<IntFn>("ZRV_ClearError")();
  EXPECT_EQ(Get<IntFn>("ZRV_GetErrorCode")(), 6);
  EXPECT_STREQ(Get<TextFn>("ZRV_GetErrorText")(), "");
  Get<IntFn>("ZRV_ClearErrors")();
  EXPECT_EQ(Get<IntFn>("ZRV_CheckErrors")(), 0);
  EXPECT_STREQ(Get<TextFn>("ZRV_GetErrorLocalTime")(), "");
  EXPECT_STREQ(Get<TextIntFn>("ZRV_GetErrorMsg")(71), "Undefined Error!");
}

TEST_F(Library, SystemStringModesThroughExports) {
  auto stringOption = Get<IntIntFn>("ZRV_StringOption");
  auto version = Get<TextFn>("ZRV_GetVersion");
  const std::string text = "Zarvik v. 3.0.6 (beta 2)";
  stringOption(ZRV_STRING_BSTR_BYTES);
  ZRV_TEXT bytes = version();
  ASSERT_NE(bytes, nullptr);
  uint32_t length = 0;
  // A system string keeps its length in the four bytes before its first character. The length
  // counts bytes: the 24 characters give 24 in byte mode and 48 in the wide mode below.
  std::memcpy(&length, bytes - 4, 4);
  EXPECT_EQ(length, text.size());
  EXPECT_EQ(std::string(bytes, length), text);
  // In the system string modes the caller owns each result and releases it with this call.
  ZRV_FreeSystemString(bytes);
  stringOption(ZRV_STRING_BSTR);
  ZRV_TEXT wide = version();
  ASSERT_NE(wide, nullptr);
  std::memcpy(&length, wide - 4, 4);
  EXPECT_EQ(length, 2 * text.size());
  EXPECT_EQ(reinterpret_cast<const char16_t*>(wide)[0], u'Z');
  ZRV_FreeSystemString(wide);
  stringOption(ZRV_STRING_HEAP);
}

TEST_F(Library, LogModeAppendsLinesThroughExports) {
  // A writable array is needed because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/zcore_liblog_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string log = std::string(dir) + "/zarvik.log";
  Get<IntIntFn>("ZRV_ErrorOption")(ZRV_ERRORS_LOG);
  auto catchError = Get<int32_t (*)(int32_t, const char*)>("ZRV_CatchError");
  // With no log file set this message goes nowhere. It must not turn up later in the file either.
  catchError(3, "before any file");
  Get<int32_t (*)(const char*, int32_t)>("ZRV_SetLogFile")(log.c_str(), 0);
  catchError(-1, "first");
  Get<TextIntFn>("ZRV_GetPlayerIP")(1);
  // Binary mode leaves the \r\n line ends as written, so the pattern can check them.
  std::ifstream in(log, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  const std::regex lines(
      "\\d{8} \\d\\d:\\d\\d:\\d\\d - -1 - first\r\n"
      "\\d{8} \\d\\d:\\d\\d:\\d\\d - 1 - ZRV_GetPlayerIP - Must ignite Zarvik first!\r\n");
  // regex_match must cover the whole content, so an extra line, such as the one logged before the
  // file was set, fails the test.
  EXPECT_TRUE(std::regex_match(content.str(), lines)) << content.str();
  unlink(log.c_str());
  rmdir(dir);
}

TEST_F(Library, SplinesThroughHandles) {
  auto create = Get<int32_t (*)(int32_t, float, float)>("ZRV_SplineCreate");
  auto setKnot = Get<int32_t (*)(int32_t, int32_t, float, float, float)>("ZRV_SplineSetKnot");
  auto calculate = Get<IntIntFn>("ZRV_SplineCalculate");
  auto getX = Get<float (*)(int32_t, float)>("ZRV_SplineGetX");
  auto getY = Get<float (*)(int32_t, float)>("ZRV_SplineGetY");
  auto destroy = Get<IntIntFn>("ZRV_SplineDestroy");
  // 0 is the refusal answer and never a live handle: two points are too few, and a zero step gives
  // no sample spacing.
  EXPECT_EQ(create(2, 10, 1), 0);
  EXPECT_EQ(create(3, 10, 0), 0);
  const int32_t spline = create(3, 10, 1);
  ASSERT_NE(spline, 0);
  setKnot(spline, 0, 0, 0, 0);
  setKnot(spline, 1, 10, 0, 0);
  setKnot(spline, 2, 10, 10, 0);
  // Calculate fills the samples from the knots, so it comes after the setKnot calls and before any
  // read.
  EXPECT_EQ(calculate(spline), 0);
  EXPECT_FLOAT_EQ(getX(spline, 10), 10);
  EXPECT_FLOAT_EQ(getY(spline, 10), 10);
  EXPECT_NEAR(getX(spline, 5), 7.5f, 1e-3);
  // Reads take the nearest sample and do not interpolate: 5.4 picks sample 5, where v = 0.5 and y
  // = 10 * 0.25 = 2.5. The exact curve at 5.4 would give about 2.92.
  EXPECT_NEAR(getY(spline, 5.4f), 2.5f, 1e-3);
  EXPECT_EQ(destroy(spline), 0);
  // A destroyed or made-up handle is ignored like 0.
  EXPECT_EQ(getX(spline, 10), 0.0f);
  EXPECT_EQ(setKnot(spline, 0, 1, 1, 1), 0);
  EXPECT_EQ(calculate(12345), 0);
  EXPECT_EQ(destroy(0), 0);
}

TEST_F(Library, IniRoundTripThroughExports) {
  char dir[] = "/tmp/zcore_lib_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/x.ini";
  auto write = Get<int32_t (*)(const char*, const char*, const char*, const char*)>("ZRV_WriteINI");
  auto read = Get<ZRV_TEXT (*)(const char*, const char*, const char*, const char*)>("ZRV_ReadINI");
  EXPECT_EQ(write(file.c_str(), "Player", "Name", "Vobo"), 0);
  // Section and key are matched without regard to case, while the value keeps its own.
  EXPECT_STREQ(read(file.c_str(), "player", "NAME", "none"), "Vobo");
  EXPECT_STREQ(read(file.c_str(), "Player", "Missing", "none"), "none");
  EXPECT_STREQ(read(file.c_str(), "Player", "Missing", nullptr), "");
  EXPECT_EQ(write(file.c_str(), "Player", "Name", "a\r\n[x]"), 0);  // refused, still 0
  EXPECT_STREQ(read(file.c_str(), "Player", "Name", ""), "Vobo");
  // A path that cannot be written also returns 0, so the result does not tell whether a value was
  // stored; only reading it back does.
  EXPECT_EQ(write((std::string(dir) + "/no/such/folder.ini").c_str(), "S", "K", "V"), 0);
  EXPECT_EQ(Get<int32_t (*)(const char*)>("ZRV_SetBanFile")(file.c_str()), 0);
  unlink(file.c_str());
  rmdir(dir);
}

// These setters return 0 even for values with no meaning, such as error mode 12345 or a null
// callback.
TEST_F(Library, OptionsAcceptAnyValue) {
  EXPECT_EQ(Get<IntIntFn>("ZRV_SetReceiveQueueLimit")(3), 0);
  EXPECT_EQ(Get<IntIntFn>("ZRV_ErrorOption")(12345), 0);
  EXPECT_EQ(Get<int32_t (*)(ZRV_CALLBACK)>("ZRV_SetCallBack")(nullptr), 0);
}

TEST_F(Library, SecondInitializeQueuesErrorTwoAndShutdownEmptiesTheQueue) {
  auto initialize = Get<int32_t (*)(const char*, int32_t, int32_t)>("ZRV_Initialize");
  auto shutdown = Get<IntFn>("ZRV_Shutdown");
  Get<IntIntFn>("ZRV_ErrorOption")(ZRV_ERRORS_QUEUE);
  const char* guid = "{24E43049-A98D-441F-A96C-DB8EB8DB5F37}";
  // Nonzero means the session is up. The rest of the test needs it, hence the fatal assertion.
  ASSERT_NE(initialize(guid, ZRV_PROVIDER_TCPIP, 0x85), 0);
  EXPECT_EQ(initialize(guid, ZRV_PROVIDER_TCPIP, 0x85), 0);
  ASSERT_EQ(Get<IntFn>("ZRV_ErrorQueueCount")(), 1);
  EXPECT_EQ(Get<IntFn>("ZRV_GetErrorCode")(), 2);
  EXPECT_STREQ(Get<TextFn>("ZRV_GetErrorText")(),
               "ZRV_Initialize - Must shutdown before initializing again!");
  // A session is up: the guarded exports act, and the host may ban. Not hosted yet, the session has
  // no player list to drop the address from, which the ban reports as error 72 after storing it.
  EXPECT_EQ(Get<int32_t (*)(const char*, int32_t)>("ZRV_BanIP")("10.1.2.3", 0), 0);
  // Error 2 from the second Initialize is still queued, and the ban adds the other.
  EXPECT_EQ(Get<IntFn>("ZRV_ErrorQueueCount")(), 2);
  EXPECT_EQ(shutdown(), 0);
  // Shutdown discards unread errors, so a caller has to read them first.
  EXPECT_EQ(Get<IntFn>("ZRV_ErrorQueueCount")(), 0);
  EXPECT_EQ(Get<IntFn>("ZRV_CheckErrors")(), 0);
}

int32_t IdleCallback() { return 0; }

// Runs `body` in a child process that then ends with exit(0), which unloads the library; the
// child must end within 10 seconds with status 0.
template <typename Body>
void ExpectChildEnds(Body body) {
  // The exit under test happens in a child, so a hang there can be timed and ended from here. The
  // library is loaded after the fork because fork copies only the calling thread.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    void* handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    // _exit skips the exit handlers and the unload. The codes tell the setup failures apart: 2 for
    // loading, 3 for a missing export, 4 for Initialize.
    if (!handle) _exit(2);
    body(handle);
    exit(0);  // runs the library's unload
  }
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  pid_t done = 0;
  // WNOHANG makes waitpid return 0 while the child still runs, so this polls every 10 ms until it
  // ends or time is up.
  while ((done = waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (done == 0) {
    kill(child, SIGKILL);
    // After the kill a blocking wait is enough, and it reaps the child so that no zombie is left.
    waitpid(child, &status, 0);
    FAIL() << "the process did not end";
  }
  // This is false when a signal ended the child, for example a crash during unload. The exit
  // status has meaning only after a normal exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// No session is opened here, so the registered callback is the only thing the unload has to end.
TEST(LibraryUnload, ProcessExitWithCallbackRunningDoesNotHang) {
  ExpectChildEnds([](void* handle) {
    auto setCallBack = reinterpret_cast<int32_t (*)(ZRV_CALLBACK)>(dlsym(handle, "ZRV_SetCallBack"));
    if (!setCallBack) _exit(3);
    setCallBack(&IdleCallback);
  });
}

// The child calls neither ZRV_Shutdown nor removes its callback, so the unload at exit has to deal
// with both.
TEST(LibraryUnload, ProcessExitWithSessionUpShutsItDown) {
  ExpectChildEnds([](void* handle) {
    auto initialize =
        reinterpret_cast<int32_t (*)(const char*, int32_t, int32_t)>(dlsym(handle, "ZRV_Initialize"));
    auto setCallBack = reinterpret_cast<int32_t (*)(ZRV_CALLBACK)>(dlsym(handle, "ZRV_SetCallBack"));
    if (!initialize || !setCallBack) _exit(3);
    if (!initialize("{24E43049-A98D-441F-A96C-DB8EB8DB5F37}", ZRV_PROVIDER_TCPIP, 0x89)) _exit(4);
    setCallBack(&IdleCallback);
  });
}

}  // namespace
