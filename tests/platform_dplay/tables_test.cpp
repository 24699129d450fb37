// The session layer's own tables, without a session: the enumerations with the rate limit of the queries a
// host answers, the group table, a player's send queue, and the bundling rule of sends from callers' threads.
#include <gtest/gtest.h>

#include "platform/dplay/enumeration.h"
#include "platform/dplay/groups.h"
#include "platform/dplay/pacing.h"
#include "platform/dplay/send_queue.h"

using namespace dp;

namespace {

EnumOp Enumeration(DPNHANDLE h, DWORD count, DWORD retry, DWORD timeout, std::uint64_t start) {
  EnumOp e;
  e.handle = h;
  e.ctx = reinterpret_cast<void*>(std::uintptr_t(h) * 16);
  e.count = count;
  e.retry = retry;
  e.timeout = timeout;
  e.nextSend = start;
  e.nonce = 1000 + h;
  return e;
}

}  // namespace

TEST(DplayEnumerations, QueriesFollowTheirScheduleAndEndAfterTheLastOnesTimeout) {
  Enumerations en;
  en.Add(Enumeration(1, 3, 100, 50, 1000));
  // (time, queries due, enumerations over)
  const struct {
    std::uint64_t now;
    std::size_t sent;
    std::size_t over;
  } steps[] = {{1000, 1, 0}, {1050, 0, 0}, {1100, 1, 0}, {1200, 1, 0},
               {1249, 0, 0}, {1250, 0, 1}, {2000, 0, 0}};
  for (const auto& s : steps) {
    std::vector<EnumOp> send;
    std::vector<Enumerations::Ended> over;
    en.Due(s.now, &send, &over);
    EXPECT_EQ(send.size(), s.sent) << "at " << s.now;
    EXPECT_EQ(over.size(), s.over) << "at " << s.now;
    if (!over.empty()) {
      EXPECT_EQ(over[0], Enumerations::Ended(1, reinterpret_cast<void*>(16)));
    }
  }
  EXPECT_FALSE(en.Has(1));
}

TEST(DplayEnumerations, EndlessOnesNeverEndByThemselves) {
  Enumerations en;
  en.Add(Enumeration(1, INFINITE, 10, 10, 0));
  en.Add(Enumeration(2, 1, 10, INFINITE, 0));
  std::size_t sent = 0;
  for (std::uint64_t now = 0; now < 1000; now += 5) {
    std::vector<EnumOp> send;
    std::vector<Enumerations::Ended> over;
    en.Due(now, &send, &over);
    sent += send.size();
    EXPECT_TRUE(over.empty());
  }
  EXPECT_EQ(sent, 100u + 1u);
  EXPECT_TRUE(en.Has(1));
  EXPECT_TRUE(en.Has(2));
}

TEST(DplayEnumerations, RepliesMatchByNonceAndApplicationAndCancelsRemove) {
  Enumerations en;
  EnumOp any = Enumeration(1, 1, 10, 10, 0);
  EnumOp one = Enumeration(2, 1, 10, 10, 0);
  one.app.Data1 = 7;
  en.Add(any);
  en.Add(one);
  GUID other{};
  other.Data1 = 9;
  void* ctx = nullptr;
  EXPECT_TRUE(en.Answers(any.nonce, other, &ctx));  // asked for any application
  EXPECT_EQ(ctx, any.ctx);
  EXPECT_TRUE(en.Answers(one.nonce, one.app, &ctx));
  EXPECT_EQ(ctx, one.ctx);
  EXPECT_FALSE(en.Answers(one.nonce, other, &ctx));  // another application
  EXPECT_FALSE(en.Answers(12345, one.app, &ctx));    // nobody's nonce
  EXPECT_EQ(en.Cancel(2).size(), 1u);
  EXPECT_TRUE(en.Cancel(2).empty());
  EXPECT_EQ(en.Cancel(0).size(), 1u);
  EXPECT_FALSE(en.Has(1));
}

TEST(DplayEnumerations, AHostAnswersEightQueriesASecondPerSource) {
  Enumerations en;
  int admitted = 0;
  for (int i = 0; i < 20; ++i) admitted += en.AdmitQuery(0x0100007F, 5000 + i) ? 1 : 0;
  EXPECT_EQ(admitted, 8);
  EXPECT_TRUE(en.AdmitQuery(0x0200007F, 5020));  // another source has its own count
  EXPECT_FALSE(en.AdmitQuery(0x0100007F, 5999));
  EXPECT_TRUE(en.AdmitQuery(0x0100007F, 6000));  // a new second
}

TEST(DplayEnumerations, AFullRateTableAnswersNobodyUntilItsEntriesAreOld) {
  Enumerations en;
  for (std::uint32_t s = 1; s <= 1024; ++s) ASSERT_TRUE(en.AdmitQuery(s, 100));
  // Every entry younger than a second: no room, and no answer for a known source either.
  EXPECT_FALSE(en.AdmitQuery(5000, 500));
  EXPECT_FALSE(en.AdmitQuery(7, 600));
  EXPECT_TRUE(en.AdmitQuery(5000, 1100));  // old entries make room
  EXPECT_TRUE(en.AdmitQuery(7, 1100));
}

