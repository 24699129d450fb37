// In-process tests of the receive queue at its limit: room is taken from the sender that holds most of
// the queue, guaranteed messages are held back instead of dropped, and the queue stays bounded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "multiplayer/include/zarvik.h"
#include "multiplayer/receive.h"
#include "multiplayer/session_frame.h"
#include "multiplayer/stream.h"
#include "peer_process.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kFlooder = 501;
constexpr int32_t kHonest = 502;
constexpr int32_t kThird = 503;
constexpr int32_t kLimit = 10;

// A packet of one long item.
Bytes LongPacket(int32_t value) {
  Bytes body{0, 8};
  for (int i = 0; i < 4; ++i) body.push_back(uint8_t(uint32_t(value) >> (8 * i)));
  return zrv::MakeWirePacket(body.data(), body.size());
}

enum class Outcome { kQueued, kDropped, kHeld };

class ZarvikQueuePolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    zrv::net::SetInitialized(true);
    zrv::ClearReceiveQueue();
    zrv::SetReceiveQueueLimit(kLimit);
  }
  void TearDown() override {
    zrv::ClearReceiveQueue();
    zrv::SetReceiveQueueLimit(100);
    zrv::net::SetInitialized(false);
  }
  static Outcome Feed(int32_t sender, int32_t value, bool guaranteed) {
    const Bytes p = LongPacket(value);
    bool held = false;
    const bool queued =
        zrv::FeedPacketForTest(p.data(), p.size(), sender, guaranteed ? zrv::kReceiveGuaranteed : 0, &held);
    return queued ? Outcome::kQueued : held ? Outcome::kHeld : Outcome::kDropped;
  }
  // Reads and clears the whole queue: (sender, value) of every message in order.
  static std::vector<std::pair<int32_t, int32_t>> Drain() {
    std::vector<std::pair<int32_t, int32_t>> out;
    while (ZRV_CheckMessages()) {
      out.emplace_back(ZRV_FieldGetInteger("SenderID"), ZRV_GetInteger(0));
      ZRV_ClearMessage();
    }
    return out;
  }
};

TEST_F(ZarvikQueuePolicy, AFloodCostsOnlyTheFlooder) {
  for (int i = 0; i < kLimit; ++i) ASSERT_EQ(Feed(kFlooder, i, false), Outcome::kQueued);
  // At the limit the flooder gets nothing more in: unguaranteed dropped, guaranteed held back.
  EXPECT_EQ(Feed(kFlooder, 100, false), Outcome::kDropped);
  EXPECT_EQ(Feed(kFlooder, 101, true), Outcome::kHeld);
  // Another sender still gets in, guaranteed or not: the flooder's newest unguaranteed ones make room.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Feed(kHonest, 200 + i, i % 2 == 0), Outcome::kQueued) << i;
  EXPECT_EQ(ZRV_ReceiveQueueCount(), kLimit);
  const auto got = Drain();
  std::vector<std::pair<int32_t, int32_t>> expected;
  for (int i = 0; i < kLimit - 4; ++i) expected.emplace_back(kFlooder, i);
  for (int i = 0; i < 4; ++i) expected.emplace_back(kHonest, 200 + i);
  EXPECT_EQ(got, expected);
}

TEST_F(ZarvikQueuePolicy, GuaranteedMessagesAreNeverDroppedAndTheQueueStaysBounded) {
  // The flooder fills the queue with guaranteed messages only: nothing of it can be dropped to make room.
  for (int i = 0; i < kLimit; ++i) ASSERT_EQ(Feed(kFlooder, i, true), Outcome::kQueued);
  EXPECT_EQ(Feed(kFlooder, 100, true), Outcome::kHeld);
  // The others get the room between the limit and twice the limit, while they hold fewer than the flooder.
  int queued = 0;
  for (int i = 0; i < 3 * kLimit; ++i) {
    const Outcome o = Feed(i % 2 ? kThird : kHonest, 300 + i, true);
    if (o == Outcome::kQueued)
      ++queued;
    else
      EXPECT_EQ(o, Outcome::kHeld) << i;
  }
  EXPECT_EQ(queued, kLimit);
  EXPECT_EQ(ZRV_ReceiveQueueCount(), 2 * kLimit);
  EXPECT_EQ(Feed(kHonest, 999, false), Outcome::kDropped);  // at twice the limit, unguaranteed has no room
  // Read one: a held message offered again now gets in.
  ZRV_ClearMessage();
  EXPECT_EQ(Feed(kHonest, 400, true), Outcome::kQueued);
}

