// Downloads against a small HTTP server on 127.0.0.1 run by the test, in-process (downloads need
// no session; each test runs in a process of its own).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "event_reader.h"
#include "multiplayer/download.h"
#include "multiplayer/session.h"
#include "multiplayer/session_frame.h"
#include "tests/support/http_server.h"

namespace fs = std::filesystem;

namespace {

// Each byte depends only on its index, so Body(30000) is also the first 30000 bytes of
// Body(40000), and a test can check a truncated reply against a shorter Body. The i / 251 term
// shifts the 26-letter cycle by one every 251 bytes: byte 251 is 'q' where the plain cycle would
// give 'p'. Two blocks of 16000 therefore differ, and a lost, repeated or swapped block shows up.
std::string Body(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char('a' + (i * 7 + i / 251) % 26);
  return s;
}

// Answers like a small HTTP/1.0 server. Paths: /data/N (N bytes with a length), /nolen/N (N bytes,
// no length, ends by closing), /slow (announces 1,000,000 bytes, sends 2000 every 20 ms), /hang
// (answers nothing), /short (announces 50000, sends 20000 and closes), /stall (announces 100000,
// sends 30000 and then nothing until the client hangs up), anything else 404.
void Respond(const std::string& request, testhttp::Connection& c) {
  // The path is the second word of the request line. In "GET /data/5 HTTP/1.0" the spaces are at 3
  // and 11, so 11 - 3 - 1 = 7 characters are taken from position 4. A request without any space
  // gives an empty path and so the 404.
  const size_t sp = request.find(' ');
  const std::string path =
      sp == std::string::npos ? "" : request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
  // std::stoul throws when no digit follows the prefix, so a test must put a number after /data/
  // and /nolen/.
  auto number = [&](const std::string& prefix) { return size_t(std::stoul(path.substr(prefix.size()))); };
  if (path.rfind("/data/", 0) == 0) {
    const std::string body = Body(number("/data/"));
    c.Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  } else if (path.rfind("/nolen/", 0) == 0) {
    c.Send("HTTP/1.0 200 OK\r\n\r\n" + Body(number("/nolen/")));
  } else if (path == "/slow") {
    if (c.Send("HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n")) {
      const std::string piece = Body(2000);
      // 500 pieces of 2000 make up the announced 1,000,000 bytes and take at least 10 s, which is
      // what the 3 s bounds of the tests rely on. A failed Send ends the loop early once the
      // client has hung up. The pieces repeat Body(2000), so the whole is not Body(1000000) and
      // only counts can be checked with this path.
      for (int i = 0; i < 500 && c.Send(piece); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  } else if (path == "/hang") {
    c.StaySilent();
  } else if (path == "/short") {
    c.Send("HTTP/1.0 200 OK\r\nContent-Length: 50000\r\n\r\n" + Body(20000));
  } else if (path == "/stall") {
    if (c.Send("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + Body(30000))) c.StaySilent();
  } else {
    c.Send("HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
  }
}

class Downloads : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/xfer-download-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // No download may outlive its test.
    EXPECT_TRUE(zrv::WaitForWorkerThreads(10000));
    // Comes after the wait, because a worker that is still running could be writing into this
    // folder.
    fs::remove_all(dir_);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The events until event 32 (included), at most `ms`.
  static std::vector<xfertest::Event> UntilEnd(int ms) {
    // Events with other ids are kept too, so a test that checks the number of events also notices
    // unexpected ones. When the time runs out the list simply ends without event 32; callers have
    // to check the count or the last id.
    std::vector<xfertest::Event> events;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      xfertest::Event e = xfertest::NextEvent(50);
      if (e.id == 0) continue;
      events.push_back(e);
      if (e.id == 32) break;
    }
    return events;
  }
  std::string Url(const std::string& path) const { return "http://" + server_.HostAndPort() + path; }
  // The User-Agent of the last request that sent one.
  std::string LastAgent() const {
    const std::vector<testhttp::Request> requests = server_.Requests();
    // Searched from the newest request backwards; the 12 below is the length of "User-Agent: ".
    for (auto r = requests.rbegin(); r != requests.rend(); ++r) {
      if (const size_t ua = r->text.find("User-Agent: "); ua != std::string::npos)
        return r->text.substr(ua + 12, r->text.find("\r\n", ua) - ua - 12);
    }
    return "";
  }
  // As a member, the server is up before SetUp and goes away only after TearDown, so it still
  // serves while TearDown waits for the workers.
  testhttp::Server server_{Respond, 30000};
  std::string dir_;
};

TEST_F(Downloads, ReplyWithoutLocalFileArrivesAsBlocksOf16000) {
  const std::string url = Url("/data/40000");
  // The empty local file name is what makes the reply arrive as events 33. The -1 only says that
  // the download was started; its outcome comes with event 32.
  ASSERT_EQ(zrv::Download("vobo-agent", url.c_str(), "", 42), -1);
  const auto events = UntilEnd(10000);
  ASSERT_EQ(events.size(), 4u);
  std::string all;
  // 40000 = 16000 + 16000 + 8000: the last block is delivered short, not padded.
  const int32_t sizes[] = {16000, 16000, 8000};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].id, 33);
    EXPECT_EQ(events[i].Long("BytesRead"), sizes[i]);
    EXPECT_EQ(events[i].Text("Client"), "vobo-agent");
    EXPECT_EQ(events[i].Text("URL"), url);
    EXPECT_EQ(events[i].Long("ID"), 42);
    all += events[i].bytes.at("Data");
  }
  EXPECT_EQ(all, Body(40000));
  const xfertest::Event& end = events[3];
  EXPECT_EQ(end.Long("Error"), 0);
  EXPECT_EQ(end.Long("TotalBytes"), 40000);
  EXPECT_EQ(end.Text("LocalFile"), "");
  // The end event carries the same handle as the blocks, which ties them together although
  // Download itself returned no handle.
  EXPECT_EQ(end.Long("Handle"), events[0].Long("Handle"));
  EXPECT_EQ(LastAgent(), "vobo-agent");
  // A self-freeing download leaves nothing behind.
  EXPECT_TRUE(zrv::WaitForWorkerThreads(5000));
  EXPECT_EQ(zrv::LiveDownloadCount(), 0);
}

TEST_F(Downloads, LocalFileIsReplacedByExactlyTheReply) {
  const std::string file = dir_ + "/got.bin";
  // Longer than the reply on purpose: if the file were overwritten without being truncated, 60000
  // old bytes would remain after the 40000 new ones.
  std::ofstream(file) << std::string(100000, 'z');
  const std::string url = Url("/data/40000");
  const int32_t h = zrv::DownloadGetHandle("a", url.c_str(), file.c_str(), 1);
  ASSERT_NE(h, 0);
  const auto events = UntilEnd(10000);
  // With a local file there are no events 33, only the end event.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Long("Error"), 0);
  EXPECT_EQ(events[0].Long("TotalBytes"), 40000);
  EXPECT_EQ(events[0].Text("LocalFile"), file);
  EXPECT_EQ(Read(file), Body(40000));
  // A download started with DownloadGetHandle can still be asked for its figures after its end,
  // until its handle is freed.
  EXPECT_EQ(zrv::DownloadSize(h), 40000);
  EXPECT_EQ(zrv::DownloadBytes(h), 40000);
  EXPECT_FLOAT_EQ(zrv::DownloadProgress(h), 100.0f);
  // The result is 0 here for a live handle and also below for a freed one, so it does not tell
  // whether anything was freed.
  EXPECT_EQ(zrv::DownloadFreeHandle(h), 0);
  // A freed handle, and handle 0, name nothing.
  for (int32_t gone : {h, 0}) {
    EXPECT_EQ(zrv::DownloadSize(gone), 0);
    EXPECT_EQ(zrv::DownloadBytes(gone), 0);
    EXPECT_EQ(zrv::DownloadProgress(gone), 0.0f);
    EXPECT_EQ(zrv::DownloadCancel(gone), 0);
    EXPECT_EQ(zrv::DownloadFreeHandle(gone), 0);
  }
}

TEST_F(Downloads, ReplyWithoutLengthCountsBytesButNoProgress) {
  const std::string url = Url("/nolen/40000");
  const int32_t h = zrv::DownloadGetHandle("a", url.c_str(), (dir_ + "/f").c_str(), 1);
  ASSERT_NE(h, 0);
  const auto events = UntilEnd(10000);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Long("Error"), 0);
  // Read after the end and still 0: the size is not filled in from the bytes received. Progress
  // therefore never reaches 100 for such a reply, and event 32 is the sign that it is complete.
  EXPECT_EQ(zrv::DownloadSize(h), 0);
  EXPECT_EQ(zrv::DownloadProgress(h), 0.0f);
  EXPECT_EQ(zrv::DownloadBytes(h), 40000);
  EXPECT_EQ(Read(dir_ + "/f"), Body(40000));
  zrv::DownloadFreeHandle(h);
}