TEST(DplayGroups, APlayerLeavesEveryGroupItIsIn) {
  GroupTable t;
  for (DPNID id : {10u, 20u, 30u}) {
    Group g;
    g.id = id;
    g.ctx = reinterpret_cast<void*>(std::uintptr_t(id));
    if (id != 20) g.members = {5, 6};
    t.Add(std::move(g));
  }
  EXPECT_EQ(t.HighestId(), 30u);
  const auto left = t.RemoveMember(5);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].first, 10u);
  EXPECT_EQ(left[1].first, 30u);
  EXPECT_TRUE(t.RemoveMember(5).empty());
  EXPECT_EQ(t.Find(10)->members, std::set<DPNID>{6});
  t.Erase(30);
  EXPECT_EQ(t.Ids(), (std::vector<DPNID>{10, 20}));
  EXPECT_EQ(t.TakeAll().size(), 2u);
  EXPECT_FALSE(t.Has(10));
  EXPECT_EQ(t.HighestId(), 0u);
}

TEST(DplaySendPacer, ALoneSendFlushesAndABurstSharesFlushes) {
  ENetAddress any{};
  any.host = ENET_HOST_ANY;
  any.port = 0;
  ASSERT_EQ(enet_initialize(), 0);
  ENetHost* host = enet_host_create(&any, 1, 1, 0, 0);
  ASSERT_NE(host, nullptr);
  SendPacer p;
  // A burst of one send every 5 us: the first leaves at once, then one flush per 100 us.
  std::vector<std::uint64_t> flushedAt;
  for (std::uint64_t us = 1000; us <= 1250; us += 5)
    if (p.FlushFromCaller(host, us)) flushedAt.push_back(us);
  EXPECT_EQ(flushedAt, (std::vector<std::uint64_t>{1000, 1100, 1200}));
  EXPECT_TRUE(p.TakeHeld());  // the burst's tail waits for the service thread
  EXPECT_FALSE(p.TakeHeld());
  EXPECT_TRUE(p.FlushFromCaller(host, 1271));   // 21 us after the last send: a quiet spell
  EXPECT_FALSE(p.FlushFromCaller(host, 1290));  // 19 us: not yet
  p.Reset();
  EXPECT_TRUE(p.FlushFromCaller(host, 1295));
  enet_host_destroy(host);
}

namespace {

Piece PieceOf(DWORD flags, std::uint64_t deadline, std::size_t size, int prio) {
  auto op = std::make_shared<SendOp>();
  op->flags = flags;
  return Piece{op, std::make_shared<std::vector<std::uint8_t>>(size), deadline, prio};
}

}  // namespace

TEST(DplaySendQueue, PiecesLeaveByPriorityWhileFewPacketsAreInFlight) {
  SendQueue q;
  q.Push(1, PieceOf(0, 0, 10, 1));
  q.Push(1, PieceOf(0, 0, 20, 1));
  q.Push(2, PieceOf(0, 0, 30, 2));
  DWORD msgs = 0, bytes = 0;
  q.Count(1, &msgs, &bytes);
  EXPECT_EQ(msgs, 2u);
  EXPECT_EQ(bytes, 30u);
  Piece pc;
  EXPECT_FALSE(q.Next(0, 2, &pc));
  ASSERT_TRUE(q.Next(1, 2, &pc));
  EXPECT_EQ(pc.payload->size(), 10u);
  q.Sent();
  q.Sent();
  EXPECT_FALSE(q.Next(1, 2, &pc));  // two in flight: the cap
  q.Freed();
  ASSERT_TRUE(q.Next(1, 2, &pc));
  EXPECT_EQ(pc.payload->size(), 20u);
  EXPECT_FALSE(q.Empty());
  EXPECT_EQ(q.TakeQueued(1 << 1, nullptr).size(), 0u);  // only the low queue holds one now
  EXPECT_EQ(q.TakeQueued(1 << 2, nullptr).size(), 1u);
  EXPECT_TRUE(q.Empty());
}

TEST(DplaySendQueue, OnlyUnguaranteedPiecesAndWaitsExpire) {
  SendQueue q;
  q.Push(0, PieceOf(0, 100, 5, 0));                   // unguaranteed, due at 100
  q.Push(0, PieceOf(DPNSEND_GUARANTEED, 100, 6, 0));  // guaranteed: never dropped in the queue
  q.Push(2, PieceOf(0, 0, 7, 2));                     // no time-out
  const Piece waiting = PieceOf(DPNSEND_COMPLETEONPROCESS, 150, 8, 1);
  const std::uint32_t seq = q.StartWait(waiting, 1);
  EXPECT_TRUE(q.Expire(100).empty());
  auto dropped = q.Expire(101);
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_TRUE(dropped[0].queued);
  EXPECT_EQ(dropped[0].bytes, 5u);
  dropped = q.Expire(151);
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_FALSE(dropped[0].queued);
  EXPECT_EQ(dropped[0].op, waiting.op);
  EXPECT_EQ(q.EndWait(seq), nullptr);  // already gone
  DWORD msgs = 0, bytes = 0;
  for (int prio = 0; prio < 3; ++prio) q.Count(prio, &msgs, &bytes);
  EXPECT_EQ(msgs, 2u);
}

TEST(DplaySendQueue, WaitsEndByTheirSequenceNumberOnce) {
  SendQueue q;
  const Piece a = PieceOf(DPNSEND_COMPLETEONPROCESS, 0, 1, 1);
  const Piece b = PieceOf(DPNSEND_COMPLETEONPROCESS, 0, 1, 1);
  const std::uint32_t sa = q.StartWait(a, 1);
  const std::uint32_t sb = q.StartWait(b, 1);
  EXPECT_NE(sa, 0u);
  EXPECT_NE(sa, sb);
  EXPECT_EQ(q.EndWait(sb), b.op);
  EXPECT_EQ(q.EndWait(sb), nullptr);
  const auto rest = q.TakeWaits();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0], a.op);
  EXPECT_TRUE(q.TakeWaits().empty());
}
