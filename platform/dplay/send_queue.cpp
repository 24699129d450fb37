// Send queue and pacing: SendTo and its fast path, the per-player queues by priority and their drain into
// ENet packets (at most kMaxInflight a player), the datagram bundling of sends from callers' threads, the
// send completions (on ENet's free of a packet, or on the receiver's notice for complete-on-process), time-outs
// and cancels (class Sending, sending.h).
#include <algorithm>
#include <cstring>

#include "platform/dplay/core.h"

namespace dp {

namespace {

constexpr DWORD kSendFlags = DPNSEND_NOCOPY | DPNSEND_NOCOMPLETE | DPNSEND_COMPLETEONPROCESS |
                             DPNSEND_GUARANTEED | DPNSEND_NONSEQUENTIAL | DPNSEND_NOLOOPBACK |
                             DPNSEND_PRIORITY_LOW | DPNSEND_PRIORITY_HIGH | DPNSEND_COALESCE | DPNSEND_SYNC;
constexpr int kMaxInflight = 32;           // ENet packets of one player not yet freed by ENet
constexpr std::size_t kInlineTargets = 4;  // sends to more players leave from the service thread
// Unguaranteed packets larger than this go in unreliable fragments.
constexpr std::size_t kFragmentAbove = 1200;

DWORD& Transmitted(ConnectionInfo& s, int prio) {
  return prio == 0   ? s.dwMessagesTransmittedHighPriority
         : prio == 1 ? s.dwMessagesTransmittedNormalPriority
                     : s.dwMessagesTransmittedLowPriority;
}

DWORD& TimedOut(ConnectionInfo& s, int prio) {
  return prio == 0   ? s.dwMessagesTimedOutHighPriority
         : prio == 1 ? s.dwMessagesTimedOutNormalPriority
                     : s.dwMessagesTimedOutLowPriority;
}

int PriorityOf(DWORD flags) {
  return (flags & DPNSEND_PRIORITY_HIGH) ? 0 : (flags & DPNSEND_PRIORITY_LOW) ? 2 : 1;
}

void FreeThunk(ENetPacket* packet);

}  // namespace

// What an ENet packet made from a queued piece reports when ENet frees it.
struct Sending::Tracker {
  SessionCore* core = nullptr;  // ENet may free the packet on a sending thread as well
  DPNID player = 0;
  std::shared_ptr<SendOp> op;
  ENetPeer* peer = nullptr;
  bool cop = false;
  std::uint32_t seq = 0;
  bool failed = false;
};

struct Sending::SendTargets {
  std::vector<SessionCore::Player*> players;
  bool loop = false;
};

namespace {

void FreeThunk(ENetPacket* packet) {
  auto* t = static_cast<Sending::Tracker*>(packet->userData);
  if (t != nullptr && t->core != nullptr) t->core->OnPacketFreed(t);
}

}  // namespace

// ------------------------------------------------------------------------------------------------ queue
bool SendQueue::Next(int prio, int maxInflight, Piece* pc) {
  auto& q = q_[prio];
  if (q.empty() || inflight_ >= maxInflight) return false;
  *pc = std::move(q.front());
  q.pop_front();
  return true;
}

void SendQueue::Count(int prio, DWORD* msgs, DWORD* bytes) const {
  for (auto& pc : q_[prio]) {
    (*msgs)++;
    *bytes += static_cast<DWORD>(pc.payload->size());
  }
}

std::vector<std::shared_ptr<SendOp>> SendQueue::TakeQueued(int prioMask,
                                                           const std::shared_ptr<SendOp>& only) {
  std::vector<std::shared_ptr<SendOp>> taken;
  for (int prio = 0; prio < 3; ++prio) {
    if (!(prioMask & (1 << prio))) continue;
    auto& q = q_[prio];
    for (auto it = q.begin(); it != q.end();) {
      if (!only || it->op == only) {
        taken.push_back(it->op);
        it = q.erase(it);
      } else {
        ++it;
      }
    }
  }
  return taken;
}

std::uint32_t SendQueue::StartWait(const Piece& pc, int prio) {
  const std::uint32_t seq = nextSeq_++;
  if (nextSeq_ == 0) nextSeq_ = 1;
  waits_[seq] = Wait{pc.op, pc.deadline, prio};
  return seq;
}

std::shared_ptr<SendOp> SendQueue::EndWait(std::uint32_t seq) {
  auto w = waits_.find(seq);
  if (w == waits_.end()) return nullptr;
  auto op = w->second.op;
  waits_.erase(w);
  return op;
}

std::vector<std::shared_ptr<SendOp>> SendQueue::TakeWaits() {
  std::vector<std::shared_ptr<SendOp>> taken;
  for (auto& [seq, w] : waits_) taken.push_back(w.op);
  waits_.clear();
  return taken;
}

std::vector<SendQueue::Dropped> SendQueue::Expire(std::uint64_t now) {
  std::vector<Dropped> dropped;
  for (int prio = 0; prio < 3; ++prio) {
    auto& q = q_[prio];
    for (auto it = q.begin(); it != q.end();) {
      if (Expired(*it, now)) {
        dropped.push_back(Dropped{it->op, prio, it->payload->size(), true});
        it = q.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto w = waits_.begin(); w != waits_.end();) {
    if (w->second.deadline != 0 && now > w->second.deadline) {
      dropped.push_back(Dropped{w->second.op, w->second.prio, 0, false});
      w = waits_.erase(w);
    } else {
      ++w;
    }
  }
  return dropped;
}

// ------------------------------------------------------------------------------------------------ SendTo
HRESULT SessionCore::SendTo(DPNID target, const BufferDesc* bufs, DWORD count, DWORD timeoutMs, void* ctx,
                            DPNHANDLE* h, DWORD flags) {
  return sending_.SendTo(target, bufs, count, timeoutMs, ctx, h, flags);
}

HRESULT SessionCore::GetSendQueueInfo(DPNID player, DWORD* numMsgs, DWORD* numBytes, DWORD flags) {
  return sending_.GetSendQueueInfo(player, numMsgs, numBytes, flags);
}

HRESULT Sending::SendTo(DPNID target, const BufferDesc* bufs, DWORD count, DWORD timeoutMs, void* ctx,
                        DPNHANDLE* h, DWORD flags) {
  std::size_t total = 0;
  const HRESULT valid = CheckSend(bufs, count, h, flags, &total);
  if (valid != S_OK) return valid;
  std::unique_lock lk(core_.mu_);
  SendTargets to;
  const HRESULT found = SendTargetsLocked(target, flags, &to);
  if (found != S_OK) return found;
  if (DirectSendFitsLocked(flags, to) && core_.loop_.EnetLock().try_lock())
    return SendDirect(lk, *to.players[0], bufs, count, total, flags, h);

  auto payload = std::make_shared<std::vector<std::uint8_t>>();
  payload->reserve(total);
  for (DWORD i = 0; i < count; ++i)
    payload->insert(payload->end(), bufs[i].pBufferData, bufs[i].pBufferData + bufs[i].dwBufferSize);
  const bool sync = (flags & DPNSEND_SYNC) != 0;
  auto op = std::make_shared<SendOp>();
  op->handle = core_.NewHandleLocked();
  op->ctx = (flags & DPNSEND_NOCOMPLETE) ? nullptr : ctx;
  op->flags = flags;
  op->start = SessionCore::Now();
  op->notify = !sync && !(flags & DPNSEND_NOCOMPLETE);
  op->remaining = static_cast<int>(to.players.size()) + (to.loop ? 1 : 0);
  if (h != nullptr) *h = op->handle;
  if (op->remaining == 0) {
    // Nobody to send to: the send has succeeded.
    op->remaining = 1;
    FinishPieceLocked(op, S_OK);
    return sync ? S_OK : DPNSUCCESS_PENDING;
  }
  sendOps_[op->handle] = op;
  const int prio = PriorityOf(flags);
  const std::uint64_t deadline = timeoutMs != 0 ? op->start + timeoutMs : 0;
  for (SessionCore::Player* p : to.players) p->out.Push(prio, Piece{op, payload, deadline, prio});
  bool wake = to.loop;
  if (!to.players.empty() && !SendQueuedFromCaller(lk, to)) wake = true;
  if (to.loop) PostLoopback(op, payload);
  if (wake) core_.Wake();
  if (!sync) return DPNSUCCESS_PENDING;
  if (core_.OnServiceThread()) return S_OK;  // cannot wait for our own thread: the send is on its way
  const std::uint64_t bound = timeoutMs != 0 ? std::uint64_t(timeoutMs) + 2000 : 30000;
  core_.WaitDone(
      lk, [&] { return op->done; }, bound);
  return op->done ? op->result : DPNERR_TIMEDOUT;
}

// The checks of a send's arguments, and its size.
HRESULT Sending::CheckSend(const BufferDesc* bufs, DWORD count, const DPNHANDLE* h, DWORD flags,
                           std::size_t* total) {
  if (bufs == nullptr || count == 0 || count > 64) return DPNERR_INVALIDPARAM;
  if (flags & ~kSendFlags) return DPNERR_INVALIDFLAGS;
  if ((flags & DPNSEND_PRIORITY_HIGH) && (flags & DPNSEND_PRIORITY_LOW)) return DPNERR_INVALIDFLAGS;
  if ((flags & DPNSEND_COMPLETEONPROCESS) && (flags & DPNSEND_NOCOMPLETE)) return DPNERR_INVALIDFLAGS;
  const bool sync = (flags & DPNSEND_SYNC) != 0;
  if (!sync && !(flags & DPNSEND_NOCOMPLETE) && h == nullptr) return DPNERR_INVALIDPARAM;
  *total = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (bufs[i].dwBufferSize > 0 && bufs[i].pBufferData == nullptr) return DPNERR_INVALIDPARAM;
    *total += bufs[i].dwBufferSize;
    if (*total > kMaxSendSize) return DPNERR_INVALIDPARAM;
  }
  return S_OK;
}

// The players a send goes to (a Client's always to its server) and whether it loops back to this end's own
// player; S_OK, or why there is no such target.
HRESULT Sending::SendTargetsLocked(DPNID target, DWORD flags, SendTargets* to) {
  SessionCore& c = core_;
  if (!c.initialized_ || c.closing_) return DPNERR_UNINITIALIZED;
  if (c.role_ == Role::Client) {
    if (!c.connected_) return c.terminated_ ? DPNERR_CONNECTIONLOST : DPNERR_NOCONNECTION;
    target = c.hostId_;
  } else {
    if (c.terminated_) return DPNERR_CONNECTIONLOST;
    if (!c.hosting_ && !c.connected_) return DPNERR_NOCONNECTION;
  }
  const bool noLoop = (flags & DPNSEND_NOLOOPBACK) != 0;
  auto addPlayer = [&](SessionCore::Player& p, bool direct) {
    if (!p.created) return;
    if (p.local) {
      if (direct || !noLoop) to->loop = true;
    } else if (p.peer != nullptr) {
      to->players.push_back(&p);
    }
  };
  if (target == 0) {
    for (auto& [id, p] : c.players_) addPlayer(p, false);
  } else if (const Group* g = c.groups_.Find(target)) {
    for (DPNID m : g->members) {
      auto p = c.players_.find(m);
      if (p != c.players_.end()) addPlayer(p->second, false);
    }
  } else if (auto p = c.players_.find(target);
             p != c.players_.end() && p->second.created && (p->second.local || p->second.peer != nullptr)) {
    addPlayer(p->second, true);
  } else {
    return c.role_ == Role::Client ? DPNERR_CONNECTIONLOST : DPNERR_INVALIDPLAYER;
  }
  if (c.role_ == Role::Client) to->loop = false;
  return S_OK;
}

// An unguaranteed send that wants no completion, to one linked player with nothing queued before it, from a
// thread other than the service thread while no posted work waits: it may go straight into an ENet packet.
bool Sending::DirectSendFitsLocked(DWORD flags, const SendTargets& to) const {
  if ((flags & (DPNSEND_NOCOMPLETE | DPNSEND_GUARANTEED | DPNSEND_SYNC)) != DPNSEND_NOCOMPLETE || to.loop ||
      to.players.size() != 1)
    return false;
  const SessionCore::Player& p = *to.players[0];
  return p.linked && p.out.Empty() && !core_.OnServiceThread() && !core_.loop_.QueuedLocked() &&
         core_.host_ != nullptr;
}

// The fast path, with the ENet lock taken: the packet is built from the caller's buffers, with no send record,
// no tracker and no copy. The send-context number still advances. Releases both locks.
template <class Player>
HRESULT Sending::SendDirect(std::unique_lock<std::mutex>& lk, Player& p, const BufferDesc* bufs, DWORD count,
                            std::size_t total, DWORD flags, DPNHANDLE* h) {
  const std::size_t size = 2 + total;
  std::uint32_t pf = 0;
  std::uint8_t channel = 1;
  if (flags & DPNSEND_NONSEQUENTIAL) {
    pf = ENET_PACKET_FLAG_UNSEQUENCED;
    channel = 2;
  }
  if (size > kFragmentAbove) pf |= ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
  ENetPacket* pkt = enet_packet_create(nullptr, size, pf);
  if (pkt == nullptr) {
    core_.loop_.EnetLock().unlock();
    return E_OUTOFMEMORY;
  }
  pkt->data[0] = wire::kData;
  pkt->data[1] = 0;
  std::size_t at = 2;
  for (DWORD i = 0; i < count; ++i) {
    if (bufs[i].dwBufferSize > 0) std::memcpy(pkt->data + at, bufs[i].pBufferData, bufs[i].dwBufferSize);
    at += bufs[i].dwBufferSize;
  }
  p.bytesSentTotal += size;
  p.stats.dwBytesSentNonGuaranteed += static_cast<DWORD>(size);
  p.stats.dwPacketsSentNonGuaranteed++;
  Transmitted(p.stats, PriorityOf(flags))++;
  ENetPeer* peer = p.peer;
  ENetHost* host = core_.host_;
  const DPNHANDLE handle = core_.NewHandleLocked();
  if (h != nullptr) *h = handle;
  lk.unlock();
  if (enet_peer_send(peer, channel, pkt) < 0) enet_packet_destroy(pkt);
  const bool held = !FlushFromSenderLocked(host);
  ProcessFreed();
  core_.loop_.EnetLock().unlock();
  if (held) core_.Wake();
  return DPNSUCCESS_PENDING;
}

// The common case leaves from the caller's thread at once, without waking the service thread: when ENet is
// free (the service thread waits or runs the handler), no posted work comes before this send, and it goes to
// a few players only. Otherwise the service thread sends it, in its next round: a send to many players costs
// a datagram each, which the caller (a game frame) should not wait for. False when the service thread is
// to send (some or all of it). The layer lock is released meanwhile, and the players of to are emptied.
bool Sending::SendQueuedFromCaller(std::unique_lock<std::mutex>& lk, SendTargets& to) {
  std::vector<SessionCore::Player*>& players = to.players;
  if (core_.OnServiceThread() || core_.loop_.QueuedLocked() || core_.host_ == nullptr ||
      players.size() > kInlineTargets || !core_.loop_.EnetLock().try_lock())
    return false;
  bool done = true;
  ENetHost* host = core_.host_;
  std::vector<Out> out;
  const std::uint64_t now = SessionCore::Now();
  for (SessionCore::Player* p : players) {
    if (p->linked) DrainLocked(p->id, *p, now, out);
    done = done && p->out.Empty();
  }
  players.clear();  // the players may change while the layer lock is released
  lk.unlock();
  if (!out.empty()) lastSendUs_.store(SessionCore::NowUs(), std::memory_order_relaxed);
  SendOut(out);
  if (!FlushFromSenderLocked(host)) done = false;
  ProcessFreed();
  core_.loop_.EnetLock().unlock();
  lk.lock();
  return done;
}

// A send that includes this end's own player reaches its handler from the service thread.
void Sending::PostLoopback(const std::shared_ptr<SendOp>& op,
                           const std::shared_ptr<std::vector<std::uint8_t>>& payload) {
  const DPNID self = core_.localId_;
  core_.loop_.QueueLocked([this, op, payload, self] {
    MsgReceive m;
    {
      std::lock_guard l2(core_.mu_);
      auto it = core_.players_.find(self);
      if (it == core_.players_.end()) {
        FinishPieceLocked(op, DPNERR_CONNECTIONLOST);
        return;
      }
      m.pvPlayerContext = it->second.ctx;
    }
    m.dpnidSender = self;
    m.pReceiveData = payload->empty() ? nullptr : payload->data();
    m.dwReceiveDataSize = static_cast<DWORD>(payload->size());
    m.dwReceiveFlags = (op->flags & DPNSEND_GUARANTEED) ? DPNRECEIVE_GUARANTEED : 0;
    core_.Call(DPN_MSGID_RECEIVE, &m);
    std::lock_guard l2(core_.mu_);
    FinishPieceLocked(op, S_OK);
  });
}

// A caller's send went to ENet: flushed now or left to the service thread (see SendPacer). False when the
// send was held.
bool Sending::FlushFromSenderLocked(ENetHost* host) {
  const std::uint64_t nowUs = SessionCore::NowUs();
  lastSendUs_.store(nowUs, std::memory_order_relaxed);
  return pacer_.FlushFromCaller(host, nowUs);
}

// ------------------------------------------------------------------------------------------------ queues

template <class Player>
void Sending::DrainLocked(DPNID id, Player& p, std::uint64_t now, std::vector<Out>& out) {
  for (int prio = 0; prio < 3; ++prio) {
    Piece pc;
    while (p.out.Next(prio, kMaxInflight, &pc)) {
      if (SendQueue::Expired(pc, now)) {
        TimedOut(p.stats, prio)++;
        p.stats.dwPacketsDropped++;
        p.stats.dwBytesDropped += static_cast<DWORD>(pc.payload->size());
        FinishPieceLocked(pc.op, DPNERR_TIMEDOUT);
        continue;
      }
      PacketFromPieceLocked(id, p, pc, prio, out);
    }
  }
}

// One queued piece as an ENet packet on its way out: the data frame's header (and the sequence number of a
// complete-on-process wait), the channel and flags of its kind, the tracker that reports its free.
template <class Player>
void Sending::PacketFromPieceLocked(DPNID id, Player& p, const Piece& pc, int prio, std::vector<Out>& out) {
  const DWORD f = pc.op->flags;
  const bool guaranteed = (f & DPNSEND_GUARANTEED) != 0;
  const bool cop = (f & DPNSEND_COMPLETEONPROCESS) != 0;
  wire::Writer w;
  w.u8(wire::kData);
  w.u8(static_cast<std::uint8_t>((guaranteed ? wire::kDataGuaranteed : 0) |
                                 (cop ? wire::kDataCompleteOnProcess : 0)));
  auto* t = new Tracker;
  t->core = &core_;
  t->player = id;
  t->op = pc.op;
  t->peer = p.peer;
  t->cop = cop;
  if (cop) {
    t->seq = p.out.StartWait(pc, prio);
    w.u32(t->seq);
  }
  w.bytes(pc.payload->data(), pc.payload->size());
  std::uint32_t pf = 0;
  std::uint8_t channel = 0;
  if (guaranteed) {
    pf = ENET_PACKET_FLAG_RELIABLE;
  } else if (f & DPNSEND_NONSEQUENTIAL) {
    pf = ENET_PACKET_FLAG_UNSEQUENCED;
    channel = 2;
  } else {
    channel = 1;
  }
  if (!guaranteed && w.data().size() > kFragmentAbove) pf |= ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
  ENetPacket* pkt = enet_packet_create(w.data().data(), w.data().size(), pf);
  if (pkt == nullptr) {
    if (cop) p.out.EndWait(t->seq);
    delete t;
    FinishPieceLocked(pc.op, E_OUTOFMEMORY);
    return;
  }
  pkt->userData = t;
  pkt->freeCallback = FreeThunk;
  p.out.Sent();
  p.bytesSentTotal += w.data().size();
  if (guaranteed) {
    p.stats.dwBytesSentGuaranteed += static_cast<DWORD>(w.data().size());
    p.stats.dwPacketsSentGuaranteed++;
  } else {
    p.stats.dwBytesSentNonGuaranteed += static_cast<DWORD>(w.data().size());
    p.stats.dwPacketsSentNonGuaranteed++;
  }
  Transmitted(p.stats, prio)++;
  out.push_back(Out{p.peer, pkt, channel, t});
}

void Sending::SendOut(std::vector<Out>& out) {
  for (auto& o : out) {
    if (enet_peer_send(o.peer, o.channel, o.pkt) < 0) {
      o.t->failed = true;
      enet_packet_destroy(o.pkt);  // the free callback reports the failure
    }
  }
  out.clear();
}

void Sending::Pump() {
  std::vector<Out> out;
  const std::uint64_t now = SessionCore::Now();
  {
    std::lock_guard lk(core_.mu_);
    const bool stats = now - lastStats_ >= 1000;
    if (stats) lastStats_ = now;
    for (auto& [id, p] : core_.players_) {
      if (p.local || p.peer == nullptr || !p.created) continue;
      p.stats.dwRoundTripLatencyMS = p.peer->roundTripTime;
      p.stats.dwPacketsRetried = p.peer->packetsLost;
      if (stats) {
        p.stats.dwThroughputBPS = static_cast<DWORD>(p.bytesSentTotal - p.lastBytes);
        p.stats.dwPeakThroughputBPS = std::max(p.stats.dwPeakThroughputBPS, p.stats.dwThroughputBPS);
        p.lastBytes = p.bytesSentTotal;
      }
      DrainLocked(id, p, now, out);
    }
  }
  if (!out.empty()) {
    const std::uint64_t nowUs = SessionCore::NowUs();
    core_.loop_.MarkActive(nowUs);
    lastSendUs_.store(nowUs, std::memory_order_relaxed);
  }
  SendOut(out);
}

HRESULT Sending::GetSendQueueInfo(DPNID player, DWORD* numMsgs, DWORD* numBytes, DWORD flags) {
  if (flags & ~DWORD(7)) return DPNERR_INVALIDFLAGS;
  const int mask = flags == 0 ? 7 : static_cast<int>(flags);
  std::lock_guard lk(core_.mu_);
  if (!core_.initialized_) return DPNERR_UNINITIALIZED;
  if (core_.role_ == Role::Client) {
    if (!core_.connected_) return DPNERR_NOCONNECTION;
    player = core_.hostId_;
  }
  DWORD msgs = 0, bytes = 0;
  // Flag bits: 1 normal, 2 high, 4 low; queues: 0 high, 1 normal, 2 low.
  const int bitOf[3] = {DPNGETSENDQUEUEINFO_PRIORITY_HIGH, DPNGETSENDQUEUEINFO_PRIORITY_NORMAL,
                        DPNGETSENDQUEUEINFO_PRIORITY_LOW};
  auto count = [&](const SessionCore::Player& p) {
    for (int q = 0; q < 3; ++q) {
      if (!(mask & bitOf[q])) continue;
      p.out.Count(q, &msgs, &bytes);
    }
  };
  if (player == 0) {
    // 0: the queues of every player together.
    for (auto& [id, p] : core_.players_) count(p);
  } else {
    auto it = core_.players_.find(player);
    if (it == core_.players_.end() || it->second.local) return DPNERR_INVALIDPLAYER;
    count(it->second);
  }
  if (numMsgs != nullptr) *numMsgs = msgs;
  if (numBytes != nullptr) *numBytes = bytes;
  return S_OK;
}

// Complete-on-process waits and queued unguaranteed sends past their time-out. A guaranteed send, once
// accepted, is never dropped: it waits behind the in-flight cap however long that takes.
void Sending::ExpireSendsLocked(std::uint64_t now) {
  for (auto& [id, p] : core_.players_) {
    for (const auto& d : p.out.Expire(now)) {
      if (d.queued) {
        p.stats.dwPacketsDropped++;
        p.stats.dwBytesDropped += static_cast<DWORD>(d.bytes);
      }
      TimedOut(p.stats, d.prio)++;
      FinishPieceLocked(d.op, DPNERR_TIMEDOUT);
    }
  }
}

// ------------------------------------------------------------------------------------------------ completions

void Sending::FinishPieceLocked(const std::shared_ptr<SendOp>& op, HRESULT r) {
  if (!op || op->done) return;
  if (Failed(r) && Succeeded(op->result)) op->result = r;
  if (--op->remaining > 0) return;
  op->done = true;
  sendOps_.erase(op->handle);
  core_.cv_.notify_all();
  if (op->notify) {
    const DWORD elapsed = static_cast<DWORD>(SessionCore::Now() - op->start);
    auto o = op;
    core_.loop_.QueueLocked([this, o, elapsed] {
      MsgSendComplete m;
      m.hAsyncOp = o->handle;
      m.pvUserContext = o->ctx;
      m.hResultCode = o->result;
      m.dwSendTime = elapsed;
      core_.Call(DPN_MSGID_SEND_COMPLETE, &m);
    });
    core_.Wake();
  }
}

void Sending::OnPacketFreed(Tracker* t) {
  if (!PeerLive(t->peer)) t->failed = true;
  freed_.push_back(t);
}

void Sending::ProcessFreed() {
  if (freed_.empty()) return;
  std::vector<Tracker*> list;
  list.swap(freed_);
  std::lock_guard lk(core_.mu_);
  for (Tracker* t : list) {
    auto it = core_.players_.find(t->player);
    if (it != core_.players_.end()) {
      SessionCore::Player& p = it->second;
      p.out.Freed();
      if (t->cop) {
        // A complete-on-process send completes on the receiver's notice, unless the packet was lost.
        if (t->failed && p.out.EndWait(t->seq)) FinishPieceLocked(t->op, DPNERR_CONNECTIONLOST);
      } else {
        FinishPieceLocked(t->op, t->failed ? DPNERR_CONNECTIONLOST : S_OK);
      }
    } else if (!t->cop) {
      // The player has gone: what it still had in flight did not arrive for sure.
      FinishPieceLocked(t->op, DPNERR_CONNECTIONLOST);
    }
    delete t;
  }
}

void Sending::OnProcessed(DPNID from, wire::Reader& r) {
  const std::uint32_t seq = r.u32();
  if (!r.atEnd()) return;
  std::lock_guard lk(core_.mu_);
  auto it = core_.players_.find(from);
  if (from == 0 || it == core_.players_.end()) return;
  if (auto op = it->second.out.EndWait(seq)) FinishPieceLocked(op, S_OK);
}

HRESULT Sending::CancelQueuedLocked(SendQueue& q, int prioMask, const std::shared_ptr<SendOp>& only,
                                    HRESULT why) {
  const auto taken = q.TakeQueued(prioMask, only);
  for (const auto& op : taken) FinishPieceLocked(op, why);
  return taken.empty() ? DPNERR_CANNOTCANCEL : S_OK;
}

void Sending::EndAllLocked(SendQueue& q, HRESULT why) {
  CancelQueuedLocked(q, 7, nullptr, why);
  for (const auto& op : q.TakeWaits()) FinishPieceLocked(op, why);
}

void Sending::AbandonAllLocked() {
  for (auto& [h, op] : sendOps_) op->done = true;
  sendOps_.clear();
}

// ------------------------------------------------------------------------------------------------ cancel
HRESULT Sending::CancelAsyncOperation(DPNHANDLE h, DWORD flags) {
  SessionCore& c = core_;
  std::unique_lock lk(c.mu_);
  if (!c.initialized_) return DPNERR_UNINITIALIZED;
  if (flags & DPNCANCEL_PLAYER_SENDS) {
    if (flags & ~(DPNCANCEL_PLAYER_SENDS | 0x00070000u)) return DPNERR_INVALIDFLAGS;
    int mask = 0;
    if (flags & 0x00010000u) mask |= 1;
    if (flags & 0x00020000u) mask |= 2;
    if (flags & 0x00040000u) mask |= 4;
    if (mask == 0) mask = 7;
    DPNID player = c.role_ == Role::Client && h == 0 ? c.hostId_ : h;
    auto it = c.players_.find(player);
    if (it == c.players_.end() || it->second.local) return DPNERR_INVALIDPLAYER;
    CancelQueuedLocked(it->second.out, mask, nullptr, DPNERR_USERCANCEL);
    return S_OK;
  }
  if (h != 0) {
    if (flags != 0 && flags != DPNCANCEL_SEND) return DPNERR_INVALIDFLAGS;
    if (auto op = sendOps_.find(h); op != sendOps_.end()) {
      auto keep = op->second;
      bool any = false;
      for (auto& [id, p] : c.players_)
        if (CancelQueuedLocked(p.out, 7, keep, DPNERR_USERCANCEL) == S_OK) any = true;
      return any ? S_OK : DPNERR_CANNOTCANCEL;
    }
    if (flags == 0 && c.joining_.PendingLocked(h))
      return c.joining_.CancelConnectLocked() ? S_OK : DPNERR_CANNOTCANCEL;
    if (flags == 0 && c.enumerating_.HasLocked(h))
      return c.enumerating_.CancelEnumsLocked(h) ? S_OK : DPNERR_CANNOTCANCEL;
    return DPNERR_INVALIDHANDLE;
  }
  switch (flags) {
    case DPNCANCEL_CONNECT:
      c.joining_.CancelConnectLocked();
      return S_OK;
    case DPNCANCEL_ENUM:
      c.enumerating_.CancelEnumsLocked(0);
      return S_OK;
    case DPNCANCEL_ALL_OPERATIONS:
      c.joining_.CancelConnectLocked();
      c.enumerating_.CancelEnumsLocked(0);
      for (auto& [id, p] : c.players_) CancelQueuedLocked(p.out, 7, nullptr, DPNERR_USERCANCEL);
      return S_OK;
    default:
      return DPNERR_INVALIDFLAGS;
  }
}

}  // namespace dp
