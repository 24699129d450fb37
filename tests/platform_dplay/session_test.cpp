// Client/server sessions between objects of this process, on 127.0.0.1.
#include <gtest/gtest.h>
#include <enet/enet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "platform/dplay/proof.h"
#include "platform/dplay/wire.h"
#include "session_fixture.h"

using namespace dptest;

namespace {

// Narrows every value to one byte, so ints, loop counters and character literals can be mixed in
// one list. A value above 255 would keep its low eight bits: 300 becomes 44.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> v) {
  std::vector<std::uint8_t> out;
  for (int x : v) out.push_back(static_cast<std::uint8_t>(x));
  return out;
}

// GoogleTest builds a fresh fixture per test, so no session or recorded event carries over. The
// server stays uninitialized until HostSession runs, and tests that need several servers make
// their own. Tests declare a client's Recorder before the Client, for the same lifetime reason as
// sr and server here.
class DplaySession : public ::testing::Test {
 protected:
  Recorder sr;  // outlives the server: its Close still reports to it
  Server server;
  // Zero until HostSession has read the bound port; Join connects to this value, so it has to run
  // after HostSession.
  DWORD port = 0;
  // hostCell and playerCell serve as context pointers: the tests compare their addresses, and the
  // stored numbers play no part.
  int hostCell = -4;
  int playerCell = 7;

  // Asks for port 0 and reads the real one back once Host has returned, so tests don't compete for
  // a fixed number. A failed ASSERT here leaves this helper alone, not the calling test.
  void HostSession(ApplicationDesc d = Desc(DPNSESSION_CLIENT_SERVER)) {
    ASSERT_EQ(server.Initialize(&sr, Recorder::Handler, 0), S_OK);
    Address dev = LoopbackDevice(0);
    Address* devs[] = {&dev};
    ASSERT_EQ(server.Host(&d, devs, 1, nullptr, nullptr, &hostCell, 0), S_OK);
    port = server.BoundPort();
    ASSERT_NE(port, 0u);
  }

  // Initializes c, so it takes a client that hasn't been set up yet. The connect is synchronous,
  // which makes the returned code the final outcome of the join. ASSERT macros need a void
  // function, hence the EXPECT.
  HRESULT Join(Client& c, Recorder& r, ApplicationDesc d = Desc(0)) {
    EXPECT_EQ(c.Initialize(&r, Recorder::Handler, 0), S_OK);
    Address host = LoopbackHost(port);
    Address dev = LoopbackDevice(0);
    return c.Connect(&d, &host, &dev, nullptr, nullptr, nullptr, 0, nullptr, nullptr, DPNCONNECT_SYNC);
  }

  // Relies on the host's own player being the first one created, during Host. Returns 0 if nothing
  // has been created; 0 addresses everyone in SendTo, so the result is a player id only after
  // HostSession.
  DPNID HostId() {
    auto created = sr.Of(DPN_MSGID_CREATE_PLAYER);
    return created.empty() ? 0 : created.front().player;
  }
};

}  // namespace

TEST_F(DplaySession, ConnectDeliversNoticesInOrderWithThePlayerContext) {
  // Has to be set before a client joins, because the recorder supplies it while the connection is
  // being indicated.
  sr.connectCtx = &playerCell;
  HostSession();
  // The host's own player exists once Host returns, with the context given to Host.
  auto own = sr.Of(DPN_MSGID_CREATE_PLAYER);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].ctx, &hostCell);

  Recorder cr;
  Client c;
  ASSERT_EQ(Join(c, cr), S_OK);
  auto done = cr.Of(DPN_MSGID_CONNECT_COMPLETE);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].hr, S_OK);
  // The client learns its own id from the connect notice; the same id is then used to pick its
  // events out of the server's record.
  const DPNID me = done[0].local;
  EXPECT_NE(me, 0u);
  EXPECT_NE(me, 0xFFFFFFFFu);
  EXPECT_NE(me, HostId());
  EXPECT_EQ(c.LocalPlayerId(), me);
  EXPECT_EQ(c.ServerPlayerId(), HostId());

  for (int i = 0; i < 5; ++i) {
    // The first byte is the loop index, so both the order and the content can be checked on
    // arrival.
    auto msg = Bytes({i, 0xAA});
    BufferDesc b = Buf(msg);
    DPNHANDLE h = 0;
    ASSERT_EQ(c.Send(&b, 1, 0, nullptr, &h, DPNSEND_GUARANTEED | DPNSEND_NOLOOPBACK | DPNSEND_NOCOMPLETE),
              DPNSUCCESS_PENDING);
  }
  // All five must be in before the client closes, so the sequence below doesn't depend on how
  // Close treats data still under way.
  ASSERT_TRUE(sr.WaitCount(DPN_MSGID_RECEIVE, 5));
  ASSERT_EQ(c.Close(0), S_OK);
  ASSERT_TRUE(sr.WaitCount(DPN_MSGID_DESTROY_PLAYER, 1));

  // The notices about this player, in order.
  std::vector<Event> seq;
  // The indicate notice is taken whatever player it names, the others just for this client. The
  // host's own create notice carries another id and so drops out.
  for (auto& e : sr.Events())
    if (e.id == DPN_MSGID_INDICATE_CONNECT || (e.player == me && e.id != DPN_MSGID_INDICATE_CONNECT))
      seq.push_back(e);
  // One indicate, one create, five receives and one destroy make 8. The ASSERT also guards the
  // fixed indexes used below.
  ASSERT_EQ(seq.size(), 8u);
  EXPECT_EQ(seq[0].id, DPN_MSGID_INDICATE_CONNECT);
  EXPECT_EQ(seq[0].text, "127.0.0.1");
  EXPECT_EQ(seq[1].id, DPN_MSGID_CREATE_PLAYER);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(seq[2 + i].id, DPN_MSGID_RECEIVE);
    EXPECT_EQ(seq[2 + i].data, Bytes({i, 0xAA}));  // guaranteed data arrives in order
    EXPECT_EQ(seq[2 + i].reason, DPNRECEIVE_GUARANTEED);
  }
  EXPECT_EQ(seq[7].id, DPN_MSGID_DESTROY_PLAYER);
  EXPECT_EQ(seq[7].reason, DPNDESTROYPLAYERREASON_NORMAL);
  // Starts at 1 because the indicate notice comes before the player exists; from the create notice
  // on, the context must be attached.
  for (std::size_t i = 1; i < seq.size(); ++i) EXPECT_EQ(seq[i].ctx, &playerCell) << i;
}

