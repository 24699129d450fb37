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

auto* Joining::ConnOf(ENetPeer* peer) {
  auto it = core_.conns_.find(peer);
  return it == core_.conns_.end() ? nullptr : &it->second;
}

// ------------------------------------------------------------------------------------------------ joiner
HRESULT SessionCore::Connect(const ApplicationDesc* desc, const Address* host, const Address* device,
                             const void* security, const void* credentials, const void* connectData,
                             DWORD connectDataSize, void* playerContext, void* asyncCtx, DPNHANDLE* h,
                             DWORD flags) {
  return joining_.Connect(desc, host, device, security, credentials, connectData, connectDataSize,
                          playerContext, asyncCtx, h, flags);
}

HRESULT Joining::Connect(const ApplicationDesc* desc, const Address* host, const Address* device,
                         const void* security, const void* credentials, const void* connectData,
                         DWORD connectDataSize, void* playerContext, void* asyncCtx, DPNHANDLE* h,
                         DWORD flags) {
  if (core_.role_ == Role::Server) return DPNERR_INVALIDINTERFACE;
  if (desc == nullptr || core_.CheckStructSize(desc->dwSize, sizeof(ApplicationDesc)) != S_OK)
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

  std::unique_lock lk(core_.mu_);
  if (!core_.initialized_ || core_.closing_) return DPNERR_UNINITIALIZED;
  if (core_.connected_ || core_.hosting_ || core_.terminated_) return DPNERR_ALREADYCONNECTED;
  if (connect_.active) return DPNERR_CONNECTING;
  if (sync && core_.OnServiceThread()) return DPNERR_NOTALLOWED;
  const HRESULT made = core_.EnsureHostLocked(&bind, core_.role_ == Role::Client ? 2 : 256);
  if (Failed(made)) return made;
  connect_ = ConnectOp{};
  connect_.active = true;
  connect_.handle = core_.NewHandleLocked();
  connect_.asyncCtx = asyncCtx;
  connect_.playerCtx = playerContext;
  const std::uint64_t span = std::max<std::uint64_t>(
      1000, std::uint64_t(core_.caps_.dwConnectTimeout) * (std::uint64_t(core_.caps_.dwConnectRetries) + 1));
  connect_.deadline = SessionCore::Now() + std::min<std::uint64_t>(span, 60000);
  connect_.addr = addr;
  connect_.app = desc->guidApplication;
  connect_.instance = desc->guidInstance;
  if (desc->pwszPassword != nullptr) connect_.password = desc->pwszPassword;
  if (connectDataSize > 0) {
    const auto* p = static_cast<const std::uint8_t*>(connectData);
    connect_.connectData.assign(p, p + connectDataSize);
  }
  const DPNHANDLE handle = connect_.handle;
  core_.loop_.QueueLocked([this, handle] { StartConnectAttempt(handle); });
  core_.Wake();
  if (h != nullptr) *h = handle;
  if (!sync) return DPNSUCCESS_PENDING;
  core_.WaitDone(
      lk, [&] { return connect_.done || connect_.handle != handle; },
      (connect_.deadline - SessionCore::Now()) + 3000);
  if (connect_.handle == handle && connect_.done) return connect_.result;
  return DPNERR_NOCONNECTION;
}

