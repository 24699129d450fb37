// The peer mesh and host migration: a joined peer's links to the other peers (each presenting the host's
// token), the host's notices of newcomers and of removed peers, and the choice of a new host when the host
// leaves a session that allows it.
#include <cstring>

#include "platform/dplay/core.h"
#include "platform/dplay/frames.h"

namespace dp {

// ------------------------------------------------------------------------------------------------ links
// Connections to the peers the host named in its join answer; each says hello once it is up.
void SessionCore::LinkToPeers(const std::vector<wire::AcceptLink>& links) {
  for (const auto& l : links) {
    ENetAddress a{};
    a.host = l.ip;
    a.port = l.port;
    ENetPeer* mp = enet_host_connect(host_, &a, 3, 0);
    if (mp == nullptr) continue;
    ApplyPeerTimeouts(mp);
    Conn mc;
    mc.kind = ConnKind::MeshOut;
    mc.mesh.expectId = l.id;
    mc.deadline = Now() + kMeshLinkMs;
    conns_[mp] = mc;
  }
}

void SessionCore::SendMeshHello(ENetPeer* peer, Conn& conn) {
  wire::Writer w;
  w.u8(wire::kMeshHello);
  DPNID me;
  std::uint8_t token[16];
  {
    std::lock_guard lk(mu_);
    me = localId_;
    auto e = expected_.find(conn.mesh.expectId);
    if (e == expected_.end()) {
      enet_peer_reset(peer);
      conns_.erase(peer);
      return;
    }
    std::memcpy(token, e->second.token, 16);
  }
  w.u32(me);
  w.bytes(token, 16);
  SendFrame(peer, w);
}

void SessionCore::OnPeerExpect(Conn& conn, wire::Reader& r) {
  if (role_ != Role::Peer) return;
  wire::PeerExpectFrame pe;
  if (!wire::ParsePeerExpect(r, &pe)) return;
  Expected e;
  const DPNID id = pe.id;
  std::memcpy(e.token, pe.token, 16);
  e.infoFlags = pe.infoFlags;
  e.name = std::move(pe.name);
  e.data = std::move(pe.data);
  {
    std::lock_guard lk(mu_);
    if (conn.player == 0 || conn.player != hostId_ || players_.count(id) != 0) return;
    e.deadline = Now() + kMeshLinkMs;
    expected_[id] = e;
  }
  // A hello that arrived before this notice can be answered now.
  for (auto& [p, c] : conns_) {
    if (c.kind == ConnKind::Incoming && c.mesh.helloPending && c.mesh.helloId == id) {
      c.mesh.helloPending = false;
      if (wire::DigestEqual(c.mesh.helloToken, e.token)) {
        AcceptMeshPeer(p, c, id, e);
        std::lock_guard lk(mu_);
        expected_.erase(id);
      } else {
        enet_peer_reset(p);
        conns_.erase(p);
      }
      break;
    }
  }
}

void SessionCore::OnMeshHello(ENetPeer* peer, Conn& conn, wire::Reader& r) {
  if (role_ != Role::Peer || conn.kind != ConnKind::Incoming || conn.player != 0) return;
  wire::MeshHelloFrame hello;
  if (!wire::ParseMeshHello(r, &hello)) return;
  const DPNID id = hello.id;
  const std::uint8_t* token = hello.token;
  Expected e;
  bool known;
  {
    std::lock_guard lk(mu_);
    auto it = expected_.find(id);
    known = it != expected_.end();
    if (known) {
      e = it->second;
      if (wire::DigestEqual(e.token, token)) expected_.erase(it);
    }
  }
  if (!known) {
    conn.mesh.helloPending = true;
    conn.mesh.helloId = id;
    std::memcpy(conn.mesh.helloToken, token, 16);
    return;
  }
  if (!wire::DigestEqual(e.token, token)) {
    conns_.erase(peer);
    enet_peer_reset(peer);
    return;
  }
  AcceptMeshPeer(peer, conn, id, e);
}

void SessionCore::AcceptMeshPeer(ENetPeer* peer, Conn& conn, DPNID id, const Expected& e) {
  wire::Writer w;
  {
    std::lock_guard lk(mu_);
    Player p = Player::Remote(id, peer, e.name, e.data, e.infoFlags);
    p.created = true;
    players_[id] = std::move(p);
    w.u8(wire::kMeshOk);
    w.u32(localId_);
    w.u32(localInfoFlags_);
    w.text(localName_);
    w.blob(localData_);
  }
  conn.player = id;
  conn.join.answered = true;
  SendFrame(peer, w);
  NotifyMeshPlayerCreated(id);
}

void SessionCore::OnMeshOk(ENetPeer* peer, Conn& conn, wire::Reader& r) {
  if (conn.kind != ConnKind::MeshOut || conn.player != 0) return;
  wire::MeshOkFrame ok;
  if (!wire::ParseMeshOk(r, &ok) || ok.id != conn.mesh.expectId) return;
  const DPNID id = ok.id;
  const DWORD infoFlags = ok.infoFlags;
  std::u16string name = std::move(ok.name);
  std::vector<std::uint8_t> data = std::move(ok.data);
  {
    std::lock_guard lk(mu_);
    expected_.erase(id);
    if (players_.count(id) != 0) return;
    Player p = Player::Remote(id, peer, std::move(name), std::move(data), infoFlags);
    p.created = true;
    players_[id] = std::move(p);
  }
  conn.player = id;
  NotifyMeshPlayerCreated(id);
}

// ------------------------------------------------------------------------------------------------ host
void SessionCore::OnPeerGone(Conn& conn, wire::Reader& r) {
  const DPNID id = r.u32();
  if (!r.atEnd()) return;
  ENetPeer* victim = nullptr;
  {
    std::lock_guard lk(mu_);
    if (role_ != Role::Peer || conn.player == 0 || conn.player != hostId_ || id == localId_) return;
    auto it = players_.find(id);
    if (it == players_.end() || it->second.local) return;
    victim = it->second.peer;
    it->second.peer = nullptr;
  }
  if (victim != nullptr) {
    conns_.erase(victim);
    enet_peer_disconnect(victim, 2);
  }
  RemovePlayer(id, DPNDESTROYPLAYERREASON_HOSTDESTROYEDPLAYER, DPNERR_CONNECTIONLOST);
}

void SessionCore::MigrateHost() {
  MsgHostMigrate hm;
  {
    std::lock_guard lk(mu_);
    // The oldest remaining peer: ids grow with the order of joining.
    DPNID best = 0;
    for (auto& [id, p] : players_)
      if (p.created && (best == 0 || id < best)) best = id;
    if (best == 0) return;
    hostId_ = best;
    isHost_ = best == localId_;
    hm.dpnidNewHost = best;
    hm.pvPlayerContext = players_[best].ctx;
  }
  Call(DPN_MSGID_HOST_MIGRATE, &hm);
}

// Peers expected that never linked are forgotten (layer lock held).
void SessionCore::ExpireExpectedLocked(std::uint64_t now) {
  for (auto it = expected_.begin(); it != expected_.end();)
    it = now > it->second.deadline ? expected_.erase(it) : std::next(it);
}

// Tells the handler of a peer the mesh linked to and keeps the player context it gives back.
void SessionCore::NotifyMeshPlayerCreated(DPNID id) {
  MsgCreatePlayer cp;
  cp.dpnidPlayer = id;
  Call(DPN_MSGID_CREATE_PLAYER, &cp);
  std::lock_guard lk(mu_);
  auto it = players_.find(id);
  if (it != players_.end()) {
    it->second.ctx = cp.pvPlayerContext;
    it->second.created = true;
  }
}

}  // namespace dp