TEST_F(Downloads, CancelEndsTheDownloadAfterTheBlockBeingRead) {
  const std::string url = Url("/slow");
  const int32_t h = zrv::DownloadGetHandle("a", url.c_str(), "", 5);
  ASSERT_NE(h, 0);
  // The first block shows that the download is under way and its length known. At 2000 bytes every
  // 20 ms it takes 8 pieces to fill 16000.
  const xfertest::Event first = xfertest::NextEvent(10000);
  ASSERT_EQ(first.id, 33);
  EXPECT_EQ(zrv::DownloadSize(h), 1000000);
  EXPECT_GT(zrv::DownloadProgress(h), 0.0f);
  const auto start = std::chrono::steady_clock::now();
  zrv::DownloadCancel(h);
  // More events 33 may come between the cancel and the end, so only the last event is checked.
  const auto events = UntilEnd(5000);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().id, 32);
  EXPECT_EQ(events.back().Long("Error"), 98);
  EXPECT_LT(events.back().Long("TotalBytes"), 1000000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  zrv::DownloadFreeHandle(h);
}

TEST_F(Downloads, EmptyReplyLeavesAnEmptyLocalFile) {
  const std::string file = dir_ + "/empty.bin";
  // No data byte ever arrives to trigger a write, yet the old content has to go.
  std::ofstream(file) << "old";
  const std::string url = Url("/data/0");
  ASSERT_EQ(zrv::Download("a", url.c_str(), file.c_str(), 1), -1);
  const auto events = UntilEnd(10000);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Long("Error"), 0);
  EXPECT_EQ(events[0].Long("TotalBytes"), 0);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(Downloads, LocalFileThatCannotBeWrittenStopsTheDownloadWithAnError) {
  // The parent folders do not exist, and the download is expected not to create them.
  const std::string file = dir_ + "/no/such/folder/f.bin";
  const std::string url = Url("/data/40000");
  ASSERT_EQ(zrv::Download("a", url.c_str(), file.c_str(), 1), -1);
  const auto events = UntilEnd(10000);
  // The blocks are not delivered as events 33 instead when the file fails; the error is all that
  // arrives.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Long("Error"), zrv::kDownloadWriteFailed);
  EXPECT_FALSE(fs::exists(file));
}

