// The receive path on the service thread: frames of a connection handed to their handling, application
// data to the message handler (RECEIVE) with its statistics, a player's new info, and the hold-back of
// frames the handler could not take yet (see HoldFrame) and of abrupt disconnects that ENet read together
// with frames still to hand on.
#include "platform/dplay/core.h"

namespace dp {

namespace {

// While a connection's frames are held back, ENet may keep this much more of its data waiting, unread; what
// arrives beyond it ENet refuses unacknowledged, so the sender's reliable window stops it.
constexpr std::size_t kHeldWaitBytes = 64 * 1024;
// Frames of one connection kept by the layer itself (only those ENet had handed out before the pause).
constexpr std::size_t kMaxHeldFrames = 256;

}  // namespace

// ------------------------------------------------------------------------------------------------ frames
void SessionCore::HandleReceive(ENetPeer* peer, const std::uint8_t* data, std::size_t len,
                                std::uint8_t channel, bool again) {
  auto it = conns_.find(peer);
  if (it == conns_.end() || len == 0) return;
  Conn& conn = it->second;
  conn.upkeep.lastHeard = Now();
  // Behind a held frame every frame of the connection waits its turn, so the order stays.
  if (!again && !conn.hold.frames.empty()) {
    HoldFrame(peer, conn, data, len, channel, false);
    return;
  }
  wire::Reader r(data + 1, len - 1);
  switch (data[0]) {
    case wire::kChallenge:
      joining_.OnChallenge(peer, r);
      break;
    case wire::kJoin:
      joining_.OnJoin(peer, r);
      break;
    case wire::kAccept:
      joining_.OnAccept(peer, r);
      break;
    case wire::kReject:
      joining_.OnReject(peer, r);
      break;
    case wire::kData:
      // A frame held once more goes back to the front of the held ones.
      if (OnData(peer, conn, r, channel == 0, again)) HoldFrame(peer, conn, data, len, channel, again);
      break;
    case wire::kProcessed:
      sending_.OnProcessed(conn.player, r);
      break;
    case wire::kInfo:
      OnInfo(conn, r);
      break;
    case wire::kTerminate:
      OnTerminate(peer, conn, r);
      break;
    case wire::kPeerExpect:
      mesh_.OnPeerExpect(peer, r);
      break;
    case wire::kMeshHello:
      mesh_.OnMeshHello(peer, r);
      break;
    case wire::kMeshOk:
      mesh_.OnMeshOk(peer, r);
      break;
    case wire::kPeerGone:
      mesh_.OnPeerGone(peer, r);
      break;
    case wire::kGroup:
      groups_.OnGroupFrame(conn.player, r);
      break;
    case wire::kBeat:
      break;  // heard: that is all it says
    default:
      break;  // unknown frames are dropped
  }
}

bool SessionCore::OnData(ENetPeer* peer, Conn& conn, wire::Reader& r, bool reliable, bool again) {
  const std::uint8_t flags = r.u8();
  std::uint32_t seq = 0;
  if (flags & wire::kDataCompleteOnProcess) seq = r.u32();
  if (!r.ok()) return false;
  std::size_t n = 0;
  const std::uint8_t* payload = r.rest(&n);
  MsgReceive m;
  bool deliver = false;
  {
    std::lock_guard lk(mu_);
    auto it = players_.find(conn.player);
    if (conn.player == 0 || it == players_.end() || !it->second.created || it->second.peer != peer ||
        terminated_ || closing_)
      return false;
    Player& p = it->second;
    if (again) {
      // Counted when it first arrived.
    } else if (reliable) {
      p.stats.dwBytesReceivedGuaranteed += static_cast<DWORD>(n);
      p.stats.dwPacketsReceivedGuaranteed++;
    } else {
      p.stats.dwBytesReceivedNonGuaranteed += static_cast<DWORD>(n);
      p.stats.dwPacketsReceivedNonGuaranteed++;
    }
    if (n <= caps_.dwMaxRecvMsgSize) {
      if (!again) p.stats.dwMessagesReceived++;
      deliver = true;
    }
    m.dpnidSender = conn.player;
    m.pvPlayerContext = p.ctx;
  }
  if (deliver) {
    m.pReceiveData = n > 0 ? payload : nullptr;
    m.dwReceiveDataSize = static_cast<DWORD>(n);
    m.dwReceiveFlags = (flags & wire::kDataGuaranteed) ? DPNRECEIVE_GUARANTEED : 0;
    // Only a guaranteed message may be held back; an unguaranteed one the handler cannot take is gone.
    if (Call(DPN_MSGID_RECEIVE, &m) == DPNERR_NOTREADY && (flags & wire::kDataGuaranteed)) return true;
  }
  if (flags & wire::kDataCompleteOnProcess) {
    wire::Writer w;
    w.u8(wire::kProcessed);
    w.u32(seq);
    SendFrame(peer, w);
  }
  return false;
}

void SessionCore::OnInfo(Conn& conn, wire::Reader& r) {
  const DWORD flags = r.u32();
  std::u16string name = r.text();
  std::vector<std::uint8_t> data = r.blob();
  if (!r.atEnd()) return;
  DPNID id;
  void* ctx;
  {
    std::lock_guard lk(mu_);
    auto it = players_.find(conn.player);
    if (conn.player == 0 || it == players_.end() || !it->second.created) return;
    Player& p = it->second;
    if (flags & DPNINFO_NAME) p.name = std::move(name);
    if (flags & DPNINFO_DATA) p.data = std::move(data);
    p.infoFlags |= flags & (DPNINFO_NAME | DPNINFO_DATA);
    id = p.id;
    ctx = p.ctx;
  }
  if (role_ == Role::Client) {
    MsgServerInfo m;
    m.dpnidServer = id;
    m.pvPlayerContext = ctx;
    Call(DPN_MSGID_SERVER_INFO, &m);
  } else if (role_ == Role::Server) {
    MsgClientInfo m;
    m.dpnidClient = id;
    m.pvPlayerContext = ctx;
    Call(DPN_MSGID_CLIENT_INFO, &m);
  } else {
    MsgPeerInfo m;
    m.dpnidPeer = id;
    m.pvPlayerContext = ctx;
    Call(DPN_MSGID_PEER_INFO, &m);
  }
}

// ------------------------------------------------------------------------------------------------ hold-back
// The handler answers DPNERR_NOTREADY for a guaranteed message it cannot take now (the library's receive queue
// is full and this sender holds most of it). The frame is kept and handed on again each round until taken;
// the sender's later frames wait behind it, so its order holds. Meanwhile ENet hands out nothing more of that
// connection: the connection is taken out of ENet's dispatch queue (and marked as queued, so ENet does not put
// it back), and ENet's allowance of unread data for it shrinks to kHeldWaitBytes. Beyond that ENet refuses the
// sender's reliable packets without acknowledging them, and the sender's reliable window holds it back.
void SessionCore::HoldFrame(ENetPeer* peer, Conn& conn, const std::uint8_t* data, std::size_t len,
                            std::uint8_t channel, bool front) {
  if (conn.hold.frames.size() >= kMaxHeldFrames) {
    // Cannot happen while the pause works; should it, the sender loses its connection, nobody else anything.
    enet_peer_disconnect_now(peer, 0);
    HandleDisconnect(peer, 0);
    return;
  }
  Conn::HoldBack::Frame f;
  f.bytes.assign(data, data + len);
  f.channel = channel;
  if (front)
    conn.hold.frames.push_front(std::move(f));
  else
    conn.hold.frames.push_back(std::move(f));
  PauseReceive(peer, conn);
}

void SessionCore::PauseReceive(ENetPeer* peer, Conn& conn) {
  if (conn.hold.paused) return;
  conn.hold.paused = true;
  if (peer->flags & ENET_PEER_FLAG_NEEDS_DISPATCH) enet_list_remove(&peer->dispatchList);
  // Linked to itself, the node is safe for ENet to remove again (it does when it resets the peer).
  peer->dispatchList.next = peer->dispatchList.previous = &peer->dispatchList;
  peer->flags |= ENET_PEER_FLAG_NEEDS_DISPATCH;
  const std::size_t max = host_->maximumWaitingData;
  conn.hold.reserved = max > kHeldWaitBytes ? max - kHeldWaitBytes : 0;
  peer->totalWaitingData += conn.hold.reserved;
}

void SessionCore::ResumeReceive(ENetPeer* peer, Conn& conn) {
  if (!conn.hold.paused) return;
  conn.hold.paused = false;
  peer->totalWaitingData -= std::min(conn.hold.reserved, peer->totalWaitingData);
  conn.hold.reserved = 0;
  // Still out of the queue as the pause left it (ENet did not reset the peer meanwhile): back in line.
  if ((peer->flags & ENET_PEER_FLAG_NEEDS_DISPATCH) && peer->dispatchList.next == &peer->dispatchList)
    enet_list_insert(enet_list_end(&host_->dispatchQueue), &peer->dispatchList);
}

void SessionCore::ReleaseHeld() {
  std::vector<ENetPeer*> peers;
  for (auto& [peer, c] : conns_)
    if (c.hold.paused || !c.hold.frames.empty()) peers.push_back(peer);
  for (ENetPeer* peer : peers) {
    for (;;) {
      auto it = conns_.find(peer);
      if (it == conns_.end()) break;
      if (it->second.hold.frames.empty()) {
        ResumeReceive(peer, it->second);
        break;
      }
      Conn::HoldBack::Frame f = std::move(it->second.hold.frames.front());
      it->second.hold.frames.pop_front();
      const std::size_t left = it->second.hold.frames.size();
      HandleReceive(peer, f.bytes.data(), f.bytes.size(), f.channel, true);
      auto again = conns_.find(peer);
      if (again == conns_.end() || again->second.hold.frames.size() > left) break;  // gone, or held once more
    }
  }
}

// ------------------------------------------------------------------------------------------------ disconnects
// ENet reads many datagrams in one go and drops what a connection still had for the application when its
// abrupt disconnect is among them. Such a disconnect, arriving while the connection has frames not yet
// handed on, is taken out here and handled once those frames were (see ServiceEnet), so that nothing the
// other end sent before it is lost (the notice that it processed a message, above all).
bool SessionCore::HoldAbruptDisconnect(ENetHost* host) {
  const std::uint8_t* d = host->receivedData;
  const std::size_t len = host->receivedDataLength;
  if (d == nullptr || len < 2) return false;
  const unsigned head = unsigned(d[0]) << 8 | d[1];
  if (head & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) return false;
  const unsigned peerId = head & ~unsigned(ENET_PROTOCOL_HEADER_FLAG_MASK) & 0xFFFFu;
  if (peerId >= host->peerCount) return false;
  ENetPeer* peer = &host->peers[peerId];
  if (peer->address.host != host->receivedAddress.host || peer->address.port != host->receivedAddress.port ||
      (peer->state != ENET_PEER_STATE_CONNECTED && peer->state != ENET_PEER_STATE_DISCONNECT_LATER) ||
      enet_list_empty(&peer->dispatchedCommands) || !conns_.count(peer))
    return false;
  std::size_t at = (head & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? 4 : 2;
  // Acknowledgements come first in a datagram (8 bytes each); an abrupt disconnect is unsequenced.
  while (at + 8 <= len && (d[at] & ENET_PROTOCOL_COMMAND_MASK) == ENET_PROTOCOL_COMMAND_ACKNOWLEDGE) at += 8;
  if (at + 8 > len || (d[at] & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_DISCONNECT ||
      !(d[at] & ENET_PROTOCOL_COMMAND_FLAG_UNSEQUENCED))
    return false;
  const std::uint32_t data = std::uint32_t(d[at + 4]) << 24 | std::uint32_t(d[at + 5]) << 16 |
                             std::uint32_t(d[at + 6]) << 8 | d[at + 7];
  for (auto& [p, v] : heldDisconnects_)
    if (p == peer) return true;
  heldDisconnects_.emplace_back(peer, data);
  return true;
}

// The abrupt disconnects held back, once their connections' frames were handed on.
void SessionCore::ReleaseHeldDisconnects() {
  while (!heldDisconnects_.empty()) {
    const auto [peer, data] = heldDisconnects_.front();
    heldDisconnects_.erase(heldDisconnects_.begin());
    if (!conns_.count(peer) ||
        (peer->state != ENET_PEER_STATE_CONNECTED && peer->state != ENET_PEER_STATE_DISCONNECT_LATER))
      continue;
    enet_peer_reset(peer);
    sending_.ProcessFreed();
    RunTasks();
    HandleDisconnect(peer, data);
  }
}

}  // namespace dp
