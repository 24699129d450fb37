// Network play over a bad link: every client talks to the host through a relay on 127.0.0.1 that
// drops a fifth of the datagrams in each direction and delays the rest by 50 ms. The host listens on
// the game's own port, the relay on a port of its own that the clients are pointed at. The relay's
// drops follow fixed random sequences (one seed per test). What the game sends as reliable
// (handshake, names, chat, pickups, team choices, game announcement, join, start, end and abort)
// must all arrive; only the frequent world and player states may be lost.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "network_play.h"
#include "tests/support/lossy_relay.h"

namespace {

using nettest::NetworkPlay;
using nettest::Player;

constexpr double kLoss = 0.20;
constexpr int kDelayMs = 50;
constexpr int kGamePort = 17002;

class LossyLink : public NetworkPlay {
 protected:
  void StartRelay(unsigned seed) {
    relay_ = std::make_unique<testsupport::LossyRelay>(0, kGamePort, kLoss, kDelayMs, kDelayMs, seed);
    ASSERT_NE(relay_->port(), 0);
  }
  void TearDown() override {
    if (relay_) {
      std::printf("relay: %d datagrams forwarded, %d dropped\n", relay_->forwarded(), relay_->dropped());
    }
    NetworkPlay::TearDown();
    relay_.reset();
  }
  // A client that connects through the relay; its join is checked by the caller.
  Player& StartClient(const std::string& name, int skin = 3) {
    return Start(name, "client", skin, relay_->port());
  }
  // A client that has joined through the relay and reached the lobby.
  Player& JoinThroughRelay(const std::string& name, int skin = 3) { return Join(name, skin, relay_->port()); }

  std::unique_ptr<testsupport::LossyRelay> relay_;
};

// Ten clients join at once through the relay: every join succeeds, every name reaches the host's
// roster, and a chat line of each reaches the host and, relayed, every client.
TEST_F(LossyLink, TenJoinsWithTheirNamesAndChatAllArrive) {
  StartRelay(901);
  Player& host = StartHost("Hal");
  constexpr int kClients = 10;
  std::vector<Player*> clients;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kClients; ++i) clients.push_back(&StartClient("P" + std::to_string(i)));
  int joined = 0;
  for (int i = 0; i < kClients; ++i) {
    const bool ok = clients[i]->Wait("^JOINED slot=", 20000) && clients[i]->Wait("^ROOM 180$", 5000);
    EXPECT_TRUE(ok) << "P" << i << " did not join";
    joined += ok ? 1 : 0;
  }
  long slowest = 0;
  for (Player* c : clients) {
    if (const auto at = c->TimeOf("^JOINED slot="))
      slowest = std::max<long>(slowest,
                               std::chrono::duration_cast<std::chrono::milliseconds>(*at - started).count());
  }
  std::printf("joins through the relay: %d/%d, the slowest in %ld ms\n", joined, kClients, slowest);
  ASSERT_EQ(joined, kClients);
  int named = 0;
  for (int i = 0; i < kClients; ++i) {
    const bool ok = host.Wait("^ROSTER slot=[0-9]+ netId=[0-9]+ " + NameOf("P" + std::to_string(i)), 10000);
    EXPECT_TRUE(ok) << "the host never learnt the name of P" << i;
    named += ok ? 1 : 0;
  }
  std::printf("names in the host's roster: %d/%d\n", named, kClients);

  for (int i = 0; i < kClients; ++i) ASSERT_TRUE(clients[i]->Do("type line from P" + std::to_string(i)));
  int onHost = 0, relayed = 0;
  for (int i = 0; i < kClients; ++i) {
    const std::string line = "^CHAT P" + std::to_string(i) + ":line from P" + std::to_string(i) + "$";
    const bool ok = host.Wait(line, 10000);
    EXPECT_TRUE(ok) << "the host never got the line of P" << i;
    onHost += ok ? 1 : 0;
  }
  for (int k = 0; k < kClients; ++k) {
    for (int i = 0; i < kClients; ++i) {
      const std::string line = "^CHAT P" + std::to_string(i) + ":line from P" + std::to_string(i) + "$";
      const bool ok = clients[k]->Wait(line, 10000);
      EXPECT_TRUE(ok) << "P" << k << " never got the line of P" << i;
      relayed += ok ? 1 : 0;
    }
  }
  std::printf("chat lines on the host: %d/%d, relayed to the clients: %d/%d\n", onHost, kClients, relayed,
              kClients * kClients);
}