struct FailureCase {
  // Becomes part of the test's name, where googletest accepts only letters, digits and
  // underscores.
  const char* what;
  std::string path;  // on the test server, or a whole URL when it has a scheme
  int32_t error;
};

// googletest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class DownloadFailures : public Downloads, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailures, EndWithTheirErrorAndLeaveTheLocalFileAlone) {
  const FailureCase& c = GetParam();
  // The limits are low so that the cases meet them quickly: /hang runs into the 1500 ms total, and
  // the 40000 bytes announced by /data/40000 exceed 30000.
  zrv::DownloadLimits limits;
  limits.connectTimeoutMs = 2000;
  limits.totalTimeoutMs = 1500;
  limits.maxBytes = 30000;
  zrv::SetDownloadLimitsForTest(limits);
  const std::string url = c.path.find("://") != std::string::npos ? c.path : Url(c.path);
  const std::string file = dir_ + "/keep.bin";
  std::ofstream(file) << "precious";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(zrv::Download("a", url.c_str(), file.c_str(), 3), -1);
  const auto events = UntilEnd(10000);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Long("Error"), c.error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // /short is the exception because its first 20000 bytes arrive before the failure, when the old
  // file has already been replaced. The other cases fail before anything is stored; even the body
  // of the 404 must not reach the file.
  if (c.path != "/short") {
    EXPECT_EQ(Read(file), "precious");
  }
}

// All these failures share error 95, so the event does not tell them apart.
INSTANTIATE_TEST_SUITE_P(Cases, DownloadFailures,
                         ::testing::Values(FailureCase{"NotFound", "/missing", 95},
                                           FailureCase{"TimedOut", "/hang", 95},
                                           FailureCase{"LargerThanTheLimit", "/data/40000", 95},
                                           FailureCase{"CutShort", "/short", 95},
                                           FailureCase{"Unreachable", "http://127.0.0.1:1/x", 95},
                                           FailureCase{"OtherScheme", "file:///etc/hostname", 95}),
                         [](const auto& info) { return std::string(info.param.what); });

// However a download ends, every byte that arrived is in the local file or in events 33, and
// counted: the block being filled when the download stops is not lost.
enum class Stop { kNone, kCancel, kShutdown };

struct EarlyEndCase {
  const char* what;
  std::string path;
  Stop stop;
  int64_t maxBytes;
  int32_t error;
  size_t arrived;  // bytes the server got across before the end
};

void PrintTo(const EarlyEndCase& c, std::ostream* os) { *os << c.what; }

class DownloadEarlyEnds : public Downloads,
                          public ::testing::WithParamInterface<std::tuple<EarlyEndCase, bool>> {};

