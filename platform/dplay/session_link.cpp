// Link upkeep on the service thread: the transport connect of a join and its retry, ENet's time-outs and
// retry interval on every connection, keep-alives, and the check that ends a connection gone silent.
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
// While a connection's frames are held back, ENet may keep this much more of its data waiting, unread; what
// arrives beyond it ENet refuses unacknowledged, so the sender's reliable window stops it.
constexpr std::size_t kHeldWaitBytes = 64 * 1024;
// Frames of one connection kept by the layer itself (only those ENet had handed out before the pause).
constexpr std::size_t kMaxHeldFrames = 256;
// How often the upkeep walks the connections (ms).
constexpr std::uint64_t kUpkeepStepMs = 10;
// A failed transport connect is started again only when the join has this much time left.
constexpr std::uint64_t kRetryRoomMs = 500;

void CapRetryInterval(ENetPeer* peer) {
    ENetList& sent = peer->sentReliableCommands;
    if (enet_list_empty(&sent)) return;
    const enet_uint32 cap = peer->state == ENET_PEER_STATE_CONNECTING || peer->state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT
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

void SessionCore::StartConnectAttempt(DPNHANDLE handle) {
    ENetAddress addr{};
    {
        std::lock_guard lk(mu_);
        if (!connect_.active || connect_.handle != handle || connect_.peer != nullptr) return;
        addr = connect_.addr;
    }
    ENetPeer* peer = host_ != nullptr ? enet_host_connect(host_, &addr, 3, 0) : nullptr;
    {
        std::lock_guard lk(mu_);
        if (!connect_.active || connect_.handle != handle) {
            if (peer != nullptr) enet_peer_reset(peer);
            return;
        }
        connect_.peer = peer;
    }
    if (peer == nullptr) {
        FinishConnect(DPNERR_NOCONNECTION, {});
        return;
    }
    ApplyPeerTimeouts(peer);
    Conn c;
    c.kind = ConnKind::ToHost;
    conns_[peer] = c;
}

bool SessionCore::RetryConnect(ENetPeer* failed) {
    DPNHANDLE handle;
    {
        std::lock_guard lk(mu_);
        if (!connect_.active || connect_.peer != failed || Now() + kRetryRoomMs > connect_.deadline) return false;
        handle = connect_.handle;
        // The failed connection is gone already: nothing of it is to be reset.
        connect_.peer = nullptr;
    }
    conns_.erase(failed);
    StartConnectAttempt(handle);
    return true;
}

void SessionCore::LinkUpkeep(std::uint64_t now) {
    // Nothing here needs a finer step than its 250 ms keep-alives: rounds in quick succession skip it.
    if (now < lastUpkeep_ + kUpkeepStepMs) return;
    lastUpkeep_ = now;
    // Keep-alives on every connection that belongs to a player, and the end of those that went silent.
    const enet_uint32 enetNow = enet_time_get();
    std::vector<ENetPeer*> silent;
    for (std::size_t i = 0; i < host_->peerCount; ++i)
        if (host_->peers[i].state != ENET_PEER_STATE_DISCONNECTED) CapRetryInterval(&host_->peers[i]);
    for (auto& [peer, c] : conns_) {
        // A held connection whose state changed: ENet must be free to report it (its end, above all).
        if (c.paused && peer->state != ENET_PEER_STATE_CONNECTED) ResumeReceive(peer, c);
        if (c.player == 0 || peer->state != ENET_PEER_STATE_CONNECTED) continue;
        if (c.lastHeard == 0) c.lastHeard = now;
        if (now >= c.nextBeat) {
            // Any datagram tells the other end this one lives: a keep-alive goes out only after a quiet spell.
            const enet_uint32 sinceSend = enetNow - peer->lastSendTime;
            if (peer->lastSendTime != 0 && sinceSend < kBeatMs) {
                c.nextBeat = now + (kBeatMs - sinceSend);
            } else {
                c.nextBeat = now + kBeatMs;
                const std::uint8_t beat = wire::kBeat;
                ENetPacket* pkt = enet_packet_create(&beat, 1, ENET_PACKET_FLAG_UNSEQUENCED);
                if (pkt != nullptr && enet_peer_send(peer, 2, pkt) < 0) enet_packet_destroy(pkt);
            }
        }
        // Heard is a frame that arrived here, or an acknowledgement ENet got from the other end (which still
        // comes while that end's frames wait, unread, in ENet).
        std::uint64_t quiet = now - c.lastHeard;
        if (peer->lastReceiveTime != 0) {
            // ENet's clock wraps; a time just ahead of ours (taken later in this round) counts as now.
            const enet_uint32 ago = enetNow - peer->lastReceiveTime;
            quiet = std::min<std::uint64_t>(quiet, ago > 0x7FFFFFFFu ? 0 : ago);
        }
        if (quiet > kPeerSilenceMs) silent.push_back(peer);
    }
    for (ENetPeer* peer : silent) {
        enet_peer_disconnect_now(peer, 0);
        HandleDisconnect(peer, 0);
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
    if (conn.held.size() >= kMaxHeldFrames) {
        // Cannot happen while the pause works; should it, the sender loses its connection, nobody else anything.
        enet_peer_disconnect_now(peer, 0);
        HandleDisconnect(peer, 0);
        return;
    }
    Conn::HeldFrame f;
    f.bytes.assign(data, data + len);
    f.channel = channel;
    if (front) conn.held.push_front(std::move(f));
    else conn.held.push_back(std::move(f));
    PauseReceive(peer, conn);
}

void SessionCore::PauseReceive(ENetPeer* peer, Conn& conn) {
    if (conn.paused) return;
    conn.paused = true;
    if (peer->flags & ENET_PEER_FLAG_NEEDS_DISPATCH) enet_list_remove(&peer->dispatchList);
    // Linked to itself, the node is safe for ENet to remove again (it does when it resets the peer).
    peer->dispatchList.next = peer->dispatchList.previous = &peer->dispatchList;
    peer->flags |= ENET_PEER_FLAG_NEEDS_DISPATCH;
    const std::size_t max = host_->maximumWaitingData;
    conn.reserved = max > kHeldWaitBytes ? max - kHeldWaitBytes : 0;
    peer->totalWaitingData += conn.reserved;
}

void SessionCore::ResumeReceive(ENetPeer* peer, Conn& conn) {
    if (!conn.paused) return;
    conn.paused = false;
    peer->totalWaitingData -= std::min(conn.reserved, peer->totalWaitingData);
    conn.reserved = 0;
    // Still out of the queue as the pause left it (ENet did not reset the peer meanwhile): back in line.
    if ((peer->flags & ENET_PEER_FLAG_NEEDS_DISPATCH) && peer->dispatchList.next == &peer->dispatchList)
        enet_list_insert(enet_list_end(&host_->dispatchQueue), &peer->dispatchList);
}

void SessionCore::ReleaseHeld() {
    std::vector<ENetPeer*> peers;
    for (auto& [peer, c] : conns_)
        if (c.paused || !c.held.empty()) peers.push_back(peer);
    for (ENetPeer* peer : peers) {
        for (;;) {
            auto it = conns_.find(peer);
            if (it == conns_.end()) break;
            if (it->second.held.empty()) {
                ResumeReceive(peer, it->second);
                break;
            }
            Conn::HeldFrame f = std::move(it->second.held.front());
            it->second.held.pop_front();
            const std::size_t left = it->second.held.size();
            HandleReceive(peer, f.bytes.data(), f.bytes.size(), f.channel, true);
            auto again = conns_.find(peer);
            if (again == conns_.end() || again->second.held.size() > left) break;  // gone, or held once more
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
        (peer->state != ENET_PEER_STATE_CONNECTED && peer->state != ENET_PEER_STATE_DISCONNECT_LATER) || enet_list_empty(&peer->dispatchedCommands) || !conns_.count(peer))
        return false;
    std::size_t at = (head & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? 4 : 2;
    // Acknowledgements come first in a datagram (8 bytes each); an abrupt disconnect is unsequenced.
    while (at + 8 <= len && (d[at] & ENET_PROTOCOL_COMMAND_MASK) == ENET_PROTOCOL_COMMAND_ACKNOWLEDGE) at += 8;
    if (at + 8 > len || (d[at] & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_DISCONNECT ||
        !(d[at] & ENET_PROTOCOL_COMMAND_FLAG_UNSEQUENCED))
        return false;
    const std::uint32_t data =
        std::uint32_t(d[at + 4]) << 24 | std::uint32_t(d[at + 5]) << 16 | std::uint32_t(d[at + 6]) << 8 | d[at + 7];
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
        ProcessFreed();
        RunTasks();
        HandleDisconnect(peer, data);
    }
}

}  // namespace dp
