// Players leaving and the end of a session: lost and closed connections, the host's removal of a player
// and its end of the session, and the notices that follow on every end (group removals, DESTROY_PLAYER,
// TERMINATE_SESSION).
#include "platform/dplay/core.h"

namespace dp {

// Runs when the transport reports a connection gone; data is the code the other end passed to its
// disconnect. The record is copied and erased first, so a pending join that fails from here finds
// no record in FinishConnect and does not reset the dead peer.
void SessionCore::HandleDisconnect(ENetPeer* peer, std::uint32_t data) {
  auto it = conns_.find(peer);
  // Connections ended on this side by SendTerminate or EndSession were erased there, so their
  // later disconnect event stops here and gives no second notice.
  if (it == conns_.end()) return;
  Conn conn = it->second;
  conns_.erase(it);
  if (conn.player != 0) {
    DPNID id = conn.player;
    bool wasHost, migrate, peerRole, clientRole;
    {
      std::lock_guard lk(mu_);
      auto p = players_.find(id);
      if (p == players_.end() || p->second.peer != peer) return;
      // Cleared so that EndSession, which collects every non-null peer, does not disconnect this
      // one again.
      p->second.peer = nullptr;
      wasHost = id == hostId_;
      migrate = (desc_.flags & DPNSESSION_MIGRATE_HOST) != 0;
      peerRole = role_ == Role::Peer;
      clientRole = role_ == Role::Client;
    }
    // A client's one link is the host, so losing it ends the session whatever data says. Had a
    // terminate frame come first, EndSession would have erased the record and this point would not
    // be reached.
    if (clientRole) {
      EndSession(DPNERR_CONNECTIONLOST, {}, DPNDESTROYPLAYERREASON_CONNECTIONLOST);
      return;
    }
    // EndSession disconnects with 1, SendTerminate with 2 or 3. Any other value, such as the 0
    // ENet reports for a timeout, counts as a lost connection.
    const DWORD reason = data == 1   ? DPNDESTROYPLAYERREASON_NORMAL
                         : data == 2 ? DPNDESTROYPLAYERREASON_HOSTDESTROYEDPLAYER
                         : data == 3 ? DPNDESTROYPLAYERREASON_SESSIONTERMINATED
                                     : DPNDESTROYPLAYERREASON_CONNECTIONLOST;
    if (peerRole && wasHost) {
      if (migrate) {
        // The old host must leave players_ before the migration runs, so that it is no longer
        // among the players then.
        RemovePlayer(id, reason, DPNERR_CONNECTIONLOST);
        mesh_.MigrateHost();
      } else {
        EndSession(DPNERR_CONNECTIONLOST, {}, DPNDESTROYPLAYERREASON_CONNECTIONLOST);
      }
      return;
    }
    RemovePlayer(id, reason, DPNERR_CONNECTIONLOST);
    return;
  }
  // No player was bound yet: a joiner may retry or fail its Connect, while an incoming connection
  // that never joined needs nothing more.
  if (conn.kind == ConnKind::ToHost) joining_.OnHostConnectionLost(peer);
}

// Changes the state under mu_ and calls the handler only after releasing it, since the handler may
// call back into methods that take the lock. An unknown id returns silently, so removing a player
// twice notifies once.
void SessionCore::RemovePlayer(DPNID id, DWORD reason, HRESULT sendResult) {
  std::vector<MsgAddPlayerToGroup> removals;
  MsgDestroyPlayer dp;
  {
    std::lock_guard lk(mu_);
    auto it = players_.find(id);
    if (it == players_.end()) return;
    Player& p = it->second;
    sending_.EndAllLocked(p.out, sendResult);
    // The messages are built now because they need p.ctx, and p is gone after the erase below.
    for (auto& [gid, gctx] : groups_.RemoveMember(id)) {
      MsgAddPlayerToGroup m;
      m.dpnidGroup = gid;
      m.pvGroupContext = gctx;
      m.dpnidPlayer = id;
      m.pvPlayerContext = p.ctx;
      removals.push_back(m);
    }
    const bool wasCreated = p.created;
    dp.dpnidPlayer = id;
    dp.pvPlayerContext = p.ctx;
    dp.dwReason = reason;
    // In-flight packets of this player report back through their trackers; keep nothing else.
    players_.erase(it);
    // A player that was not created gets no notices, and a client gives none for anyone; the
    // collected group removals are dropped too.
    if (!wasCreated || role_ == Role::Client) return;
  }
  for (auto& m : removals) Call(DPN_MSGID_REMOVE_PLAYER_FROM_GROUP, &m);
  Call(DPN_MSGID_DESTROY_PLAYER, &dp);
}

// Marks the session over and detaches the connections under the lock, then notifies in a fixed
// order: TERMINATE_SESSION, the groups, the remote players and last the local one. The players
// stay in players_ until RemovePlayer takes each out.
void SessionCore::EndSession(HRESULT hr, const std::vector<std::uint8_t>& data, DWORD reason) {
  std::vector<DPNID> remote;
  std::vector<ENetPeer*> peers;
  std::vector<MsgDestroyGroup> groups;
  DPNID local = 0;
  {
    std::lock_guard lk(mu_);
    // Several paths can lead here for the same ending; only the first one notifies.
    if (terminated_) return;
    terminated_ = true;
    connected_ = false;
    groups = groups_.EndGroupsLocked(role_ != Role::Client);
    for (auto& [id, p] : players_) {
      if (p.local) {
        local = id;
      } else {
        remote.push_back(id);
        if (p.peer != nullptr) peers.push_back(p.peer);
        p.peer = nullptr;
      }
    }
  }
  for (ENetPeer* p : peers) {
    conns_.erase(p);
    // The 1 reaches a peer's HandleDisconnect as DPNDESTROYPLAYERREASON_NORMAL.
    enet_peer_disconnect(p, 1);
  }
  MsgTerminateSession ts;
  ts.hResultCode = hr;
  ts.pvTerminateData = data.empty() ? nullptr : data.data();
  ts.dwTerminateDataSize = static_cast<DWORD>(data.size());
  Call(DPN_MSGID_TERMINATE_SESSION, &ts);
  for (auto& m : groups) Call(DPN_MSGID_DESTROY_GROUP, &m);
  for (DPNID id : remote) RemovePlayer(id, reason, DPNERR_CONNECTIONLOST);
  if (local != 0) RemovePlayer(local, reason, DPNERR_CONNECTIONLOST);
}

void SessionCore::OnTerminate(ENetPeer* peer, Conn& conn, wire::Reader& r) {
  const HRESULT hr = static_cast<HRESULT>(r.u32());
  std::vector<std::uint8_t> data = r.blob();
  if (!r.atEnd()) return;
  {
    std::lock_guard lk(mu_);
    // Only the session host can end the session for us.
    if (role_ == Role::Server || conn.player == 0 || conn.player != hostId_) return;
  }
  (void)peer;
  // The end is reported as a failure in any case: a frame carrying S_OK becomes
  // DPNERR_HOSTTERMINATEDSESSION.
  EndSession(Failed(hr) ? hr : DPNERR_HOSTTERMINATEDSESSION, data, DPNDESTROYPLAYERREASON_SESSIONTERMINATED);
}

// ------------------------------------------------------------------------------------------------ host calls
// The host's end of one connection: the terminate frame with its data, then a disconnect with the reason
// (2 removed by the host, 3 session ended) that the other end's transport reports.
void SessionCore::SendTerminate(ENetPeer* peer, const std::vector<std::uint8_t>& blob, std::uint32_t reason) {
  wire::Writer w;
  w.u8(wire::kTerminate);
  w.u32(static_cast<std::uint32_t>(DPNERR_HOSTTERMINATEDSESSION));
  w.blob(blob);
  SendFrame(peer, w);
  // The delayed form lets the queued terminate frame go out before the connection closes.
  enet_peer_disconnect_later(peer, reason);
  conns_.erase(peer);
}

// Checks the call and queues the work for the service thread, so S_OK means the end is under way,
// not that the notices were given.
HRESULT SessionCore::TerminateSession(const void* data, DWORD size, DWORD flags) {
  if (flags != 0) return DPNERR_INVALIDFLAGS;
  if (size > wire::kMaxBlob || (size > 0 && data == nullptr)) return DPNERR_INVALIDPARAM;
  std::vector<std::uint8_t> blob;
  if (size > 0)
    blob.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
  std::lock_guard lk(mu_);
  if (!initialized_) return DPNERR_UNINITIALIZED;
  if (role_ != Role::Peer) return DPNERR_INVALIDINTERFACE;
  if (terminated_ || (!hosting_ && !connected_)) return DPNERR_NOCONNECTION;
  if (!isHost_) return DPNERR_NOTHOST;
  // The blob is captured by value, as the caller's buffer need not outlive the call.
  loop_.QueueLocked([this, blob] {
    std::vector<ENetPeer*> peers;
    {
      std::lock_guard l2(mu_);
      for (auto& [id, p] : players_)
        if (!p.local && p.peer != nullptr) peers.push_back(p.peer);
    }
    for (ENetPeer* p : peers) SendTerminate(p, blob, 3);
    {
      std::lock_guard l2(mu_);
      // With the peers cleared, EndSession finds none to disconnect. Its immediate disconnect
      // would discard the terminate frames still queued and send 1 in place of 3.
      for (auto& [id, p] : players_) p.peer = nullptr;
    }
    EndSession(DPNERR_HOSTTERMINATEDSESSION, blob, DPNDESTROYPLAYERREASON_SESSIONTERMINATED);
  });
  Wake();
  return S_OK;
}

HRESULT SessionCore::DestroyPlayer(DPNID player, const void* data, DWORD size, DWORD flags) {
  if (flags != 0) return DPNERR_INVALIDFLAGS;
  if (size > wire::kMaxBlob || (size > 0 && data == nullptr)) return DPNERR_INVALIDPARAM;
  std::vector<std::uint8_t> blob;
  if (size > 0)
    blob.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
  std::lock_guard lk(mu_);
  if (!initialized_) return DPNERR_UNINITIALIZED;
  if (role_ == Role::Client) return DPNERR_INVALIDINTERFACE;
  if (!hosting_ && !connected_) return DPNERR_NOCONNECTION;
  if (!IsHostLocked()) return DPNERR_NOTHOST;
  auto it = players_.find(player);
  // The host cannot remove its own player this way, nor one that is not created yet.
  if (it == players_.end() || it->second.local || !it->second.created) return DPNERR_INVALIDPLAYER;
  loop_.QueueLocked([this, player, blob] {
    ENetPeer* peer = nullptr;
    {
      std::lock_guard l2(mu_);
      auto p = players_.find(player);
      // The player may have left between the call and this step; its notices were then handled by
      // that removal.
      if (p == players_.end()) return;
      peer = p->second.peer;
      p->second.peer = nullptr;
    }
    // A null peer means the connection is already gone; the player is still removed below.
    if (peer != nullptr) SendTerminate(peer, blob, 2);
    // Peers hold links to each other, so the remaining ones are told that this player is gone.
    if (role_ == Role::Peer) {
      wire::Writer g;
      g.u8(wire::kPeerGone);
      g.u32(player);
      BroadcastFrame(g, player);
    }
    RemovePlayer(player, DPNDESTROYPLAYERREASON_HOSTDESTROYEDPLAYER, DPNERR_CONNECTIONLOST);
  });
  Wake();
  return S_OK;
}

}  // namespace dp