void Joining::StartConnectAttempt(DPNHANDLE handle) {
  ENetAddress addr{};
  {
    std::lock_guard lk(core_.mu_);
    if (!connect_.active || connect_.handle != handle || connect_.peer != nullptr) return;
    addr = connect_.addr;
  }
  ENetPeer* peer = core_.host_ != nullptr ? enet_host_connect(core_.host_, &addr, 3, 0) : nullptr;
  {
    std::lock_guard lk(core_.mu_);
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
  SessionCore::Conn c;
  c.kind = SessionCore::ConnKind::ToHost;
  core_.conns_[peer] = c;
}

bool Joining::RetryConnect(ENetPeer* failed) {
  DPNHANDLE handle;
  {
    std::lock_guard lk(core_.mu_);
    if (!connect_.active || connect_.peer != failed || SessionCore::Now() + kRetryRoomMs > connect_.deadline)
      return false;
    handle = connect_.handle;
    // The failed connection is gone already: nothing of it is to be reset.
    connect_.peer = nullptr;
  }
  core_.conns_.erase(failed);
  StartConnectAttempt(handle);
  return true;
}

void Joining::OnChallenge(ENetPeer* peer, wire::Reader& r) {
  auto* found = ConnOf(peer);
  if (found == nullptr) return;
  auto& conn = *found;
  if (conn.kind != SessionCore::ConnKind::ToHost || conn.join.sent) return;
  wire::ChallengeFrame ch;
  if (!wire::ParseChallenge(r, &ch)) return;
  wire::Writer w;
  {
    std::lock_guard lk(core_.mu_);
    if (!connect_.active || connect_.peer != peer) return;
    wire::JoinFrame j;
    j.kind = core_.role_ == Role::Peer ? 1 : 0;
    j.app = connect_.app;
    j.instance = connect_.instance;
    wire::PasswordProof(connect_.password, ch.nonce, j.proof);
    j.infoFlags = core_.localInfoFlags_;
    j.name = core_.localName_;
    j.data = core_.localData_;
    j.connectData = connect_.connectData;
    wire::WriteJoin(j, w);
  }
  conn.join.sent = true;
  core_.SendFrame(peer, w);
}

void Joining::OnAccept(ENetPeer* peer, wire::Reader& r) {
  auto* found = ConnOf(peer);
  if (found == nullptr) return;
  auto& conn = *found;
  if (conn.kind != SessionCore::ConnKind::ToHost || !conn.join.sent || conn.player != 0) return;
  wire::AcceptFrame a;
  if (!wire::ParseAccept(r, core_.role_ == Role::Peer, &a)) return;
  void* playerCtx;
  if (!AdoptSession(peer, a, &playerCtx)) return;
  conn.player = a.host;
  if (core_.role_ == Role::Peer) CreateJoinedPlayers(a, playerCtx);
  core_.mesh_.LinkToPeers(a.links);
  FinishConnect(S_OK, a.reply);
}

// The session the host described becomes this end's: its description, this end's player and the host's.
// False when the answer comes for a join that is over.
bool Joining::AdoptSession(ENetPeer* peer, wire::AcceptFrame& a, void** playerCtx) {
  SessionCore::AppDesc d;
  d.flags = a.flags;
  d.instance = a.instance;
  d.app = a.app;
  d.maxPlayers = a.maxPlayers;
  d.currentPlayers = a.currentPlayers;
  d.name = std::move(a.name);
  d.appReserved = std::move(a.appReserved);
  std::lock_guard lk(core_.mu_);
  if (!connect_.active || connect_.peer != peer) return false;
  core_.localId_ = a.you;
  core_.hostId_ = a.host;
  d.password = connect_.password;
  d.hasPassword = (d.flags & DPNSESSION_REQUIREPASSWORD) != 0;
  core_.desc_ = d;
  SessionCore::Player self;
  self.id = a.you;
  self.local = true;
  self.created = true;
  self.name = core_.localName_;
  self.data = core_.localData_;
  self.infoFlags = core_.localInfoFlags_;
  self.ctx = connect_.playerCtx;
  core_.players_[a.you] = std::move(self);
  SessionCore::Player h = SessionCore::Player::Remote(a.host, peer, std::move(a.hostName),
                                                      std::move(a.hostData), a.hostInfoFlags);
  h.created = true;
  core_.players_[a.host] = std::move(h);
  *playerCtx = connect_.playerCtx;
  core_.connected_ = true;
  return true;
}

// A peer that joined: its own player and the host's are created, and the other peers it is to link to are
// expected, each presenting the host's token.
void Joining::CreateJoinedPlayers(const wire::AcceptFrame& a, void* playerCtx) {
  MsgCreatePlayer self;
  self.dpnidPlayer = a.you;
  self.pvPlayerContext = playerCtx;
  core_.Call(DPN_MSGID_CREATE_PLAYER, &self);
  MsgCreatePlayer hp;
  hp.dpnidPlayer = a.host;
  core_.Call(DPN_MSGID_CREATE_PLAYER, &hp);
  std::lock_guard lk(core_.mu_);
  core_.players_[a.you].ctx = self.pvPlayerContext;
  core_.players_[a.you].created = true;
  core_.localCtx_ = self.pvPlayerContext;
  core_.players_[a.host].ctx = hp.pvPlayerContext;
  core_.players_[a.host].created = true;
  core_.mesh_.ExpectLinksLocked(a.links, a.token);
}

void Joining::OnReject(ENetPeer* peer, wire::Reader& r) {
  auto* found = ConnOf(peer);
  if (found == nullptr) return;
  auto& conn = *found;
  if (conn.kind != SessionCore::ConnKind::ToHost || conn.player != 0) return;
  wire::RejectFrame rej;
  if (!wire::ParseReject(r, &rej)) return;
  const HRESULT hr = rej.result;
  std::vector<std::uint8_t>& reply = rej.reply;
  {
    std::lock_guard lk(core_.mu_);
    if (!connect_.active || connect_.peer != peer) return;
  }
  // A host can only refuse: a success code here would be a lie.
  FinishConnect(Failed(hr) ? hr : DPNERR_HOSTREJECTEDCONNECTION, reply);
  core_.conns_.erase(peer);
  enet_peer_disconnect_now(peer, 1);
}

void Joining::FinishConnect(HRESULT hr, const std::vector<std::uint8_t>& reply) {
  MsgConnectComplete cc;
  ENetPeer* drop = nullptr;
  DPNHANDLE handle;
  {
    std::lock_guard lk(core_.mu_);
    if (!connect_.active) return;
    connect_.active = false;
    connect_.result = hr;
    handle = connect_.handle;
    cc.hAsyncOp = handle;
    cc.pvUserContext = connect_.asyncCtx;
    cc.dpnidLocal = Succeeded(hr) ? core_.localId_ : 0;
    if (Failed(hr)) drop = connect_.peer;
    connect_.peer = nullptr;
  }
  if (drop != nullptr) {
    auto it = core_.conns_.find(drop);
    if (it != core_.conns_.end()) {
      core_.conns_.erase(it);
      enet_peer_reset(drop);
    }
  }
  cc.hResultCode = hr;
  cc.pvApplicationReplyData = reply.empty() ? nullptr : reply.data();
  cc.dwApplicationReplyDataSize = static_cast<DWORD>(reply.size());
  core_.Call(DPN_MSGID_CONNECT_COMPLETE, &cc);
  // A synchronous Connect returns only after the handler has seen the completion.
  std::lock_guard lk(core_.mu_);
  // A new Connect may have started from inside the handler or right after it: leave that one alone.
  if (connect_.handle == handle) connect_.done = true;
  core_.cv_.notify_all();
}

bool Joining::CancelConnectLocked() {
  if (!connect_.active) return false;
  const DPNHANDLE ch = connect_.handle;
  core_.loop_.QueueLocked([this, ch] {
    bool still;
    {
      std::lock_guard l2(core_.mu_);
      still = connect_.active && connect_.handle == ch;
    }
    if (still) FinishConnect(DPNERR_USERCANCEL, {});
  });
  core_.Wake();
  return true;
}

// The pending join fails once its time is up.
void Joining::ExpireConnect(std::uint64_t now) {
  bool expired;
  {
    std::lock_guard lk(core_.mu_);
    expired = connect_.active && now > connect_.deadline;
  }
  if (expired) FinishConnect(DPNERR_NOCONNECTION, {});
}

// The joiner's connection to the host went: the transport gave up on this attempt, so another one starts
// while the join has time left; else the join fails.
void Joining::OnHostConnectionLost(ENetPeer* peer) {
  bool pending;
  {
    std::lock_guard lk(core_.mu_);
    pending = connect_.active && connect_.peer == peer;
  }
  if (pending && !RetryConnect(peer)) FinishConnect(DPNERR_NOCONNECTION, {});
}

// The object tears down: a pending join completes as cancelled.
void Joining::CancelOnTeardown() {
  bool joining;
  {
    std::lock_guard lk(core_.mu_);
    joining = connect_.active;
  }
  if (joining) FinishConnect(DPNERR_USERCANCEL, {});
}

// ------------------------------------------------------------------------------------------------ host
// A new incoming connection gets a challenge to prove the password against, and a while to join.
void Joining::OfferChallenge(ENetPeer* peer) {
  bool accepting;
  {
    std::lock_guard lk(core_.mu_);
    accepting = core_.role_ != Role::Client && (core_.hosting_ || core_.connected_) && !core_.terminated_ &&
                !core_.closing_;
  }
  if (!accepting) {
    enet_peer_reset(peer);
    return;
  }
  ApplyPeerTimeouts(peer);
  SessionCore::Conn c;
  c.kind = SessionCore::ConnKind::Incoming;
  wire::RandomBytes(c.join.nonce, 16);
  c.deadline = SessionCore::Now() + kJoinWaitMs;
  wire::Writer w;
  wire::ChallengeFrame ch;
  std::memcpy(ch.nonce, c.join.nonce, 16);
  wire::WriteChallenge(ch, w);
  core_.conns_[peer] = c;
  core_.SendFrame(peer, w);
}

// A join: checked, put to the handler (INDICATE_CONNECT), then the player is created (CREATE_PLAYER), the
// other peers learn of it and the joiner gets the session. Any refusal answers with its reason.
void Joining::OnJoin(ENetPeer* peer, wire::Reader& r) {
  auto* found = ConnOf(peer);
  if (found == nullptr) return;
  auto& conn = *found;
  if (conn.kind != SessionCore::ConnKind::Incoming || conn.join.answered || conn.player != 0) return;
  wire::JoinFrame join;
  if (!wire::ParseJoin(r, &join)) {
    enet_peer_reset(peer);
    core_.conns_.erase(peer);
    return;
  }
  conn.join.answered = true;
  const HRESULT verdict = JoinVerdict(conn.join, join);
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
    std::lock_guard lk(core_.mu_);
    closing = core_.closing_ || core_.terminated_;
  }
  // Accepted, but the session is going away (or the connection went) before the player could exist.
  if (closing || !PeerLive(peer)) {
    enet_peer_disconnect_later(peer, 0);
    MsgIndicatedConnectAborted ab;
    ab.pvPlayerContext = ic.pvPlayerContext;
    core_.Call(DPN_MSGID_INDICATED_CONNECT_ABORTED, &ab);
    return;
  }
  std::uint8_t token[16];
  wire::RandomBytes(token, 16);
  Others others;
  const DPNID id = AdmitPlayer(peer, join, ic.pvPlayerContext, &others);
  conn.player = id;

  MsgCreatePlayer cp;
  cp.dpnidPlayer = id;
  cp.pvPlayerContext = ic.pvPlayerContext;
  core_.Call(DPN_MSGID_CREATE_PLAYER, &cp);
  // Peers already in the session learn of the newcomer before it can reach them.
  if (core_.role_ == Role::Peer) AnnounceNewcomer(id, token, join, others);
  SendAccept(peer, id, cp.pvPlayerContext, token, others, reply);
}