TEST_P(DownloadEarlyEnds, KeepEveryByteThatArrived) {
  const EarlyEndCase& c = std::get<0>(GetParam());
  const bool toFile = std::get<1>(GetParam());
  zrv::DownloadLimits limits;
  limits.connectTimeoutMs = 2000;
  // Without a stop, the 1500 ms limit is what ends /stall. With one, the limit must outlast the
  // wait of up to 5 s and the 400 ms pause below, or the download would time out before it is
  // stopped.
  limits.totalTimeoutMs = c.stop == Stop::kNone ? 1500 : 8000;
  limits.maxBytes = c.maxBytes;
  zrv::SetDownloadLimitsForTest(limits);
  const std::string file = toFile ? dir_ + "/got.bin" : "";
  if (toFile) std::ofstream(file) << "old";
  const std::string url = Url(c.path);
  const int32_t h = zrv::DownloadGetHandle("a", url.c_str(), file.c_str(), 9);
  ASSERT_NE(h, 0);
  if (c.stop != Stop::kNone) {
    // The first block is in; the rest of what the server sent arrives well within the pause.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (zrv::DownloadBytes(h) < 16000 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(zrv::DownloadBytes(h), 16000);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // Counted as they arrived, before their block is full.
    EXPECT_EQ(zrv::DownloadBytes(h), int32_t(c.arrived));
    // Both stopping cases use /stall, which announces 100000 bytes, so the percentage is arrived *
    // 100 / 100000: 30000 bytes give 30.
    EXPECT_FLOAT_EQ(zrv::DownloadProgress(h), float(c.arrived) / 1000.0f);
    if (c.stop == Stop::kCancel)
      zrv::DownloadCancel(h);
    else
      zrv::Shutdown();
  }
  const auto events = UntilEnd(10000);
  ASSERT_FALSE(events.empty());
  const xfertest::Event& last = events.back();
  ASSERT_EQ(last.id, 32);
  EXPECT_EQ(last.Long("Error"), c.error);
  EXPECT_EQ(last.Long("TotalBytes"), int32_t(c.arrived));
  std::string delivered;
  // Leaves out the last event, which is the end event and has no data. For 30000 bytes the loop
  // sees a block of 16000 and a partial one of 14000.
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].id, 33);
    EXPECT_EQ(events[i].Long("BytesRead"), int32_t(events[i].bytes.at("Data").size()));
    delivered += events[i].bytes.at("Data");
  }
  if (toFile) {
    EXPECT_EQ(events.size(), 1u);
    delivered = Read(file);
  }
  EXPECT_EQ(delivered.size(), c.arrived);
  // Compared inside EXPECT_TRUE so that a failure does not print tens of thousands of bytes.
  EXPECT_TRUE(delivered == Body(c.arrived)) << "the bytes kept differ from those sent";
  EXPECT_EQ(zrv::DownloadBytes(h), int32_t(c.arrived));
  zrv::DownloadFreeHandle(h);
}

// Each case runs once as events and once to a file. ReachesTheSizeLimit needs a reply without a
// length: the limit is then met only while counting, after 30000 of the 40000 bytes, whereas an
// announced 40000 is turned down before any byte is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadEarlyEnds,
    ::testing::Combine(
        ::testing::Values(EarlyEndCase{"CutShort", "/short", Stop::kNone, 0x7FFFFFFF, 95, 20000},
                          EarlyEndCase{"TimedOut", "/stall", Stop::kNone, 0x7FFFFFFF, 95, 30000},
                          EarlyEndCase{"Canceled", "/stall", Stop::kCancel, 0x7FFFFFFF, 98, 30000},
                          EarlyEndCase{"ShutDown", "/stall", Stop::kShutdown, 0x7FFFFFFF, 98, 30000},
                          EarlyEndCase{"ReachesTheSizeLimit", "/nolen/40000", Stop::kNone, 30000, 95, 30000}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).what) + (std::get<1>(info.param) ? "ToFile" : "AsEvents");
    });

TEST_F(Downloads, ShutdownWaitsForRunningDownloadsWhichEndCanceled) {
  const std::string url = Url("/slow");
  ASSERT_EQ(zrv::Download("a", url.c_str(), "", 5), -1);
  // Makes sure the download is running, so that Shutdown has something to cancel and wait for.
  ASSERT_EQ(xfertest::NextEvent(10000).id, 33);
  const auto start = std::chrono::steady_clock::now();
  zrv::Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // Checked right after the return, without waiting: the workers must have ended inside Shutdown.
  EXPECT_EQ(zrv::net::WorkerCount(), 0);
  // The queue can still be read after Shutdown, and blocks delivered before the end may come
  // first.
  const auto events = UntilEnd(1000);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().id, 32);
  EXPECT_EQ(events.back().Long("Error"), 98);
}

}  // namespace
