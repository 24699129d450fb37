// The send path: sends to a player that is being created, sends leaving from the caller's thread while the
// handler runs, and many threads sending at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "session_fixture.h"

using namespace dptest;

namespace {

std::vector<std::uint8_t> Bytes(std::initializer_list<int> v) {
  std::vector<std::uint8_t> out;
  for (int x : v) out.push_back(static_cast<std::uint8_t>(x));
  return out;
}

// A host and one joining object of the same kind: Server and Client, or two Peers.
struct Pair {
  explicit Pair(bool peers) : peers(peers) {}
  bool peers;
  Recorder hostRec, joinRec;  // outlive the objects: their Close still reports to them
  Server server;
  Client client;
  Peer hostPeer, joinPeer;
  int hostCell = -4;
  int joinCell = 7;

  HRESULT HostSendTo(DPNID to, const std::vector<std::uint8_t>& data, void* ctx, DWORD flags) {
    BufferDesc b = Buf(data);
    DPNHANDLE h = 0;
    return peers ? hostPeer.SendTo(to, &b, 1, 0, ctx, &h, flags)
                 : server.SendTo(to, &b, 1, 0, ctx, &h, flags);
  }
  DPNID HostId() {
    for (const auto& e : hostRec.Of(DPN_MSGID_CREATE_PLAYER))
      if (e.ctx == &hostCell) return e.player;
    return 0;
  }
  DPNID JoinId() { return peers ? joinPeer.LocalPlayerId() : client.LocalPlayerId(); }

  void Host() {
    hostRec.connectCtx = &joinCell;
    Address dev = LoopbackDevice(0);
    Address* devs[] = {&dev};
    ApplicationDesc d = Desc(peers ? 0 : DPNSESSION_CLIENT_SERVER);
    if (peers) {
      ASSERT_EQ(hostPeer.Initialize(&hostRec, Recorder::Handler, 0), S_OK);
      ASSERT_EQ(hostPeer.Host(&d, devs, 1, nullptr, nullptr, &hostCell, 0), S_OK);
    } else {
      ASSERT_EQ(server.Initialize(&hostRec, Recorder::Handler, 0), S_OK);
      ASSERT_EQ(server.Host(&d, devs, 1, nullptr, nullptr, &hostCell, 0), S_OK);
    }
  }

  HRESULT Join() {
    Address host = LoopbackHost(peers ? hostPeer.BoundPort() : server.BoundPort());
    Address dev = LoopbackDevice(0);
    ApplicationDesc d = Desc(0);
    if (peers) {
      EXPECT_EQ(joinPeer.Initialize(&joinRec, Recorder::Handler, 0), S_OK);
      return joinPeer.Connect(&d, &host, &dev, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                              DPNCONNECT_SYNC);
    }
    EXPECT_EQ(client.Initialize(&joinRec, Recorder::Handler, 0), S_OK);
    return client.Connect(&d, &host, &dev, nullptr, nullptr, nullptr, 0, nullptr, nullptr, DPNCONNECT_SYNC);
  }
};

// Library packets: guaranteed, complete on process, non-sequential, high priority, no loopback.
constexpr DWORD kLibraryFlags = 0xBC;

}  // namespace

