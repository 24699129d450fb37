// Peer-to-peer sessions: the mesh, host migration and the host ending the session.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "session_fixture.h"

using namespace dptest;

namespace {

// Runs real Peer objects against each other over loopback, each with its own Recorder. A test
// makes the host first, which stores the port it was given, and the joining peers then connect to
// that port. Actions on one peer are checked through the notices recorded by the others, so a test
// waits for a notice before it reads a result or takes a step that depends on it. The nodes live
// in the fixture and are closed by their destructors unless a test closes one itself.
struct Node {
  Recorder rec;  // outlives the peer
  Peer peer;
  // Only the address matters: it is the peer's player context, compared by pointer. The stored
  // number is never read.
  int cell = 0;
};

class DplayPeer : public ::testing::Test {
 protected:
  // Held by pointer so that the Node references, and the addresses of rec and cell given to the
  // peer, stay valid when a later join makes the vector grow.
  std::vector<std::unique_ptr<Node>> nodes;
  // Set by HostNode and read by JoinNode, so a host must exist before anyone joins. A test may
  // point it at another peer's port.
  DWORD port = 0;

  Node& HostNode(DWORD flags) {
    nodes.push_back(std::make_unique<Node>());
    Node& n = *nodes.back();
    n.cell = -4;
    EXPECT_EQ(n.peer.Initialize(&n.rec, Recorder::Handler, 0), S_OK);
    // Port 0 leaves the choice of a free port to the system; the real one is known only after Host
    // has bound it.
    Address dev = LoopbackDevice(0);
    Address* devs[] = {&dev};
    ApplicationDesc d = Desc(flags);
    EXPECT_EQ(n.peer.Host(&d, devs, 1, nullptr, nullptr, &n.cell, 0), S_OK);
    port = n.peer.BoundPort();
    return n;
  }

  Node& JoinNode() {
    nodes.push_back(std::make_unique<Node>());
    Node& n = *nodes.back();
    n.cell = -5;
    EXPECT_EQ(n.peer.Initialize(&n.rec, Recorder::Handler, 0), S_OK);
    Address host = LoopbackHost(port);
    Address dev = LoopbackDevice(0);
    ApplicationDesc d = Desc(0);
    // The synchronous connect returns the final result, so the caller can use LocalPlayerId as
    // soon as JoinNode returns.
    EXPECT_EQ(n.peer.Connect(&d, &host, &dev, nullptr, nullptr, nullptr, 0, &n.cell, nullptr, nullptr,
                             DPNCONNECT_SYNC),
              S_OK);
    return n;
  }

