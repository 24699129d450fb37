// Session queries and settings: descriptions, player info, caps, statistics, providers.
#include <algorithm>
#include <cstring>

#include "platform/dplay/core.h"
#include "platform/dplay/info_pack.h"
#include "platform/dplay/netif.h"

namespace dp {

// Answers the application's queries about a session and applies its settings. The entry points
// check flags before they take mu_, which guards desc_, players_ and the caps. Answers of varying
// size follow a two-call pattern: a null or short buffer yields DPNERR_BUFFERTOOSMALL and the
// needed size, and the next call gets the data, with pointers into the caller's own buffer. Work
// that has to reach the socket, the other players or the message handler is queued on loop_ and
// the service side is woken; NoticeOperation makes such a task a synchronous or an asynchronous
// operation.
void AppendAddress(Address* a, std::uint32_t ip, std::uint16_t port) {
  char text[32];
  ENetAddress ea{};
  ea.host = ip;
  if (enet_address_get_host_ip(&ea, text, sizeof text) != 0) std::strcpy(text, "0.0.0.0");
  a->SetSP(&CLSID_DP8SP_TCPIP);
  a->AddString(DPNA_KEY_HOSTNAME, text);
  a->AddDword(DPNA_KEY_PORT, port);
}

// ------------------------------------------------------------------------------------------------ descriptions
HRESULT SessionCore::GetApplicationDesc(ApplicationDesc* buf, DWORD* size, DWORD flags) {
  if (flags != 0) return DPNERR_INVALIDFLAGS;
  if (size == nullptr) return DPNERR_INVALIDPARAM;
  std::lock_guard lk(mu_);
  if (!initialized_) return DPNERR_UNINITIALIZED;
  if (!hosting_ && !connected_) return DPNERR_NOCONNECTION;
  // The password is shown only on the host and only when one is set. Elsewhere it adds nothing to
  // the size and pwszPassword is null.
  const bool showPassword = IsHostLocked() && desc_.hasPassword;
  // The sum must cover the same parts as the PutText and PutBlob calls below: a part written there
  // but not counted here would run past the caller's buffer.
  const std::size_t need = sizeof(ApplicationDesc) + TextBytes(desc_.name) +
                           (showPassword ? TextBytes(desc_.password) : 0) + desc_.reserved.size() +
                           desc_.appReserved.size();
  // Tested before dwSize is read, so a sizing call may pass no buffer at all.
  if (buf == nullptr || *size < need) {
    *size = static_cast<DWORD>(need);
    return DPNERR_BUFFERTOOSMALL;
  }
  if (buf->dwSize != sizeof(ApplicationDesc)) return DPNERR_INVALIDPARAM;
  // Texts and blobs go right behind the fixed struct, so the pointers stored in it live exactly as
  // long as the caller's buffer and are not freed one by one.
  auto* at = reinterpret_cast<std::uint8_t*>(buf) + sizeof(ApplicationDesc);
  buf->dwFlags = desc_.flags;
  buf->guidInstance = desc_.instance;
  buf->guidApplication = desc_.app;
  buf->dwMaxPlayers = desc_.maxPlayers;
  // A client's table has no entries for the other clients, so it reports the count held in desc_,
  // which OnAccept filled from the host's join answer.
  buf->dwCurrentPlayers = role_ == Role::Client ? desc_.currentPlayers : static_cast<DWORD>(players_.size());
  buf->pwszSessionName = PutText(at, desc_.name);
  buf->pwszPassword = showPassword ? PutText(at, desc_.password) : nullptr;
  buf->pvReservedData = PutBlob(at, desc_.reserved);
  buf->dwReservedDataSize = static_cast<DWORD>(desc_.reserved.size());
  buf->pvApplicationReservedData = PutBlob(at, desc_.appReserved);
  buf->dwApplicationReservedDataSize = static_cast<DWORD>(desc_.appReserved.size());
  *size = static_cast<DWORD>(need);
  return S_OK;
}

// All checks come before the first assignment, so a refused call leaves desc_ untouched. Nothing
// is sent to players already joined; OnJoin and the enumeration replies read desc_ afresh and so
// use the new values from then on.
HRESULT SessionCore::SetApplicationDesc(const ApplicationDesc* desc, DWORD flags) {
  if (flags != 0) return DPNERR_INVALIDFLAGS;
  if (desc == nullptr || desc->dwSize != sizeof(ApplicationDesc)) return DPNERR_INVALIDPARAM;
  if (desc->dwApplicationReservedDataSize > wire::kMaxBlob) return DPNERR_INVALIDPARAM;
  std::lock_guard lk(mu_);
  if (!initialized_) return DPNERR_UNINITIALIZED;
  if (!IsHostLocked()) return DPNERR_NOTHOST;
  // The kind of session, its instance and application stay as they were hosted.
  if (desc->guidApplication != desc_.app) return DPNERR_INVALIDPARAM;
  // Zero means no limit. With 4 entries in players_, a limit of 3 is refused and 4 is accepted,
  // after which OnJoin turns newcomers away as full.
  if (desc->dwMaxPlayers != 0 && desc->dwMaxPlayers < players_.size()) return DPNERR_INVALIDPARAM;
  desc_.maxPlayers = desc->dwMaxPlayers;
  desc_.name =
      desc->pwszSessionName ? std::u16string(desc->pwszSessionName).substr(0, wire::kMaxNameUnits) : u"";
  // Only the password bit is taken from the caller; the other flags, host migration among them,
  // stay as they are.
  desc_.flags = (desc_.flags & ~DPNSESSION_REQUIREPASSWORD) | (desc->dwFlags & DPNSESSION_REQUIREPASSWORD);
  desc_.hasPassword = desc->pwszPassword != nullptr;
  desc_.password = desc->pwszPassword ? desc->pwszPassword : u"";
  // Cleared first, so a null data pointer removes the old data instead of keeping it.
  desc_.appReserved.clear();
  if (desc->pvApplicationReservedData != nullptr) {
    const auto* p = static_cast<const std::uint8_t*>(desc->pvApplicationReservedData);
    desc_.appReserved.assign(p, p + desc->dwApplicationReservedDataSize);
  }
  return S_OK;
}

// ------------------------------------------------------------------------------------------------ player info
HRESULT SessionCore::SetLocalInfo(const PlayerInfo* info, void* asyncCtx, DPNHANDLE* h, DWORD flags) {
  if (flags & ~kSyncFlag) return DPNERR_INVALIDFLAGS;
  std::u16string name;
  std::vector<std::uint8_t> data;
  DWORD which = 0;
  std::unique_lock lk(mu_);
  if (!initialized_) return DPNERR_UNINITIALIZED;
  // The copies start with the present values, so what ReadInfo does not write stays as it was, and
  // a failure returns before the session has changed.
  name = localName_;
  data = localData_;
  const HRESULT ok = ReadInfo(info, &name, &data, &which);
  if (Failed(ok)) return ok;
  localName_ = name;
  localData_ = data;
  // The flags add up: a name set earlier stays marked when only the data changes now.
  localInfoFlags_ |= which;
  // Before a join there is no entry with the local id; the stored values are then picked up by
  // OnChallenge and OnAccept.
  if (auto it = players_.find(localId_); localId_ != 0 && it != players_.end()) {
    it->second.name = name;
    it->second.data = data;
    it->second.infoFlags = localInfoFlags_;
  }
  const bool live = (hosting_ || connected_) && !terminated_;
  // Without a live session there is nobody to tell: no operation starts and h is left unwritten.
  if (!live) return S_OK;
  wire::Writer w;
  w.u8(wire::kInfo);
  // The frame carries both name and data, but OnInfo on the other end applies only the parts
  // marked here.
  w.u32(which);
  w.text(name);
  w.blob(data);
  const DPNID self = localId_;
  return NoticeOperation(
      lk,
      [this, w, self]() mutable {
        // The task runs without mu_, because BroadcastFrame and Call both lock it themselves. The
        // frame was captured by value, so a later SetLocalInfo cannot change it.
        BroadcastFrame(w);
        if (role_ == Role::Peer) {
          MsgPeerInfo m;
          m.dpnidPeer = self;
          {
            std::lock_guard l2(mu_);
            auto it = players_.find(self);
            if (it != players_.end()) m.pvPlayerContext = it->second.ctx;
          }
          Call(DPN_MSGID_PEER_INFO, &m);
        }
      },
      asyncCtx, h, flags);
}

// Needs mu_ held. For a client the id is overwritten with the host's, whatever the caller passed,
// so even 0 ends up asking about the server. Other roles keep their id, which is not looked up
// here.
HRESULT SessionCore::QueriedPlayerLocked(DPNID* player) const {
  if (!initialized_) return DPNERR_UNINITIALIZED;
  if (role_ == Role::Client) {
    if (!connected_) return DPNERR_NOCONNECTION;
    *player = hostId_;
  }
  return S_OK;
}

// The pointer handed out leads into players_ and is good only while mu_ stays held, so callers
// copy what they need before unlocking. The local player and players not yet created are refused
// alike.
HRESULT SessionCore::RemotePlayerLocked(DPNID player, const Player** out) const {
  if (const HRESULT hr = QueriedPlayerLocked(&player); hr != S_OK) return hr;
  auto it = players_.find(player);
  if (it == players_.end() || it->second.local || !it->second.created) return DPNERR_INVALIDPLAYER;
  *out = &it->second;
  return S_OK;
}

HRESULT SessionCore::GetPlayerInfo(DPNID player, PlayerInfo* buf, DWORD* size, DWORD flags) {
  if (flags != 0) return DPNERR_INVALIDFLAGS;
  std::lock_guard lk(mu_);
  if (const HRESULT hr = QueriedPlayerLocked(&player); hr != S_OK) return hr;
  auto it = players_.find(player);
  if (it == players_.end()) return DPNERR_INVALIDPLAYER;
  // An entry can exist before it is ready for use; this result tells that case from an unknown id.
  if (!it->second.created) return DPNERR_NOTREADY;
  if (role_ == Role::Server && it->second.local) return DPNERR_INVALIDPLAYER;
  const Player& p = it->second;
  // The flags are worked out on each query instead of being stored, so the host mark follows
  // hostId_ after a migration.
  DWORD pf = 0;
  if (p.local) pf |= DPNPLAYER_LOCAL;
  if (p.id == hostId_) pf |= DPNPLAYER_HOST;
  return PackInfo(buf, size, p.name, p.data, p.infoFlags, pf, &PlayerInfo::dwPlayerFlags);
}

HRESULT SessionCore::GetPlayerAddress(DPNID player, std::unique_ptr<Address>* out, DWORD flags) {
  if (flags != 0) return DPNERR_INVALIDFLAGS;
  if (out == nullptr) return DPNERR_INVALIDPARAM;
  std::lock_guard lk(mu_);
  const Player* p = nullptr;
  if (const HRESULT hr = RemotePlayerLocked(player, &p); hr != S_OK) return hr;
  auto a = std::make_unique<Address>();
  // The entry keeps its own copy of address and port, so this also works after its ENet peer
  // pointer was cleared.
  AppendAddress(a.get(), p->ip, p->port);
  *out = std::move(a);
  return S_OK;
}

HRESULT SessionCore::GetLocalHostAddresses(std::vector<Address>* out, DWORD flags) {
  if (flags != 0) return DPNERR_INVALIDFLAGS;
  if (out == nullptr) return DPNERR_INVALIDPARAM;
  std::uint16_t port;
  {
    // Only the port needs the lock; the adapters are listed after it is released, so that the
    // listing does not hold up the session.
    std::lock_guard lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    if (!hosting_ && !connected_) return DPNERR_NOCONNECTION;
    port = boundPort_;
  }
  out->clear();
  for (const auto& d : netif::List()) {
    Address a;
    AppendAddress(&a, d.ip, port);
    a.AddGuid(DPNA_KEY_DEVICE, d.guid);
    out->push_back(std::move(a));
  }
  return S_OK;
}

HRESULT SessionCore::EnumPlayersAndGroups(DPNID* buf, DWORD* count, DWORD flags) {
  // Zero is refused like an unknown bit: at least one kind must be asked for.
  if (flags == 0 || (flags & ~(DPNENUM_PLAYERS | DPNENUM_GROUPS))) return DPNERR_INVALIDFLAGS;
  std::lock_guard lk(mu_);
  if (!initialized_) return DPNERR_UNINITIALIZED;
  if (!hosting_ && !connected_) return DPNERR_NOCONNECTION;
  std::vector<DPNID> ids;
  if (flags & DPNENUM_PLAYERS)
    for (auto& [id, p] : players_)
      if (p.created) ids.push_back(id);
  if (flags & DPNENUM_GROUPS)
    for (DPNID id : groups_.Ids()) ids.push_back(id);
  return PackIds(ids, buf, count);
}

// Reads the table directly: unlike in GetPlayerInfo, a client's id is not replaced by the host's,
// and the local player may be asked for.
HRESULT SessionCore::GetPlayerContext(DPNID player, void** ctx, DWORD flags) {
  if (flags != 0) return DPNERR_INVALIDFLAGS;
  if (ctx == nullptr) return DPNERR_INVALIDPARAM;
  std::lock_guard lk(mu_);
  if (!initialized_) return DPNERR_UNINITIALIZED;
  auto it = players_.find(player);
  if (it == players_.end()) return DPNERR_INVALIDPLAYER;
  if (!it->second.created) return DPNERR_NOTREADY;
  *ctx = it->second.ctx;
  return S_OK;
}

// ------------------------------------------------------------------------------------------------ notices
HRESULT SessionCore::NoticeOperation(std::unique_lock<std::mutex>& lk, Task notice, void* asyncCtx,
                                     DPNHANDLE* h, DWORD flags) {
  // Without a place for the handle the caller could not match a completion message, so a null h
  // makes the call synchronous.
  const bool sync = (flags & kSyncFlag) != 0 || h == nullptr;
  const DPNHANDLE handle = NewHandleLocked();
  // Shared with the task, since this call may return before the task has run.
  auto delivered = std::make_shared<bool>(false);
  loop_.QueueLocked([this, notice, sync, handle, asyncCtx, delivered] {
    // The notice goes first, so the handler sees the event itself before the completion of the
    // operation that caused it.
    notice();
    if (!sync) {
      MsgAsyncOpComplete m;
      m.hAsyncOp = handle;
      m.pvUserContext = asyncCtx;
      Call(DPN_MSGID_ASYNC_OP_COMPLETE, &m);
    }
    // Set under mu_, so a waiter cannot check the flag, miss this notification and then sleep.
    std::lock_guard l2(mu_);
    *delivered = true;
    cv_.notify_all();
  });
  Wake();
  if (sync) {
    // The service thread must not wait here: it is the one that would run the task, so waiting
    // would only block it.
    if (!OnServiceThread())
      WaitDone(
          lk, [&] { return *delivered; }, 5000);
    return S_OK;
  }
  *h = handle;
  return DPNSUCCESS_PENDING;
}

// ------------------------------------------------------------------------------------------------ caps, stats
HRESULT SessionCore::GetCaps(CapsEx* caps, DWORD flags) {
  if (flags != 0) return DPNERR_INVALIDFLAGS;
  if (caps == nullptr || caps->dwSize != sizeof(CapsEx)) return DPNERR_INVALIDPARAM;
  std::lock_guard lk(mu_);
  if (!initialized_) return DPNERR_UNINITIALIZED;
  *caps = caps_;
  return S_OK;
}

HRESULT SessionCore::SetCaps(const CapsEx* caps, DWORD flags) {
  if (flags != 0) return DPNERR_INVALIDFLAGS;
  if (caps == nullptr || caps->dwSize != sizeof(CapsEx)) return DPNERR_INVALIDPARAM;
  std::lock_guard lk(mu_);
  if (!initialized_) return DPNERR_UNINITIALIZED;
  // OnData reads dwMaxRecvMsgSize from here for each message, so a new limit holds from the next
  // one on.
  caps_ = *caps;
  return S_OK;
}

HRESULT SessionCore::GetSPCaps(const GUID* sp, SPCaps* caps, DWORD flags) {
  if (flags != 0) return DPNERR_INVALIDFLAGS;
  if (sp == nullptr || caps == nullptr || caps->dwSize != sizeof(SPCaps)) return DPNERR_INVALIDPARAM;
  if (*sp != CLSID_DP8SP_TCPIP) return DPNERR_DOESNOTEXIST;
  std::lock_guard lk(mu_);
  if (!initialized_) return DPNERR_UNINITIALIZED;
  *caps = spcaps_;
  return S_OK;
}

HRESULT SessionCore::SetSPCaps(const GUID* sp, const SPCaps* caps, DWORD flags) {
  if (flags != 0) return DPNERR_INVALIDFLAGS;
  if (sp == nullptr || caps == nullptr || caps->dwSize != sizeof(SPCaps)) return DPNERR_INVALIDPARAM;
  if (*sp != CLSID_DP8SP_TCPIP) return DPNERR_DOESNOTEXIST;
  std::lock_guard lk(mu_);
  if (!initialized_) return DPNERR_UNINITIALIZED;
  spcaps_ = *caps;
  spcapsSet_ = true;
  // The system buffer size becomes the socket's buffers, once there is a socket.
  if (host_ != nullptr) {
    // Queued, because the socket belongs to the service rounds and ApplySocketBuffers takes mu_,
    // which is held here.
    loop_.QueueLocked([this] { ApplySocketBuffers(); });
    Wake();
  }
  return S_OK;
}

void SessionCore::ApplySocketBuffers() {
  DWORD size;
  {
    std::lock_guard lk(mu_);
    // Copied under the lock so that the system calls below run without it. A size of 0 leaves the
    // socket as it is.
    size = spcaps_.dwSystemBufferSize;
  }
  if (host_ == nullptr || size == 0) return;
  // Never below what large messages need: a tiny buffer would silently drop their fragments.
  const int bytes = static_cast<int>(std::clamp<DWORD>(size, 256u << 10, 8u << 20));
  // After the clamp a request of 8192 sets 262144 bytes and one of 16777216 sets 8388608; both
  // directions get the same size.
  enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, bytes);
  enet_socket_set_option(host_->socket, ENET_SOCKOPT_SNDBUF, bytes);
}