TEST_F(DplaySession, JoinRefusalsGiveTheirCodes) {
  // One row is one join attempt. The answer column is what the host's handler returns to the
  // connect indication, and expected is checked twice: as Connect's return value and as the code
  // in the client's notice. A null password differs in the table from an empty one, and both are
  // covered.
  struct Case {
    const char* what;
    const char16_t* hostPassword;
    DWORD maxPlayers;
    HRESULT answer;
    GUID clientApp;
    const char16_t* clientPassword;
    HRESULT expected;
  } cases[] = {
      {"other application", nullptr, 0, S_OK, kOtherApp, nullptr, DPNERR_INVALIDAPPLICATION},
      {"wrong password", u"secret", 0, S_OK, kApp, u"guess", DPNERR_INVALIDPASSWORD},
      {"no password", u"secret", 0, S_OK, kApp, nullptr, DPNERR_INVALIDPASSWORD},
      {"right password", u"secret", 0, S_OK, kApp, u"secret", S_OK},
      {"empty password", u"", 0, S_OK, kApp, u"", S_OK},
      {"full (the host counts)", nullptr, 1, S_OK, kApp, nullptr, DPNERR_SESSIONFULL},
      {"refused by the handler", nullptr, 0, E_FAIL, kApp, nullptr, DPNERR_HOSTREJECTEDCONNECTION},
  };
  // Every row gets its own server, client and recorders, so the counts below start from zero. The
  // fixture's server isn't used here.
  for (const auto& k : cases) {
    Recorder r;
    Server s;
    r.indicateAnswer = k.answer;
    // Set for all rows, though its arrival is checked just where the handler itself refuses the
    // join.
    r.reply = Bytes({'n', 'o'});
    ASSERT_EQ(s.Initialize(&r, Recorder::Handler, 0), S_OK);
    Address dev = LoopbackDevice(0);
    Address* devs[] = {&dev};
    ApplicationDesc hd = Desc(DPNSESSION_CLIENT_SERVER, u"s", k.hostPassword, k.maxPlayers);
    ASSERT_EQ(s.Host(&hd, devs, 1, nullptr, nullptr, nullptr, 0), S_OK) << k.what;
    Recorder cr;
    Client c;
    ASSERT_EQ(c.Initialize(&cr, Recorder::Handler, 0), S_OK);
    Address host = LoopbackHost(s.BoundPort());
    ApplicationDesc cd = Desc(0, nullptr, k.clientPassword, 0, k.clientApp);
    EXPECT_EQ(c.Connect(&cd, &host, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, DPNCONNECT_SYNC),
              k.expected)
        << k.what;
    // Read without waiting: a synchronous Connect must have delivered its completion notice before
    // it returns, for refusals as well as successes.
    auto done = cr.Of(DPN_MSGID_CONNECT_COMPLETE);
    ASSERT_EQ(done.size(), 1u) << k.what;
    EXPECT_EQ(done[0].hr, k.expected) << k.what;
    if (k.answer != S_OK) {
      EXPECT_EQ(done[0].data, r.reply) << "reply data reaches the refused client";
    }
    // Only an accepted join creates a player (besides the host's own).
    EXPECT_EQ(r.Count(DPN_MSGID_CREATE_PLAYER), k.expected == S_OK ? 2 : 1) << k.what;
    c.Close(0);
    s.Close(0);
  }
}

TEST_F(DplaySession, ClientSeesConnectCompleteBeforeDataSentFromCreatePlayer) {
  sr.connectCtx = &playerCell;
  // Installed before HostSession so that no notice can slip past it. The host's own creation also
  // comes through here, but with hostCell as its context, so the comparison with playerCell picks
  // out the joining client.
  sr.onMessage = [this](const Event& e, void*) {
    if (e.id == DPN_MSGID_CREATE_PLAYER && e.ctx == &playerCell) {
      // msg ends with this callback although the send is asynchronous, so the test also requires
      // SendTo to be finished with the caller's bytes when it returns.
      auto msg = Bytes({6, 1, 2});
      BufferDesc b = Buf(msg);
      DPNHANDLE h;
      // Sent from inside the create notice, the earliest moment the host has an id to send to.
      // This is the tightest race between the data and the client's connect notice.
      server.SendTo(e.player, &b, 1, 0, nullptr, &h, DPNSEND_GUARANTEED | DPNSEND_NOCOMPLETE);
    }
  };
  HostSession();
  Recorder cr;
  Client c;
  ASSERT_EQ(Join(c, cr), S_OK);
  ASSERT_TRUE(cr.WaitCount(DPN_MSGID_RECEIVE, 1));
  auto ev = cr.Events();
  // At least two, since later events don't matter; the first two positions are what is being
  // tested.
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev[0].id, DPN_MSGID_CONNECT_COMPLETE);
  EXPECT_EQ(ev[1].id, DPN_MSGID_RECEIVE);
  EXPECT_EQ(ev[1].player, HostId());
  EXPECT_EQ(ev[1].data, Bytes({6, 1, 2}));
}

TEST_F(DplaySession, SendToAllWithNobodyElseSucceedsAndCompletesOnce) {
  HostSession();
  auto msg = Bytes({1});
  BufferDesc b = Buf(msg);
  int ctx = 0;
  DPNHANDLE h = 0;
  // Target 0 means everyone. With loopback off and the host alone there is no recipient, yet the
  // call must still hand out a handle and complete like an ordinary send.
  EXPECT_EQ(server.SendTo(0, &b, 1, 0, &ctx, &h, DPNSEND_NOLOOPBACK | DPNSEND_GUARANTEED),
            DPNSUCCESS_PENDING);
  EXPECT_NE(h, 0u);
  // A synchronous send needs no handle, returns its final result at once, and must not add a
  // completion notice; the count of 1 below covers that too.
  EXPECT_EQ(server.SendTo(0, &b, 1, 0, nullptr, nullptr, DPNSEND_NOLOOPBACK | DPNSEND_SYNC), S_OK);
  ASSERT_TRUE(sr.WaitCount(DPN_MSGID_SEND_COMPLETE, 1));
  // WaitCount shows that one notice came, not that no second one follows. The pause gives a
  // surplus notice time to appear.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto done = sr.Of(DPN_MSGID_SEND_COMPLETE);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].hr, S_OK);
  EXPECT_EQ(done[0].ctx, &ctx);
  EXPECT_EQ(done[0].handle, h);
  EXPECT_EQ(sr.Count(DPN_MSGID_RECEIVE), 0);  // no loopback
}

TEST_F(DplaySession, BadTargetsAndFlagsAreRefusedAtOnce) {
  HostSession();
  auto msg = Bytes({1});
  BufferDesc b = Buf(msg);
  DPNHANDLE h = 0;
  // One row is one SendTo call. When handle is false a null handle pointer is passed, which an
  // asynchronous send must refuse. The last three rows are combinations that must be accepted, so
  // the flag check can't be made stricter without failing here.
  struct Case {
    const char* what;
    DPNID target;
    DWORD flags;
    bool handle;
    HRESULT expected;
  } cases[] = {
      {"unknown player", 0x12345, DPNSEND_GUARANTEED, true, DPNERR_INVALIDPLAYER},
      {"free-slot marker", 0xFFFFFFFF, DPNSEND_GUARANTEED, true, DPNERR_INVALIDPLAYER},
      {"high and low", 0, DPNSEND_PRIORITY_HIGH | DPNSEND_PRIORITY_LOW, true, DPNERR_INVALIDFLAGS},
      {"process ack without completion", 0, DPNSEND_COMPLETEONPROCESS | DPNSEND_NOCOMPLETE, true,
       DPNERR_INVALIDFLAGS},
      {"unknown flag", 0, 0x200, true, DPNERR_INVALIDFLAGS},
      {"async without handle", 0, DPNSEND_GUARANTEED, false, DPNERR_INVALIDPARAM},
      {"the game's first set", 0, 0x172, true, DPNSUCCESS_PENDING},
      {"the game's second set", 0, 0x1BA, true, DPNSUCCESS_PENDING},
      {"library packets", 0, 0xBC, true, DPNSUCCESS_PENDING},
  };
  for (const auto& k : cases)
    EXPECT_EQ(server.SendTo(k.target, &b, 1, 0, nullptr, k.handle ? &h : nullptr, k.flags), k.expected)
        << k.what;
  // A null buffer array with a count of 1 has to be caught before anything is queued.
  EXPECT_EQ(server.SendTo(0, nullptr, 1, 0, nullptr, &h, 0), DPNERR_INVALIDPARAM);

  // This client is initialized but has not connected. Compare DestroyClientEndsThatClientsSession,
  // where a client that has lost its session gets DPNERR_CONNECTIONLOST instead.
  Recorder cr;
  Client c;
  ASSERT_EQ(c.Initialize(&cr, Recorder::Handler, 0), S_OK);
  EXPECT_EQ(c.Send(&b, 1, 0, nullptr, &h, DPNSEND_NOLOOPBACK), DPNERR_NOCONNECTION);
}