// A tag game through the relay: the announcement, the client's join, the start and the end all
// arrive; the game is played to its end and both sides announce the same winner.
TEST_F(LossyLink, TagGameIsPlayedToItsEndWithTheWinnerOnBothSides) {
  StartRelay(902);
  Player& host = StartHost("Hal");
  Player& bob = JoinThroughRelay("Bob");
  ASSERT_TRUE(host.Wait("^ROSTER slot=1 netId=[0-9]+ " + NameOf("Bob")));
  ASSERT_TRUE(host.Do("press F4"));
  ASSERT_TRUE(host.Wait("^PAGE 4$", 3000));
  ASSERT_TRUE(host.Do("press F1"));
  ASSERT_TRUE(host.Wait("^ROOM 178$", 3000));
  ASSERT_TRUE(bob.Wait("title=\\[-= Mopple Tag =-\\] text=\\[Last Mopple Wins\\]", 5000));
  ASSERT_TRUE(bob.Do("press F1"));
  ASSERT_TRUE(bob.Wait("^ROOM 178$", 5000));
  ASSERT_TRUE(host.Wait("^ROOM 27$", 14000));
  ASSERT_TRUE(bob.Wait("^ROOM 27$", 5000));
  ASSERT_TRUE(host.Wait("^MESSAGE \\[Last winner was \\* *(Hal|Bob) *\\*\\]$", 10000));
  ASSERT_TRUE(bob.Wait("^MESSAGE \\[Last winner was \\* *(Hal|Bob) *\\*\\]$", 5000));
  EXPECT_EQ(host.Last("^MESSAGE "), bob.Last("^MESSAGE "));
  EXPECT_TRUE(bob.Wait("^ROOM 180$", 2000));
  EXPECT_TRUE(bob.Wait("^SELF .* mode=0 started=0 ", 2000));
  std::printf("game end seen on both sides: %s\n", bob.Last("^MESSAGE ").c_str());
}

// A team game through the relay: the client joins it, the start opens the team room's side exits,
// the client's team choice reaches the host and comes back relayed, and when the host ends the game
// the client is back in the lobby with no game.
TEST_F(LossyLink, TeamChoiceArrivesAndTheHostsEndReachesTheClient) {
  StartRelay(903);
  Player& host = StartHost("Hal");
  Player& bob = JoinThroughRelay("Bob");
  ASSERT_TRUE(host.Wait("^ROSTER slot=1 netId=[0-9]+ " + NameOf("Bob")));
  ASSERT_TRUE(host.Do("press F7"));
  ASSERT_TRUE(host.Wait("^PAGE 7$", 3000));
  ASSERT_TRUE(host.Do("press F1"));
  ASSERT_TRUE(host.Wait("^MODE 60 title=\\[TEAM collect\\]", 3000));
  ASSERT_TRUE(host.Wait("^ROOM 179$", 3000));
  ASSERT_TRUE(bob.Wait("title=\\[TEAM collect\\]", 5000));
  ASSERT_TRUE(bob.Do("press F1"));
  ASSERT_TRUE(bob.Wait("^ROOM 179$", 5000));
  // The client waits in the team room for the start, which opens the room's side exits.
  ASSERT_TRUE(bob.Wait("^SELF slot=1 room=179 .* mode=60 started=0 ", 1000));
  ASSERT_TRUE(bob.Wait("^SELF .* mode=60 started=1 ", 14000));
  // Out by the left edge of the team room: the red team.
  ASSERT_TRUE(bob.Do("hold Left"));
  ASSERT_TRUE(bob.Wait("^ROOM (?!179)[0-9]+$", 10000));
  ASSERT_TRUE(bob.Do("release Left"));
  EXPECT_TRUE(host.Wait("^ROSTER slot=1 netId=[0-9]+ " + NameOf("Bob") + " .* team=1$", 5000));
  EXPECT_TRUE(bob.Wait("^PLAYER slot=1 " + NameOf("Bob") + " room=[0-9]+ team=1$", 5000));
  ASSERT_TRUE(host.Do("press F2"));
  EXPECT_TRUE(host.Wait("^SELF .* mode=0 started=0 ", 3000));
  EXPECT_TRUE(bob.Wait("^ROOM 180$", 5000));
  EXPECT_TRUE(bob.Wait("^SELF .* mode=0 started=0 ", 1000));
}

