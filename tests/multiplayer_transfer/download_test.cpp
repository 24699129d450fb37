// Downloads against a small HTTP server on 127.0.0.1 run by the test, in-process (downloads need
// no session; each test runs in a process of its own).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "event_reader.h"
#include "multiplayer/download.h"
#include "multiplayer/session.h"
#include "multiplayer/session_frame.h"

namespace fs = std::filesystem;

namespace {

std::string Body(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char('a' + (i * 7 + i / 251) % 26);
  return s;
}

// A tiny HTTP/1.0 server on 127.0.0.1. Paths: /data/N (N bytes with a length), /nolen/N (N bytes,
// no length, ends by closing), /slow (announces 1,000,000 bytes, sends 2000 every 20 ms), /hang
// (answers nothing), /short (announces 50000, sends 20000 and closes), anything else 404.
class HttpServer {
 public:
  HttpServer() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(listen_, 8);
    thread_ = std::thread([this] { Accept(); });
  }
  ~HttpServer() {
    stop_ = true;
    thread_.join();
    for (auto& t : workers_) t.join();
    close(listen_);
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::string LastAgent() {
    std::lock_guard lock(mutex_);
    return agent_;
  }

 private:
  void Accept() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const int c = accept(listen_, nullptr, nullptr);
      if (c >= 0) workers_.emplace_back([this, c] { Serve(c); });
    }
  }
  bool Send(int c, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      const ssize_t n = send(c, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += size_t(n);
    }
    return true;
  }
  void Serve(int c) {
    std::string request;
    char buf[2048];
    while (!stop_ && request.find("\r\n\r\n") == std::string::npos) {
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, size_t(n));
    }
    const size_t sp = request.find(' ');
    const std::string path = sp == std::string::npos ? "" : request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
    if (const size_t ua = request.find("User-Agent: "); ua != std::string::npos) {
      std::lock_guard lock(mutex_);
      agent_ = request.substr(ua + 12, request.find("\r\n", ua) - ua - 12);
    }
    auto number = [&](const std::string& prefix) { return size_t(std::stoul(path.substr(prefix.size()))); };
    if (path.rfind("/data/", 0) == 0) {
      const std::string body = Body(number("/data/"));
      Send(c, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    } else if (path.rfind("/nolen/", 0) == 0) {
      Send(c, "HTTP/1.0 200 OK\r\n\r\n" + Body(number("/nolen/")));
    } else if (path == "/slow") {
      if (Send(c, "HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n")) {
        const std::string piece = Body(2000);
        for (int i = 0; i < 500 && !stop_ && Send(c, piece); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    } else if (path == "/hang") {
      while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (path == "/short") {
      Send(c, "HTTP/1.0 200 OK\r\nContent-Length: 50000\r\n\r\n" + Body(20000));
    } else {
      Send(c, "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
    }
    close(c);
  }

  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::string agent_;
};

class Downloads : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/xfer-download-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // No download may outlive its test.
    EXPECT_TRUE(zrv::WaitForWorkerThreads(10000));
    fs::remove_all(dir_);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The events until event 32 (included), at most `ms`.
  static std::vector<xfertest::Event> UntilEnd(int ms) {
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
  HttpServer server_;
  std::string dir_;
};

TEST_F(Downloads, ReplyWithoutLocalFileArrivesAsBlocksOf16000) {
  const std::string url = server_.Url("/data/40000");
  ASSERT_EQ(zrv::Download("vobo-agent", url.c_str(), "", 42), -1);
  const auto events = UntilEnd(10000);
  ASSERT_EQ(events.size(), 4u);
  std::string all;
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
  EXPECT_EQ(end.Long("Handle"), events[0].Long("Handle"));
  EXPECT_EQ(server_.LastAgent(), "vobo-agent");
  // A self-freeing download leaves nothing behind.
  EXPECT_TRUE(zrv::WaitForWorkerThreads(5000));
  EXPECT_EQ(zrv::LiveDownloadCount(), 0);
}

TEST_F(Downloads, LocalFileIsReplacedByExactlyTheReply) {
  const std::string file = dir_ + "/got.bin";
  std::ofstream(file) << std::string(100000, 'z');
  const std::string url = server_.Url("/data/40000");
  const int32_t h = zrv::DownloadGetHandle("a", url.c_str(), file.c_str(), 1);
  ASSERT_NE(h, 0);
  const auto events = UntilEnd(10000);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Long("Error"), 0);
  EXPECT_EQ(events[0].Long("TotalBytes"), 40000);
  EXPECT_EQ(events[0].Text("LocalFile"), file);
  EXPECT_EQ(Read(file), Body(40000));
  EXPECT_EQ(zrv::DownloadSize(h), 40000);
  EXPECT_EQ(zrv::DownloadBytes(h), 40000);
  EXPECT_FLOAT_EQ(zrv::DownloadProgress(h), 100.0f);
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
  const std::string url = server_.Url("/nolen/40000");
  const int32_t h = zrv::DownloadGetHandle("a", url.c_str(), (dir_ + "/f").c_str(), 1);
  ASSERT_NE(h, 0);
  const auto events = UntilEnd(10000);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Long("Error"), 0);
  EXPECT_EQ(zrv::DownloadSize(h), 0);
  EXPECT_EQ(zrv::DownloadProgress(h), 0.0f);
  EXPECT_EQ(zrv::DownloadBytes(h), 40000);
  EXPECT_EQ(Read(dir_ + "/f"), Body(40000));
  zrv::DownloadFreeHandle(h);
}

TEST_F(Downloads, CancelEndsTheDownloadAfterTheBlockBeingRead) {
  const std::string url = server_.Url("/slow");
  const int32_t h = zrv::DownloadGetHandle("a", url.c_str(), "", 5);
  ASSERT_NE(h, 0);
  const xfertest::Event first = xfertest::NextEvent(10000);
  ASSERT_EQ(first.id, 33);
  EXPECT_EQ(zrv::DownloadSize(h), 1000000);
  EXPECT_GT(zrv::DownloadProgress(h), 0.0f);
  const auto start = std::chrono::steady_clock::now();
  zrv::DownloadCancel(h);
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
  std::ofstream(file) << "old";
  const std::string url = server_.Url("/data/0");
  ASSERT_EQ(zrv::Download("a", url.c_str(), file.c_str(), 1), -1);
  const auto events = UntilEnd(10000);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Long("Error"), 0);
  EXPECT_EQ(events[0].Long("TotalBytes"), 0);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(Downloads, LocalFileThatCannotBeWrittenStopsTheDownloadWithAnError) {
  const std::string file = dir_ + "/no/such/folder/f.bin";
  const std::string url = server_.Url("/data/40000");
  ASSERT_EQ(zrv::Download("a", url.c_str(), file.c_str(), 1), -1);
  const auto events = UntilEnd(10000);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Long("Error"), zrv::kDownloadWriteFailed);
  EXPECT_FALSE(fs::exists(file));
}

