// "http::" streams against a one-shot server on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/stream/stream.h"
#include "tests/support/http_server.h"

namespace st = platform::stream;

namespace {

// Short timeouts so that the failing cases finish quickly; restored after each test.
class HttpStream : public ::testing::Test {
 protected:
  void SetUp() override {
    // The options are global to the stream layer, so the old ones are kept for TearDown to put
    // back.
    saved_ = st::GetHttpOptions();
    st::HttpOptions quick;
    quick.connectTimeoutMs = 1000;
    quick.totalTimeoutMs = 1500;
    // Small enough for the 5000-byte body among the failure cases to exceed it.
    quick.maxBodyBytes = 1024;
    st::SetHttpOptions(quick);
  }
  void TearDown() override { st::SetHttpOptions(saved_); }
  st::HttpOptions saved_;
};

using testhttp::Server;

// A server for one connection that sends `response` whole after the request's header end (nothing at
// all when it is empty) and then closes.
Server Answering(std::string response) {
  // The lambda holds its own copy of the response, because the server calls it after this function
  // has returned.
  return Server([response](const std::string&, testhttp::Connection& c) { c.Send(response); }, 5000, 1);
}

// "http::127.0.0.1:port" + path.
std::string Url(const Server& server, const std::string& path) {
  return "http::" + server.HostAndPort() + path;
}

TEST_F(HttpStream, GetsTheBodyWithAnHttp10Request) {
  Server server = Answering(Server::Ok("81.2.69.160\r\nsecond line\r\n"));
  st::StreamPtr s = st::OpenUrl(Url(server, "/ip/query.php"));
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->Writable());
  EXPECT_EQ(s->ReadLine(), "81.2.69.160");
  EXPECT_EQ(s->ReadLine(), "second line");
  // The final line break must not yield an extra empty line: after two reads the stream is at its
  // end.
  EXPECT_TRUE(s->Eof());
  const std::vector<testhttp::Request> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& request = requests[0].text;
  // Searching from position 0 makes this a starts-with check: the path goes out unchanged and the
  // headers after it are left open.
  EXPECT_EQ(request.rfind("GET /ip/query.php HTTP/1.0\r\n", 0), 0u) << request;
}

TEST_F(HttpStream, BodyWithoutContentLengthEndsAtClose) {
  Server server = Answering("HTTP/1.0 200 OK\r\n\r\n10.0.0.1");
  st::StreamPtr s = st::OpenUrl(Url(server, "/"));
  ASSERT_TRUE(s);
  // The last line has no line break, and the end of the body must still deliver it whole.
  EXPECT_EQ(s->ReadLine(), "10.0.0.1");
}

// The name also becomes part of the test's name, so it may hold only letters, digits and
// underscores.
struct FailCase {
  const char* name;
  std::string response;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class HttpFailure : public HttpStream, public ::testing::WithParamInterface<FailCase> {};

TEST_P(HttpFailure, GivesNoStream) {
  Server server = Answering(GetParam().response);
  // All these responses look the same to the caller: no stream, with no partial body and no error
  // page to read.
  EXPECT_FALSE(st::OpenUrl(Url(server, "/x")));
}

INSTANTIATE_TEST_SUITE_P(
    Responses, HttpFailure,
    ::testing::Values(FailCase{"not_found", "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"},
                      FailCase{"server_error", "HTTP/1.0 500 Oops\r\n\r\n"},
                      FailCase{"redirect_not_followed",
                               "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:1/\r\n\r\n"},
                      FailCase{"body_over_the_cap", Server::Ok(std::string(5000, 'a'))},
                      FailCase{"garbage", "this is not http at all\r\n\r\n"},
                      FailCase{"closed_without_answer", ""}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return info.param.name; });

TEST_F(HttpStream, ServerThatNeverAnswersTimesOut) {
  // The server accepts the connection and then sends nothing, so the total limit of 1500 ms has to
  // end the wait. The bounds of 1000 and 4000 ms leave room for timer slack and a busy machine.
  Server server([](const std::string&, testhttp::Connection& c) { c.StaySilent(); }, 8000, 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(st::OpenUrl(Url(server, "/slow")));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::milliseconds(4000));
  EXPECT_GE(elapsed, std::chrono::milliseconds(1000));  // it did wait for the answer
}

TEST_F(HttpStream, RefusedConnectionFailsAtOnce) {
  const int port = Server::DeadPort();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(st::OpenUrl("http::127.0.0.1:" + std::to_string(port) + "/"));
  // The bound equals the total time limit, so a refusal that was merely waited out would fail
  // here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

TEST_F(HttpStream, MalformedAddressesAreRefusedWithoutARequest) {
  // Covers a missing host, a blank in the host, a nested scheme, and a line break in the path that
  // would otherwise add a header line to the request.
  for (const char* url : {"http::", "http::/path", "http::host with blank/", "http::ftp://127.0.0.1/",
                          "http::127.0.0.1/\r\nX: y"}) {
    EXPECT_FALSE(st::OpenUrl(url)) << url;
  }
}

TEST(HttpOptions, ValuesBelowOneAreRaised) {
  const st::HttpOptions saved = st::GetHttpOptions();
  // The values are the connect timeout, the total timeout and the body cap, in that order. Both 0
  // and -5 become 1.
  st::SetHttpOptions({0, -5, 0});
  const st::HttpOptions now = st::GetHttpOptions();
  EXPECT_EQ(now.connectTimeoutMs, 1);
  EXPECT_EQ(now.totalTimeoutMs, 1);
  EXPECT_EQ(now.maxBodyBytes, 1u);
  // This test doesn't use the HttpStream fixture, so it has to restore the global options itself.
  st::SetHttpOptions(saved);
}

}  // namespace