TEST_F(ZarvikQueuePolicy, TheHeadIsNeverDroppedToMakeRoom) {
  ASSERT_EQ(Feed(kFlooder, 1, false), Outcome::kQueued);  // the head, perhaps being read
  for (int i = 0; i < kLimit - 1; ++i) ASSERT_EQ(Feed(kFlooder, 10 + i, true), Outcome::kQueued);
  // The flooder's only unguaranteed message is the head: the newcomer goes above the limit instead.
  EXPECT_EQ(Feed(kHonest, 50, false), Outcome::kQueued);
  EXPECT_EQ(ZRV_ReceiveQueueCount(), kLimit + 1);
  const auto got = Drain();
  ASSERT_EQ(got.size(), size_t(kLimit + 1));
  EXPECT_EQ(got.front(), std::make_pair(kFlooder, 1));
  EXPECT_EQ(got.back(), std::make_pair(kHonest, 50));
}

// ZRV_GetMessageID answers the head's id through every change of the queue: appends behind the head, a
// message dropped from the middle to make room, each clear, and the queue emptied.
TEST_F(ZarvikQueuePolicy, TheMessageIdFollowsTheHeadThroughEveryChange) {
  EXPECT_EQ(ZRV_GetMessageID(), 0);
  ASSERT_EQ(Feed(kFlooder, 1, false), Outcome::kQueued);
  EXPECT_EQ(ZRV_GetMessageID(), zrv::kMsgAppMessage);
  ASSERT_TRUE(zrv::EventBuilder(zrv::kMsgTimerSynced).Long("HostID", 9).Queue());
  for (int i = 0; i < kLimit - 2; ++i) ASSERT_EQ(Feed(kFlooder, 10 + i, false), Outcome::kQueued);
  // At the limit the newcomer takes the room of the flooder's newest message, behind the head.
  ASSERT_EQ(Feed(kHonest, 50, false), Outcome::kQueued);
  EXPECT_EQ(ZRV_ReceiveQueueCount(), kLimit);
  EXPECT_EQ(ZRV_GetMessageID(), zrv::kMsgAppMessage);
  EXPECT_EQ(ZRV_GetInteger(0), 1);
  ZRV_ClearMessage();
  EXPECT_EQ(ZRV_GetMessageID(), zrv::kMsgTimerSynced);
  EXPECT_EQ(ZRV_FieldGetInteger("HostID"), 9);
  ZRV_ClearMessage();
  EXPECT_EQ(ZRV_GetMessageID(), zrv::kMsgAppMessage);
  EXPECT_EQ(Drain().back(), std::make_pair(kHonest, 50));
  EXPECT_EQ(ZRV_GetMessageID(), 0);
  ASSERT_EQ(Feed(kThird, 3, false), Outcome::kQueued);
  EXPECT_EQ(ZRV_GetMessageID(), zrv::kMsgAppMessage);
  zrv::ClearReceiveQueue();
  EXPECT_EQ(ZRV_GetMessageID(), 0);
  EXPECT_EQ(ZRV_ClearMessage(), 0);
  EXPECT_EQ(ZRV_GetMessageID(), 0);
}