struct FailureCase {
  const char* what;
  std::string path;  // on the test server, or a whole URL when it has a scheme
  int32_t error;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class DownloadFailures : public Downloads, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailures, EndWithTheirErrorAndLeaveTheLocalFileAlone) {
  const FailureCase& c = GetParam();
  zrv::DownloadLimits limits;
  limits.connectTimeoutMs = 2000;
  limits.totalTimeoutMs = 1500;
  limits.maxBytes = 30000;
  zrv::SetDownloadLimitsForTest(limits);
  const std::string url = c.path.find("://") != std::string::npos ? c.path : server_.Url(c.path);
  const std::string file = dir_ + "/keep.bin";
  std::ofstream(file) << "precious";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(zrv::Download("a", url.c_str(), file.c_str(), 3), -1);
  const auto events = UntilEnd(10000);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Long("Error"), c.error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  if (c.path != "/short") {
    EXPECT_EQ(Read(file), "precious");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFailures,
    ::testing::Values(FailureCase{"NotFound", "/missing", 95}, FailureCase{"TimedOut", "/hang", 95},
                      FailureCase{"LargerThanTheLimit", "/data/40000", 95},
                      FailureCase{"CutShort", "/short", 95},
                      FailureCase{"Unreachable", "http://127.0.0.1:1/x", 95},
                      FailureCase{"OtherScheme", "file:///etc/hostname", 95}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Downloads, ShutdownWaitsForRunningDownloadsWhichEndCanceled) {
  const std::string url = server_.Url("/slow");
  ASSERT_EQ(zrv::Download("a", url.c_str(), "", 5), -1);
  ASSERT_EQ(xfertest::NextEvent(10000).id, 33);
  const auto start = std::chrono::steady_clock::now();
  zrv::Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(zrv::net::WorkerCount(), 0);
  const auto events = UntilEnd(1000);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().id, 32);
  EXPECT_EQ(events.back().Long("Error"), 98);
}

}  // namespace