  // Asks twice: the call without a buffer yields the count, the second fills the ids. If the list
  // grows in between, the second call fails and the result is empty, so callers poll it through
  // Eventually.
  static std::vector<DPNID> Players(Peer& p) {
    DWORD n = 0;
    p.EnumPlayersAndGroups(nullptr, &n, DPNENUM_PLAYERS);
    std::vector<DPNID> ids(n);
    if (n > 0 && p.EnumPlayersAndGroups(ids.data(), &n, DPNENUM_PLAYERS) != S_OK) return {};
    // The second call may report fewer players than the first; the unused tail is cut off before
    // sorting.
    ids.resize(n);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

}  // namespace

TEST_F(DplayPeer, ThreePeersFormAMeshAndTheOldestTakesOverAsHost) {
  Node& a = HostNode(DPNSESSION_MIGRATE_HOST);
  Node& b = JoinNode();
  Node& c = JoinNode();
  // The ids are kept in variables because ida is still needed after a has closed.
  const DPNID ida = a.peer.LocalPlayerId(), idb = b.peer.LocalPlayerId(), idc = c.peer.LocalPlayerId();
  ASSERT_TRUE(ida && idb && idc);
  EXPECT_EQ(b.peer.HostPlayerId(), ida);
  // Everyone knows all three players.
  for (Node* n : {&a, &b, &c}) ASSERT_TRUE(n->rec.WaitCount(DPN_MSGID_CREATE_PLAYER, 3));
  // The notices and the enumerated list are checked separately, since a handler notice alone does
  // not prove what EnumPlayersAndGroups returns.
  for (Node* n : {&a, &b, &c}) EXPECT_TRUE(Eventually([&] { return Players(n->peer).size() == 3; }));
  // A joining peer's own player comes with the context it gave to Connect.
  bool own = false;
  for (auto& e : b.rec.Of(DPN_MSGID_CREATE_PLAYER)) own = own || (e.player == idb && e.ctx == &b.cell);
  EXPECT_TRUE(own);

  // Data goes straight from peer to peer.
  const std::vector<std::uint8_t> msg = {'h', 'i'};
  BufferDesc buf = Buf(msg);
  DPNHANDLE h;
  // NOCOMPLETE asks for no completion notice, so acceptance shows as pending and delivery is
  // proved by c's recorder.
  ASSERT_EQ(b.peer.SendTo(idc, &buf, 1, 0, nullptr, &h, DPNSEND_GUARANTEED | DPNSEND_NOCOMPLETE),
            DPNSUCCESS_PENDING);
  ASSERT_TRUE(c.rec.WaitCount(DPN_MSGID_RECEIVE, 1));
  EXPECT_EQ(c.rec.Of(DPN_MSGID_RECEIVE)[0].player, idb);
  // a is the host, yet its handler gets nothing: the message was addressed to c alone.
  EXPECT_EQ(a.rec.Count(DPN_MSGID_RECEIVE), 0);

  // Non-hosts cannot end the session or remove others.
  EXPECT_EQ(b.peer.TerminateSession(nullptr, 0, 0), DPNERR_NOTHOST);
  EXPECT_EQ(b.peer.DestroyPeer(idc, nullptr, 0, 0), DPNERR_NOTHOST);

  ASSERT_EQ(a.peer.Close(0), S_OK);
  for (Node* n : {&b, &c}) {
    // Waits longer than the default 3000 ms, since the survivors must first notice that the host
    // has gone.
    ASSERT_TRUE(n->rec.WaitCount(DPN_MSGID_HOST_MIGRATE, 1, 5000));
    EXPECT_EQ(n->rec.Of(DPN_MSGID_HOST_MIGRATE)[0].player, idb);  // b joined first
    EXPECT_EQ(n->peer.HostPlayerId(), idb);
    bool gone = false;
    // There is no wait here, so the check needs a's DESTROY_PLAYER to be recorded no later than
    // the HOST_MIGRATE awaited above.
    for (auto& e : n->rec.Of(DPN_MSGID_DESTROY_PLAYER)) gone = gone || e.player == ida;
    EXPECT_TRUE(gone);
  }
  // buf only points into msg, which lives to the end of the test, so it can be sent again.
  ASSERT_EQ(c.peer.SendTo(idb, &buf, 1, 0, nullptr, &h, DPNSEND_GUARANTEED | DPNSEND_NOCOMPLETE),
            DPNSUCCESS_PENDING);
  ASSERT_TRUE(b.rec.WaitCount(DPN_MSGID_RECEIVE, 1));
  EXPECT_EQ(c.rec.Count(DPN_MSGID_TERMINATE_SESSION), 0);

  // The new host accepts newcomers.
  Address host = LoopbackHost(b.peer.BoundPort());
  // JoinNode connects to the fixture's port, which still names the closed host until it is
  // replaced here.
  port = b.peer.BoundPort();
  Node& d = JoinNode();
  EXPECT_EQ(d.peer.HostPlayerId(), idb);
  // The three are b, c and d; a must no longer be counted.
  EXPECT_TRUE(Eventually([&] { return Players(d.peer).size() == 3; }));
}

// The host passes no migration flag, so its Close must reach b as the end of the session and not
// as a change of host.
TEST_F(DplayPeer, WithoutMigrationTheHostLeavingEndsTheSession) {
  Node& a = HostNode(0);
  Node& b = JoinNode();
  // Two notices, for b itself and for the host, show that the session is complete before it is
  // ended.
  ASSERT_TRUE(b.rec.WaitCount(DPN_MSGID_CREATE_PLAYER, 2));
  ASSERT_EQ(a.peer.Close(0), S_OK);
  ASSERT_TRUE(b.rec.WaitCount(DPN_MSGID_TERMINATE_SESSION, 1, 5000));
  EXPECT_EQ(b.rec.Count(DPN_MSGID_HOST_MIGRATE), 0);
}

TEST_F(DplayPeer, HostTerminatesTheSessionForEveryone) {
  Node& a = HostNode(DPNSESSION_MIGRATE_HOST);
  Node& b = JoinNode();
  Node& c = JoinNode();
  for (Node* n : {&a, &b, &c}) ASSERT_TRUE(n->rec.WaitCount(DPN_MSGID_CREATE_PLAYER, 3));
  const char bye[] = "bye";
  // sizeof counts the closing zero, so four bytes go out as the termination data.
  ASSERT_EQ(a.peer.TerminateSession(bye, sizeof bye, 0), S_OK);
  for (Node* n : {&a, &b, &c}) {
    ASSERT_TRUE(n->rec.WaitCount(DPN_MSGID_TERMINATE_SESSION, 1, 5000));
    // Each peer is told of all three players leaving, its own included.
    ASSERT_TRUE(n->rec.WaitCount(DPN_MSGID_DESTROY_PLAYER, 3));
    EXPECT_EQ(n->rec.Count(DPN_MSGID_HOST_MIGRATE), 0);
  }
  EXPECT_EQ(b.rec.Of(DPN_MSGID_TERMINATE_SESSION)[0].hr, DPNERR_HOSTTERMINATEDSESSION);
  const std::vector<std::uint8_t> msg = {1};
  BufferDesc buf = Buf(msg);
  DPNHANDLE h;
  // The peer object still exists after the session has ended, but a send is refused at once and
  // does not become pending.
  EXPECT_EQ(b.peer.SendTo(0, &buf, 1, 0, nullptr, &h, DPNSEND_NOCOMPLETE), DPNERR_CONNECTIONLOST);
}

// b creates the group, adds only c, and a sends to it. The group id and its membership must
// therefore hold on a peer that neither made the group nor belongs to it.
TEST_F(DplayPeer, GroupsAreSharedAcrossTheMesh) {
  Node& a = HostNode(0);
  Node& b = JoinNode();
  Node& c = JoinNode();
  for (Node* n : {&a, &b, &c}) ASSERT_TRUE(n->rec.WaitCount(DPN_MSGID_CREATE_PLAYER, 3));
  const DPNID idc = c.peer.LocalPlayerId();
  GroupInfo gi;
  gi.dwInfoFlags = DPNINFO_NAME;
  gi.pwszName = u"Red";
  ASSERT_EQ(b.peer.CreateGroup(&gi, nullptr, nullptr, nullptr, DPNCREATEGROUP_SYNC), S_OK);
  ASSERT_TRUE(c.rec.WaitCount(DPN_MSGID_CREATE_GROUP, 1));
  // The id is taken from c's notice and then used by b and a, which works only if it is the same
  // on every peer.
  const DPNID g = c.rec.Of(DPN_MSGID_CREATE_GROUP)[0].group;
  ASSERT_TRUE(a.rec.WaitCount(DPN_MSGID_CREATE_GROUP, 1));
  ASSERT_EQ(b.peer.AddPlayerToGroup(g, idc, nullptr, nullptr, DPNADDPLAYERTOGROUP_SYNC), S_OK);
  ASSERT_TRUE(c.rec.WaitCount(DPN_MSGID_ADD_PLAYER_TO_GROUP, 1));
  // a must know of the member before it sends, or its send could find the group still empty.
  ASSERT_TRUE(a.rec.WaitCount(DPN_MSGID_ADD_PLAYER_TO_GROUP, 1));
  const std::vector<std::uint8_t> msg = {7};
  BufferDesc buf = Buf(msg);
  DPNHANDLE h;
  ASSERT_EQ(a.peer.SendTo(g, &buf, 1, 0, nullptr, &h, DPNSEND_GUARANTEED | DPNSEND_NOCOMPLETE),
            DPNSUCCESS_PENDING);
  ASSERT_TRUE(c.rec.WaitCount(DPN_MSGID_RECEIVE, 1));
  // Absence cannot be waited for, so a stray copy gets 100 ms to reach b before the count is
  // checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(b.rec.Count(DPN_MSGID_RECEIVE), 0);
}

// Every change of a group one peer makes reaches the others, in order, with the notices its own handler
// gets: created, renamed, a member added and removed, and destroyed with its members removed first.
TEST_F(DplayPeer, EveryGroupChangeReachesTheOtherPeersInOrder) {
  Node& a = HostNode(0);
  Node& b = JoinNode();
  Node& c = JoinNode();
  for (Node* n : {&a, &b, &c}) ASSERT_TRUE(n->rec.WaitCount(DPN_MSGID_CREATE_PLAYER, 3));
  const DPNID idc = c.peer.LocalPlayerId();
  GroupInfo gi;
  gi.dwInfoFlags = DPNINFO_NAME;
  gi.pwszName = u"Red";
  ASSERT_EQ(b.peer.CreateGroup(&gi, nullptr, nullptr, nullptr, DPNCREATEGROUP_SYNC), S_OK);
  // Read without a wait: the synchronous call must have raised b's own notice before returning.
  ASSERT_EQ(b.rec.Of(DPN_MSGID_CREATE_GROUP).size(), 1u);
  const DPNID g = b.rec.Of(DPN_MSGID_CREATE_GROUP)[0].group;
  gi.pwszName = u"Blue";
  ASSERT_EQ(b.peer.SetGroupInfo(g, &gi, nullptr, nullptr, DPNSETGROUPINFO_SYNC), S_OK);
  ASSERT_EQ(b.peer.AddPlayerToGroup(g, idc, nullptr, nullptr, DPNADDPLAYERTOGROUP_SYNC), S_OK);
  ASSERT_EQ(b.peer.RemovePlayerFromGroup(g, idc, nullptr, nullptr, DPNREMOVEPLAYERFROMGROUP_SYNC), S_OK);
  // Added again so that the group has a member when it is destroyed, which brings out the removal
  // notice that belongs to the destroy.
  ASSERT_EQ(b.peer.AddPlayerToGroup(g, idc, nullptr, nullptr, DPNADDPLAYERTOGROUP_SYNC), S_OK);
  for (Node* n : {&a, &c}) {
    // Before the destroy the new name is known everywhere.
    ASSERT_TRUE(n->rec.WaitCount(DPN_MSGID_ADD_PLAYER_TO_GROUP, 2));
    DWORD size = 0;
    // Without a buffer the call fails on purpose and stores the number of bytes needed in size.
    ASSERT_EQ(n->peer.GetGroupInfo(g, nullptr, &size, 0), DPNERR_BUFFERTOOSMALL);
    std::vector<std::uint8_t> buf(size);
    auto* info = reinterpret_cast<GroupInfo*>(buf.data());
    // The structure's size must be filled in before the call. The name is read through a pointer
    // in the result, so buf has to stay alive until the comparison.
    info->dwSize = sizeof(GroupInfo);
    ASSERT_EQ(n->peer.GetGroupInfo(g, info, &size, 0), S_OK);
    EXPECT_EQ(std::u16string(info->pwszName), u"Blue");
  }
  ASSERT_EQ(b.peer.DestroyGroup(g, nullptr, nullptr, DPNDESTROYGROUP_SYNC), S_OK);

  // Seven notices for six calls: the last removal has no call of its own but comes from
  // DestroyGroup while c is still a member.
  const std::vector<DWORD> expected = {DPN_MSGID_CREATE_GROUP,        DPN_MSGID_GROUP_INFO,
                                       DPN_MSGID_ADD_PLAYER_TO_GROUP, DPN_MSGID_REMOVE_PLAYER_FROM_GROUP,
                                       DPN_MSGID_ADD_PLAYER_TO_GROUP, DPN_MSGID_REMOVE_PLAYER_FROM_GROUP,
                                       DPN_MSGID_DESTROY_GROUP};
  for (Node* n : {&a, &b, &c}) {
    // The destroy notice is the last one expected, so once it is recorded the whole sequence can
    // be read.
    ASSERT_TRUE(n->rec.WaitCount(DPN_MSGID_DESTROY_GROUP, 1));
    std::vector<DWORD> seen;
    for (const Event& e : n->rec.Events()) {
      const bool member = e.id == DPN_MSGID_ADD_PLAYER_TO_GROUP || e.id == DPN_MSGID_REMOVE_PLAYER_FROM_GROUP;
      // Notices that do not concern groups, such as CREATE_PLAYER, are skipped, so they cannot
      // disturb the comparison of order.
      if (!member && e.id != DPN_MSGID_CREATE_GROUP && e.id != DPN_MSGID_GROUP_INFO &&
          e.id != DPN_MSGID_DESTROY_GROUP)
        continue;
      seen.push_back(e.id);
      // The recorder stores no group id for GROUP_INFO; its group field stays 0 and would not
      // match g.
      if (e.id != DPN_MSGID_GROUP_INFO) {
        EXPECT_EQ(e.group, g);
      }
      if (member) {
        EXPECT_EQ(e.player, idc);
      }
    }
    EXPECT_EQ(seen, expected);
    DWORD size = 0;
    // The same size query that earlier gave DPNERR_BUFFERTOOSMALL must now fail because the group
    // itself is unknown.
    EXPECT_EQ(n->peer.GetGroupInfo(g, nullptr, &size, 0), DPNERR_INVALIDGROUP);
    EXPECT_EQ(n->peer.AddPlayerToGroup(g, idc, nullptr, nullptr, DPNADDPLAYERTOGROUP_SYNC),
              DPNERR_INVALIDGROUP);
  }
}
