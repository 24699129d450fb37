// The peer mesh and host migration: a joined peer's links to the other peers (each presenting the host's
// token), the host's notices of newcomers and of removed peers, and the choice of a new host when the host
// leaves a session that allows it.
#include "platform/dplay/mesh.h"

#include <cstring>

#include "platform/dplay/core.h"
#include "platform/dplay/frames.h"

namespace dp {

// The pointer goes straight into the session's table and is good only until that entry is erased.
// The return type is deduced from the body, so this definition has to stay above its callers.
auto* PeerMesh::ConnOf(ENetPeer* peer) {
  auto it = core_.conns_.find(peer);
  return it == core_.conns_.end() ? static_cast<SessionCore::Conn*>(nullptr) : &it->second;
}

// ------------------------------------------------------------------------------------------------ expected
void PeerMesh::ExpectLinksLocked(const std::vector<wire::AcceptLink>& links, const std::uint8_t token[16]) {
  // Only the token and the deadline are known here; name, data and flags come later in the peer's
  // mesh-ok frame. An entry already held for the same id is replaced.
  for (const auto& l : links) {
    Expected e;
    std::memcpy(e.token, token, 16);
    e.deadline = SessionCore::Now() + kMeshLinkMs;
    expected_[l.id] = e;
  }
}

// An entry lives through its deadline: one filed at 10000 expires at 15000, is kept at 15000 and
// erased at 15001.
void PeerMesh::ExpireExpectedLocked(std::uint64_t now) {
  for (auto it = expected_.begin(); it != expected_.end();)
    it = now > it->second.deadline ? expected_.erase(it) : std::next(it);
}

// ------------------------------------------------------------------------------------------------ links
// Connections to the peers the host named in its join answer; each says hello once it is up.
void PeerMesh::LinkToPeers(const std::vector<wire::AcceptLink>& links) {
  for (const auto& l : links) {
    ENetAddress a{};
    // ENet takes the address in network byte order and the port in host order; neither is
    // converted here.
    a.host = l.ip;
    a.port = l.port;
    ENetPeer* mp = enet_host_connect(core_.host_, &a, 3, 0);
    // ENet gives null when it has no free peer slot; this peer is skipped and the others are still
    // tried.
    if (mp == nullptr) continue;
    ApplyPeerTimeouts(mp);
    SessionCore::Conn mc;
    mc.kind = SessionCore::ConnKind::MeshOut;
    // SendMeshHello finds the token by this id, and OnMeshOk accepts no other id on this link.
    mc.mesh.expectId = l.id;
    mc.deadline = SessionCore::Now() + kMeshLinkMs;
    core_.conns_[mp] = mc;
  }
}

void PeerMesh::SendMeshHello(ENetPeer* peer) {
  auto* conn = ConnOf(peer);
  if (conn == nullptr) return;
  wire::Writer w;
  w.u8(wire::kMeshHello);
  DPNID me;
  std::uint8_t token[16];
  {
    std::lock_guard lk(core_.mu_);
    me = core_.localId_;
    auto e = expected_.find(conn->mesh.expectId);
    if (e == expected_.end()) {
      // Without the entry (its deadline passed, say) there is no token to show. A reset raises no
      // disconnect event on this side, so the record is erased by hand.
      enet_peer_reset(peer);
      core_.conns_.erase(peer);
      return;
    }
    std::memcpy(token, e->second.token, 16);
  }
  w.u32(me);
  w.bytes(token, 16);
  core_.SendFrame(peer, w);
}

// ------------------------------------------------------------------------------------------------ frames
void PeerMesh::OnPeerExpect(ENetPeer* peer, wire::Reader& r) {
  auto* conn = ConnOf(peer);
  if (conn == nullptr || core_.role_ != Role::Peer) return;
  wire::PeerExpectFrame pe;
  if (!wire::ParsePeerExpect(r, &pe)) return;
  Expected e;
  const DPNID id = pe.id;
  std::memcpy(e.token, pe.token, 16);
  e.infoFlags = pe.infoFlags;
  e.name = std::move(pe.name);
  e.data = std::move(pe.data);
  {
    std::lock_guard lk(core_.mu_);
    // Only the host's connection may announce a peer. The test for player 0 keeps a connection
    // without a player from matching while hostId_ is itself 0.
    if (conn->player == 0 || conn->player != core_.hostId_ || core_.players_.count(id) != 0) return;
    e.deadline = SessionCore::Now() + kMeshLinkMs;
    expected_[id] = e;
  }
  // The hello and this notice come over different connections, so either may be first. The local
  // copy is passed, which stays valid when the entry in expected_ is erased.
  AnswerPendingHello(id, e);
}

// A hello that arrived before the host's notice of its peer is answered now: accepted with the right token,
// its connection dropped with a wrong one.
void PeerMesh::AnswerPendingHello(DPNID id, const Expected& e) {
  for (auto& [p, c] : core_.conns_) {
    if (c.kind != SessionCore::ConnKind::Incoming || !c.mesh.helloPending || c.mesh.helloId != id) continue;
    c.mesh.helloPending = false;
    if (wire::DigestEqual(c.mesh.helloToken, e.token)) {
      AcceptMeshPeer(p, id, e);
      std::lock_guard lk(core_.mu_);
      expected_.erase(id);
    } else {
      enet_peer_reset(p);
      core_.conns_.erase(p);
    }
    // The loop must end here: after the erase above, its iterator no longer points at anything.
    return;
  }
}

void PeerMesh::OnMeshHello(ENetPeer* peer, wire::Reader& r) {
  auto* conn = ConnOf(peer);
  if (conn == nullptr || core_.role_ != Role::Peer) return;
  // Once a connection has its player, a further hello on it is ignored.
  if (conn->kind != SessionCore::ConnKind::Incoming || conn->player != 0) return;
  wire::MeshHelloFrame hello;
  if (!wire::ParseMeshHello(r, &hello)) return;
  const DPNID id = hello.id;
  const std::uint8_t* token = hello.token;
  Expected e;
  bool known;
  {
    std::lock_guard lk(core_.mu_);
    auto it = expected_.find(id);
    known = it != expected_.end();
    if (known) {
      e = it->second;
      // A matching token uses up the entry. A wrong one leaves it, so the expected peer can still
      // link before the deadline.
      if (wire::DigestEqual(e.token, token)) expected_.erase(it);
    }
  }
  if (!known) {
    // The claim is kept on the connection, unanswered, until OnPeerExpect brings the token to
    // compare it with.
    conn->mesh.helloPending = true;
    conn->mesh.helloId = id;
    std::memcpy(conn->mesh.helloToken, token, 16);
    return;
  }
  if (!wire::DigestEqual(e.token, token)) {
    core_.conns_.erase(peer);
    enet_peer_reset(peer);
    return;
  }
  AcceptMeshPeer(peer, id, e);
}

// The player is stored and the answer filled under one lock, so its id, name and data belong
// together. The connection gets its player id before the frame is sent and the handler called,
// both with that lock released.
void PeerMesh::AcceptMeshPeer(ENetPeer* peer, DPNID id, const Expected& e) {
  auto* conn = ConnOf(peer);
  if (conn == nullptr) return;
  wire::Writer w;
  {
    std::lock_guard lk(core_.mu_);
    SessionCore::Player p = SessionCore::Player::Remote(id, peer, e.name, e.data, e.infoFlags);
    p.created = true;
    core_.players_[id] = std::move(p);
    w.u8(wire::kMeshOk);
    w.u32(core_.localId_);
    w.u32(core_.localInfoFlags_);
    w.text(core_.localName_);
    w.blob(core_.localData_);
  }
  conn->player = id;
  conn->join.answered = true;
  core_.SendFrame(peer, w);
  NotifyMeshPlayerCreated(id);
}

// An answer counts only on a link opened from here that has no player yet, and only from the peer
// it was opened to: with expectId 7, a frame naming 9 is ignored.
void PeerMesh::OnMeshOk(ENetPeer* peer, wire::Reader& r) {
  auto* conn = ConnOf(peer);
  if (conn == nullptr || conn->kind != SessionCore::ConnKind::MeshOut || conn->player != 0) return;
  wire::MeshOkFrame ok;
  if (!wire::ParseMeshOk(r, &ok) || ok.id != conn->mesh.expectId) return;
  const DPNID id = ok.id;
  {
    std::lock_guard lk(core_.mu_);
    expected_.erase(id);
    // A player already in the table is neither replaced nor announced to the handler again.
    if (core_.players_.count(id) != 0) return;
    SessionCore::Player p =
        SessionCore::Player::Remote(id, peer, std::move(ok.name), std::move(ok.data), ok.infoFlags);
    p.created = true;
    core_.players_[id] = std::move(p);
  }
  conn->player = id;
  NotifyMeshPlayerCreated(id);
}

// Tells the handler of a peer the mesh linked to and keeps the player context it gives back.
void PeerMesh::NotifyMeshPlayerCreated(DPNID id) {
  MsgCreatePlayer cp;
  cp.dpnidPlayer = id;
  core_.Call(DPN_MSGID_CREATE_PLAYER, &cp);
  // The handler ran without this lock, so the player is looked up afresh; if it has gone
  // meanwhile, the returned context is dropped.
  std::lock_guard lk(core_.mu_);
  auto it = core_.players_.find(id);
  if (it != core_.players_.end()) {
    it->second.ctx = cp.pvPlayerContext;
    it->second.created = true;
  }
}

// ------------------------------------------------------------------------------------------------ host
void PeerMesh::OnPeerGone(ENetPeer* peer, wire::Reader& r) {
  auto* conn = ConnOf(peer);
  if (conn == nullptr) return;
  const DPNID id = r.u32();
  if (!r.atEnd()) return;
  ENetPeer* victim = nullptr;
  {
    std::lock_guard lk(core_.mu_);
    if (core_.role_ != Role::Peer || conn->player == 0 || conn->player != core_.hostId_ ||
        id == core_.localId_)
      return;
    auto it = core_.players_.find(id);
    if (it == core_.players_.end() || it->second.local) return;
    victim = it->second.peer;
    // The player lets go of its connection under the lock, before that connection is closed below.
    it->second.peer = nullptr;
  }
  if (victim != nullptr) {
    core_.conns_.erase(victim);
    enet_peer_disconnect(victim, 2);
  }
  core_.RemovePlayer(id, DPNDESTROYPLAYERREASON_HOSTDESTROYEDPLAYER, DPNERR_CONNECTIONLOST);
}

// No message is exchanged: peers that hold the same created players each arrive at the same host.
// The old host must be out of players_ by now, or its own id could win again.
void PeerMesh::MigrateHost() {
  MsgHostMigrate hm;
  {
    std::lock_guard lk(core_.mu_);
    // The oldest remaining peer: ids grow with the order of joining.
    DPNID best = 0;
    // With player 3 not yet created and 5 and 8 created, the choice is 5; 0 means none was found.
    for (auto& [id, p] : core_.players_)
      if (p.created && (best == 0 || id < best)) best = id;
    if (best == 0) return;
    core_.hostId_ = best;
    core_.isHost_ = best == core_.localId_;
    hm.dpnidNewHost = best;
    hm.pvPlayerContext = core_.players_[best].ctx;
  }
  // The handler is told after the new host is recorded and the lock released, on the chosen peer
  // as on the others.
  core_.Call(DPN_MSGID_HOST_MIGRATE, &hm);
}

}  // namespace dp