TEST_F(DplaySession, EveryAsyncSendCompletesExactlyOnce) {
  HostSession();
  Recorder cr;
  Client c;
  ASSERT_EQ(Join(c, cr), S_OK);
  const DPNID id = c.LocalPlayerId();
  // Two creations: the host's own player and the client's. Join returning on the client's side is
  // not taken as proof that the server's record is complete.
  ASSERT_TRUE(Eventually([&] { return sr.Count(DPN_MSGID_CREATE_PLAYER) == 2; }));
  // The address of each element identifies one send, so completions can be matched to their sends
  // in any order.
  int ctx[20];
  for (int i = 0; i < 20; ++i) {
    auto msg = Bytes({i});
    BufferDesc b = Buf(msg);
    DPNHANDLE h = 0;
    // Sends 0 to 9 are guaranteed and 10 to 19 are not; both kinds owe exactly one completion.
    const DWORD f = i < 10 ? DPNSEND_GUARANTEED : DPNSEND_NONSEQUENTIAL;
    ASSERT_EQ(server.SendTo(id, &b, 1, 0, &ctx[i], &h, f), DPNSUCCESS_PENDING);
  }
  // These five ask for no completion. If one were reported all the same, the total would exceed
  // 20.
  for (int i = 0; i < 5; ++i) {
    auto msg = Bytes({100 + i});
    BufferDesc b = Buf(msg);
    DPNHANDLE h = 0;
    ASSERT_EQ(server.SendTo(id, &b, 1, 0, nullptr, &h, DPNSEND_NOCOMPLETE | DPNSEND_GUARANTEED),
              DPNSUCCESS_PENDING);
  }
  ASSERT_TRUE(sr.WaitCount(DPN_MSGID_SEND_COMPLETE, 20));
  // 10 guaranteed sends above plus these 5 give 15 that must arrive. The ten unguaranteed ones may
  // be lost, so waiting for 25 could fail without a fault in the code.
  ASSERT_TRUE(cr.WaitCount(DPN_MSGID_RECEIVE, 15));
  // Time for duplicate completions or ones that weren't asked for to turn up before the exact
  // count is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  auto done = sr.Of(DPN_MSGID_SEND_COMPLETE);
  ASSERT_EQ(done.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    int n = 0;
    // Adds 1 for a successful completion with this context. A missing or failed one leaves n at 0
    // and a duplicate makes it 2, so both fail the check.
    for (auto& e : done) n += e.ctx == &ctx[i] && e.hr == S_OK;
    EXPECT_EQ(n, 1) << i;
  }
}

TEST_F(DplaySession, CompleteOnProcessWaitsForTheReceiversHandler) {
  HostSession();
  Recorder cr;
  Client c;
  // Stays 0 until the client's handler is about to return, which lets the test tell "not finished"
  // from a real time.
  std::atomic<std::int64_t> returnedAt{0};
  cr.onMessage = [&](const Event& e, void*) {
    if (e.id != DPN_MSGID_RECEIVE) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Stamped after the sleep, as the handler's last act, so a completion sent on mere arrival
    // would be about 300 ms too early.
    returnedAt = Clock::now().time_since_epoch().count();
  };
  ASSERT_EQ(Join(c, cr), S_OK);
  auto msg = Bytes({5});
  BufferDesc b = Buf(msg);
  DPNHANDLE h = 0;
  int ctx = 0;
  ASSERT_EQ(server.SendTo(c.LocalPlayerId(), &b, 1, 0, &ctx, &h, 0xBC), DPNSUCCESS_PENDING);
  ASSERT_TRUE(sr.WaitCount(DPN_MSGID_SEND_COMPLETE, 1));
  auto done = sr.Of(DPN_MSGID_SEND_COMPLETE);
  EXPECT_EQ(done[0].hr, S_OK);
  EXPECT_EQ(done[0].ctx, &ctx);
  // Checked first because any completion time would be later than 0, and the comparison below
  // would then pass without proving anything.
  ASSERT_NE(returnedAt.load(), 0);
  // Both times come from Clock in the same process, so their raw tick counts can be compared
  // directly.
  EXPECT_GE(done[0].at.time_since_epoch().count(), returnedAt.load());
}

