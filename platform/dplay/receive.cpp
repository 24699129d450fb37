// The receive path on the service thread: frames of a connection handed to their handling, application
// data to the message handler (RECEIVE) with its statistics, a player's new info, and the hold-back of
// frames the handler could not take yet (see HoldFrame) and of abrupt disconnects that ENet read together
// with frames still to hand on.
#include "platform/dplay/receive.h"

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
void Receiving::HandleReceive(ENetPeer* peer, const std::uint8_t* data, std::size_t len, std::uint8_t channel,
                              bool again) {
  SessionCore& c = core_;
  auto it = c.conns_.find(peer);
  if (it == c.conns_.end() || len == 0) return;
  SessionCore::Conn& conn = it->second;
  conn.upkeep.lastHeard = heardMs_ != 0 ? heardMs_ : SessionCore::Now();
  // Behind a held frame every frame of the connection waits its turn, so the order stays.
  if (!again && !conn.hold.frames.empty()) {
    HoldFrame(peer, conn.hold, data, len, channel, false);
    return;
  }
  wire::Reader r(data + 1, len - 1);
  switch (data[0]) {
    case wire::kChallenge:
      c.joining_.OnChallenge(peer, r);
      break;
    case wire::kJoin:
      c.joining_.OnJoin(peer, r);
      break;
    case wire::kAccept:
      c.joining_.OnAccept(peer, r);
      break;
    case wire::kReject:
      c.joining_.OnReject(peer, r);
      break;
    case wire::kData:
      // A frame held once more goes back to the front of the held ones.
      if (OnData(peer, conn.player, r, channel == 0, again))
        HoldFrame(peer, conn.hold, data, len, channel, again);
      break;
    case wire::kProcessed:
      c.sending_.OnProcessed(conn.player, r);
      break;
    case wire::kInfo:
      OnInfo(conn.player, r);
      break;
    case wire::kTerminate:
      c.OnTerminate(peer, conn, r);
      break;
    case wire::kPeerExpect:
      c.mesh_.OnPeerExpect(peer, r);
      break;
    case wire::kMeshHello:
      c.mesh_.OnMeshHello(peer, r);
      break;
    case wire::kMeshOk:
      c.mesh_.OnMeshOk(peer, r);
      break;
    case wire::kPeerGone:
      c.mesh_.OnPeerGone(peer, r);
      break;
    case wire::kGroup:
      c.groups_.OnGroupFrame(conn.player, r);
      break;
    case wire::kBeat:
      break;  // heard: that is all it says
    default:
      break;  // unknown frames are dropped
  }
}

bool Receiving::OnData(ENetPeer* peer, DPNID player, wire::Reader& r, bool reliable, bool again) {
  const std::uint8_t flags = r.u8();
  std::uint32_t seq = 0;
  if (flags & wire::kDataCompleteOnProcess) seq = r.u32();
  if (!r.ok()) return false;
  std::size_t n = 0;
  const std::uint8_t* payload = r.rest(&n);
  MsgReceive m;
  bool deliver = false;
  MessageHandler handler = nullptr;
  void* handlerCtx = nullptr;
  {
    SessionCore& c = core_;
    std::lock_guard lk(c.mu_);
    auto it = c.players_.find(player);
    if (player == 0 || it == c.players_.end() || !it->second.created || it->second.peer != peer ||
        c.terminated_ || c.closing_)
      return false;
    SessionCore::Player& p = it->second;
    if (again) {
      // Counted when it first arrived.
    } else if (reliable) {
      p.stats.dwBytesReceivedGuaranteed += static_cast<DWORD>(n);
      p.stats.dwPacketsReceivedGuaranteed++;
    } else {
      p.stats.dwBytesReceivedNonGuaranteed += static_cast<DWORD>(n);
      p.stats.dwPacketsReceivedNonGuaranteed++;
    }
    if (n <= c.caps_.dwMaxRecvMsgSize) {
      if (!again) p.stats.dwMessagesReceived++;
      deliver = true;
    }
    m.dpnidSender = player;
    m.pvPlayerContext = p.ctx;
    // Read here, under the lock already held, rather than by Call under it once more.
    handler = c.handler_;
    handlerCtx = c.userCtx_;
  }
  if (deliver) {
    m.pReceiveData = n > 0 ? payload : nullptr;
    m.dwReceiveDataSize = static_cast<DWORD>(n);
    m.dwReceiveFlags = (flags & wire::kDataGuaranteed) ? DPNRECEIVE_GUARANTEED : 0;
    // Only a guaranteed message may be held back; an unguaranteed one the handler cannot take is gone.
    if (core_.loop_.CallHandler(handler, handlerCtx, DPN_MSGID_RECEIVE, &m) == DPNERR_NOTREADY &&
        (flags & wire::kDataGuaranteed))
      return true;
  }
  if (flags & wire::kDataCompleteOnProcess) {
    wire::Writer w;
    w.u8(wire::kProcessed);
    w.u32(seq);
    core_.SendFrame(peer, w);
  }
  return false;
}

