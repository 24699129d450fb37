// A session object's life: Initialize, Host and Close, the cancel of pending operations, the ids it hands
// out, and the resolution of the addresses it is given. The calls run on the caller's thread, take the
// layer lock briefly and hand ENet work to the service thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>

#include "platform/dplay/core.h"
#include "platform/dplay/netif.h"

namespace dp {

namespace {

// Player and group ids handed out by hosts in this process: never 0 or 0xFFFFFFFF, never reused.
std::atomic<std::uint32_t> gNextId{[] {
  std::random_device rd;
  return 0x00100000u + (rd() & 0x000FFFFFu);
}()};

// Connection slots beyond the player limit: joins that are refused, links of players still leaving.
constexpr std::size_t kJoinSlotMargin = 6;

}  // namespace

bool ResolveHost(const Address* a, std::uint16_t defPort, ENetAddress* out, bool* hasName) {
  std::string name;
  *hasName = a != nullptr && a->GetString(DPNA_KEY_HOSTNAME, &name) && !name.empty();
  DWORD port = defPort;
  if (a != nullptr) a->GetDword(DPNA_KEY_PORT, &port);
  if (port > 0xFFFF) return false;
  out->port = static_cast<enet_uint16>(port);
  if (!*hasName) {
    out->host = ENET_HOST_BROADCAST;
    return true;
  }
  if (name.size() > 255) return false;
  return enet_address_set_host(out, name.c_str()) == 0;
}

HRESULT DeviceBind(const Address* dev, std::uint16_t defPort, ENetAddress* bind) {
  bind->host = ENET_HOST_ANY;
  bind->port = defPort;
  if (dev == nullptr) return S_OK;
  DWORD port;
  if (dev->GetDword(DPNA_KEY_PORT, &port)) {
    if (port > 0xFFFF) return DPNERR_INVALIDDEVICEADDRESS;
    bind->port = static_cast<enet_uint16>(port);
  }
  GUID device;
  if (dev->GetGuid(DPNA_KEY_DEVICE, &device)) {
    std::uint32_t ip;
    if (!netif::DeviceIp(device, &ip)) return DPNERR_INVALIDDEVICEADDRESS;
    bind->host = ip;
  }
  return S_OK;
}

SessionCore::SessionCore(Role role) : role_(role) {}

SessionCore::~SessionCore() {
  bool init;
  {
    std::lock_guard lk(mu_);
    init = initialized_;
  }
  if (init && !OnServiceThread()) Close(0);
  loop_.EndThread();
}

DPNHANDLE SessionCore::NewHandleLocked() {
  DPNHANDLE h = nextHandle_++;
  if (nextHandle_ == 0 || nextHandle_ >= 0x7FFFFFFF) nextHandle_ = 1;
  return h;
}

DPNID SessionCore::AllocIdLocked() {
  // After a host migration the new host continues above every id it knows.
  DPNID highest = 0;
  for (auto& [id, p] : players_) highest = std::max(highest, id);
  highest = std::max(highest, groups_.HighestId());
  std::uint32_t cur = gNextId.load();
  while (cur <= highest && !gNextId.compare_exchange_weak(cur, highest + 1)) {}
  while (true) {
    DPNID id = gNextId.fetch_add(1);
    if (id == 0 || id == 0xFFFFFFFF) continue;
    if (players_.count(id) || groups_.Has(id)) continue;
    return id;
  }
}

bool SessionCore::IsHostLocked() const { return role_ == Role::Server ? hosting_ : isHost_; }

HRESULT SessionCore::CheckStructSize(DWORD size, std::size_t expected) const {
  return size == expected ? S_OK : DPNERR_INVALIDPARAM;
}

void SessionCore::WaitDone(std::unique_lock<std::mutex>& lk, const std::function<bool()>& pred,
                           std::uint64_t maxMs) {
  cv_.wait_for(lk, std::chrono::milliseconds(maxMs), pred);
}

// ------------------------------------------------------------------------------------------------ lifecycle
HRESULT SessionCore::Initialize(void* userCtx, MessageHandler handler, DWORD flags) {
  if (handler == nullptr) return DPNERR_INVALIDPARAM;
  if (flags &
      ~(DPNINITIALIZE_DISABLEPARAMVAL | DPNINITIALIZE_HINTLANSESSION | DPNINITIALIZE_DISABLELINKTUNING))
    return DPNERR_INVALIDFLAGS;
  std::lock_guard lk(mu_);
  if (initialized_) return DPNERR_ALREADYINITIALIZED;
  initialized_ = true;
  handler_ = handler;
  userCtx_ = userCtx;
  initFlags_ = flags;
  return S_OK;
}

HRESULT SessionCore::Close(DWORD flags) {
  if (flags & ~DPNCLOSE_IMMEDIATE) return DPNERR_INVALIDFLAGS;
  {
    std::lock_guard lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    // The service thread cannot wait for itself: closing from inside the handler is refused.
    if (loop_.Started() && OnServiceThread()) return DPNERR_NOTALLOWED;
    closing_ = true;
  }
  loop_.Stop();
  std::lock_guard lk(mu_);
  loop_.ForgetThreadLocked();
  initialized_ = false;
  closing_ = false;
  handler_ = nullptr;
  userCtx_ = nullptr;
  hosting_ = connected_ = terminated_ = isHost_ = false;
  localId_ = hostId_ = 0;
  localCtx_ = nullptr;
  desc_ = AppDesc{};
  boundPort_ = 0;
  players_.clear();
  groups_.Clear();
  sending_.ClearLocked();
  mesh_.ResetLocked();
  joining_.ResetLocked();
  enumerating_.ClearLocked();
  loop_.ResetLocked();
  conns_.clear();
  cv_.notify_all();
  return S_OK;
}

HRESULT SessionCore::Host(const ApplicationDesc* desc, Address* const* devices, DWORD numDevices,
                          const void* security, const void* credentials, void* playerContext, DWORD flags) {
  if (role_ == Role::Client) return DPNERR_INVALIDINTERFACE;
  if (desc == nullptr || CheckStructSize(desc->dwSize, sizeof(ApplicationDesc)) != S_OK)
    return DPNERR_INVALIDPARAM;
  if (flags & ~DPNHOST_OKTOQUERYFORADDRESSING) return DPNERR_INVALIDFLAGS;
  if (security != nullptr || credentials != nullptr) return DPNERR_INVALIDPARAM;
  if (desc->dwFlags & (DPNSESSION_FAST_SIGNED | DPNSESSION_FULL_SIGNED)) return DPNERR_UNSUPPORTED;
  const bool cs = (desc->dwFlags & DPNSESSION_CLIENT_SERVER) != 0;
  if (cs != (role_ == Role::Server)) return DPNERR_INVALIDFLAGS;
  if (numDevices > 0 && devices == nullptr) return DPNERR_INVALIDPARAM;
  if (desc->dwApplicationReservedDataSize > wire::kMaxBlob || desc->dwReservedDataSize > wire::kMaxBlob)
    return DPNERR_INVALIDPARAM;

  ENetAddress bind{};
  if (Failed(DeviceBind(numDevices > 0 ? devices[0] : nullptr, DPN_DEFAULT_PORT, &bind)))
    return DPNERR_INVALIDDEVICEADDRESS;

  std::unique_lock lk(mu_);
  if (!initialized_ || closing_) return DPNERR_UNINITIALIZED;
  if (hosting_ || connected_ || joining_.PendingLocked() || terminated_) return DPNERR_ALREADYCONNECTED;
  AppDesc d = HostedDesc(*desc);
  // ENet walks every connection slot at each service, so there are as many as the session can hold (the
  // host's own player counts, but a few joins that are being refused also need a slot to hear why);
  // "no limit" gets a generous fixed number.
  const std::size_t peers =
      d.maxPlayers == 0 ? 256 : std::min<std::size_t>(4095, std::size_t(d.maxPlayers) + kJoinSlotMargin);
  const HRESULT made = EnsureHostLocked(&bind, peers);
  if (Failed(made)) return made;
  desc_ = std::move(d);
  localId_ = AllocIdLocked();
  hostId_ = localId_;
  isHost_ = true;
  hosting_ = true;
  CreateHostPlayerLocked(lk, playerContext);
  return S_OK;
}

// The description a host starts with: the caller's, with a random instance when it gave none and the name
// cut to its bound.
SessionCore::AppDesc SessionCore::HostedDesc(const ApplicationDesc& desc) {
  AppDesc d;
  d.flags = desc.dwFlags;
  d.instance = desc.guidInstance == GUID_NULL ? NewGuid() : desc.guidInstance;
  d.app = desc.guidApplication;
  d.maxPlayers = desc.dwMaxPlayers;
  if (desc.pwszSessionName != nullptr)
    d.name = std::u16string(desc.pwszSessionName).substr(0, wire::kMaxNameUnits);
  if (desc.pwszPassword != nullptr) {
    d.password = desc.pwszPassword;
    d.hasPassword = true;
  }
  if (desc.pvApplicationReservedData != nullptr) {
    const auto* p = static_cast<const std::uint8_t*>(desc.pvApplicationReservedData);
    d.appReserved.assign(p, p + desc.dwApplicationReservedDataSize);
  }
  if (desc.pvReservedData != nullptr) {
    const auto* p = static_cast<const std::uint8_t*>(desc.pvReservedData);
    d.reserved.assign(p, p + desc.dwReservedDataSize);
  }
  return d;
}

// The host's own player, and its CREATE_PLAYER from the service thread; Host returns once the handler had
// it (unless Host was called from inside the handler).
void SessionCore::CreateHostPlayerLocked(std::unique_lock<std::mutex>& lk, void* playerContext) {
  localCtx_ = playerContext;
  Player self;
  self.id = localId_;
  self.local = true;
  self.ctx = playerContext;
  self.name = localName_;
  self.data = localData_;
  self.infoFlags = localInfoFlags_;
  self.created = true;
  players_[localId_] = std::move(self);
  const DPNID id = localId_;
  auto delivered = std::make_shared<bool>(false);
  loop_.QueueLocked([this, id, playerContext, delivered] {
    MsgCreatePlayer m;
    m.dpnidPlayer = id;
    m.pvPlayerContext = playerContext;
    Call(DPN_MSGID_CREATE_PLAYER, &m);
    std::lock_guard l2(mu_);
    auto it = players_.find(id);
    if (it != players_.end()) {
      it->second.ctx = m.pvPlayerContext;
      it->second.created = true;
    }
    localCtx_ = m.pvPlayerContext;
    *delivered = true;
    cv_.notify_all();
  });
  Wake();
  if (!OnServiceThread())
    WaitDone(
        lk, [&] { return *delivered; }, 5000);
}

// ------------------------------------------------------------------------------------------------ cancel
HRESULT SessionCore::CancelAsyncOperation(DPNHANDLE h, DWORD flags) {
  return sending_.CancelAsyncOperation(h, flags);
}

std::uint16_t SessionCore::BoundPort() const {
  std::lock_guard lk(mu_);
  return boundPort_;
}

DPNID SessionCore::LocalPlayerId() const {
  std::lock_guard lk(mu_);
  return (hosting_ || connected_) ? localId_ : 0;
}

DPNID SessionCore::HostPlayerId() const {
  std::lock_guard lk(mu_);
  return (hosting_ || connected_) ? hostId_ : 0;
}

}  // namespace dp