// A client that sends and closes at once while the host is busy: the host later reads its messages and its
// abrupt disconnect together, and still hands on every message before the player leaves.
TEST_F(DplaySession, MessagesReadTogetherWithTheSendersDisconnectAllArriveFirst) {
  std::atomic<bool> first{false};
  sr.onMessage = [&](const Event& e, void*) {
    // exchange returns the old value, so just the first received message gets past this line. The
    // id is tested first, so other notices don't use up the flag.
    if (e.id != DPN_MSGID_RECEIVE || first.exchange(true)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the host's service is busy meanwhile
  };
  HostSession();
  Recorder cr;
  Client c;
  ASSERT_EQ(Join(c, cr), S_OK);
  constexpr int kMessages = 6;
  for (int i = 0; i < kMessages; ++i) {
    auto msg = Bytes({i});
    BufferDesc b = Buf(msg);
    DPNHANDLE h = 0;
    ASSERT_EQ(c.Send(&b, 1, 0, nullptr, &h, DPNSEND_GUARANTEED), DPNSUCCESS_PENDING);
    // Holds back messages 1 to 5 until the host is inside its 150 ms sleep. They and the
    // disconnect then pile up unread; sent earlier, some could be handled before the pile forms.
    if (i == 0) {
      ASSERT_TRUE(Eventually([&] { return first.load(); }));
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // all of them are on their way
  // About 30 ms into the host's 150 ms hold, so the disconnect should be waiting behind the
  // messages when the host next reads.
  ASSERT_EQ(c.Close(0), S_OK);
  ASSERT_TRUE(sr.WaitCount(DPN_MSGID_DESTROY_PLAYER, 1));
  std::vector<int> got;
  bool afterLeave = false;
  // Goes through the events in recorded order, so a message noted after the destroy notice is
  // caught even if all six arrived.
  for (const Event& e : sr.Events()) {
    if (e.id == DPN_MSGID_DESTROY_PLAYER) afterLeave = true;
    if (e.id == DPN_MSGID_RECEIVE) {
      EXPECT_FALSE(afterLeave);
      if (e.data.size() == 1) got.push_back(e.data[0]);
    }
  }
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// Sends queued behind the in-flight cap: unguaranteed ones time out there, guaranteed ones wait however long
// it takes and all arrive; queued sends can be cancelled.
TEST_F(DplaySession, QueuedUnguaranteedSendsTimeOutGuaranteedOnesWaitAndBothCanBeCancelled) {
  HostSession();
  Recorder cr;
  Client c;
  std::atomic<bool> first{true};
  cr.onMessage = [&](const Event& e, void*) {
    // The first message holds the client's thread, so nothing is acknowledged and the host's queue fills.
    if (e.id == DPN_MSGID_RECEIVE && first.exchange(false))
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
  };
  ASSERT_EQ(Join(c, cr), S_OK);
  const DPNID id = c.LocalPlayerId();
  // Filler and marked messages have the same size, so the queue's byte count is easy to predict;
  // the fill bytes 0x5A and 0x47 tell them apart at the receiver.
  auto big = std::vector<std::uint8_t>(600, 0x5A);
  BufferDesc b = Buf(big);
  DPNHANDLE h = 0;
  // This message makes the client's handler sleep. It has a null context but still owes a
  // completion, which counts towards the total below.
  ASSERT_EQ(server.SendTo(id, &b, 1, 0, nullptr, &h, DPNSEND_GUARANTEED), DPNSUCCESS_PENDING);
  ASSERT_TRUE(cr.WaitCount(DPN_MSGID_RECEIVE, 1));
  // More guaranteed sends than may be in flight at once, each with a time-out far below the client's hold.
  auto marked = std::vector<std::uint8_t>(600, 0x47);
  BufferDesc mb = Buf(marked);
  int guaranteedCtx[40];
  // The loop variable is a reference, so &ctx is the address of the array element itself. The
  // address ranges used to sort the completions depend on that.
  for (int& ctx : guaranteedCtx)
    ASSERT_EQ(server.SendTo(id, &mb, 1, 200, &ctx, &h, DPNSEND_GUARANTEED), DPNSUCCESS_PENDING);
  int unguaranteedCtx[60];
  for (int& ctx : unguaranteedCtx) ASSERT_EQ(server.SendTo(id, &b, 1, 200, &ctx, &h, 0), DPNSUCCESS_PENDING);
  // Low priority places these five behind everything queued above, and they have no time-out set,
  // so they are still waiting when they are cancelled.
  DPNHANDLE keep[5];
  int keepCtx[5];
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(server.SendTo(id, &b, 1, 0, &keepCtx[i], &keep[i], DPNSEND_GUARANTEED | DPNSEND_PRIORITY_LOW),
              DPNSUCCESS_PENDING);
  // Long enough for the queue to settle, but well short of the 200 ms time-outs, so nothing has
  // expired when it is measured.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  DWORD queued = 0, bytes = 0;
  ASSERT_EQ(server.GetSendQueueInfo(id, &queued, &bytes, 7), S_OK);
  EXPECT_GT(queued, 0u);
  // Every message queued here is 600 bytes, so 90 waiting ones would have to report 54000 bytes.
  EXPECT_EQ(bytes, queued * 600);
  DWORD all = 0;
  ASSERT_EQ(server.GetSendQueueInfo(0, &all, nullptr, 0), S_OK);  // 0: every player's queue
  EXPECT_GT(all, 0u);
  DWORD low = 0;
  ASSERT_EQ(server.GetSendQueueInfo(id, &low, nullptr, DPNGETSENDQUEUEINFO_PRIORITY_LOW), S_OK);
  // All five must still be queued; had one already gone out, the cancellations below would no
  // longer add up to five.
  EXPECT_EQ(low, 5u);
  // A handle cancels one send. The repeated call shows that the handle dies with its operation.
  EXPECT_EQ(server.CancelAsyncOperation(keep[4], DPNCANCEL_SEND), S_OK);
  EXPECT_EQ(server.CancelAsyncOperation(keep[4], DPNCANCEL_SEND), DPNERR_INVALIDHANDLE);  // already done
  // With this flag the first argument is a player id, not a send handle. It takes the four
  // low-priority sends left after keep[4]: 1 + 4 gives the five cancellations expected below.
  EXPECT_EQ(server.CancelAsyncOperation(id, DPNCANCEL_PLAYER_SENDS_PRIORITY_LOW), S_OK);
  // 1 holding message + 40 guaranteed + 60 unguaranteed + 5 low-priority sends = 106. Timed-out
  // and cancelled sends owe a completion just as delivered ones do.
  ASSERT_TRUE(sr.WaitCount(DPN_MSGID_SEND_COMPLETE, 106, 8000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto done = sr.Of(DPN_MSGID_SEND_COMPLETE);
  EXPECT_EQ(done.size(), 106u);
  int timedOut = 0, cancelled = 0, guaranteedOk = 0;
  for (auto& e : done) {
    // Sorts a completion by where its context pointer lies: from the array's start up to, but not
    // including, one past its last element. The holding message's null context and the keepCtx
    // entries match neither range.
    const bool guaranteed =
        e.ctx >= static_cast<void*>(guaranteedCtx) && e.ctx < static_cast<void*>(guaranteedCtx + 40);
    const bool unguaranteed =
        e.ctx >= static_cast<void*>(unguaranteedCtx) && e.ctx < static_cast<void*>(unguaranteedCtx + 60);
    if (e.hr == DPNERR_TIMEDOUT) {
      EXPECT_TRUE(unguaranteed) << "a guaranteed send timed out in the queue";
    }
    timedOut += e.hr == DPNERR_TIMEDOUT;
    cancelled += e.hr == DPNERR_USERCANCEL;
    guaranteedOk += guaranteed && e.hr == S_OK;
  }
  // No exact number, because how many of the 60 leave before the in-flight cap closes depends on
  // timing. The cancelled and guaranteed counts don't vary, so those are exact.
  EXPECT_GT(timedOut, 0);
  EXPECT_EQ(cancelled, 5);
  EXPECT_EQ(guaranteedOk, 40);
  // Every guaranteed message reaches the client, whatever its time-out.
  auto guaranteedArrived = [&] {
    int n = 0;
    for (auto& e : cr.Of(DPN_MSGID_RECEIVE)) n += e.data.size() == 600 && e.data[0] == 0x47;
    return n;
  };
  // WaitCount can't be used here because it would count the filler messages as well. The deadline
  // ends the wait if some message is lost, and the check after the loop then reports it.
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (guaranteedArrived() < 40 && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(guaranteedArrived(), 40);
  ConnectionInfo info;
  ASSERT_EQ(server.GetConnectionInfo(id, &info, 0), S_OK);
  // The 60 sends carry no priority flag, so their time-outs belong to the normal-priority counter,
  // which must agree with the notices the handler received.
  EXPECT_EQ(info.dwMessagesTimedOutNormalPriority, static_cast<DWORD>(timedOut));
  EXPECT_GT(info.dwPacketsSentGuaranteed, 0u);
}

TEST_F(DplaySession, GroupSendReachesOnlyItsMembers) {
  HostSession();
  Recorder r1, r2;
  Client c1, c2;
  ASSERT_EQ(Join(c1, r1), S_OK);
  ASSERT_EQ(Join(c2, r2), S_OK);
  const DPNID id1 = c1.LocalPlayerId(), id2 = c2.LocalPlayerId();
  // Three creations: the host's player and both clients.
  ASSERT_TRUE(Eventually([&] { return sr.Count(DPN_MSGID_CREATE_PLAYER) == 3; }));

  GroupInfo gi;
  gi.dwInfoFlags = DPNINFO_NAME;
  gi.pwszName = u"Team";
  int groupCell = 3;
  // The group's id comes back in the create notice, not through an argument. The synchronous form
  // must have delivered that notice on return, so it is read without waiting.
  ASSERT_EQ(server.CreateGroup(&gi, &groupCell, nullptr, nullptr, DPNCREATEGROUP_SYNC), S_OK);
  auto created = sr.Of(DPN_MSGID_CREATE_GROUP);
  ASSERT_EQ(created.size(), 1u);
  const DPNID g = created[0].group;
  EXPECT_EQ(created[0].groupCtx, &groupCell);
  // One success, then three refusals: already a member, no such group, no such player. The single
  // add notice checked below shows that refused calls don't notify.
  EXPECT_EQ(server.AddPlayerToGroup(g, id1, nullptr, nullptr, DPNADDPLAYERTOGROUP_SYNC), S_OK);
  EXPECT_EQ(server.AddPlayerToGroup(g, id1, nullptr, nullptr, DPNADDPLAYERTOGROUP_SYNC),
            DPNERR_PLAYERALREADYINGROUP);
  EXPECT_EQ(server.AddPlayerToGroup(0x777, id1, nullptr, nullptr, DPNADDPLAYERTOGROUP_SYNC),
            DPNERR_INVALIDGROUP);
  EXPECT_EQ(server.AddPlayerToGroup(g, 0x777, nullptr, nullptr, DPNADDPLAYERTOGROUP_SYNC),
            DPNERR_INVALIDPLAYER);
  EXPECT_EQ(server.RemovePlayerFromGroup(g, id2, nullptr, nullptr, 0x80000000), DPNERR_PLAYERNOTINGROUP);
  auto added = sr.Of(DPN_MSGID_ADD_PLAYER_TO_GROUP);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].groupCtx, &groupCell);
  EXPECT_EQ(added[0].player, id1);

  // The usual two-step query: a first call with no room reports the needed count, a second one
  // fetches the data.
  DWORD count = 0;
  EXPECT_EQ(server.EnumGroupMembers(g, nullptr, &count, 0), DPNERR_BUFFERTOOSMALL);
  // An ASSERT, because members has room for exactly one id.
  ASSERT_EQ(count, 1u);
  DPNID members[1];
  ASSERT_EQ(server.EnumGroupMembers(g, members, &count, 0), S_OK);
  EXPECT_EQ(members[0], id1);
  DWORD size = 0;
  EXPECT_EQ(server.GetGroupInfo(g, nullptr, &size, 0), DPNERR_BUFFERTOOSMALL);
  // info is a view into buf, so buf has to stay alive for as long as info or its name is read.
  // dwSize must be filled in before the second call.
  std::vector<std::uint8_t> buf(size);
  auto* info = reinterpret_cast<GroupInfo*>(buf.data());
  info->dwSize = sizeof(GroupInfo);
  ASSERT_EQ(server.GetGroupInfo(g, info, &size, 0), S_OK);
  EXPECT_EQ(std::u16string(info->pwszName), u"Team");

  auto msg = Bytes({42});
  BufferDesc b = Buf(msg);
  DPNHANDLE h;
  ASSERT_EQ(server.SendTo(g, &b, 1, 0, nullptr, &h, DPNSEND_GUARANTEED | DPNSEND_NOCOMPLETE),
            DPNSUCCESS_PENDING);
  ASSERT_TRUE(r1.WaitCount(DPN_MSGID_RECEIVE, 1));
  // Member r1 already has the message at this point; the pause gives a copy wrongly sent to the
  // other client time to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(r2.Count(DPN_MSGID_RECEIVE), 0);

  ASSERT_EQ(server.DestroyGroup(g, nullptr, nullptr, DPNDESTROYGROUP_SYNC), S_OK);
  auto gone = sr.Of(DPN_MSGID_DESTROY_GROUP);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].groupCtx, &groupCell);
  // The target argument takes player and group ids alike, so the id of a destroyed group is
  // reported as an invalid player.
  EXPECT_EQ(server.SendTo(g, &b, 1, 0, nullptr, &h, DPNSEND_NOCOMPLETE), DPNERR_INVALIDPLAYER);
}

TEST_F(DplaySession, PlayerInfoTravelsAndUnflaggedFieldsStay) {
  HostSession();
  Recorder cr;
  Client c;
  // Join isn't used here because the player info has to be set between Initialize and Connect.
  ASSERT_EQ(c.Initialize(&cr, Recorder::Handler, 0), S_OK);
  const char data[] = "level=3";
  PlayerInfo pi;
  pi.dwInfoFlags = DPNINFO_NAME | DPNINFO_DATA;
  pi.pwszName = u"Bob";
  pi.pvData = data;
  // sizeof counts the terminating zero, so 8 bytes travel for "level=3". The comparisons below
  // build their string with the same length.
  pi.dwDataSize = sizeof data;
  // Completes at once with S_OK because there is no session yet; once connected, the same call
  // returns DPNSUCCESS_PENDING.
  ASSERT_EQ(c.SetClientInfo(&pi, nullptr, nullptr, 0), S_OK);  // before Connect: sent with the join
  Address host = LoopbackHost(port);
  ApplicationDesc cd = Desc(0);
  ASSERT_EQ(c.Connect(&cd, &host, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, DPNCONNECT_SYNC),
            S_OK);
  const DPNID id = c.LocalPlayerId();

  // Asks for the size, then fetches the info and copies both fields out, since buf dies with the
  // call. A failed ASSERT leaves just the lambda, so the caller's strings would keep their old
  // values.
  auto read = [&](DPNID who, std::u16string* name, std::string* d) {
    DWORD size = 0;
    ASSERT_EQ(server.GetClientInfo(who, nullptr, &size, 0), DPNERR_BUFFERTOOSMALL);
    std::vector<std::uint8_t> buf(size);
    auto* out = reinterpret_cast<PlayerInfo*>(buf.data());
    out->dwSize = sizeof(PlayerInfo);
    ASSERT_EQ(server.GetClientInfo(who, out, &size, 0), S_OK);
    *name = out->pwszName;
    // Copies by length, not up to a zero byte, so the zero at the end of the data is kept.
    d->assign(static_cast<const char*>(out->pvData), out->dwDataSize);
  };
  std::u16string name;
  std::string got;
  read(id, &name, &got);
  EXPECT_EQ(name, u"Bob");
  EXPECT_EQ(got, std::string(data, sizeof data));

  PlayerInfo rename;
  rename.dwInfoFlags = DPNINFO_NAME;
  rename.pwszName = u"Robert";
  DPNHANDLE h = 0;
  EXPECT_EQ(c.SetClientInfo(&rename, nullptr, &h, 0), DPNSUCCESS_PENDING);
  // The new name has to travel to the host; this notice marks its arrival, and reading sooner
  // could return the old one.
  ASSERT_TRUE(sr.WaitCount(DPN_MSGID_CLIENT_INFO, 1));
  read(id, &name, &got);
  EXPECT_EQ(name, u"Robert");
  EXPECT_EQ(got, std::string(data, sizeof data));  // data was not flagged: unchanged

  PlayerInfo si;
  si.dwInfoFlags = DPNINFO_NAME;
  si.pwszName = u"Server";
  EXPECT_EQ(server.SetServerInfo(&si, nullptr, &h, 0), DPNSUCCESS_PENDING);
  // The same exchange in the other direction: the client's copy of the server's info is read after
  // its notice has come.
  ASSERT_TRUE(cr.WaitCount(DPN_MSGID_SERVER_INFO, 1));
  DWORD size = 0;
  ASSERT_EQ(c.GetServerInfo(nullptr, &size, 0), DPNERR_BUFFERTOOSMALL);
  std::vector<std::uint8_t> buf(size);
  auto* out = reinterpret_cast<PlayerInfo*>(buf.data());
  out->dwSize = sizeof(PlayerInfo);
  ASSERT_EQ(c.GetServerInfo(out, &size, 0), S_OK);
  EXPECT_EQ(std::u16string(out->pwszName), u"Server");
  EXPECT_TRUE(out->dwPlayerFlags & DPNPLAYER_HOST);

  // The application description reached the client with the accept.
  size = 0;
  ASSERT_EQ(c.GetApplicationDesc(nullptr, &size, 0), DPNERR_BUFFERTOOSMALL);
  std::vector<std::uint8_t> dbuf(size);
  auto* desc = reinterpret_cast<ApplicationDesc*>(dbuf.data());
  desc->dwSize = sizeof(ApplicationDesc);
  ASSERT_EQ(c.GetApplicationDesc(desc, &size, 0), S_OK);
  EXPECT_EQ(std::u16string(desc->pwszSessionName), u"Test session");
  EXPECT_EQ(desc->guidApplication, kApp);
  EXPECT_NE(desc->guidInstance, GUID_NULL);

  std::unique_ptr<Address> addr;
  ASSERT_EQ(server.GetClientAddress(id, &addr, 0), S_OK);
  std::string ip;
  ASSERT_TRUE(addr->GetString(DPNA_KEY_HOSTNAME, &ip));
  EXPECT_EQ(ip, "127.0.0.1");
  // The host's own player is not a client and has no client address, so its id is refused although
  // the player exists.
  EXPECT_EQ(server.GetClientAddress(HostId(), &addr, 0), DPNERR_INVALIDPLAYER);
  DWORD n = 0;
  EXPECT_EQ(server.EnumPlayersAndGroups(nullptr, &n, DPNENUM_PLAYERS), DPNERR_BUFFERTOOSMALL);
  // The host's player and the one client.
  EXPECT_EQ(n, 2u);
}

TEST_F(DplaySession, DestroyClientEndsThatClientsSession) {
  sr.connectCtx = &playerCell;
  HostSession();
  Recorder cr;
  Client c;
  ASSERT_EQ(Join(c, cr), S_OK);
  const DPNID id = c.LocalPlayerId();
  ASSERT_TRUE(Eventually([&] { return sr.Count(DPN_MSGID_CREATE_PLAYER) == 2; }));
  // An unknown id is refused first, which must leave the real client's session alone.
  EXPECT_EQ(server.DestroyClient(0x777, nullptr, 0, 0), DPNERR_INVALIDPLAYER);
  ASSERT_EQ(server.DestroyClient(id, nullptr, 0, 0), S_OK);
  ASSERT_TRUE(sr.WaitCount(DPN_MSGID_DESTROY_PLAYER, 1));
  auto gone = sr.Of(DPN_MSGID_DESTROY_PLAYER);
  EXPECT_EQ(gone[0].player, id);
  EXPECT_EQ(gone[0].ctx, &playerCell);
  // The reason sets a removal by the host apart from a client's own Close, which gives
  // DPNDESTROYPLAYERREASON_NORMAL.
  EXPECT_EQ(gone[0].reason, DPNDESTROYPLAYERREASON_HOSTDESTROYEDPLAYER);
  ASSERT_TRUE(cr.WaitCount(DPN_MSGID_TERMINATE_SESSION, 1));
  EXPECT_EQ(cr.Of(DPN_MSGID_TERMINATE_SESSION)[0].hr, DPNERR_HOSTTERMINATEDSESSION);
  auto msg = Bytes({1});
  BufferDesc b = Buf(msg);
  DPNHANDLE h;
  EXPECT_EQ(c.Send(&b, 1, 0, nullptr, &h, DPNSEND_NOLOOPBACK), DPNERR_CONNECTIONLOST);
}

TEST_F(DplaySession, ServerCloseEndsTheSessionEverywhere) {
  HostSession();
  Recorder cr;
  Client c;
  ASSERT_EQ(Join(c, cr), S_OK);
  // Makes sure the client's player exists on the host, since the count of destroy notices after
  // Close depends on it.
  ASSERT_TRUE(Eventually([&] { return sr.Count(DPN_MSGID_CREATE_PLAYER) == 2; }));
  ASSERT_EQ(server.Close(0), S_OK);
  // Before Close returned: a destroy notice for the client and for the host's own player.
  EXPECT_EQ(sr.Count(DPN_MSGID_DESTROY_PLAYER), 2);
  // The client is told over the network, so this has to be waited for, unlike the host's own
  // notices above.
  ASSERT_TRUE(cr.WaitCount(DPN_MSGID_TERMINATE_SESSION, 1));
  // A closed server counts as uninitialized, so closing twice is an error code and not a second
  // round of notices.
  EXPECT_EQ(server.Close(0), DPNERR_UNINITIALIZED);
}

TEST_F(DplaySession, CloseWhileTrafficFlowsReturnsAndNothingFollows) {
  HostSession();
  Recorder cr;
  Client c;
  ASSERT_EQ(Join(c, cr), S_OK);
  const DPNID id = c.LocalPlayerId();
  std::atomic<bool> run{true};
  // Sends in both directions until told to stop, through both Close calls and beyond. The results
  // are ignored because sends are bound to fail once a side has closed.
  std::thread pump([&] {
    auto msg = std::vector<std::uint8_t>(200, 1);
    BufferDesc b = Buf(msg);
    DPNHANDLE h;
    while (run) {
      server.SendTo(id, &b, 1, 0, nullptr, &h, DPNSEND_GUARANTEED);
      c.Send(&b, 1, 0, nullptr, &h, DPNSEND_GUARANTEED | DPNSEND_COMPLETEONPROCESS);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // Makes sure traffic is really flowing before the first Close, otherwise the test would prove
  // little.
  ASSERT_TRUE(cr.WaitCount(DPN_MSGID_RECEIVE, 20));
  const auto t0 = Clock::now();
  ASSERT_EQ(c.Close(0), S_OK);
  // Close may not wait for the traffic to dry up, because the pump doesn't stop until after both
  // sides have closed.
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
  {
    // Mark the recorder: any handler call from now on is a fault.
    cr.closed = true;
  }
  const auto t1 = Clock::now();
  ASSERT_EQ(server.Close(0), S_OK);
  EXPECT_LT(Clock::now() - t1, std::chrono::seconds(2));
  // Set after Close has returned, since notices delivered during Close are allowed.
  sr.closed = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // Stopped after the pause, so the closed objects keep being called while late handler calls are
  // watched for. The join then has to come before the objects the thread refers to go away.
  run = false;
  pump.join();
  EXPECT_EQ(cr.lateCalls, 0);
  EXPECT_EQ(sr.lateCalls, 0);
}

TEST_F(DplaySession, MalformedFramesAndDatagramsAreDropped) {
  HostSession();
  // A raw ENet peer speaking nonsense to the session port.
  ENetHost* raw = enet_host_create(nullptr, 1, 3, 0, 0);
  ASSERT_NE(raw, nullptr);
  ENetAddress a{};
  enet_address_set_host_ip(&a, "127.0.0.1");
  a.port = static_cast<enet_uint16>(port);
  ENetPeer* p = enet_host_connect(raw, &a, 3, 0);
  ASSERT_NE(p, nullptr);
  ENetEvent ev;
  bool up = false;
  // Up to 100 rounds of 20 ms, about 2 seconds. The connect event means that ENet is connected;
  // the session's own join has not happened.
  for (int i = 0; i < 100 && !up; ++i)
    if (enet_host_service(raw, &ev, 20) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT) up = true;
  ASSERT_TRUE(up);
  const std::vector<std::vector<std::uint8_t>> junk = {
      {},
      {0xEE},
      {wire::kData, 0, 1, 2, 3},  // data before joining
      {wire::kJoin, 1, 0, 0},     // cut short
      {wire::kJoin, std::uint8_t(wire::kProtocolVersion), 0, 0, 0, 0, 0xFF,
       0xFF},  // length fields past the end
      {wire::kProcessed, 1},
      {wire::kAccept, 1, 2, 3, 4},
      {wire::kTerminate, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
  };
  for (const auto& j : junk) {
    // An empty frame needs a null data pointer. The packets are reliable, so ENet resends lost
    // ones and the host gets to see the junk.
    ENetPacket* pkt = enet_packet_create(j.empty() ? nullptr : j.data(), j.size(), ENET_PACKET_FLAG_RELIABLE);
    enet_peer_send(p, 0, pkt);
  }
  // ENet sends queued packets while the host is being serviced, so without these rounds the junk
  // might not leave.
  for (int i = 0; i < 10; ++i) enet_host_service(raw, &ev, 10);
  // Raw datagrams: short, and a query of the wrong size.
  int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::uint8_t shortOne[] = {'V', 'D'};
  const std::uint8_t badQuery[] = {'V', 'D', 'P', 'Q', 1, 2, 3};
  ::sendto(s, shortOne, sizeof shortOne, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::sendto(s, badQuery, sizeof badQuery, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::close(s);
  enet_host_destroy(raw);

  // The session still works, and the raw peer never became a player.
  Recorder cr;
  Client c;
  ASSERT_EQ(Join(c, cr), S_OK);
  EXPECT_EQ(sr.Count(DPN_MSGID_RECEIVE), 0);
  // One indication, from the real client: the raw peer's broken join frames must be dropped before
  // the handler is asked.
  EXPECT_EQ(sr.Count(DPN_MSGID_INDICATE_CONNECT), 1);
  EXPECT_EQ(sr.Count(DPN_MSGID_CREATE_PLAYER), 2);
}

TEST_F(DplaySession, UnicastEnumerationAnswersWithTheDescription) {
  HostSession(Desc(DPNSESSION_CLIENT_SERVER, u"Lobby", nullptr, 8));
  Recorder cr;
  Client c;
  ASSERT_EQ(c.Initialize(&cr, Recorder::Handler, 0), S_OK);
  Address host = LoopbackHost(port);
  Address dev = LoopbackDevice(0);
  ApplicationDesc d = Desc(0);
  int ctx = 0;
  DPNHANDLE h = 0;
  // Sends up to two queries 100 ms apart and allows 300 ms for answers. Two queries can bring two
  // answers, so the test waits for at least one and looks at the first.
  ASSERT_EQ(c.EnumHosts(&d, &host, &dev, nullptr, 0, 2, 100, 300, &ctx, &h, 0), DPNSUCCESS_PENDING);
  ASSERT_TRUE(cr.WaitCount(DPN_MSGID_ENUM_HOSTS_RESPONSE, 1));
  auto ans = cr.Of(DPN_MSGID_ENUM_HOSTS_RESPONSE)[0];
  EXPECT_EQ(ans.text, "Lobby");
  EXPECT_EQ(ans.maxPlayers, 8u);
  // The host's own player is counted, so a session without clients reports 1.
  EXPECT_EQ(ans.currentPlayers, 1u);
  EXPECT_EQ(std::string(ans.data.begin(), ans.data.end()), "127.0.0.1");
  EXPECT_EQ(ans.ctx, &ctx);
  ASSERT_TRUE(cr.WaitCount(DPN_MSGID_ASYNC_OP_COMPLETE, 1));
  // The end of the enumeration is reported under the handle that EnumHosts gave out.
  EXPECT_EQ(cr.Of(DPN_MSGID_ASYNC_OP_COMPLETE)[0].handle, h);

  // Another application gets no answer; a synchronous enumeration returns when it has run out.
  Recorder r2;
  Client c2;
  ASSERT_EQ(c2.Initialize(&r2, Recorder::Handler, 0), S_OK);
  ApplicationDesc other = Desc(0, nullptr, nullptr, 0, kOtherApp);
  ASSERT_EQ(c2.EnumHosts(&other, &host, &dev, nullptr, 0, 2, 50, 150, nullptr, nullptr, DPNENUMHOSTS_SYNC),
            S_OK);
  // No pause is needed: the synchronous call has already waited out the time for answers.
  EXPECT_EQ(r2.Count(DPN_MSGID_ENUM_HOSTS_RESPONSE), 0);
}

TEST_F(DplaySession, AsyncConnectCanBeCancelledAndTimesOut) {
  // A UDP port that never answers.
  int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
  // The port is left at 0, so the system picks a free one, and getsockname then reports which.
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  socklen_t len = sizeof sa;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&sa), &len);
  const DWORD silentPort = ntohs(sa.sin_port);

  Recorder cr;
  Client c;
  ASSERT_EQ(c.Initialize(&cr, Recorder::Handler, 0), S_OK);
  Address host = LoopbackHost(silentPort);
  Address dev = LoopbackDevice(0);
  ApplicationDesc d = Desc(0);
  int ctx = 0;
  DPNHANDLE h = 0;
  ASSERT_EQ(c.Connect(&d, &host, &dev, nullptr, nullptr, nullptr, 0, &ctx, &h, 0), DPNSUCCESS_PENDING);
  EXPECT_NE(h, 0u);
  // A second connect is refused while the first is pending. It must not produce a notice either,
  // as the count of 2 at the end shows.
  EXPECT_EQ(c.Connect(&d, &host, &dev, nullptr, nullptr, nullptr, 0, &ctx, &h, 0), DPNERR_CONNECTING);
  // Needs no handle, because a client has at most one connect under way.
  ASSERT_EQ(c.CancelAsyncOperation(0, DPNCANCEL_CONNECT), S_OK);
  ASSERT_TRUE(cr.WaitCount(DPN_MSGID_CONNECT_COMPLETE, 1));
  auto done = cr.Of(DPN_MSGID_CONNECT_COMPLETE)[0];
  EXPECT_EQ(done.hr, DPNERR_USERCANCEL);
  EXPECT_EQ(done.ctx, &ctx);

  CapsEx caps;
  // Read first so that SetCaps gets back the current values for all fields except the two changed
  // here.
  ASSERT_EQ(c.GetCaps(&caps, 0), S_OK);
  caps.dwConnectTimeout = 100;
  caps.dwConnectRetries = 2;
  ASSERT_EQ(c.SetCaps(&caps, 0), S_OK);
  const auto t0 = Clock::now();
  // Reuses the same client, so a cancelled connect must leave it able to try again. The short
  // time-out and few retries keep this attempt well inside the 2.5 second limit.
  EXPECT_EQ(c.Connect(&d, &host, &dev, nullptr, nullptr, nullptr, 0, nullptr, nullptr, DPNCONNECT_SYNC),
            DPNERR_NOCONNECTION);
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(2500));
  // One notice for the cancelled attempt and one for the timed-out one; the synchronous form
  // reports to the handler too.
  EXPECT_EQ(cr.Count(DPN_MSGID_CONNECT_COMPLETE), 2);
  ::close(silent);
}

TEST_F(DplaySession, LargeMessagesArriveWholeAndOversizedOnesAreDropped) {
  HostSession();
  Recorder cr;
  Client c;
  ASSERT_EQ(Join(c, cr), S_OK);
  const DPNID id = c.LocalPlayerId();
  std::vector<std::uint8_t> big(100000), mid(5000);
  // 7 is odd, so the pattern repeats after 256 bytes and not sooner. Missing or shifted pieces
  // therefore change the contents, unless the shift is a multiple of 256.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  for (std::size_t i = 0; i < mid.size(); ++i) mid[i] = static_cast<std::uint8_t>(i * 3);
  BufferDesc b1 = Buf(big), b2 = Buf(mid);
  DPNHANDLE h;
  ASSERT_EQ(server.SendTo(id, &b1, 1, 0, nullptr, &h, DPNSEND_GUARANTEED | DPNSEND_NOCOMPLETE),
            DPNSUCCESS_PENDING);
  ASSERT_EQ(server.SendTo(id, &b2, 1, 0, nullptr, &h, DPNSEND_NOCOMPLETE | DPNSEND_NONSEQUENTIAL),
            DPNSUCCESS_PENDING);
  ASSERT_TRUE(cr.WaitCount(DPN_MSGID_RECEIVE, 2));
  int whole = 0;
  // Compares with both originals because the second message is sent non-sequentially and may
  // overtake the larger one.
  for (auto& e : cr.Of(DPN_MSGID_RECEIVE)) whole += e.data == big || e.data == mid;
  EXPECT_EQ(whole, 2);

  // A receiver's size limit drops bigger messages; a process acknowledgement still completes the send.
  CapsEx caps;
  ASSERT_EQ(c.GetCaps(&caps, 0), S_OK);
  // b2 holds 5000 bytes, five times this limit, so the client must discard it.
  caps.dwMaxRecvMsgSize = 1000;
  ASSERT_EQ(c.SetCaps(&caps, 0), S_OK);
  int ctx = 0;
  ASSERT_EQ(server.SendTo(id, &b2, 1, 0, &ctx, &h, DPNSEND_GUARANTEED | DPNSEND_COMPLETEONPROCESS),
            DPNSUCCESS_PENDING);
  // The earlier sends asked for no completion, so this one can belong only to the dropped message.
  // It comes once the receiver has dealt with the message, so the receive count can be read right
  // after it.
  ASSERT_TRUE(sr.WaitCount(DPN_MSGID_SEND_COMPLETE, 1));
  EXPECT_EQ(cr.Count(DPN_MSGID_RECEIVE), 2);
}

TEST_F(DplaySession, SendToAllWithoutNoLoopbackReachesTheSenderToo) {
  HostSession();
  auto msg = Bytes({3, 3});
  BufferDesc b = Buf(msg);
  DPNHANDLE h;
  int ctx = 0;
  ASSERT_EQ(server.SendTo(0, &b, 1, 0, &ctx, &h, DPNSEND_GUARANTEED), DPNSUCCESS_PENDING);
  ASSERT_TRUE(sr.WaitCount(DPN_MSGID_RECEIVE, 1));
  auto got = sr.Of(DPN_MSGID_RECEIVE)[0];
  // The looped-back copy names the host's player as sender and carries the context given to Host,
  // just as a message from a client carries that client's.
  EXPECT_EQ(got.player, HostId());
  EXPECT_EQ(got.ctx, &hostCell);
  EXPECT_EQ(got.data, msg);
  ASSERT_TRUE(sr.WaitCount(DPN_MSGID_SEND_COMPLETE, 1));
}

TEST_F(DplaySession, RandomFramesFromAJoinedPeerNeverHurtTheHost) {
  HostSession();
  ENetHost* raw = enet_host_create(nullptr, 1, 3, 0, 0);
  ASSERT_NE(raw, nullptr);
  ENetAddress a{};
  enet_address_set_host_ip(&a, "127.0.0.1");
  a.port = static_cast<enet_uint16>(port);
  ENetPeer* p = enet_host_connect(raw, &a, 3, 0);
  ENetEvent ev;
  std::vector<std::uint8_t> challenge;
  bool accepted = false;
  // Up to 200 rounds of 10 ms. The raw peer takes part in the real handshake: it waits for the
  // challenge, answers with a join, then waits for the accept.
  for (int i = 0; i < 200 && !accepted; ++i) {
    if (enet_host_service(raw, &ev, 10) <= 0) continue;
    if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
    // Copied out first, because the packet's memory goes with enet_packet_destroy.
    std::vector<std::uint8_t> f(ev.packet->data, ev.packet->data + ev.packet->dataLength);
    enet_packet_destroy(ev.packet);
    // One kind byte plus 16 challenge bytes; the proof below is computed from the part after the
    // kind byte.
    if (f.size() == 17 && f[0] == wire::kChallenge) {
      // Join by hand, as the layer does.
      wire::Writer w;
      // The fields have to be written in exactly the order in which the host reads them.
      w.u8(wire::kJoin);
      w.u32(wire::kProtocolVersion);
      w.u8(0);
      w.guid(kApp);
      w.guid(GUID_NULL);
      std::uint8_t proof[wire::kProofSize];
      // The session has no password, so the proof is made from the empty string and this
      // connection's challenge.
      wire::PasswordProof(u"", f.data() + 1, proof);
      w.bytes(proof, sizeof proof);
      w.u32(0);
      w.text(u"raw");
      w.blob({});
      w.blob({});
      // Without a no-allocate flag, enet_packet_create copies the bytes, so w may go out of scope
      // right after.
      enet_peer_send(p, 0, enet_packet_create(w.data().data(), w.data().size(), ENET_PACKET_FLAG_RELIABLE));
    } else if (!f.empty() && f[0] == wire::kAccept) {
      accepted = true;
    }
  }
  ASSERT_TRUE(accepted);
  // A fixed seed gives the same frames on each run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  // A linear congruential generator; the 32-bit unsigned arithmetic wraps around by definition.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  int wellFormedData = 0;
  for (int i = 0; i < 400; ++i) {
    // Lengths run from 0 to 39, so empty and one-byte frames occur as well.
    std::vector<std::uint8_t> f(next() % 40);
    // Takes higher bits because the low bits of such a generator repeat after short periods.
    for (auto& b : f) b = static_cast<std::uint8_t>(next() >> 16);
    // Puts the kind byte in the range 1 to 14, so frames get past a plain check of the kind and
    // reach the code that parses the rest.
    if (!f.empty()) f[0] = static_cast<std::uint8_t>(1 + (next() >> 8) % 14);
    // A data frame with flags 0 is always well formed.
    if (f.size() >= 2 && f[0] == wire::kData) {
      f[1] = 0;
      // Counts the frames the host must deliver; a data frame of one byte has no flags field and
      // is left out.
      wellFormedData++;
    }
    enet_peer_send(p, 0,
                   enet_packet_create(f.empty() ? nullptr : f.data(), f.size(), ENET_PACKET_FLAG_RELIABLE));
    // What the host sends meanwhile (its keep-alives) is read and freed.
    if (i % 50 == 0 && enet_host_service(raw, &ev, 1) > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE)
      enet_packet_destroy(ev.packet);
  }
  // Keeps ENet running for up to 50 rounds of 5 ms so that the queued frames go out and are
  // acknowledged.
  for (int i = 0; i < 50; ++i)
    if (enet_host_service(raw, &ev, 5) > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE)
      enet_packet_destroy(ev.packet);
  // Every well-formed data frame must still arrive, so the host may not drop the connection
  // because of the junk in between.
  ASSERT_TRUE(sr.WaitCount(DPN_MSGID_RECEIVE, wellFormedData));
  for (auto& e : sr.Of(DPN_MSGID_RECEIVE)) EXPECT_NE(e.player, HostId());  // senders are the connection's
  // Tells the host straight away and doesn't wait for an answer, as the raw host is destroyed
  // next.
  enet_peer_disconnect_now(p, 0);
  enet_host_destroy(raw);
  // The host still serves a real client.
  Recorder cr;
  Client c;
  ASSERT_EQ(Join(c, cr), S_OK);
}
