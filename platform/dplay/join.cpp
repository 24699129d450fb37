// Joining a session and the handshake: a joining end's transport connect and its retry, the host's
// challenge, the join frame with its password proof, the host's checks and the handler's verdict, and the
// answer (accept or reject) that completes the joiner's Connect.
#include <algorithm>
#include <cstring>

#include "platform/dplay/core.h"
#include "platform/dplay/frames.h"

namespace dp {

namespace {

// How long an incoming connection may take to send its join.
constexpr std::uint64_t kJoinWaitMs = 10000;
// A failed transport connect is started again only when the join has this much time left.
constexpr std::uint64_t kRetryRoomMs = 500;

}  // namespace

// ------------------------------------------------------------------------------------------------ joiner
HRESULT SessionCore::Connect(const ApplicationDesc* desc, const Address* host, const Address* device,
                             const void* security, const void* credentials, const void* connectData,
                             DWORD connectDataSize, void* playerContext, void* asyncCtx, DPNHANDLE* h,
                             DWORD flags) {
  if (role_ == Role::Server) return DPNERR_INVALIDINTERFACE;
  if (desc == nullptr || CheckStructSize(desc->dwSize, sizeof(ApplicationDesc)) != S_OK)
    return DPNERR_INVALIDPARAM;
  if (flags & ~(DPNCONNECT_SYNC | DPNCONNECT_OKTOQUERYFORADDRESSING)) return DPNERR_INVALIDFLAGS;
  const bool sync = (flags & DPNCONNECT_SYNC) != 0;
  if (!sync && h == nullptr) return DPNERR_INVALIDPARAM;
  if (security != nullptr || credentials != nullptr) return DPNERR_INVALIDPARAM;
  if (connectDataSize > wire::kMaxBlob || (connectDataSize > 0 && connectData == nullptr))
    return DPNERR_INVALIDPARAM;
  if (host == nullptr) return DPNERR_INVALIDHOSTADDRESS;
  ENetAddress addr{};
  bool hasName = false;
  if (!ResolveHost(host, DPN_DEFAULT_PORT, &addr, &hasName) || !hasName) return DPNERR_INVALIDHOSTADDRESS;
  ENetAddress bind{};
  if (Failed(DeviceBind(device, 0, &bind))) return DPNERR_INVALIDDEVICEADDRESS;

  std::unique_lock lk(mu_);
  if (!initialized_ || closing_) return DPNERR_UNINITIALIZED;
  if (connected_ || hosting_ || terminated_) return DPNERR_ALREADYCONNECTED;
  if (connect_.active) return DPNERR_CONNECTING;
  if (sync && OnServiceThread()) return DPNERR_NOTALLOWED;
  const HRESULT made = EnsureHostLocked(&bind, role_ == Role::Client ? 2 : 256);
  if (Failed(made)) return made;
  connect_ = ConnectOp{};
  connect_.active = true;
  connect_.handle = NewHandleLocked();
  connect_.asyncCtx = asyncCtx;
  connect_.playerCtx = playerContext;
  const std::uint64_t span = std::max<std::uint64_t>(
      1000, std::uint64_t(caps_.dwConnectTimeout) * (std::uint64_t(caps_.dwConnectRetries) + 1));
  connect_.deadline = Now() + std::min<std::uint64_t>(span, 60000);
  connect_.addr = addr;
  connect_.app = desc->guidApplication;
  connect_.instance = desc->guidInstance;
  if (desc->pwszPassword != nullptr) connect_.password = desc->pwszPassword;
  if (connectDataSize > 0) {
    const auto* p = static_cast<const std::uint8_t*>(connectData);
    connect_.connectData.assign(p, p + connectDataSize);
  }
  const DPNHANDLE handle = connect_.handle;
  tasks_.push_back([this, handle] { StartConnectAttempt(handle); });
  Wake();
  if (h != nullptr) *h = handle;
  if (!sync) return DPNSUCCESS_PENDING;
  WaitDone(
      lk, [&] { return connect_.done || connect_.handle != handle; }, (connect_.deadline - Now()) + 3000);
  if (connect_.handle == handle && connect_.done) return connect_.result;
  return DPNERR_NOCONNECTION;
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

void SessionCore::OnChallenge(ENetPeer* peer, Conn& conn, wire::Reader& r) {
  if (conn.kind != ConnKind::ToHost || conn.join.sent) return;
  wire::ChallengeFrame ch;
  if (!wire::ParseChallenge(r, &ch)) return;
  wire::Writer w;
  {
    std::lock_guard lk(mu_);
    if (!connect_.active || connect_.peer != peer) return;
    wire::JoinFrame j;
    j.kind = role_ == Role::Peer ? 1 : 0;
    j.app = connect_.app;
    j.instance = connect_.instance;
    wire::PasswordProof(connect_.password, ch.nonce, j.proof);
    j.infoFlags = localInfoFlags_;
    j.name = localName_;
    j.data = localData_;
    j.connectData = connect_.connectData;
    wire::WriteJoin(j, w);
  }
  conn.join.sent = true;
  SendFrame(peer, w);
}

void SessionCore::OnAccept(ENetPeer* peer, Conn& conn, wire::Reader& r) {
  if (conn.kind != ConnKind::ToHost || !conn.join.sent || conn.player != 0) return;
  wire::AcceptFrame a;
  if (!wire::ParseAccept(r, role_ == Role::Peer, &a)) return;
  void* playerCtx;
  if (!AdoptSession(peer, a, &playerCtx)) return;
  conn.player = a.host;
  if (role_ == Role::Peer) CreateJoinedPlayers(a, playerCtx);
  mesh_.LinkToPeers(a.links);
  FinishConnect(S_OK, a.reply);
}

// The session the host described becomes this end's: its description, this end's player and the host's.
// False when the answer comes for a join that is over.
bool SessionCore::AdoptSession(ENetPeer* peer, wire::AcceptFrame& a, void** playerCtx) {
  AppDesc d;
  d.flags = a.flags;
  d.instance = a.instance;
  d.app = a.app;
  d.maxPlayers = a.maxPlayers;
  d.currentPlayers = a.currentPlayers;
  d.name = std::move(a.name);
  d.appReserved = std::move(a.appReserved);
  std::lock_guard lk(mu_);
  if (!connect_.active || connect_.peer != peer) return false;
  localId_ = a.you;
  hostId_ = a.host;
  d.password = connect_.password;
  d.hasPassword = (d.flags & DPNSESSION_REQUIREPASSWORD) != 0;
  desc_ = d;
  Player self;
  self.id = a.you;
  self.local = true;
  self.created = true;
  self.name = localName_;
  self.data = localData_;
  self.infoFlags = localInfoFlags_;
  self.ctx = connect_.playerCtx;
  players_[a.you] = std::move(self);
  Player h = Player::Remote(a.host, peer, std::move(a.hostName), std::move(a.hostData), a.hostInfoFlags);
  h.created = true;
  players_[a.host] = std::move(h);
  *playerCtx = connect_.playerCtx;
  connected_ = true;
  return true;
}

// A peer that joined: its own player and the host's are created, and the other peers it is to link to are
// expected, each presenting the host's token.
void SessionCore::CreateJoinedPlayers(const wire::AcceptFrame& a, void* playerCtx) {
  MsgCreatePlayer self;
  self.dpnidPlayer = a.you;
  self.pvPlayerContext = playerCtx;
  Call(DPN_MSGID_CREATE_PLAYER, &self);
  MsgCreatePlayer hp;
  hp.dpnidPlayer = a.host;
  Call(DPN_MSGID_CREATE_PLAYER, &hp);
  std::lock_guard lk(mu_);
  players_[a.you].ctx = self.pvPlayerContext;
  players_[a.you].created = true;
  localCtx_ = self.pvPlayerContext;
  players_[a.host].ctx = hp.pvPlayerContext;
  players_[a.host].created = true;
  mesh_.ExpectLinksLocked(a.links, a.token);
}

void SessionCore::OnReject(ENetPeer* peer, Conn& conn, wire::Reader& r) {
  if (conn.kind != ConnKind::ToHost || conn.player != 0) return;
  wire::RejectFrame rej;
  if (!wire::ParseReject(r, &rej)) return;
  const HRESULT hr = rej.result;
  std::vector<std::uint8_t>& reply = rej.reply;
  {
    std::lock_guard lk(mu_);
    if (!connect_.active || connect_.peer != peer) return;
  }
  // A host can only refuse: a success code here would be a lie.
  FinishConnect(Failed(hr) ? hr : DPNERR_HOSTREJECTEDCONNECTION, reply);
  conns_.erase(peer);
  enet_peer_disconnect_now(peer, 1);
}

void SessionCore::FinishConnect(HRESULT hr, const std::vector<std::uint8_t>& reply) {
  MsgConnectComplete cc;
  ENetPeer* drop = nullptr;
  DPNHANDLE handle;
  {
    std::lock_guard lk(mu_);
    if (!connect_.active) return;
    connect_.active = false;
    connect_.result = hr;
    handle = connect_.handle;
    cc.hAsyncOp = handle;
    cc.pvUserContext = connect_.asyncCtx;
    cc.dpnidLocal = Succeeded(hr) ? localId_ : 0;
    if (Failed(hr)) drop = connect_.peer;
    connect_.peer = nullptr;
  }
  if (drop != nullptr) {
    auto it = conns_.find(drop);
    if (it != conns_.end()) {
      conns_.erase(it);
      enet_peer_reset(drop);
    }
  }
  cc.hResultCode = hr;
  cc.pvApplicationReplyData = reply.empty() ? nullptr : reply.data();
  cc.dwApplicationReplyDataSize = static_cast<DWORD>(reply.size());
  Call(DPN_MSGID_CONNECT_COMPLETE, &cc);
  // A synchronous Connect returns only after the handler has seen the completion.
  std::lock_guard lk(mu_);
  // A new Connect may have started from inside the handler or right after it: leave that one alone.
  if (connect_.handle == handle) connect_.done = true;
  cv_.notify_all();
}

// A pending join is cancelled: it completes with DPNERR_USERCANCEL on the service thread, unless it ended
// meanwhile. False when there is none.
bool SessionCore::CancelConnectLocked() {
  if (!connect_.active) return false;
  const DPNHANDLE ch = connect_.handle;
  tasks_.push_back([this, ch] {
    bool still;
    {
      std::lock_guard l2(mu_);
      still = connect_.active && connect_.handle == ch;
    }
    if (still) FinishConnect(DPNERR_USERCANCEL, {});
  });
  Wake();
  return true;
}

// The pending join fails once its time is up.
void SessionCore::ExpireConnect(std::uint64_t now) {
  bool expired;
  {
    std::lock_guard lk(mu_);
    expired = connect_.active && now > connect_.deadline;
  }
  if (expired) FinishConnect(DPNERR_NOCONNECTION, {});
}

// ------------------------------------------------------------------------------------------------ host
// A new incoming connection gets a challenge to prove the password against, and a while to join.
void SessionCore::OfferChallenge(ENetPeer* peer) {
  bool accepting;
  {
    std::lock_guard lk(mu_);
    accepting = role_ != Role::Client && (hosting_ || connected_) && !terminated_ && !closing_;
  }
  if (!accepting) {
    enet_peer_reset(peer);
    return;
  }
  ApplyPeerTimeouts(peer);
  Conn c;
  c.kind = ConnKind::Incoming;
  wire::RandomBytes(c.join.nonce, 16);
  c.deadline = Now() + kJoinWaitMs;
  wire::Writer w;
  wire::ChallengeFrame ch;
  std::memcpy(ch.nonce, c.join.nonce, 16);
  wire::WriteChallenge(ch, w);
  conns_[peer] = c;
  SendFrame(peer, w);
}

// A join: checked, put to the handler (INDICATE_CONNECT), then the player is created (CREATE_PLAYER), the
// other peers learn of it and the joiner gets the session. Any refusal answers with its reason.
void SessionCore::OnJoin(ENetPeer* peer, Conn& conn, wire::Reader& r) {
  if (conn.kind != ConnKind::Incoming || conn.join.answered || conn.player != 0) return;
  wire::JoinFrame join;
  if (!wire::ParseJoin(r, &join)) {
    enet_peer_reset(peer);
    conns_.erase(peer);
    return;
  }
  conn.join.answered = true;
  const HRESULT verdict = JoinVerdict(conn, join);
  if (verdict != S_OK) {
    RejectJoin(peer, verdict, {});
    return;
  }
  MsgIndicateConnect ic;
  std::vector<std::uint8_t> reply;
  if (Failed(IndicateConnect(peer, join, &ic, &reply))) {
    RejectJoin(peer, DPNERR_HOSTREJECTEDCONNECTION, reply);
    return;
  }
  bool closing;
  {
    std::lock_guard lk(mu_);
    closing = closing_ || terminated_;
  }
  // Accepted, but the session is going away (or the connection went) before the player could exist.
  if (closing || !PeerLive(peer)) {
    enet_peer_disconnect_later(peer, 0);
    MsgIndicatedConnectAborted ab;
    ab.pvPlayerContext = ic.pvPlayerContext;
    Call(DPN_MSGID_INDICATED_CONNECT_ABORTED, &ab);
    return;
  }
  std::uint8_t token[16];
  wire::RandomBytes(token, 16);
  std::vector<std::pair<DPNID, ENetPeer*>> others;
  const DPNID id = AdmitPlayer(peer, join, ic.pvPlayerContext, &others);
  conn.player = id;

  MsgCreatePlayer cp;
  cp.dpnidPlayer = id;
  cp.pvPlayerContext = ic.pvPlayerContext;
  Call(DPN_MSGID_CREATE_PLAYER, &cp);
  // Peers already in the session learn of the newcomer before it can reach them.
  if (role_ == Role::Peer) AnnounceNewcomer(id, token, join, others);
  SendAccept(peer, id, cp.pvPlayerContext, token, others, reply);
}

// The host's checks of a join, in order: S_OK or the reason for the refusal.
HRESULT SessionCore::JoinVerdict(const Conn& conn, const wire::JoinFrame& join) {
  HRESULT verdict = S_OK;
  std::lock_guard lk(mu_);
  const bool wantPeer = role_ == Role::Peer;
  if (closing_ || terminated_)
    verdict = DPNERR_NOCONNECTION;
  else if (role_ == Role::Peer && !isHost_)
    verdict = DPNERR_NOTHOST;
  else if (join.version != wire::kProtocolVersion)
    verdict = DPNERR_INVALIDVERSION;
  else if ((join.kind == 1) != wantPeer || join.kind > 1)
    verdict = DPNERR_INVALIDINTERFACE;
  else if (join.app != desc_.app)
    verdict = DPNERR_INVALIDAPPLICATION;
  else if (join.instance != GUID_NULL && join.instance != desc_.instance)
    verdict = DPNERR_INVALIDINSTANCE;
  else if (desc_.flags & DPNSESSION_REQUIREPASSWORD) {
    std::uint8_t expect[wire::kProofSize];
    wire::PasswordProof(desc_.password, conn.join.nonce, expect);
    if (!wire::ProofEqual(expect, join.proof)) verdict = DPNERR_INVALIDPASSWORD;
  }
  if (verdict == S_OK && desc_.maxPlayers != 0 && players_.size() >= desc_.maxPlayers)
    verdict = DPNERR_SESSIONFULL;
  return verdict;
}

void SessionCore::RejectJoin(ENetPeer* peer, HRESULT why, const std::vector<std::uint8_t>& reply) {
  wire::Writer w;
  wire::WriteReject(wire::RejectFrame{why, reply}, w);
  SendFrame(peer, w);
  enet_peer_disconnect_later(peer, 0);
}

// The handler's verdict on a join (INDICATE_CONNECT), with the reply data it gave for the joiner.
HRESULT SessionCore::IndicateConnect(ENetPeer* peer, const wire::JoinFrame& join, MsgIndicateConnect* ic,
                                     std::vector<std::uint8_t>* reply) {
  Address addr;
  AppendAddress(&addr, peer->address.host, peer->address.port);
  Address device;
  {
    std::lock_guard lk(mu_);
    AppendAddress(&device, 0, boundPort_);
  }
  ic->pvUserConnectData = join.connectData.empty() ? nullptr : join.connectData.data();
  ic->dwUserConnectDataSize = static_cast<DWORD>(join.connectData.size());
  ic->pAddressPlayer = &addr;
  ic->pAddressDevice = &device;
  const HRESULT answer = Call(DPN_MSGID_INDICATE_CONNECT, ic);
  // The addresses were the handler's to read during the call only.
  ic->pAddressPlayer = nullptr;
  ic->pAddressDevice = nullptr;
  if (ic->pvReplyData != nullptr && ic->dwReplyDataSize > 0 && ic->dwReplyDataSize <= wire::kMaxBlob) {
    const auto* rp = static_cast<const std::uint8_t*>(ic->pvReplyData);
    reply->assign(rp, rp + ic->dwReplyDataSize);
  }
  return answer;
}

// The joiner becomes a player, and a peer host lists the peers it is to link to (others).
DPNID SessionCore::AdmitPlayer(ENetPeer* peer, const wire::JoinFrame& join, void* playerCtx,
                               std::vector<std::pair<DPNID, ENetPeer*>>* others) {
  std::lock_guard lk(mu_);
  const DPNID id = AllocIdLocked();
  Player p = Player::Remote(id, peer, join.name, join.data, join.infoFlags);
  p.ctx = playerCtx;
  // Created from the notice on: the handler may send to the newcomer from inside CREATE_PLAYER. What it
  // (or any thread) sends meanwhile waits in the queue and leaves after the join answer.
  p.created = true;
  p.linked = false;
  players_[id] = std::move(p);
  if (role_ == Role::Peer)
    for (auto& [oid, op] : players_)
      if (!op.local && op.peer != nullptr && op.created && oid != id) others->emplace_back(oid, op.peer);
  return id;
}

void SessionCore::AnnounceNewcomer(DPNID id, const std::uint8_t token[16], const wire::JoinFrame& join,
                                   const std::vector<std::pair<DPNID, ENetPeer*>>& others) {
  wire::Writer ex;
  wire::PeerExpectFrame pe;
  pe.id = id;
  std::memcpy(pe.token, token, 16);
  pe.infoFlags = join.infoFlags;
  pe.name = join.name;
  pe.data = join.data;
  wire::WritePeerExpect(pe, ex);
  for (auto& o : others) SendFrame(o.second, ex);
}

// The join answer: the session's description, the host's player and, for a peer, the peers to link to.
// From then on sends to the newcomer may leave from any thread.
void SessionCore::SendAccept(ENetPeer* peer, DPNID id, void* playerCtx, const std::uint8_t token[16],
                             const std::vector<std::pair<DPNID, ENetPeer*>>& others,
                             const std::vector<std::uint8_t>& reply) {
  wire::Writer w;
  {
    std::lock_guard lk(mu_);
    auto& p = players_[id];
    p.ctx = playerCtx;
    wire::AcceptFrame a;
    a.you = id;
    a.host = localId_;
    a.flags = desc_.flags;
    a.instance = desc_.instance;
    a.app = desc_.app;
    a.maxPlayers = desc_.maxPlayers;
    a.currentPlayers = static_cast<DWORD>(players_.size());
    a.name = desc_.name;
    a.appReserved = desc_.appReserved;
    a.hostInfoFlags = localInfoFlags_;
    a.hostName = localName_;
    a.hostData = localData_;
    a.reply = reply;
    if (role_ == Role::Peer) {
      std::memcpy(a.token, token, 16);
      for (auto& o : others) {
        auto f = players_.find(o.first);
        if (f != players_.end())
          a.links.push_back(wire::AcceptLink{f->second.id, f->second.ip, f->second.port});
      }
    }
    wire::WriteAccept(a, role_ == Role::Peer, w);
  }
  SendFrame(peer, w);
  std::lock_guard lk(mu_);
  if (auto f = players_.find(id); f != players_.end()) f->second.linked = true;
}

}  // namespace dp
