// ZRV_Shutdown against a send that is still under way on another thread. This test process is
// the client; the host is a zarvik_peer process.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "multiplayer/include/zarvik.h"
#include "multiplayer/stream.h"
#include "event_wait.h"
#include "peer_process.h"

namespace {

// A worker thread may still be inside a send when ZRV_Shutdown releases the session's objects (a
// sending thread while the library unloads is not waited for). The objects go only once that
// send came out: it finds its object still there, closed, and is refused.
TEST(ZarvikShutdown, ReleasesTheSessionObjectsOnlyAfterASendUnderWayCameOut) {
  const int hostPort = peertest::FreeUdpPort();
  peertest::PeerProcess host(std::string("init ") + peertest::kGuid + " 8 0x85; host " +
                             std::to_string(hostPort) + " VOBO; wait 5 20000; shutdown");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the host is up
  ASSERT_EQ(ZRV_Initialize(peertest::kGuid, 8, 0x89), -1);
  ASSERT_EQ(ZRV_Connect("sam", "", "127.0.0.1", hostPort, "", 0), -1);
  ASSERT_TRUE(WaitForEvent(ZRV_MSG_CONNECT_COMPLETE, 15000));

  zrv::SetSendDelayForTest(400);
  int32_t result = 1;
  std::thread sender([&result] {
    const uint8_t ping = 7;
    int32_t layer = 0;
    result = zrv::SendLibraryPacket(0, &ping, 1, nullptr, &layer);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the send has found its object
  ZRV_Shutdown();
  sender.join();
  zrv::SetSendDelayForTest(0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(host.Wait(20000), 0) << host.output();
}

}  // namespace