void Receiving::OnInfo(DPNID player, wire::Reader& r) {
  const DWORD flags = r.u32();
  std::u16string name = r.text();
  std::vector<std::uint8_t> data = r.blob();
  if (!r.atEnd()) return;
  DPNID id;
  void* ctx;
  {
    std::lock_guard lk(core_.mu_);
    auto it = core_.players_.find(player);
    if (player == 0 || it == core_.players_.end() || !it->second.created) return;
    SessionCore::Player& p = it->second;
    if (flags & DPNINFO_NAME) p.name = std::move(name);
    if (flags & DPNINFO_DATA) p.data = std::move(data);
    p.infoFlags |= flags & (DPNINFO_NAME | DPNINFO_DATA);
    id = p.id;
    ctx = p.ctx;
  }
  if (core_.role_ == Role::Client) {
    MsgServerInfo m;
    m.dpnidServer = id;
    m.pvPlayerContext = ctx;
    core_.Call(DPN_MSGID_SERVER_INFO, &m);
  } else if (core_.role_ == Role::Server) {
    MsgClientInfo m;
    m.dpnidClient = id;
    m.pvPlayerContext = ctx;
    core_.Call(DPN_MSGID_CLIENT_INFO, &m);
  } else {
    MsgPeerInfo m;
    m.dpnidPeer = id;
    m.pvPlayerContext = ctx;
    core_.Call(DPN_MSGID_PEER_INFO, &m);
  }
}

// ------------------------------------------------------------------------------------------------ hold-back
// The handler answers DPNERR_NOTREADY for a guaranteed message it cannot take now (the library's receive queue
// is full and this sender holds most of it). The frame is kept and handed on again each round until taken;
// the sender's later frames wait behind it, so its order holds. Meanwhile ENet hands out nothing more of that
// connection: the connection is taken out of ENet's dispatch queue (and marked as queued, so ENet does not put
// it back), and ENet's allowance of unread data for it shrinks to kHeldWaitBytes. Beyond that ENet refuses the
// sender's reliable packets without acknowledging them, and the sender's reliable window holds it back.
void Receiving::HoldFrame(ENetPeer* peer, HoldBack& hold, const std::uint8_t* data, std::size_t len,
                          std::uint8_t channel, bool front) {
  if (hold.frames.size() >= kMaxHeldFrames) {
    // Cannot happen while the pause works; should it, the sender loses its connection, nobody else anything.
    enet_peer_disconnect_now(peer, 0);
    core_.HandleDisconnect(peer, 0);
    return;
  }
  HoldBack::Frame f;
  f.bytes.assign(data, data + len);
  f.channel = channel;
  if (front)
    hold.frames.push_front(std::move(f));
  else
    hold.frames.push_back(std::move(f));
  PauseReceive(peer, hold);
}

void Receiving::PauseReceive(ENetPeer* peer, HoldBack& hold) {
  if (hold.paused) return;
  hold.paused = true;
  if (peer->flags & ENET_PEER_FLAG_NEEDS_DISPATCH) enet_list_remove(&peer->dispatchList);
  // Linked to itself, the node is safe for ENet to remove again (it does when it resets the peer).
  peer->dispatchList.next = peer->dispatchList.previous = &peer->dispatchList;
  peer->flags |= ENET_PEER_FLAG_NEEDS_DISPATCH;
  const std::size_t max = core_.host_->maximumWaitingData;
  hold.reserved = max > kHeldWaitBytes ? max - kHeldWaitBytes : 0;
  peer->totalWaitingData += hold.reserved;
}

void Receiving::ResumeReceive(ENetPeer* peer, HoldBack& hold) {
  if (!hold.paused) return;
  hold.paused = false;
  peer->totalWaitingData -= std::min(hold.reserved, peer->totalWaitingData);
  hold.reserved = 0;
  // Still out of the queue as the pause left it (ENet did not reset the peer meanwhile): back in line.
  if ((peer->flags & ENET_PEER_FLAG_NEEDS_DISPATCH) && peer->dispatchList.next == &peer->dispatchList)
    enet_list_insert(enet_list_end(&core_.host_->dispatchQueue), &peer->dispatchList);
}

void Receiving::ReleaseHeld() {
  auto& conns = core_.conns_;
  std::vector<ENetPeer*> peers;
  for (auto& [peer, c] : conns)
    if (c.hold.paused || !c.hold.frames.empty()) peers.push_back(peer);
  for (ENetPeer* peer : peers) {
    for (;;) {
      auto it = conns.find(peer);
      if (it == conns.end()) break;
      if (it->second.hold.frames.empty()) {
        ResumeReceive(peer, it->second.hold);
        break;
      }
      HoldBack::Frame f = std::move(it->second.hold.frames.front());
      it->second.hold.frames.pop_front();
      const std::size_t left = it->second.hold.frames.size();
      HandleReceive(peer, f.bytes.data(), f.bytes.size(), f.channel, true);
      auto again = conns.find(peer);
      if (again == conns.end() || again->second.hold.frames.size() > left) break;  // gone, or held once more
    }
  }
}

// ------------------------------------------------------------------------------------------------ disconnects
// ENet reads many datagrams in one go and drops what a connection still had for the application when its
// abrupt disconnect is among them. Such a disconnect, arriving while the connection has frames not yet
// handed on, is taken out here and handled once those frames were (see ServiceEnet), so that nothing the
// other end sent before it is lost (the notice that it processed a message, above all).
bool Receiving::HoldAbruptDisconnect(ENetHost* host) {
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
      enet_list_empty(&peer->dispatchedCommands) || !core_.conns_.count(peer))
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

bool SessionCore::HoldAbruptDisconnect(ENetHost* host) { return receiving_.HoldAbruptDisconnect(host); }

// The abrupt disconnects held back, once their connections' frames were handed on.
void Receiving::ReleaseHeldDisconnects() {
  while (!heldDisconnects_.empty()) {
    const auto [peer, data] = heldDisconnects_.front();
    heldDisconnects_.erase(heldDisconnects_.begin());
    if (!core_.conns_.count(peer) ||
        (peer->state != ENET_PEER_STATE_CONNECTED && peer->state != ENET_PEER_STATE_DISCONNECT_LATER))
      continue;
    enet_peer_reset(peer);
    core_.sending_.ProcessFreed();
    core_.loop_.RunTasks();
    core_.HandleDisconnect(peer, data);
  }
}

}  // namespace dp