// The host's checks of a join, in order: S_OK or the reason for the refusal.
HRESULT Joining::JoinVerdict(const ConnState& conn, const wire::JoinFrame& join) {
  HRESULT verdict = S_OK;
  std::lock_guard lk(core_.mu_);
  const bool wantPeer = core_.role_ == Role::Peer;
  if (core_.closing_ || core_.terminated_)
    verdict = DPNERR_NOCONNECTION;
  else if (core_.role_ == Role::Peer && !core_.isHost_)
    verdict = DPNERR_NOTHOST;
  else if (join.version != wire::kProtocolVersion)
    verdict = DPNERR_INVALIDVERSION;
  else if ((join.kind == 1) != wantPeer || join.kind > 1)
    verdict = DPNERR_INVALIDINTERFACE;
  else if (join.app != core_.desc_.app)
    verdict = DPNERR_INVALIDAPPLICATION;
  else if (join.instance != GUID_NULL && join.instance != core_.desc_.instance)
    verdict = DPNERR_INVALIDINSTANCE;
  else if (core_.desc_.flags & DPNSESSION_REQUIREPASSWORD) {
    std::uint8_t expect[wire::kProofSize];
    wire::PasswordProof(core_.desc_.password, conn.nonce, expect);
    if (!wire::ProofEqual(expect, join.proof)) verdict = DPNERR_INVALIDPASSWORD;
  }
  if (verdict == S_OK && core_.desc_.maxPlayers != 0 && core_.players_.size() >= core_.desc_.maxPlayers)
    verdict = DPNERR_SESSIONFULL;
  return verdict;
}