HRESULT SessionCore::GetConnectionInfo(DPNID player, ConnectionInfo* info, DWORD flags) {
  if (flags != 0) return DPNERR_INVALIDFLAGS;
  if (info == nullptr || info->dwSize != sizeof(ConnectionInfo)) return DPNERR_INVALIDPARAM;
  std::lock_guard lk(mu_);
  const Player* p = nullptr;
  if (const HRESULT hr = RemotePlayerLocked(player, &p); hr != S_OK) return hr;
  *info = p->stats;
  // The copy has just overwritten the caller's dwSize, so it is set again.
  info->dwSize = sizeof(ConnectionInfo);
  return S_OK;
}

HRESULT SessionCore::EnumServiceProviders(const GUID* sp, const GUID* app, ServiceProviderInfo* buf,
                                          DWORD* size, DWORD* count, DWORD flags) {
  (void)app;
  if (flags & ~DPNENUMSERVICEPROVIDERS_ALL) return DPNERR_INVALIDFLAGS;
  if (size == nullptr || count == nullptr) return DPNERR_INVALIDPARAM;
  struct Entry {
    GUID guid;
    std::u16string name;
  };
  // A null sp lists the provider itself, the TCP/IP GUID lists its network adapters, and any other
  // GUID does not exist. Neither mu_ nor an initialized session is needed.
  std::vector<Entry> list;
  if (sp == nullptr) {
    list.push_back({CLSID_DP8SP_TCPIP, u"TCP/IP Service Provider"});
  } else if (*sp == CLSID_DP8SP_TCPIP) {
    for (const auto& d : netif::List()) {
      char text[32];
      ENetAddress ea{};
      ea.host = d.ip;
      if (enet_address_get_host_ip(&ea, text, sizeof text) != 0) continue;
      list.push_back({d.guid, Utf8ToUtf16(d.name + " - " + text)});
    }
  } else {
    return DPNERR_DOESNOTEXIST;
  }
  // The structs come first as an array and the texts follow: with two entries the first text
  // starts at 2 * sizeof(ServiceProviderInfo).
  std::size_t need = list.size() * sizeof(ServiceProviderInfo);
  for (const auto& e : list) need += TextBytes(e.name);
  if (buf == nullptr || *size < need) {
    *size = static_cast<DWORD>(need);
    *count = static_cast<DWORD>(list.size());
    return DPNERR_BUFFERTOOSMALL;
  }
  auto* at = reinterpret_cast<std::uint8_t*>(buf) + list.size() * sizeof(ServiceProviderInfo);
  for (std::size_t i = 0; i < list.size(); ++i) {
    buf[i] = ServiceProviderInfo{};
    buf[i].guid = list[i].guid;
    buf[i].pwszName = PutText(at, list[i].name);
  }
  *size = static_cast<DWORD>(need);
  *count = static_cast<DWORD>(list.size());
  return S_OK;
}

}  // namespace dp
