// Host enumeration: EnumHosts and its schedule of queries, a host's answers to queries (raw datagrams on the
// session socket, outside any connection) and the responses handed to the handler.
#include "platform/dplay/enumeration.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/dplay/core.h"
#include "platform/dplay/frames.h"

namespace dp {

namespace {

// Queries admitted from one source within a window of 1000 ms.
constexpr int kEnumPerSecond = 8;
// Upper bound on tracked sources, so queries from many addresses cannot grow the rate table
// without limit.
constexpr std::size_t kRateTableMax = 1024;

}  // namespace

// ------------------------------------------------------------------------------------------------ table
void Enumerations::Due(std::uint64_t now, std::vector<EnumOp>* send, std::vector<Ended>* over) {
  // One pass both schedules and retires. With count 2, retry 1500 and timeout 1500, starting at
  // time 0, queries go out at 0 and 1500 and the enumeration ends at 3000, because the timeout
  // runs from the last query and not from the start.
  for (auto it = ops_.begin(); it != ops_.end();) {
    EnumOp& e = it->second;
    const bool more = e.count == INFINITE || e.sent < e.count;
    if (more && now >= e.nextSend) {
      e.sent++;
      e.lastSend = now;
      e.nextSend = now + e.retry;
      // The copy is taken after the counters are updated, and lets the caller send without holding
      // on to the table.
      send->push_back(e);
    }
    // Worked out again because the send above may have been the last one. An enumeration with an
    // infinite count or an infinite timeout never ends here and stays until it is cancelled or
    // cleared.
    const bool moreAfter = e.count == INFINITE || e.sent < e.count;
    if (!moreAfter && e.timeout != INFINITE && now >= e.lastSend + e.timeout) {
      over->emplace_back(e.handle, e.ctx);
      it = ops_.erase(it);
    } else {
      ++it;
    }
  }
}

bool Enumerations::Answers(std::uint32_t nonce, const GUID& app, void** ctx) const {
  // The nonce ties a reply to the enumeration that asked. An enumeration with a null application
  // GUID takes replies from any application. Without a match, ctx is left untouched.
  bool found = false;
  for (auto& [h, e] : ops_)
    if (e.nonce == nonce && (e.app == GUID_NULL || e.app == app)) {
      found = true;
      *ctx = e.ctx;
    }
  return found;
}

std::vector<Enumerations::Ended> Enumerations::Cancel(DPNHANDLE only) {
  // A handle of 0 selects every enumeration. The removed handles and contexts are returned so that
  // the caller can still report their completion.
  std::vector<Ended> removed;
  for (auto it = ops_.begin(); it != ops_.end();) {
    if (only != 0 && it->first != only) {
      ++it;
      continue;
    }
    removed.emplace_back(it->first, it->second.ctx);
    it = ops_.erase(it);
  }
  return removed;
}

bool Enumerations::AdmitQuery(std::uint32_t source, std::uint64_t now) {
  // Expired windows are swept out only once the table is full. If that frees no room the query is
  // refused, even when its source already has an entry.
  if (rate_.size() >= kRateTableMax) {
    for (auto it = rate_.begin(); it != rate_.end();)
      it = now - it->second.windowStart >= 1000 ? rate_.erase(it) : std::next(it);
    if (rate_.size() >= kRateTableMax) return false;
  }
  RateEntry& re = rate_[source];
  // This is a fixed window: the first 8 queries in it pass and the ninth is refused. Refused
  // queries are counted too but do not move the window's start.
  if (now - re.windowStart >= 1000) {
    re.windowStart = now;
    re.count = 0;
  }
  return ++re.count <= kEnumPerSecond;
}

void Enumerations::Clear() {
  // Entries vanish without being reported, unlike Cancel, which hands them back.
  ops_.clear();
  rate_.clear();
}

// ------------------------------------------------------------------------------------------------ calls
HRESULT SessionCore::EnumHosts(const ApplicationDesc* desc, const Address* host, const Address* device,
                               const void* userData, DWORD userDataSize, DWORD enumCount, DWORD retryMs,
                               DWORD timeoutMs, void* userCtx, DPNHANDLE* h, DWORD flags) {
  return enumerating_.EnumHosts(desc, host, device, userData, userDataSize, enumCount, retryMs, timeoutMs,
                                userCtx, h, flags);
}

HRESULT Enumerating::EnumHosts(const ApplicationDesc* desc, const Address* host, const Address* device,
                               const void* userData, DWORD userDataSize, DWORD enumCount, DWORD retryMs,
                               DWORD timeoutMs, void* userCtx, DPNHANDLE* h, DWORD flags) {
  SessionCore& c = core_;
  if (c.role_ == Role::Server) return DPNERR_INVALIDINTERFACE;
  if (desc == nullptr || c.CheckStructSize(desc->dwSize, sizeof(ApplicationDesc)) != S_OK)
    return DPNERR_INVALIDPARAM;
  if (flags & ~(DPNENUMHOSTS_SYNC | DPNENUMHOSTS_OKTOQUERYFORADDRESSING)) return DPNERR_INVALIDFLAGS;
  const bool sync = (flags & DPNENUMHOSTS_SYNC) != 0;
  // An asynchronous caller needs the handle to recognise the completion, while a synchronous one
  // may pass null.
  if (!sync && h == nullptr) return DPNERR_INVALIDPARAM;
  // Query user data is not carried: the query has a fixed size so that answers cannot amplify.
  if (userDataSize > 0 && userData == nullptr) return DPNERR_INVALIDPARAM;
  ENetAddress addr{};
  bool hasName = false;
  if (!ResolveHost(host, DPN_DEFAULT_PORT, &addr, &hasName)) return DPNERR_INVALIDHOSTADDRESS;
  ENetAddress bind{};
  if (Failed(DeviceBind(device, 0, &bind))) return DPNERR_INVALIDDEVICEADDRESS;
  std::unique_lock lk(c.mu_);
  if (!c.initialized_ || c.closing_) return DPNERR_UNINITIALIZED;
  // Zero in any of these three means the service provider's default. They are filled in under the
  // lock and before the checks below, which must see the final values.
  if (enumCount == 0) enumCount = c.spcaps_.dwDefaultEnumCount;
  if (retryMs == 0) retryMs = c.spcaps_.dwDefaultEnumRetryInterval;
  if (timeoutMs == 0) timeoutMs = c.spcaps_.dwDefaultEnumTimeout;
  // A synchronous call has to have a finite end, and it may not wait on the service thread.
  if (sync && (enumCount == INFINITE || timeoutMs == INFINITE || c.OnServiceThread()))
    return DPNERR_INVALIDPARAM;
  const HRESULT made = c.EnsureHostLocked(&bind, c.role_ == Role::Client ? 2 : 256);
  if (Failed(made)) return made;
  EnumOp e;
  e.handle = c.NewHandleLocked();
  e.ctx = userCtx;
  e.app = desc->guidApplication;
  e.addr = addr;
  // Without a host name the query goes out as a broadcast.
  e.broadcast = !hasName;
  e.count = enumCount;
  e.retry = retryMs;
  e.timeout = timeoutMs;
  // Makes the first query due on the next pass of EnumTimers.
  e.nextSend = c.Now();
  std::uint8_t n[4];
  wire::RandomBytes(n, 4);
  std::memcpy(&e.nonce, n, 4);
  const DPNHANDLE handle = e.handle;
  ops_.Add(e);
  c.Wake();
  // Stored while the lock is held. EnumTimers needs the same lock to find the enumeration
  // finished, so its completion cannot reach the handler before the caller has the handle.
  if (h != nullptr) *h = handle;
  if (!sync) return DPNSUCCESS_PENDING;
  // Upper limit for the wait: 5 queries, retry 1500 and timeout 1500 give 7500 + 1500 + 2000 =
  // 11000. Widening to 64 bits first keeps the product from overflowing a DWORD.
  const std::uint64_t bound = std::uint64_t(enumCount) * retryMs + timeoutMs + 2000;
  c.WaitDone(
      lk, [&] { return !ops_.Has(handle); }, std::min<std::uint64_t>(bound, 600000));
  return S_OK;
}

bool Enumerating::CancelEnumsLocked(DPNHANDLE only) {
  const std::vector<Enumerations::Ended> removed = ops_.Cancel(only);
  // The handle and context are copied into the lambda, since the removed list is gone by the time
  // the queued completion runs.
  for (auto& [eh, ctx] : removed)
    core_.loop_.QueueLocked([this, eh = eh, ctx = ctx] { CompleteEnum(eh, ctx, DPNERR_USERCANCEL); });
  if (removed.empty()) return false;
  core_.Wake();
  // Synchronous callers in EnumHosts wait for their handle to leave the table, which has just
  // happened.
  core_.cv_.notify_all();
  return true;
}

// Shared by both endings: EnumTimers passes S_OK and cancellation passes DPNERR_USERCANCEL.
// Synchronous enumerations are reported to the handler as well.
void Enumerating::CompleteEnum(DPNHANDLE h, void* ctx, HRESULT result) {
  MsgAsyncOpComplete m;
  m.hAsyncOp = h;
  m.pvUserContext = ctx;
  m.hResultCode = result;
  core_.Call(DPN_MSGID_ASYNC_OP_COMPLETE, &m);
}

// ------------------------------------------------------------------------------------------------ service
void Enumerating::EnumTimers(std::uint64_t now) {
  std::vector<Enumerations::Ended> finished;
  std::vector<EnumOp> toSend;
  {
    // The lock covers only the collecting. Sending and handler calls come after it is released, so
    // a handler can call back into functions that take this mutex.
    std::lock_guard lk(core_.mu_);
    ops_.Due(now, &toSend, &finished);
  }
  for (auto& e : toSend) SendEnumQuery(e);
  for (auto& [h, ctx] : finished) CompleteEnum(h, ctx, S_OK);
  if (!finished.empty()) core_.cv_.notify_all();
}

void Enumerating::SendEnumQuery(const EnumOp& e) {
  wire::EnumQuery eq;
  eq.app = e.app;
  eq.nonce = e.nonce;
  // The low 32 bits of our clock. The host echoes them, which lets TakeEnumReply compute the round
  // trip without keeping send times.
  eq.stamp = static_cast<std::uint32_t>(core_.Now());
  std::vector<std::uint8_t> q = wire::WriteEnumQuery(eq);
  ENetBuffer b;
  b.data = q.data();
  b.dataLength = q.size();
  if (e.broadcast) enet_socket_set_option(core_.host_->socket, ENET_SOCKOPT_BROADCAST, 1);
  enet_socket_send(core_.host_->socket, &e.addr, &b, 1);
}

int SessionCore::OnRawDatagram(const ENetAddress& from, const std::uint8_t* data, std::size_t len) {
  return enumerating_.OnRawDatagram(from, data, len);
}

int Enumerating::OnRawDatagram(const ENetAddress& from, const std::uint8_t* data, std::size_t len) {
  // Both tags are 4 bytes, so anything shorter cannot be ours and must not be compared. Returning
  // 0 leaves the datagram to ENet, while 1 marks it as consumed, even when the query or reply
  // turns out malformed or is refused.
  if (len < 4) return 0;
  if (std::memcmp(data, wire::kEnumQueryTag, 4) == 0) {
    AnswerEnumQuery(from, data, len);
    return 1;
  }
  if (std::memcmp(data, wire::kEnumReplyTag, 4) == 0) {
    TakeEnumReply(from, data, len);
    return 1;
  }
  return 0;
}

// A host answers a query for its application (or for any) with its description, a few times a second per
// source at most.
void Enumerating::AnswerEnumQuery(const ENetAddress& from, const std::uint8_t* data, std::size_t len) {
  wire::EnumQuery query;
  if (!wire::ParseEnumQuery(data, len, &query)) return;
  // The rate is charged before the checks on hosting and application, so queries meant for another
  // application also use up the source's allowance. Malformed ones do not.
  if (!ops_.AdmitQuery(from.host, core_.Now())) return;
  SessionCore& c = core_;
  std::vector<std::uint8_t> reply;
  {
    std::lock_guard lk(c.mu_);
    // A server answers while hosting, a peer only while it is the host of a session that has not
    // been terminated, and a client never.
    const bool host =
        c.role_ == Role::Server ? c.hosting_ : (c.role_ == Role::Peer && c.isHost_ && !c.terminated_);
    if (!host || c.closing_) return;
    if (query.app != GUID_NULL && query.app != c.desc_.app) return;
    wire::EnumReply er;
    // Nonce and stamp go back unchanged, as the asker uses them to match the reply and to time it.
    er.nonce = query.nonce;
    er.stamp = query.stamp;
    er.flags = c.desc_.flags;
    er.instance = c.desc_.instance;
    er.app = c.desc_.app;
    er.maxPlayers = c.desc_.maxPlayers;
    er.currentPlayers = static_cast<DWORD>(c.players_.size());
    er.name = c.desc_.name;
    reply = wire::WriteEnumReply(er);  // the name is cut so the reply stays within its bound
  }
  // The reply is already serialised, so the send needs no lock.
  ENetBuffer b;
  b.data = reply.data();
  b.dataLength = reply.size();
  enet_socket_send(c.host_->socket, &from, &b, 1);
}

// A reply to one of our enumerations goes to the handler once ENet's intercept hook has returned.
void Enumerating::TakeEnumReply(const ENetAddress& from, const std::uint8_t* data, std::size_t len) {
  // Shared ownership keeps the parsed reply alive until the deferred delivery has run.
  auto er = std::make_shared<wire::EnumReply>();
  if (!wire::ParseEnumReply(data, len, er.get())) return;
  void* ctx = nullptr;
  {
    std::lock_guard lk(core_.mu_);
    // Replies that match no running enumeration, such as those arriving after it ended, are
    // dropped.
    if (!ops_.Answers(er->nonce, er->app, &ctx)) return;
  }
  // Unsigned subtraction stays correct when the 32-bit clock wraps: a stamp of 0xFFFFFFF0 and a
  // current value of 0x10 give 32.
  const std::uint32_t rtt = static_cast<std::uint32_t>(core_.Now()) - er->stamp;
  const ENetAddress src = from;
  core_.loop_.Defer([this, er, ctx, rtt, src] { DeliverEnumResponse(*er, src, ctx, rtt); });
}

void Enumerating::DeliverEnumResponse(const wire::EnumReply& er, const ENetAddress& src, void* ctx,
                                      std::uint32_t rtt) {
  Address sender;
  AppendAddress(&sender, src.host, src.port);
  Address device;
  // Host 0 is ENet's any-address value, so the device is described by the local port alone.
  AppendAddress(&device, 0, core_.boundPort_);
  ApplicationDesc ad;
  ad.dwFlags = er.flags;
  ad.guidInstance = er.instance;
  ad.guidApplication = er.app;
  ad.dwMaxPlayers = er.maxPlayers;
  ad.dwCurrentPlayers = er.currentPlayers;
  // Points into the reply, and the message in turn points at locals of this function, so the
  // handler must copy whatever it wants to keep after the call returns.
  ad.pwszSessionName = er.name.c_str();
  MsgEnumHostsResponse m;
  m.pAddressSender = &sender;
  m.pAddressDevice = &device;
  m.pApplicationDescription = &ad;
  m.pvUserContext = ctx;
  m.dwRoundTripLatencyMS = rtt;
  {
    // The enumeration may have ended meanwhile.
    std::lock_guard lk(core_.mu_);
    // The response is withheld only when the core is closing and the loop is stopping as well. The
    // lock is released before the handler is called.
    if (core_.closing_ && core_.loop_.Stopping()) return;
  }
  core_.Call(DPN_MSGID_ENUM_HOSTS_RESPONSE, &m);
}

}  // namespace dp
