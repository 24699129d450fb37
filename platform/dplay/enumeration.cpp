// Host enumeration: EnumHosts and its schedule of queries, a host's answers to queries (raw datagrams on the
// session socket, outside any connection) and the responses handed to the handler.
#include "platform/dplay/enumeration.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/dplay/core.h"

namespace dp {

namespace {

constexpr int kEnumPerSecond = 8;
constexpr std::size_t kRateTableMax = 1024;

}  // namespace

// ------------------------------------------------------------------------------------------------ table
void Enumerations::Due(std::uint64_t now, std::vector<EnumOp>* send, std::vector<Ended>* over) {
  for (auto it = ops_.begin(); it != ops_.end();) {
    EnumOp& e = it->second;
    const bool more = e.count == INFINITE || e.sent < e.count;
    if (more && now >= e.nextSend) {
      e.sent++;
      e.lastSend = now;
      e.nextSend = now + e.retry;
      send->push_back(e);
    }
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
  bool found = false;
  for (auto& [h, e] : ops_)
    if (e.nonce == nonce && (e.app == GUID_NULL || e.app == app)) {
      found = true;
      *ctx = e.ctx;
    }
  return found;
}

std::vector<Enumerations::Ended> Enumerations::Cancel(DPNHANDLE only) {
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
  if (rate_.size() >= kRateTableMax) {
    for (auto it = rate_.begin(); it != rate_.end();)
      it = now - it->second.windowStart >= 1000 ? rate_.erase(it) : std::next(it);
    if (rate_.size() >= kRateTableMax) return false;
  }
  RateEntry& re = rate_[source];
  if (now - re.windowStart >= 1000) {
    re.windowStart = now;
    re.count = 0;
  }
  return ++re.count <= kEnumPerSecond;
}

void Enumerations::Clear() {
  ops_.clear();
  rate_.clear();
}

// ------------------------------------------------------------------------------------------------ calls
HRESULT SessionCore::EnumHosts(const ApplicationDesc* desc, const Address* host, const Address* device,
                               const void* userData, DWORD userDataSize, DWORD enumCount, DWORD retryMs,
                               DWORD timeoutMs, void* userCtx, DPNHANDLE* h, DWORD flags) {
  if (role_ == Role::Server) return DPNERR_INVALIDINTERFACE;
  if (desc == nullptr || CheckStructSize(desc->dwSize, sizeof(ApplicationDesc)) != S_OK)
    return DPNERR_INVALIDPARAM;
  if (flags & ~(DPNENUMHOSTS_SYNC | DPNENUMHOSTS_OKTOQUERYFORADDRESSING)) return DPNERR_INVALIDFLAGS;
  const bool sync = (flags & DPNENUMHOSTS_SYNC) != 0;
  if (!sync && h == nullptr) return DPNERR_INVALIDPARAM;
  // Query user data is not carried: the query has a fixed size so that answers cannot amplify.
  if (userDataSize > 0 && userData == nullptr) return DPNERR_INVALIDPARAM;
  ENetAddress addr{};
  bool hasName = false;
  if (!ResolveHost(host, DPN_DEFAULT_PORT, &addr, &hasName)) return DPNERR_INVALIDHOSTADDRESS;
  ENetAddress bind{};
  if (Failed(DeviceBind(device, 0, &bind))) return DPNERR_INVALIDDEVICEADDRESS;
  std::unique_lock lk(mu_);
  if (!initialized_ || closing_) return DPNERR_UNINITIALIZED;
  if (enumCount == 0) enumCount = spcaps_.dwDefaultEnumCount;
  if (retryMs == 0) retryMs = spcaps_.dwDefaultEnumRetryInterval;
  if (timeoutMs == 0) timeoutMs = spcaps_.dwDefaultEnumTimeout;
  if (sync && (enumCount == INFINITE || timeoutMs == INFINITE || OnServiceThread()))
    return DPNERR_INVALIDPARAM;
  const HRESULT made = EnsureHostLocked(&bind, role_ == Role::Client ? 2 : 256);
  if (Failed(made)) return made;
  EnumOp e;
  e.handle = NewHandleLocked();
  e.ctx = userCtx;
  e.app = desc->guidApplication;
  e.addr = addr;
  e.broadcast = !hasName;
  e.count = enumCount;
  e.retry = retryMs;
  e.timeout = timeoutMs;
  e.nextSend = Now();
  std::uint8_t n[4];
  wire::RandomBytes(n, 4);
  std::memcpy(&e.nonce, n, 4);
  const DPNHANDLE handle = e.handle;
  enums_.Add(e);
  Wake();
  if (h != nullptr) *h = handle;
  if (!sync) return DPNSUCCESS_PENDING;
  const std::uint64_t bound = std::uint64_t(enumCount) * retryMs + timeoutMs + 2000;
  WaitDone(
      lk, [&] { return !enums_.Has(handle); }, std::min<std::uint64_t>(bound, 600000));
  return S_OK;
}

// Cancels the enumeration with handle only, or every one for 0; each completes with DPNERR_USERCANCEL.
bool SessionCore::CancelEnumsLocked(DPNHANDLE only) {
  const std::vector<Enumerations::Ended> removed = enums_.Cancel(only);
  for (auto& [eh, ctx] : removed)
    tasks_.push_back([this, eh = eh, ctx = ctx] { CompleteEnum(eh, ctx, DPNERR_USERCANCEL); });
  if (removed.empty()) return false;
  Wake();
  cv_.notify_all();
  return true;
}

void SessionCore::CompleteEnum(DPNHANDLE h, void* ctx, HRESULT result) {
  MsgAsyncOpComplete m;
  m.hAsyncOp = h;
  m.pvUserContext = ctx;
  m.hResultCode = result;
  Call(DPN_MSGID_ASYNC_OP_COMPLETE, &m);
}

// ------------------------------------------------------------------------------------------------ service
// The queries that are due leave; enumerations that are over complete.
void SessionCore::EnumTimers(std::uint64_t now) {
  std::vector<Enumerations::Ended> finished;
  std::vector<EnumOp> toSend;
  {
    std::lock_guard lk(mu_);
    enums_.Due(now, &toSend, &finished);
  }
  for (auto& e : toSend) SendEnumQuery(e);
  for (auto& [h, ctx] : finished) CompleteEnum(h, ctx, S_OK);
  if (!finished.empty()) cv_.notify_all();
}

void SessionCore::SendEnumQuery(const EnumOp& e) {
  wire::EnumQuery eq;
  eq.app = e.app;
  eq.nonce = e.nonce;
  eq.stamp = static_cast<std::uint32_t>(Now());
  std::vector<std::uint8_t> q = wire::WriteEnumQuery(eq);
  ENetBuffer b;
  b.data = q.data();
  b.dataLength = q.size();
  if (e.broadcast) enet_socket_set_option(host_->socket, ENET_SOCKOPT_BROADCAST, 1);
  enet_socket_send(host_->socket, &e.addr, &b, 1);
}

// 1 for a datagram of enumeration (answered or dropped here), 0 for one ENet is to read.
int SessionCore::OnRawDatagram(const ENetAddress& from, const std::uint8_t* data, std::size_t len) {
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
void SessionCore::AnswerEnumQuery(const ENetAddress& from, const std::uint8_t* data, std::size_t len) {
  wire::EnumQuery query;
  if (!wire::ParseEnumQuery(data, len, &query)) return;
  if (!enums_.AdmitQuery(from.host, Now())) return;
  std::vector<std::uint8_t> reply;
  {
    std::lock_guard lk(mu_);
    const bool host = role_ == Role::Server ? hosting_ : (role_ == Role::Peer && isHost_ && !terminated_);
    if (!host || closing_) return;
    if (query.app != GUID_NULL && query.app != desc_.app) return;
    wire::EnumReply er;
    er.nonce = query.nonce;
    er.stamp = query.stamp;
    er.flags = desc_.flags;
    er.instance = desc_.instance;
    er.app = desc_.app;
    er.maxPlayers = desc_.maxPlayers;
    er.currentPlayers = static_cast<DWORD>(players_.size());
    er.name = desc_.name;
    reply = wire::WriteEnumReply(er);  // the name is cut so the reply stays within its bound
  }
  ENetBuffer b;
  b.data = reply.data();
  b.dataLength = reply.size();
  enet_socket_send(host_->socket, &from, &b, 1);
}

// A reply to one of our enumerations goes to the handler once ENet's intercept hook has returned.
void SessionCore::TakeEnumReply(const ENetAddress& from, const std::uint8_t* data, std::size_t len) {
  wire::EnumReply er;
  if (!wire::ParseEnumReply(data, len, &er)) return;
  auto d = std::make_shared<AppDesc>();
  d->flags = er.flags;
  d->instance = er.instance;
  d->app = er.app;
  d->maxPlayers = er.maxPlayers;
  d->currentPlayers = er.currentPlayers;
  d->name = std::move(er.name);
  void* ctx = nullptr;
  {
    std::lock_guard lk(mu_);
    if (!enums_.Answers(er.nonce, d->app, &ctx)) return;
  }
  const std::uint32_t rtt = static_cast<std::uint32_t>(Now()) - er.stamp;
  const ENetAddress src = from;
  deferred_.push_back([this, d, ctx, rtt, src] { DeliverEnumResponse(*d, src, ctx, rtt); });
}

void SessionCore::DeliverEnumResponse(const AppDesc& d, const ENetAddress& src, void* ctx,
                                      std::uint32_t rtt) {
  Address sender;
  AppendAddress(&sender, src.host, src.port);
  Address device;
  AppendAddress(&device, 0, boundPort_);
  ApplicationDesc ad;
  ad.dwFlags = d.flags;
  ad.guidInstance = d.instance;
  ad.guidApplication = d.app;
  ad.dwMaxPlayers = d.maxPlayers;
  ad.dwCurrentPlayers = d.currentPlayers;
  ad.pwszSessionName = d.name.c_str();
  MsgEnumHostsResponse m;
  m.pAddressSender = &sender;
  m.pAddressDevice = &device;
  m.pApplicationDescription = &ad;
  m.pvUserContext = ctx;
  m.dwRoundTripLatencyMS = rtt;
  {
    // The enumeration may have ended meanwhile.
    std::lock_guard lk(mu_);
    if (closing_ && stop_.load()) return;
  }
  Call(DPN_MSGID_ENUM_HOSTS_RESPONSE, &m);
}

}  // namespace dp