// A collect game through the relay: the pickups the client walks over reach the host, which counts
// them for the client, and the client's count is the host's.
TEST_F(LossyLink, PickupsTakenByTheClientCountOnTheHost) {
  StartRelay(904);
  Player& host = StartHost("Hal");
  Player& bob = JoinThroughRelay("Bob");
  ASSERT_TRUE(host.Wait("^ROSTER slot=1 netId=[0-9]+ " + NameOf("Bob")));
  ASSERT_TRUE(host.Do("press F1"));
  ASSERT_TRUE(host.Wait("^PAGE 1$", 3000));
  ASSERT_TRUE(host.Do("press F1"));
  ASSERT_TRUE(bob.Wait("title=\\[First to collect\\] text=\\[10 pickups wins\\]", 5000));
  ASSERT_TRUE(bob.Do("press F1"));
  ASSERT_TRUE(bob.Wait("^ROOM 178$", 5000));
  ASSERT_TRUE(bob.Wait("^SELF slot=1 room=32 .* mode=1 started=1 following=0 pending=0$", 15000));
  // Along the floor of room 32 to the right: over the pickup that lies there.
  ASSERT_TRUE(bob.Do("hold Right"));
  ASSERT_TRUE(bob.Wait("^SELF slot=1 room=32 .* score=[1-9] ", 5000));
  ASSERT_TRUE(bob.Do("release Right"));
  const std::string mine = bob.Last("^SELF slot=1 room=32 .* score=");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(mine, m, std::regex(" score=([0-9]+) ")));
  EXPECT_TRUE(
      host.Wait("^ROSTER slot=1 netId=[0-9]+ " + NameOf("Bob") + " .* score=" + m[1].str() + " ", 5000));
  // Some time later the client's count is still its own: the host credited every pickup.
  ASSERT_TRUE(bob.Do("sleep 1500"));
  EXPECT_NE(bob.Last("^SELF slot=1 ").find(" score=" + m[1].str() + " "), std::string::npos);
  std::printf("pickups the client took and the host credited: %s\n", m[1].str().c_str());
}

// Four seconds in which nothing gets through do not end the session: afterwards the client is still
// in the host's roster and its chat line arrives.
TEST_F(LossyLink, AFourSecondSpellOfTotalLossDoesNotEndTheSession) {
  StartRelay(905);
  Player& host = StartHost("Hal");
  Player& bob = JoinThroughRelay("Bob");
  ASSERT_TRUE(host.Wait("^ROSTER slot=1 netId=[0-9]+ " + NameOf("Bob")));
  relay_->SetDropRate(1.0);
  ASSERT_TRUE(bob.Do("sleep 4000"));
  relay_->SetDropRate(kLoss);
  ASSERT_TRUE(bob.Do("type after the spell"));
  EXPECT_TRUE(host.Wait("^CHAT Bob:after the spell$", 10000));
  EXPECT_TRUE(bob.Wait("^CHAT Bob:after the spell$", 10000));
  EXPECT_EQ(bob.Last("^SESSION END$"), "");
  EXPECT_NE(host.Last("^ROSTER slot=1 netId=[0-9]+ " + NameOf("Bob")), "");
}

}  // namespace