// A send to the newcomer from inside (or during) its CREATE_PLAYER is accepted and reaches it after its
// CONNECT_COMPLETE, whatever thread sends it.
TEST(DplayNewPlayer, SendDuringCreatePlayerArrivesAfterConnectComplete) {
  struct Case {
    const char* what;
    bool peers;
    DWORD flags;
    bool otherThread;  // sent by another thread while the handler is still in CREATE_PLAYER
  } cases[] = {
      {"server, library packet", false, kLibraryFlags, false},
      {"server, guaranteed", false, DPNSEND_GUARANTEED | DPNSEND_NOCOMPLETE, false},
      {"server, unguaranteed", false, DPNSEND_NONSEQUENTIAL | DPNSEND_NOCOMPLETE, false},
      {"server, library packet from another thread", false, kLibraryFlags, true},
      {"server, unguaranteed from another thread", false, DPNSEND_NONSEQUENTIAL | DPNSEND_NOCOMPLETE, true},
      {"peer, library packet", true, kLibraryFlags, false},
      {"peer, unguaranteed from another thread", true, DPNSEND_NONSEQUENTIAL, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto pair = std::make_unique<Pair>(k.peers);
    Pair& s = *pair;
    std::atomic<HRESULT> sent{S_FALSE};
    int sendCtx = 0;
    const auto payload = Bytes({6, 1, 2});
    s.hostRec.onMessage = [&](const Event& e, void*) {
      if (e.id != DPN_MSGID_CREATE_PLAYER || e.ctx != &s.joinCell) return;
      auto send = [&, to = e.player] { sent = s.HostSendTo(to, payload, &sendCtx, k.flags); };
      if (k.otherThread) {
        std::thread(send).join();
        // Room for a send that jumped ahead of the join answer to arrive first (and be lost).
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      } else {
        send();
      }
    };
    s.Host();
    ASSERT_EQ(s.Join(), S_OK);
    EXPECT_EQ(sent.load(), DPNSUCCESS_PENDING);
    ASSERT_TRUE(s.joinRec.WaitCount(DPN_MSGID_RECEIVE, 1));
    const auto ev = s.joinRec.Events();
    std::size_t done = ev.size(), got = ev.size();
    for (std::size_t i = 0; i < ev.size(); ++i) {
      if (ev[i].id == DPN_MSGID_CONNECT_COMPLETE && done == ev.size()) done = i;
      if (ev[i].id == DPN_MSGID_RECEIVE && got == ev.size()) got = i;
    }
    ASSERT_LT(done, ev.size());
    EXPECT_EQ(ev[done].hr, S_OK);
    EXPECT_LT(done, got);
    EXPECT_EQ(ev[got].player, s.HostId());
    EXPECT_EQ(ev[got].data, payload);
    if (!(k.flags & DPNSEND_NOCOMPLETE)) {
      ASSERT_TRUE(s.hostRec.WaitCount(DPN_MSGID_SEND_COMPLETE, 1));
      const auto c = s.hostRec.Of(DPN_MSGID_SEND_COMPLETE);
      EXPECT_EQ(c[0].hr, S_OK);
      EXPECT_EQ(c[0].ctx, &sendCtx);
    }
  }
}

// A send from another thread leaves at once, even while the object's handler is busy with a message.
TEST(DplaySendPath, SendsLeaveWhileTheHandlerIsBusy) {
  // The flags outlive the session, whose service thread reads them until it is closed.
  std::atomic<bool> inHandler{false}, release{false};
  Pair s(false);
  s.hostRec.onMessage = [&](const Event& e, void*) {
    if (e.id != DPN_MSGID_RECEIVE) return;
    inHandler = true;
    for (int i = 0; i < 300 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  s.Host();
  ASSERT_EQ(s.Join(), S_OK);
  auto ping = Bytes({1});
  BufferDesc b = Buf(ping);
  DPNHANDLE h = 0;
  ASSERT_EQ(s.client.Send(&b, 1, 0, nullptr, &h, DPNSEND_GUARANTEED | DPNSEND_NOCOMPLETE),
            DPNSUCCESS_PENDING);
  ASSERT_TRUE(Eventually([&] { return inHandler.load(); }));
  // The host's handler holds its service thread; this send must not wait for it.
  EXPECT_EQ(s.HostSendTo(s.JoinId(), Bytes({2}), nullptr, DPNSEND_GUARANTEED | DPNSEND_NOCOMPLETE),
            DPNSUCCESS_PENDING);
  EXPECT_TRUE(s.joinRec.WaitCount(DPN_MSGID_RECEIVE, 1, 2000));
  EXPECT_FALSE(release.load());
  release = true;
}

// Several threads send at once in both directions: guaranteed messages of each thread arrive in order, each
// send completes exactly once, and nothing is lost.
TEST(DplaySendPath, ConcurrentSendersKeepOrderAndCompleteOnce) {
  constexpr int kThreads = 4;
  constexpr int kEach = 250;
  Pair s(false);
  s.Host();
  ASSERT_EQ(s.Join(), S_OK);
  const DPNID to = s.JoinId();
  std::vector<int> ctx(kThreads * kEach);
  std::atomic<int> refused{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto msg = Bytes({t, i & 0xFF, i >> 8});
        // Each thread keeps to one priority, so its messages have one order.
        const DWORD prio = t == 0 ? DPNSEND_PRIORITY_HIGH : t == 1 ? DPNSEND_PRIORITY_LOW : 0;
        if (s.HostSendTo(to, msg, &ctx[t * kEach + i], DPNSEND_GUARANTEED | prio) != DPNSUCCESS_PENDING)
          refused++;
      }
    });
  }
  // Meanwhile the client sends the other way.
  senders.emplace_back([&] {
    for (int i = 0; i < kEach; ++i) {
      auto msg = Bytes({9, i & 0xFF, i >> 8});
      BufferDesc b = Buf(msg);
      DPNHANDLE h = 0;
      if (s.client.Send(&b, 1, 0, nullptr, &h, DPNSEND_GUARANTEED | DPNSEND_NOCOMPLETE) != DPNSUCCESS_PENDING)
        refused++;
    }
  });
  for (auto& th : senders) th.join();
  EXPECT_EQ(refused.load(), 0);
  ASSERT_TRUE(s.joinRec.WaitCount(DPN_MSGID_RECEIVE, kThreads * kEach, 10000));
  ASSERT_TRUE(s.hostRec.WaitCount(DPN_MSGID_RECEIVE, kEach, 10000));
  ASSERT_TRUE(s.hostRec.WaitCount(DPN_MSGID_SEND_COMPLETE, kThreads * kEach, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // nothing more may follow

  int next[kThreads] = {};
  for (const auto& e : s.joinRec.Of(DPN_MSGID_RECEIVE)) {
    ASSERT_EQ(e.data.size(), 3u);
    const int t = e.data[0], i = e.data[1] | (e.data[2] << 8);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(i, next[t]) << "thread " << t;
    next[t] = i + 1;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kEach) << "thread " << t;
  int fromClient = 0;
  for (const auto& e : s.hostRec.Of(DPN_MSGID_RECEIVE)) {
    ASSERT_EQ(e.data.size(), 3u);
    EXPECT_EQ(e.data[1] | (e.data[2] << 8), fromClient);
    fromClient++;
  }
  EXPECT_EQ(fromClient, kEach);
  std::vector<int> completions(ctx.size());
  for (const auto& e : s.hostRec.Of(DPN_MSGID_SEND_COMPLETE)) {
    EXPECT_EQ(e.hr, S_OK);
    const auto* p = static_cast<int*>(e.ctx);
    ASSERT_TRUE(p >= ctx.data() && p < ctx.data() + ctx.size());
    completions[static_cast<std::size_t>(p - ctx.data())]++;
  }
  for (std::size_t i = 0; i < completions.size(); ++i) EXPECT_EQ(completions[i], 1) << i;
}

// A synchronous send returns its result once it is done and raises no completion notice; complete-on-process
// returns only after the receiver's handler has seen the message.
TEST(DplaySendPath, SynchronousSendsReturnWhenDone) {
  struct Case {
    const char* what;
    DWORD flags;
    bool processedOnReturn;
  } cases[] = {
      {"unguaranteed", DPNSEND_NONSEQUENTIAL, false},
      {"guaranteed", DPNSEND_GUARANTEED, false},
      {"complete on process", DPNSEND_GUARANTEED | DPNSEND_COMPLETEONPROCESS, true},
  };
  Pair s(false);
  s.Host();
  ASSERT_EQ(s.Join(), S_OK);
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(s.HostSendTo(s.JoinId(), Bytes({n}), nullptr, k.flags | DPNSEND_SYNC), S_OK);
    ++n;
    if (k.processedOnReturn) {
      EXPECT_EQ(s.joinRec.Count(DPN_MSGID_RECEIVE), n);
    }
    EXPECT_TRUE(s.joinRec.WaitCount(DPN_MSGID_RECEIVE, n));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(s.hostRec.Count(DPN_MSGID_SEND_COMPLETE), 0);
}

// A polling thread may do the session's work itself (DoWork): messages reach the handler on that thread or
// on the service thread, one round at a time and in order, and never from two rounds at once; inside the
// handler DoWork refuses, and after Close it does nothing.
TEST(DplaySendPath, PollingThreadDoesTheWorkAndOrderHolds) {
  constexpr int kMessages = 1500;
  Pair s(false);
  std::atomic<int> inHandler{0}, overlapped{0}, nestedWork{0}, onPoller{0};
  const std::thread::id poller = std::this_thread::get_id();
  s.hostRec.onMessage = [&](const Event& e, void*) {
    if (e.id != DPN_MSGID_RECEIVE) return;
    if (inHandler.fetch_add(1) != 0) overlapped++;
    if (s.server.DoWork()) nestedWork++;
    if (std::this_thread::get_id() == poller) onPoller++;
    inHandler.fetch_sub(1);
  };
  s.Host();
  ASSERT_EQ(s.Join(), S_OK);
  std::atomic<bool> sending{true};
  std::thread sender([&] {
    for (int i = 0; i < kMessages; ++i) {
      auto msg = Bytes({i & 0xFF, i >> 8});
      BufferDesc b = Buf(msg);
      DPNHANDLE h = 0;
      s.client.Send(&b, 1, 0, nullptr, &h, DPNSEND_GUARANTEED | DPNSEND_NOCOMPLETE);
      if (i % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sending = false;
  });
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (s.hostRec.Count(DPN_MSGID_RECEIVE) < kMessages && Clock::now() < end) s.server.DoWork();
  sender.join();
  ASSERT_EQ(s.hostRec.Count(DPN_MSGID_RECEIVE), kMessages);
  int next = 0;
  for (const auto& e : s.hostRec.Of(DPN_MSGID_RECEIVE)) {
    ASSERT_EQ(e.data.size(), 2u);
    EXPECT_EQ(e.data[0] | (e.data[1] << 8), next);
    next++;
  }
  EXPECT_EQ(overlapped.load(), 0);
  EXPECT_EQ(nestedWork.load(), 0);
  EXPECT_GT(onPoller.load(), 0) << "the polling thread never did a round";
  ASSERT_EQ(s.server.Close(0), S_OK);
  EXPECT_FALSE(s.server.DoWork());
}

// While the application polls once a frame, the service thread leaves unguaranteed data to the poller's next
// round; once the poller stops (or polls without pause and then stops), nothing is left waiting for it:
// unguaranteed and guaranteed messages still reach the handler on the service thread, each once.
TEST(DplaySendPath, DataLeftForAPollerReachesTheHandlerWhenItStops) {
  struct Case {
    const char* name;
    int frameMs;  // the poller's pause between rounds; 0: it polls without pause
  };
  for (const Case& c : {Case{"once a frame", 16}, Case{"without pause", 0}}) {
    SCOPED_TRACE(c.name);
    Pair s(false);
    s.Host();
    ASSERT_EQ(s.Join(), S_OK);
    int sent = 0;
    auto send = [&](DWORD flags) {
      // Three bytes of number: a fast machine sends more than 65,536 in the poller's time.
      auto msg = Bytes({sent & 0xFF, (sent >> 8) & 0xFF, sent >> 16});
      BufferDesc b = Buf(msg);
      DPNHANDLE h = 0;
      EXPECT_TRUE(Succeeded(s.client.Send(&b, 1, 0, nullptr, &h, flags | DPNSEND_NOCOMPLETE)));
      sent++;
    };
    const auto pollEnd = Clock::now() + std::chrono::milliseconds(400);
    while (Clock::now() < pollEnd) {
      send(0);
      s.server.DoWork();
      if (c.frameMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.frameMs));
    }
    // The poller has stopped: the last messages of its time and those after it arrive all the same.
    send(0);
    send(DPNSEND_GUARANTEED);
    send(0);
    ASSERT_TRUE(s.hostRec.WaitCount(DPN_MSGID_RECEIVE, sent, 2000))
        << s.hostRec.Count(DPN_MSGID_RECEIVE) << " of " << sent;
    std::vector<int> seen(static_cast<std::size_t>(sent), 0);
    for (const auto& e : s.hostRec.Of(DPN_MSGID_RECEIVE)) {
      ASSERT_EQ(e.data.size(), 3u);
      const int n = e.data[0] | (e.data[1] << 8) | (e.data[2] << 16);
      ASSERT_LT(n, sent);
      seen[static_cast<std::size_t>(n)]++;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), sent) << "each message once";
    ASSERT_EQ(s.server.Close(0), S_OK);
  }
}

// A caller's round hands on at most its share of a burst (256 events), so the caller is soon back for the next
// share; what a round leaves in ENet reaches the handler in the caller's next rounds, or on the service thread
// once the caller stops polling right after a full share: every message once, in the order sent.
TEST(DplaySendPath, ACallersRoundTakesABurstInSharesAndLeavesNothingWaiting) {
  constexpr int kMessages = 1500;
  constexpr int kCallerShare = 256;
  Pair s(false);
  s.Host();
  ASSERT_EQ(s.Join(), S_OK);
  // Messages handed on in the poller's own rounds (the service thread may hand on some meanwhile).
  const std::thread::id poller = std::this_thread::get_id();
  std::atomic<int> onPoller{0};
  s.hostRec.onMessage = [&](const Event& e, void*) {
    if (e.id == DPN_MSGID_RECEIVE && std::this_thread::get_id() == poller) onPoller++;
  };
  // The host polls without pause (the service thread stays out of its way) while the burst goes out in one
  // go: unguaranteed, so no window holds it back, and a few datagrams of many messages each.
  for (int i = 0; i < 20; ++i) s.server.DoWork();
  for (int i = 0; i < kMessages; ++i) {
    auto msg = Bytes({i & 0xFF, i >> 8});
    BufferDesc b = Buf(msg);
    DPNHANDLE h = 0;
    ASSERT_TRUE(Succeeded(s.client.Send(&b, 1, 0, nullptr, &h, DPNSEND_NOCOMPLETE)));
  }
  int most = 0;
  bool fullShare = false;
  const auto end = Clock::now() + std::chrono::seconds(3);
  while (!fullShare && s.hostRec.Count(DPN_MSGID_RECEIVE) < kMessages && Clock::now() < end) {
    const int before = onPoller.load();
    s.server.DoWork();
    const int handed = onPoller.load() - before;
    most = std::max(most, handed);
    // After a full share, with more of the burst left, the caller walks away.
    fullShare = handed == kCallerShare && s.hostRec.Count(DPN_MSGID_RECEIVE) < kMessages;
  }
  EXPECT_LE(most, kCallerShare);
  ASSERT_TRUE(s.hostRec.WaitCount(DPN_MSGID_RECEIVE, kMessages, 3000))
      << s.hostRec.Count(DPN_MSGID_RECEIVE) << " of " << kMessages;
  int next = 0;
  for (const auto& e : s.hostRec.Of(DPN_MSGID_RECEIVE)) {
    ASSERT_EQ(e.data.size(), 2u);
    EXPECT_EQ(e.data[0] | (e.data[1] << 8), next);
    next++;
  }
  EXPECT_EQ(next, kMessages);
  ASSERT_EQ(s.server.Close(0), S_OK);
}
