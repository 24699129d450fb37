// The session layer's own tables, without a session: the enumerations with the rate limit of the queries a
// host answers, the group table, and the bundling rule of sends from callers' threads.
#include <gtest/gtest.h>

#include "platform/dplay/enumeration.h"
#include "platform/dplay/groups.h"
#include "platform/dplay/pacing.h"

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
    } steps[] = {{1000, 1, 0}, {1050, 0, 0}, {1100, 1, 0}, {1200, 1, 0}, {1249, 0, 0}, {1250, 0, 1}, {2000, 0, 0}};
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
    EXPECT_FALSE(en.Answers(12345, one.app, &ctx));     // nobody's nonce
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
