// Timer synchronisations as a client sees them. The host is a zarvik_peer process; this test
// process is the client, joined through a relay that delays every datagram by 150 ms, so a sync
// waits about 300 ms for the host's reply. The host's timer packets (start, reset) are handed to
// the client's receive path as if they had come from the host, at moments the test chooses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "multiplayer/include/zarvik.h"
#include "multiplayer/receive.h"
#include "multiplayer/session.h"
#include "multiplayer/stream.h"
#include "multiplayer/timer.h"
#include "event_wait.h"
#include "peer_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// The ids of the events that arrive within `ms` (each one cleared).
std::vector<int> EventsWithin(int ms) {
  std::vector<int> ids;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (ZRV_CheckMessages()) {
      ids.push_back(ZRV_GetMessageID());
      ZRV_ClearMessage();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return ids;
}

// A timer packet of `kind` from the session's host, through the client's receive path.
void FromHost(uint8_t kind) {
  const std::vector<uint8_t> packet = zrv::MakeWirePacket(&kind, 1);
  zrv::FeedPacketForTest(packet.data(), packet.size(), zrv::SessionHostPlayerId());
}

struct SyncCase {
  const char* what;
  std::vector<uint8_t> packets;  // timer packets from the host, 20 ms apart
  uint32_t waitMs;               // the sync's wait for a reply, doubled at each further try
  int attempts;
  std::vector<int> events;  // timer events that follow, in order (26 synced, 27 reset)
  std::vector<int> errors;  // error codes queued meanwhile
};

void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.what; }

class TimerSync : public ::testing::TestWithParam<SyncCase> {};

TEST_P(TimerSync, EverySyncEndsVisibly) {
  const SyncCase& c = GetParam();
  const int hostPort = peertest::FreeUdpPort();
  const int relayPort = peertest::FreeUdpPort();
  peertest::LossyRelay relay(relayPort, hostPort, 0.0, 150, 150);
  peertest::PeerProcess host(std::string("init ") + peertest::kGuid + " 8 0x85; host " +
                             std::to_string(hostPort) + " VOBO; wait 5 20000; shutdown");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the host is up

  ZRV_ErrorOption(1);
  ASSERT_EQ(ZRV_Initialize(peertest::kGuid, 8, 0x89), -1);
  ASSERT_EQ(ZRV_Connect("tim", "", "127.0.0.1", relayPort, "", 0), -1);
  ASSERT_TRUE(WaitForEvent(ZRV_MSG_CONNECT_COMPLETE, 15000));
  ASSERT_NE(zrv::SessionHostPlayerId(), 0);
  ZRV_ClearErrors();

  zrv::SetTimerSyncScheduleForTest(c.waitMs, c.attempts);
  for (size_t i = 0; i < c.packets.size(); ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    FromHost(c.packets[i]);
  }
  std::vector<int> timerEvents;
  for (int id : EventsWithin(2500))
    if (id == ZRV_MSG_TIMER_SYNCED || id == ZRV_MSG_TIMER_RESET) timerEvents.push_back(id);
  EXPECT_EQ(timerEvents, c.events);
  std::vector<int> errors;
  std::vector<std::string> texts;
  while (ZRV_CheckErrors()) {
    errors.push_back(ZRV_GetErrorCode());
    texts.push_back(ZRV_GetErrorText());
    ZRV_ClearError();
  }
  EXPECT_EQ(errors, c.errors);
  for (const std::string& t : texts) EXPECT_EQ(t, "Could not sync all players!");

  ZRV_Shutdown();
  EXPECT_EQ(host.Wait(20000), 0) << host.output();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimerSync,
    ::testing::Values(
        SyncCase{"OneStart", {zrv::kPacketTimerStart}, 1000, 4, {26}, {}},
        // The reset is announced, then the sync it released reports its end.
        SyncCase{
            "ResetWhileASyncWaits", {zrv::kPacketTimerStart, zrv::kPacketTimerReset}, 1000, 4, {27, 26}, {}},
        SyncCase{"TwoStartsInQuickSuccession",
                 {zrv::kPacketTimerStart, zrv::kPacketTimerStart},
                 1000,
                 4,
                 {26, 26},
                 {}},
        // Two short waits (40 + 80 ms) end before the reply can arrive: the sync gives up.
        SyncCase{"HostAnswersTooLate", {zrv::kPacketTimerStart}, 40, 2, {}, {77}}),
    [](const auto& info) { return std::string(info.param.what); });

// The same over the wire, host and client both zarvik_peer processes: the host's reset reaches
// the client while its sync waits for the reply.
TEST(TimerSyncOverTheWire, ResetWhileTheClientSyncsGivesResetThenSynced) {
  const int hostPort = peertest::FreeUdpPort();
  const int relayPort = peertest::FreeUdpPort();
  peertest::LossyRelay relay(relayPort, hostPort, 0.0, 150, 150);
  const std::string init = std::string("init ") + peertest::kGuid + " 8 ";
  peertest::PeerProcess host(init + "0x85; host " + std::to_string(hostPort) +
                             " VOBO; wait 4 15000; starttimer; sleep 30; stoptimer; wait 5 20000; shutdown");
  peertest::PeerProcess client(init + "0x89; connect tom 127.0.0.1 " + std::to_string(relayPort) +
                               "; wait 3 15000; drain 2500; shutdown");
  EXPECT_EQ(client.Wait(30000), 0) << client.output();
  EXPECT_EQ(host.Wait(30000), 0) << host.output();
  std::vector<int> timerEvents;
  for (const std::string& l : client.LinesStarting("EVENT ")) {
    const int id = std::atoi(l.c_str() + 6);
    if (id == ZRV_MSG_TIMER_SYNCED || id == ZRV_MSG_TIMER_RESET) timerEvents.push_back(id);
  }
  EXPECT_EQ(timerEvents, (std::vector<int>{27, 26})) << client.output();
}

}  // namespace