void Joining::RejectJoin(ENetPeer* peer, HRESULT why, const std::vector<std::uint8_t>& reply) {
  wire::Writer w;
  wire::WriteReject(wire::RejectFrame{why, reply}, w);
  core_.SendFrame(peer, w);
  enet_peer_disconnect_later(peer, 0);
}

// The handler's verdict on a join (INDICATE_CONNECT), with the reply data it gave for the joiner.
HRESULT Joining::IndicateConnect(ENetPeer* peer, const wire::JoinFrame& join, MsgIndicateConnect* ic,
                                 std::vector<std::uint8_t>* reply) {
  Address addr;
  AppendAddress(&addr, peer->address.host, peer->address.port);
  Address device;
  {
    std::lock_guard lk(core_.mu_);
    AppendAddress(&device, 0, core_.boundPort_);
  }
  ic->pvUserConnectData = join.connectData.empty() ? nullptr : join.connectData.data();
  ic->dwUserConnectDataSize = static_cast<DWORD>(join.connectData.size());
  ic->pAddressPlayer = &addr;
  ic->pAddressDevice = &device;
  const HRESULT answer = core_.Call(DPN_MSGID_INDICATE_CONNECT, ic);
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
DPNID Joining::AdmitPlayer(ENetPeer* peer, const wire::JoinFrame& join, void* playerCtx, Others* others) {
  std::lock_guard lk(core_.mu_);
  const DPNID id = core_.AllocIdLocked();
  SessionCore::Player p = SessionCore::Player::Remote(id, peer, join.name, join.data, join.infoFlags);
  p.ctx = playerCtx;
  // Created from the notice on: the handler may send to the newcomer from inside CREATE_PLAYER. What it
  // (or any thread) sends meanwhile waits in the queue and leaves after the join answer.
  p.created = true;
  p.linked = false;
  core_.players_[id] = std::move(p);
  if (core_.role_ == Role::Peer)
    for (auto& [oid, op] : core_.players_)
      if (!op.local && op.peer != nullptr && op.created && oid != id) others->emplace_back(oid, op.peer);
  return id;
}

void Joining::AnnounceNewcomer(DPNID id, const std::uint8_t token[16], const wire::JoinFrame& join,
                               const Others& others) {
  wire::Writer ex;
  wire::PeerExpectFrame pe;
  pe.id = id;
  std::memcpy(pe.token, token, 16);
  pe.infoFlags = join.infoFlags;
  pe.name = join.name;
  pe.data = join.data;
  wire::WritePeerExpect(pe, ex);
  for (auto& o : others) core_.SendFrame(o.second, ex);
}

// The join answer: the session's description, the host's player and, for a peer, the peers to link to.
// From then on sends to the newcomer may leave from any thread.
void Joining::SendAccept(ENetPeer* peer, DPNID id, void* playerCtx, const std::uint8_t token[16],
                         const Others& others, const std::vector<std::uint8_t>& reply) {
  wire::Writer w;
  {
    std::lock_guard lk(core_.mu_);
    auto& p = core_.players_[id];
    p.ctx = playerCtx;
    wire::AcceptFrame a;
    a.you = id;
    a.host = core_.localId_;
    a.flags = core_.desc_.flags;
    a.instance = core_.desc_.instance;
    a.app = core_.desc_.app;
    a.maxPlayers = core_.desc_.maxPlayers;
    a.currentPlayers = static_cast<DWORD>(core_.players_.size());
    a.name = core_.desc_.name;
    a.appReserved = core_.desc_.appReserved;
    a.hostInfoFlags = core_.localInfoFlags_;
    a.hostName = core_.localName_;
    a.hostData = core_.localData_;
    a.reply = reply;
    if (core_.role_ == Role::Peer) {
      std::memcpy(a.token, token, 16);
      for (auto& o : others) {
        auto f = core_.players_.find(o.first);
        if (f != core_.players_.end())
          a.links.push_back(wire::AcceptLink{f->second.id, f->second.ip, f->second.port});
      }
    }
    wire::WriteAccept(a, core_.role_ == Role::Peer, w);
  }
  core_.SendFrame(peer, w);
  std::lock_guard lk(core_.mu_);
  if (auto f = core_.players_.find(id); f != core_.players_.end()) f->second.linked = true;
}

}  // namespace dp
