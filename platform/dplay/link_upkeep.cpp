// Link upkeep on the service thread: ENet's time-outs and retry interval on every connection, keep-alives,
// and the check that ends a connection gone silent.
#include "platform/dplay/link_upkeep.h"

#include <algorithm>

#include "platform/dplay/core.h"

namespace dp {

namespace {

// The longest wait before an unacknowledged reliable packet is sent again. ENet doubles the wait on every
// retry without end, so after a spell of loss its next retries could lie many seconds apart (and a packet
// lost once more then holds up everything behind it); capped, retries stay a few round trips apart.
constexpr enet_uint32 kMinRetryCapMs = 500;
constexpr enet_uint32 kMaxRetryCapMs = 2000;
// A connect request (no round trip measured yet) is repeated at least this often.
constexpr enet_uint32 kConnectRetryMs = 1000;
// How often the upkeep walks the connections (ms).
constexpr std::uint64_t kUpkeepStepMs = 10;

void CapRetryInterval(ENetPeer* peer) {
  ENetList& sent = peer->sentReliableCommands;
  if (enet_list_empty(&sent)) return;
  const enet_uint32 cap =
      peer->state == ENET_PEER_STATE_CONNECTING || peer->state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT
          ? kConnectRetryMs
          : std::clamp<enet_uint32>(4 * peer->roundTripTime, kMinRetryCapMs, kMaxRetryCapMs);
  for (ENetListIterator it = enet_list_begin(&sent); it != enet_list_end(&sent); it = enet_list_next(it)) {
    auto* cmd = reinterpret_cast<ENetOutgoingCommand*>(it);
    if (cmd->roundTripTimeout > cap) cmd->roundTripTimeout = cap;
  }
  // ENet looks at its sent packets again only at nextTimeout, taken from the oldest one.
  auto* oldest = reinterpret_cast<ENetOutgoingCommand*>(enet_list_front(&sent));
  const enet_uint32 due = oldest->sentTime + oldest->roundTripTimeout;
  if (static_cast<std::int32_t>(due - peer->nextTimeout) < 0) peer->nextTimeout = due;
}

}  // namespace

void ApplyPeerTimeouts(ENetPeer* peer) {
  if (peer == nullptr) return;
  // The retry-count limit is set out of reach, so only time decides; the time is twice the silence bound.
  enet_peer_timeout(peer, 1u << 12, static_cast<enet_uint32>(2 * kPeerSilenceMs),
                    static_cast<enet_uint32>(2 * kPeerSilenceMs));
}

void LinkUpkeep::Step(std::uint64_t now) {
  // Nothing here needs a finer step than its 250 ms keep-alives: rounds in quick succession skip it.
  if (now < lastUpkeep_ + kUpkeepStepMs) return;
  lastUpkeep_ = now;
  // Keep-alives on every connection that belongs to a player, and the end of those that went silent.
  const enet_uint32 enetNow = enet_time_get();
  std::vector<ENetPeer*> silent;
  ENetHost* const host = core_.host_;
  for (std::size_t i = 0; i < host->peerCount; ++i)
    if (host->peers[i].state != ENET_PEER_STATE_DISCONNECTED) CapRetryInterval(&host->peers[i]);
  for (auto& [peer, c] : core_.conns_) {
    // A held connection whose state changed: ENet must be free to report it (its end, above all).
    if (c.hold.paused && peer->state != ENET_PEER_STATE_CONNECTED)
      core_.receiving_.ResumeReceive(peer, c.hold);
    if (c.player == 0 || peer->state != ENET_PEER_STATE_CONNECTED) continue;
    if (c.upkeep.lastHeard == 0) c.upkeep.lastHeard = now;
    if (now >= c.upkeep.nextBeat) {
      // Any datagram tells the other end this one lives: a keep-alive goes out only after a quiet spell.
      const enet_uint32 sinceSend = enetNow - peer->lastSendTime;
      if (peer->lastSendTime != 0 && sinceSend < kBeatMs) {
        c.upkeep.nextBeat = now + (kBeatMs - sinceSend);
      } else {
        c.upkeep.nextBeat = now + kBeatMs;
        const std::uint8_t beat = wire::kBeat;
        ENetPacket* pkt = enet_packet_create(&beat, 1, ENET_PACKET_FLAG_UNSEQUENCED);
        if (pkt != nullptr && enet_peer_send(peer, 2, pkt) < 0) enet_packet_destroy(pkt);
      }
    }
    // Heard is a frame that arrived here, or an acknowledgement ENet got from the other end (which still
    // comes while that end's frames wait, unread, in ENet).
    std::uint64_t quiet = now - c.upkeep.lastHeard;
    if (peer->lastReceiveTime != 0) {
      // ENet's clock wraps; a time just ahead of ours (taken later in this round) counts as now.
      const enet_uint32 ago = enetNow - peer->lastReceiveTime;
      quiet = std::min<std::uint64_t>(quiet, ago > 0x7FFFFFFFu ? 0 : ago);
    }
    if (quiet > kPeerSilenceMs) silent.push_back(peer);
  }
  for (ENetPeer* peer : silent) {
    enet_peer_disconnect_now(peer, 0);
    core_.HandleDisconnect(peer, 0);
  }
}

}  // namespace dp
