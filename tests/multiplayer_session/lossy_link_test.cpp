// Sessions through a lossy relay: 20 % of the datagrams lost in each direction and 50 ms of delay,
// as on a poor internet link, with fixed seeds for the relay's losses. Joins must succeed and every
// message sent guaranteed without completion (the game's reliable flags 50) must arrive, also across
// a spell in which nothing gets through.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "peer_process.h"

namespace {

using peertest::kGuid;
using peertest::PeerProcess;

std::string Init(const char* flags) { return std::string("init ") + kGuid + " 8 " + flags; }

std::string Dump(const PeerProcess& p) { return "\n--- output ---\n" + p.output(); }

// The long values of field `name` of every event 7 printed, in order.
std::vector<long> AppValues(const PeerProcess& p, const std::string& name) {
  std::vector<long> values;
  bool in = false;
  for (const std::string& l : p.Lines()) {
    if (l.rfind("EVENT ", 0) == 0) {
      in = std::atoi(l.c_str() + 6) == 7;
      continue;
    }
    if (!in || l.rfind("FIELD ", 0) != 0) continue;
    const size_t sp = l.find(' ', 6);
    if (l.compare(sp + 1, name.size() + 1, name + " ") != 0) continue;
    const size_t at = l.find(" long=");
    if (at != std::string::npos) values.push_back(std::atol(l.c_str() + at + 6));
  }
  return values;
}

int Count(const PeerProcess& p, const std::string& prefix) { return int(p.LinesStarting(prefix).size()); }

TEST(ZarvikLossyLink, TenOfTenJoinsSucceedAtTwentyPercentLossEachWay) {
  constexpr int kClients = 10;
  const int hostPort = peertest::FreeUdpPort();
  const int relayPort = peertest::FreeUdpPort();
  peertest::LossyRelay relay(relayPort, hostPort, 0.20, 50, 50, 2024);
  PeerProcess host(Init("0x85") + "; host " + std::to_string(hostPort) + " VOBO; collect 7 " +
                   std::to_string(kClients) + " 40000; send 0 2 1500 50 l:-1; sleep 3000; shutdown");
  std::vector<std::unique_ptr<PeerProcess>> clients;
  for (int i = 0; i < kClients; ++i)
    clients.push_back(std::make_unique<PeerProcess>(
        Init("0x89") + "; connect p" + std::to_string(i) + " 127.0.0.1 " + std::to_string(relayPort) +
        "; wait 3 30000; send 0 2 1500 50 l:" + std::to_string(i) + "; collect 7 1 40000; shutdown"));
  int joined = 0;
  for (auto& c : clients) {
    EXPECT_EQ(c->Wait(60000), 0) << Dump(*c);
    const bool ok = c->output().find("FIELD 0 Error type=8 size=4 n=1 long=0 ") != std::string::npos;
    EXPECT_TRUE(ok) << Dump(*c);
    joined += ok;
  }
  EXPECT_EQ(host.Wait(60000), 0) << Dump(host);
  std::printf("joins through the relay: %d of %d (relay dropped %d, forwarded %d datagrams)\n", joined,
              kClients, relay.dropped(), relay.forwarded());
  EXPECT_EQ(joined, kClients);
  // Every client's first message reached the host, so every name is in the host's roster.
  const std::vector<long> got = AppValues(host, "Fld0");
  EXPECT_EQ(std::set<long>(got.begin(), got.end()).size(), size_t(kClients)) << Dump(host);
  EXPECT_EQ(Count(host, "EVENT 4 "), kClients) << Dump(host);
  EXPECT_GT(relay.dropped(), 0);
}

TEST(ZarvikLossyLink, EveryGuaranteedMessageArrivesAcrossLossAndASpellOfSilence) {
  constexpr int kMessages = 60;
  const int hostPort = peertest::FreeUdpPort();
  const int relayPort = peertest::FreeUdpPort();
  peertest::LossyRelay relay(relayPort, hostPort, 0.20, 50, 50, 77);
  std::string hostSends, clientSends[2];
  for (int i = 0; i < kMessages; ++i) {
    hostSends += "send 0 2 1500 50 l:" + std::to_string(1000 + i) + "; drain 50;";
    for (int c = 0; c < 2; ++c)
      clientSends[c] += "send 0 2 1500 50 l:" + std::to_string(c * 100 + i) + "; drain 50;";
  }
  PeerProcess host(Init("0x85") + "; host " + std::to_string(hostPort) + " VOBO; collect 4 2 30000;" +
                   hostSends + "collect 7 " + std::to_string(2 * kMessages) +
                   " 40000; send 0 2 1500 50 l:-1; sleep 3000;" + "shutdown");
  std::vector<std::unique_ptr<PeerProcess>> clients;
  for (int c = 0; c < 2; ++c)
    clients.push_back(std::make_unique<PeerProcess>(
        Init("0x89") + "; connect c" + std::to_string(c) + " 127.0.0.1 " + std::to_string(relayPort) +
        "; wait 3 30000; sleep 300;" + clientSends[c] + "collect 7 " + std::to_string(kMessages + 1) +
        " 40000; shutdown"));
  // Once both are in, the link goes silent both ways for 3 s in the middle of the traffic.
  for (auto& c : clients) ASSERT_TRUE(c->WaitForLine("EVENT 3 ", 30000)) << Dump(*c);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  relay.SetDropRate(1.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  relay.SetDropRate(0.20);
  for (auto& c : clients) EXPECT_EQ(c->Wait(60000), 0) << Dump(*c);
  EXPECT_EQ(host.Wait(60000), 0) << Dump(host);

  // The host has every message of each client, in the order each sent them; each client has all the
  // host's messages in order and its closing one; nobody was dropped from the session meanwhile.
  const std::vector<long> atHost = AppValues(host, "Fld0");
  for (int c = 0; c < 2; ++c) {
    std::vector<long> fromC;
    for (long v : atHost)
      if (v >= c * 100 && v < c * 100 + kMessages) fromC.push_back(v);
    std::vector<long> expected;
    for (int i = 0; i < kMessages; ++i) expected.push_back(c * 100 + i);
    EXPECT_EQ(fromC, expected) << Dump(host);
    std::vector<long> atClient = AppValues(*clients[size_t(c)], "Fld0");
    std::vector<long> expectedAtClient;
    for (int i = 0; i < kMessages; ++i) expectedAtClient.push_back(1000 + i);
    expectedAtClient.push_back(-1);
    EXPECT_EQ(atClient, expectedAtClient) << Dump(*clients[size_t(c)]);
    EXPECT_EQ(Count(*clients[size_t(c)], "EVENT 18 "), 0) << Dump(*clients[size_t(c)]);
  }
  EXPECT_EQ(Count(host, "EVENT 5 "), 0) << Dump(host);  // no client was lost before the end
  std::printf("guaranteed messages delivered: host %zu of %d, relay dropped %d datagrams\n", atHost.size(),
              2 * kMessages, relay.dropped());
}

// A link that goes dead for good: each side gives the other up after its silence bound of 10 s (and not
// before), the host with the player's leaving, the client with the end of its session.
TEST(ZarvikLossyLink, APeerThatIsGoneIsNoticedWithinItsSilenceBound) {
  const int hostPort = peertest::FreeUdpPort();
  const int relayPort = peertest::FreeUdpPort();
  peertest::LossyRelay relay(relayPort, hostPort, 0.0, 5, 5);
  PeerProcess host(Init("0x85") + "; host " + std::to_string(hostPort) +
                   " VOBO; wait 4 15000; clear; wait 5 30000;" + "shutdown");
  PeerProcess client(Init("0x89") + "; connect gone 127.0.0.1 " + std::to_string(relayPort) +
                     "; wait 3 15000; clear; wait 18 30000; shutdown");
  ASSERT_TRUE(host.WaitForLine("EVENT 4 ", 15000)) << Dump(host);
  ASSERT_TRUE(client.WaitForLine("EVENT 3 ", 15000)) << Dump(client);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  relay.SetDropRate(1.0);
  const auto cut = std::chrono::steady_clock::now();
  auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - cut).count();
  };
  ASSERT_TRUE(host.WaitForLine("EVENT 5 ", 20000)) << Dump(host);
  const double hostNoticed = seconds();
  ASSERT_TRUE(client.WaitForLine("EVENT 18 ", 20000)) << Dump(client);
  const double clientNoticed = seconds();
  std::printf("gone peer noticed after %.1f s (host) and %.1f s (client)\n", hostNoticed, clientNoticed);
  EXPECT_GT(hostNoticed, 9.0);  // the last keep-alive heard came up to 250 ms before the cut
  EXPECT_LT(hostNoticed, 12.0);
  EXPECT_GT(clientNoticed, 9.0);
  EXPECT_LT(clientNoticed, 12.0);
  EXPECT_EQ(host.Wait(15000), 0) << Dump(host);
  EXPECT_EQ(client.Wait(15000), 0) << Dump(client);
}

}  // namespace