TEST_F(ZarvikQueuePolicy, WithoutAHoldingCallerAGuaranteedMessageAtTheLimitIsDropped) {
  for (int i = 0; i < kLimit; ++i) ASSERT_EQ(Feed(kFlooder, i, true), Outcome::kQueued);
  const Bytes p = LongPacket(7);
  EXPECT_FALSE(zrv::FeedPacketForTest(p.data(), p.size(), kFlooder, zrv::kReceiveGuaranteed));
  EXPECT_EQ(ZRV_ReceiveQueueCount(), kLimit);
}

// Through a real session: while the host does not read, one client floods it far past the queue limit with
// unguaranteed and guaranteed messages, another sends guaranteed messages. Once the host reads again, every
// guaranteed message of both has arrived, each sender's in the order sent; only the flooder's unguaranteed
// ones may be missing.
TEST(ZarvikQueuePolicySession, AFlooderLosesOnlyItsOwnUnguaranteedMessages) {
  constexpr int kFloodGuaranteed = 200, kFloodUnguaranteed = 400, kOther = 40;
  const std::string port = std::to_string(peertest::FreeUdpPort());
  const std::string init = std::string("init ") + peertest::kGuid + " 8 ";
  std::string flood, other;
  for (int i = 0, g = 0, u = 0; i < kFloodGuaranteed + kFloodUnguaranteed; ++i) {
    if (i % 3 == 0)
      flood += "send 0 2 1500 50 l:" + std::to_string(g++) + ";";
    else
      flood += "send 0 1 500 48 l:" + std::to_string(10000 + u++) + ";";
  }
  for (int i = 0; i < kOther; ++i) other += "send 0 2 1500 50 l:" + std::to_string(20000 + i) + "; sleep 10;";
  peertest::PeerProcess host(init + "0x85; host " + port + " VOBO; collect 4 2 15000; sleep 1500;" +
                             "collect 7 2 30000 end; send 0 2 1500 50 l:-1; sleep 1000; shutdown");
  peertest::PeerProcess flooder(init + "0x89; connect flood 127.0.0.1 " + port +
                                "; wait 3 15000; sleep 200;" + flood +
                                "send 0 2 1500 50 l:-1; collect 7 1 30000 end; shutdown");
  peertest::PeerProcess honest(init + "0x89; connect honest 127.0.0.1 " + port +
                               "; wait 3 15000; sleep 250;" + other +
                               "send 0 2 1500 50 l:-1; collect 7 1 30000 end; shutdown");
  // The host's output is the large one: read it first, so that it never waits for a full pipe.
  EXPECT_EQ(host.Wait(45000), 0) << host.output();
  EXPECT_EQ(flooder.Wait(45000), 0) << flooder.output();
  EXPECT_EQ(honest.Wait(45000), 0) << honest.output();
  std::vector<long> guaranteed, unguaranteed, fromOther;
  for (const std::string& l : host.LinesStarting("FIELD 0 Fld0 ")) {
    const long v = std::atol(l.c_str() + l.find(" long=") + 6);
    if (v >= 20000)
      fromOther.push_back(v);
    else if (v >= 10000)
      unguaranteed.push_back(v);
    else if (v >= 0)
      guaranteed.push_back(v);
  }
  std::vector<long> expectGuaranteed, expectOther;
  for (int i = 0; i < kFloodGuaranteed; ++i) expectGuaranteed.push_back(i);
  for (int i = 0; i < kOther; ++i) expectOther.push_back(20000 + i);
  EXPECT_EQ(fromOther, expectOther);
  EXPECT_EQ(guaranteed, expectGuaranteed);
  EXPECT_LE(unguaranteed.size(), size_t(kFloodUnguaranteed));
  std::printf(
      "queue limit 100 under a flood: other sender %zu of %d, flooder guaranteed %zu of %d, flooder "
      "unguaranteed %zu of %d\n",
      fromOther.size(), kOther, guaranteed.size(), kFloodGuaranteed, unguaranteed.size(), kFloodUnguaranteed);
}

}  // namespace
