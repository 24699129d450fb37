// The external address query (F7) against a tiny HTTP server on 127.0.0.1: the first line of the
// answer is shown, a long line is cut, a server that cannot be reached or does not answer leaves the
// shown address as it was, and the query always ends within its time limit.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "game/catalogue.h"
#include "game/menu.h"
#include "platform/input/input.h"
#include "screen_fixture.h"
#include "tests/support/http_server.h"

namespace menutest {
namespace {

using testhttp::Server;

// A server that answers its connections in turn, the i-th with replies[i] (an empty reply: read the
// request and say nothing until the client hangs up), and takes no more connections than that.
Server Answering(std::vector<std::string> replies) {
  const int count = static_cast<int>(replies.size());
  return Server(
      [replies = std::move(replies)](const std::string&, testhttp::Connection& c) {
        const std::string& reply = replies[static_cast<std::size_t>(c.Index())];
        if (reply.empty())
          c.StaySilent();
        else
          c.Send(reply);
      },
      8000, count);
}

class ExternalIp : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    const char* old = std::getenv("VOBO_IP_HOST");
    hadHost_ = old != nullptr;
    if (old) oldHost_ = old;
    savedMenuImage_ = game::MenuImage;
    game::MenuImage = nullptr;
  }
  void TearDown() override {
    if (hadHost_)
      setenv("VOBO_IP_HOST", oldHost_.c_str(), 1);
    else
      unsetenv("VOBO_IP_HOST");
    game::MenuImage = savedMenuImage_;
    ScreenTest::TearDown();
  }
  static void UseHost(const std::string& hostAndPort) { setenv("VOBO_IP_HOST", hostAndPort.c_str(), 1); }
  // Runs the query and returns how long it took.
  static double TimedQuery() {
    const auto start = std::chrono::steady_clock::now();
    game::QueryExternalIp();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  bool hadHost_ = false;
  std::string oldHost_;
  game::Image savedMenuImage_;
};

TEST_F(ExternalIp, UrlIsThePagePathOnTheConfiguredHost) {
  UseHost("127.0.0.1:8123");
  EXPECT_EQ(game::ExternalIpUrl(), "http::127.0.0.1:8123/ip.php");
  unsetenv("VOBO_IP_HOST");
  const std::string fallback = game::ExternalIpUrl();
  EXPECT_EQ(fallback.rfind("http::", 0), 0u) << fallback;
  EXPECT_GT(fallback.size(), std::string("http::/ip.php").size()) << "a default host is needed";
  EXPECT_EQ(fallback.substr(fallback.size() - 7), "/ip.php");
}

struct AnswerCase {
  const char* label;
  std::string body;
  std::string shown;
};

TEST_F(ExternalIp, FirstLineOfTheAnswerIsShown) {
  const AnswerCase cases[] = {
      {"one line", "203.0.113.7", "203.0.113.7"},
      {"line feed", "203.0.113.8\nsecond line\n", "203.0.113.8"},
      {"CR LF", "198.51.100.2\r\nmore\r\n", "198.51.100.2"},
      {"unchanged text", "  not an address ", "  not an address "},
      {"empty body", "", ""},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.label);
    Server server = Answering({Server::Ok(c.body)});
    UseHost(server.HostAndPort());
    game::ExternalIp = "unknown";
    game::QueryExternalIp();
    EXPECT_EQ(game::ExternalIp, c.shown);
    ASSERT_EQ(server.RequestLines().size(), 1u);
    EXPECT_EQ(server.RequestLines()[0].rfind("GET /ip.php HTTP/", 0), 0u) << server.RequestLines()[0];
  }
}

TEST_F(ExternalIp, LongLineIsCut) {
  for (const std::string& body : {std::string(5000, '7'), std::string(300, '7') + "\n1.2.3.4\n"}) {
    Server server = Answering({Server::Ok(body)});
    UseHost(server.HostAndPort());
    game::ExternalIp = "unknown";
    game::QueryExternalIp();
    EXPECT_FALSE(game::ExternalIp.empty());
    EXPECT_LE(game::ExternalIp.size(), 64u) << "the shown address must fit the menu line";
    EXPECT_EQ(game::ExternalIp.find_first_not_of('7'), std::string::npos) << game::ExternalIp;
  }
}

struct FailureCase {
  const char* label;
  std::string reply;  // empty: the server never answers
};

TEST_F(ExternalIp, FailedQueryKeepsTheShownAddressAndEndsInTime) {
  const FailureCase cases[] = {
      {"not found", "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nno such\r\n"},
      {"server error", "HTTP/1.0 500 Oops\r\nContent-Length: 4\r\n\r\n1.2."},
      {"garbage", "hello there\r\n\r\n"},
      {"silent", ""},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    Server server = Answering({c.reply});
    UseHost(server.HostAndPort());
    game::ExternalIp = "192.0.2.1";
    const double seconds = TimedQuery();
    EXPECT_EQ(game::ExternalIp, "192.0.2.1");
    EXPECT_LT(seconds, 8.0) << "the query must not block the menu for long";
  }
}

TEST_F(ExternalIp, UnreachableServerKeepsTheShownAddress) {
  UseHost("127.0.0.1:" + std::to_string(Server::DeadPort()));
  game::ExternalIp = "unknown";
  const double seconds = TimedQuery();
  EXPECT_EQ(game::ExternalIp, "unknown");
  EXPECT_LT(seconds, 5.0);
}

TEST_F(ExternalIp, F7InTheMenuShowsTheCheckThenTheNewAddressEachTime) {
  Server server = Answering({Server::Ok("203.0.113.10\n"), Server::Ok("203.0.113.99\n")});
  UseHost(server.HostAndPort());
  game::EnterMenu();

  platform::input::InjectKeyPress(platform::input::Key::F7);
  ASSERT_TRUE(game::MenuFrame());
  EXPECT_EQ(game::ExternalIp, "203.0.113.10");
  // The query cleared the frame for its notice; the menu's own drawing was already done.
  const Region whole{0, 0, 640, 480};
  const std::vector<std::uint8_t> notice = Grab(whole);
  EXPECT_EQ(notice, Reference16("Checking your External IP", 90, 310, 0, 255, 0, whole));

  const Region ipLine{320, 236, 8 * 16, 8};
  ASSERT_TRUE(game::MenuFrame());
  std::vector<std::uint8_t> shown = Grab(ipLine);
  EXPECT_EQ(shown, Reference8("IP: 203.0.113.10", 320, 236, 0, 255, 0, ipLine));

  platform::input::InjectKeyPress(platform::input::Key::F7);
  ASSERT_TRUE(game::MenuFrame());
  EXPECT_EQ(game::ExternalIp, "203.0.113.99");
  ASSERT_TRUE(game::MenuFrame());
  shown = Grab(ipLine);
  EXPECT_EQ(shown, Reference8("IP: 203.0.113.99", 320, 236, 0, 255, 0, ipLine));
  EXPECT_EQ(server.RequestLines().size(), 2u);
}

}  // namespace
}  // namespace menutest
