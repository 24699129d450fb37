/*
 * Lists service providers, their devices, game hosts and IP addresses through whichever DirectPlay
 * object (server, client or peer) the session holds. Provider and device lists are fetched whole
 * into vectors and then read by index. Devices need a filled provider list, since the chosen
 * provider's GUID is taken from there. Host searches only start an operation here, each using its
 * own kept copy of the session's device address. The computer name and local IPs work without a
 * session and are filled by CountLocalIPs, so their getters have nothing to give before it has
 * run.
 */
#include "multiplayer/enumerate.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "multiplayer/frame.h"
#include "multiplayer/queries.h"
#include "multiplayer/session_frame.h"
#include "multiplayer/session_state.h"
#include "platform/dplay/dplay.h"

namespace zrv {
namespace {

// A provider or a device. The name is copied as text because the enumeration buffer it came from
// is gone once Enumerate returns.
struct Entry {
  std::string name;
  uint8_t guid[16];
};
// Provider and device lists of the last enumerations (application thread only).
// Never destroyed: the library's unload may still release them.
std::vector<Entry>& gProviders = *new std::vector<Entry>;
std::vector<Entry>& gDevices = *new std::vector<Entry>;
// The two searches keep separate addresses, so the hostname that QueryHost sets does not end up in
// the address EnumerateHosts uses. Each is created on first use and kept until
// FreeEnumerationState.
std::unique_ptr<dp::Address>& gEnumAddress = *new std::unique_ptr<dp::Address>;
std::unique_ptr<dp::Address>& gQueryAddress = *new std::unique_ptr<dp::Address>;

// Guards gComputerName alone; gLocalIPs is guarded by the frame's LocalIPLock. CountLocalIPs takes
// this mutex while holding LocalIPLock, so code needing both must keep that order.
std::mutex gNameMutex;
std::string& gComputerName = *new std::string;
std::vector<std::string>& gLocalIPs = *new std::vector<std::string>;

// Forwards to the session's object. A null `sp` asks for the providers themselves, a GUID for that
// provider's devices; without an object the result is E_FAIL, which Enumerate reports as a failed
// count.
dp::HRESULT EnumProviders(const dp::GUID* sp, dp::ServiceProviderInfo* buf, dp::DWORD* size,
                          dp::DWORD* count) {
  if (dp::Server* s = SessionServer()) return s->EnumServiceProviders(sp, nullptr, buf, size, count, 0);
  if (dp::Client* c = SessionClient()) return c->EnumServiceProviders(sp, nullptr, buf, size, count, 0);
  if (dp::Peer* p = SessionPeer()) return p->EnumServiceProviders(sp, nullptr, buf, size, count, 0);
  return dp::E_FAIL;
}

// The two-call enumeration into `out`; the codes to raise when counting or retrieving fails.
bool Enumerate(const dp::GUID* sp, std::vector<Entry>& out, int32_t countError, int32_t getError,
               const char* location) {
  // Cleared before anything can fail, so a failed enumeration leaves an empty list rather than the
  // previous one.
  out.clear();
  dp::DWORD size = 0, count = 0;
  // The first call passes no buffer and is expected to fail with "buffer too small" while filling
  // in `size`. Any other result, success included, counts as a failure to count.
  if (EnumProviders(sp, nullptr, &size, &count) != dp::DPNERR_BUFFERTOOSMALL) {
    net::Raise(countError, location);
    return false;
  }
  // Caps the buffer at 1 MiB (1048576 bytes), so a bad size is refused before memory is requested
  // for it.
  if (size > (1u << 20)) {
    net::Raise(kErrOutOfMemory, location);
    return false;
  }
  // The extra element keeps the buffer non-empty even when `size` is 0.
  std::vector<uint8_t> buf(size + sizeof(dp::ServiceProviderInfo));
  auto* infos = reinterpret_cast<dp::ServiceProviderInfo*>(buf.data());
  if (dp::Failed(EnumProviders(sp, infos, &size, &count))) {
    net::Raise(getError, location);
    return false;
  }
  // `count` comes from the second call, so the loop is also bounded by how many whole elements fit
  // in the buffer.
  const size_t room = buf.size() / sizeof(dp::ServiceProviderInfo);
  for (dp::DWORD i = 0; i < count && i < room; ++i) {
    Entry e;
    e.name = WideToText(infos[i].pwszName);
    dp::GuidToBytes(infos[i].guid, e.guid);
    out.push_back(std::move(e));
  }
  return true;
}

// An empty list gives "" without raising an error; an index outside a filled list raises one. With
// three entries, index 2 is the last and index 3 raises.
std::string EntryText(const std::vector<Entry>& list, int32_t index, bool guid, const char* location) {
  if (list.empty()) return std::string();
  if (index < 0 || size_t(index) >= list.size()) {
    net::Raise(kErrOutOfBounds, location);
    return std::string();
  }
  const Entry& e = list[size_t(index)];
  return guid ? GuidToText(e.guid) : e.name;
}

// Turns a DirectPlay result into the exports' convention: -1 for success, 0 after raising an
// error. A pending result is success, because the search has started and goes on in the
// background.
int32_t MapEnumResult(dp::HRESULT r, const char* location) {
  if (r == dp::S_OK || r == dp::DPNSUCCESS_PENDING) return -1;
  switch (r) {
    case dp::DPNERR_INVALIDDEVICEADDRESS:
      net::Raise(kErrInvalidDeviceAddress, location);
      break;
    case dp::DPNERR_INVALIDFLAGS:
      net::Raise(kErrInvalidFlags, location);
      break;
    case dp::DPNERR_INVALIDHOSTADDRESS:
      net::Raise(kErrInvalidHostAddress, location);
      break;
    case dp::DPNERR_INVALIDPARAM:
      net::Raise(kErrInvalidParam, location);
      break;
    case dp::DPNERR_ALREADYINITIALIZED:
      net::Raise(kErrLayerInitialized, location);
      break;
    default:
      net::Raise(kErrUnpredicted, location);
      break;
  }
  return 0;
}

dp::HRESULT RunEnumHosts(const dp::ApplicationDesc* desc, dp::Address* host, dp::DWORD count, dp::DWORD retry,
                         dp::DWORD timeout) {
  // The operation handle is dropped on return, which is why StopHostsEnumeration cancels by kind
  // and not by handle.
  dp::DPNHANDLE h = 0;
  if (dp::Client* c = SessionClient())
    return c->EnumHosts(desc, host, SessionDeviceAddress(), nullptr, 0, count, retry, timeout, nullptr, &h,
                        0);
  if (dp::Peer* p = SessionPeer())
    return p->EnumHosts(desc, host, SessionDeviceAddress(), nullptr, 0, count, retry, timeout, nullptr, &h,
                        0);
  return dp::E_FAIL;
}

// Fills the slot only when it is empty. A later change of the session's device address is
// therefore not picked up until FreeEnumerationState has emptied the slot.
bool MakeDuplicate(std::unique_ptr<dp::Address>& slot, const char* location) {
  if (slot) return true;
  dp::Address* device = SessionDeviceAddress();
  if (!device || dp::Failed(device->Duplicate(&slot)) || !slot) {
    net::Raise(kErrAddressCreate, location);
    return false;
  }
  return true;
}

std::string AddressHost(const std::unique_ptr<dp::Address>& a) {
  return a ? nSessionGet("hostname", a.get()) : std::string();
}

}  // namespace

// Leaves the computer name and local IPs alone, as they do not depend on a session.
void FreeEnumerationState() {
  gProviders.clear();
  gDevices.clear();
  gEnumAddress.reset();
  gQueryAddress.reset();
}

// Same lookup as GetPlayerIP, but raises no error itself. A client session has no call for it and
// gives "".
std::string PlayerAddressIP(int32_t player) {
  if (!net::Initialized()) return std::string();
  std::unique_ptr<dp::Address> a;
  if (dp::Server* s = SessionServer()) {
    if (dp::Failed(s->GetClientAddress(dp::DPNID(player), &a, 0))) return std::string();
  } else if (dp::Peer* p = SessionPeer()) {
    if (dp::Failed(p->GetPeerAddress(dp::DPNID(player), &a, 0))) return std::string();
  } else {
    return std::string();
  }
  return AddressHost(a);
}

// --- exports' bodies ---

int32_t EnumerateProviders() {
  if (!net::Initialized()) return 0;
  Enumerate(nullptr, gProviders, kErrCountProviders, kErrGetProviders, "ZRV_EnumerateProviders");
  return int32_t(gProviders.size());
}

std::string GetProviderName(int32_t i) {
  return net::Initialized() ? EntryText(gProviders, i, false, "ZRV_GetProviderName") : std::string();
}
std::string GetProviderGUID(int32_t i) {
  return net::Initialized() ? EntryText(gProviders, i, true, "ZRV_GetProviderGUID") : std::string();
}
std::string GetDeviceName(int32_t i) {
  return net::Initialized() ? EntryText(gDevices, i, false, "ZRV_GetDeviceName") : std::string();
}
std::string GetDeviceGUID(int32_t i) {
  return net::Initialized() ? EntryText(gDevices, i, true, "ZRV_GetDeviceGUID") : std::string();
}

// The provider number is 1-based here, unlike the 0-based index of GetProviderName: the provider
// read with index 0 is passed as 1. The device list is emptied before the checks, so a refused
// call also leaves no devices.
int32_t EnumerateDevices(int32_t provider) {
  if (!net::Initialized()) return 0;
  gDevices.clear();
  if (gProviders.empty()) {
    net::Raise(kErrProvidersNotEnumerated, "ZRV_EnumerateDevices");
    return 0;
  }
  if (provider < 1 || size_t(provider) > gProviders.size()) {
    net::Raise(kErrOutOfBounds, "ZRV_EnumerateDevices");
    return 0;
  }
  const dp::GUID sp = dp::GuidFromBytes(gProviders[size_t(provider - 1)].guid);
  Enumerate(&sp, gDevices, kErrCountDevices, kErrGetDevices, "ZRV_EnumerateDevices");
  return int32_t(gDevices.size());
}

int32_t EnumerateHosts(int32_t port) {
  if (!net::Initialized()) return 0;
  // A server session has no object that can enumerate hosts.
  if (!SessionClient() && !SessionPeer()) return 0;
  if (!MakeDuplicate(gEnumAddress, "ZRV_EnumerateHosts")) return 0;
  // The cast makes a negative port a large unsigned number: -1 becomes "4294967295".
  AddAddressComponent("port", std::to_string(uint32_t(port)).c_str(), gEnumAddress.get(),
                      "ZRV_EnumerateHosts");
  dp::ApplicationDesc desc;
  desc.guidApplication = dp::GuidFromBytes(SessionAppGuid());
  // The infinite count and timeout keep the search going until it is cancelled, normally by
  // StopHostsEnumeration.
  return MapEnumResult(RunEnumHosts(&desc, gEnumAddress.get(), dp::INFINITE, 0, dp::INFINITE),
                       "ZRV_EnumerateHosts");
}

int32_t QueryHost(const char* host, int32_t port) {
  if (!net::Initialized()) return 0;
  if (!SessionClient() && !SessionPeer()) return 0;
  if (!MakeDuplicate(gQueryAddress, "ZRV_QueryHost")) return 0;
  AddAddressComponent("hostname", host ? host : "", gQueryAddress.get(), "ZRV_QueryHost");
  AddAddressComponent("port", std::to_string(uint32_t(port)).c_str(), gQueryAddress.get(), "ZRV_QueryHost");
  dp::ApplicationDesc desc;
  desc.guidApplication = dp::GuidFromBytes(SessionAppGuid());
  // Zeros leave count, retry interval and timeout to DirectPlay's defaults, so unlike
  // EnumerateHosts this search is not endless.
  return MapEnumResult(RunEnumHosts(&desc, gQueryAddress.get(), 0, 0, 0), "ZRV_QueryHost");
}

int32_t StopHostsEnumeration() {
  if (!net::Initialized()) return 0;
  // Stays S_OK when the session has neither a peer nor a client, so a server session gets -1 with
  // nothing to cancel.
  dp::HRESULT r = dp::S_OK;
  if (dp::Peer* p = SessionPeer())
    r = p->CancelAsyncOperation(0, dp::DPNCANCEL_ENUM);
  else if (dp::Client* c = SessionClient())
    r = c->CancelAsyncOperation(0, dp::DPNCANCEL_ENUM);
  if (r == dp::S_OK || r == dp::DPNSUCCESS_PENDING) return -1;
  net::Raise(kErrStopEnumeration, "ZRV_StopHostsEnumeration");
  return 0;
}

std::string GetComputerName() {
  std::lock_guard lock(gNameMutex);
  return gComputerName;
}

int32_t CountLocalIPs() {
  std::lock_guard lock(frame().LocalIPLock);
  char name[256] = {};
  // One byte less than the array is offered, so the zeroed last byte still ends a name that was
  // cut short.
  if (gethostname(name, sizeof name - 1) != 0) {
    std::lock_guard n(gNameMutex);
    gComputerName = "Unknown";
    return int32_t(gLocalIPs.size());
  }
  {
    std::lock_guard n(gNameMutex);
    gComputerName = name;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  // When the lookup fails the earlier list is kept and its count returned; it is cleared only once
  // new results are in hand.
  if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return int32_t(gLocalIPs.size());
  gLocalIPs.clear();
  for (addrinfo* a = res; a; a = a->ai_next) {
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) {
      bool seen = false;
      // The resolver may return an address more than once, so each text is added only the first
      // time.
      for (const auto& s : gLocalIPs) seen = seen || s == text;
      if (!seen) gLocalIPs.push_back(text);
    }
  }
  freeaddrinfo(res);
  return int32_t(gLocalIPs.size());
}

std::string GetLocalIP(int32_t index) {
  std::lock_guard lock(frame().LocalIPLock);
  if (index < 0 || size_t(index) >= gLocalIPs.size()) return std::string();
  return gLocalIPs[size_t(index)];
}

std::string GetPlayerIP(int32_t player) {
  if (!net::Initialized()) {
    net::Raise(kErrNotInitialized, "ZRV_GetPlayerIP");
    return std::string();
  }
  std::unique_ptr<dp::Address> a;
  // Remains E_FAIL when the session is neither server nor peer, which the switch below reports as
  // an operation not allowed in this session.
  dp::HRESULT r = dp::E_FAIL;
  if (dp::Server* s = SessionServer())
    r = s->GetClientAddress(dp::DPNID(player), &a, 0);
  else if (dp::Peer* p = SessionPeer())
    r = p->GetPeerAddress(dp::DPNID(player), &a, 0);
  if (dp::Failed(r)) {
    switch (r) {
      case dp::E_FAIL:
        net::Raise(kErrNotAllowed, "ZRV_GetPlayerIP");
        break;
      case dp::DPNERR_INVALIDPARAM:
        net::Raise(kErrInvalidParam, "ZRV_GetPlayerIP");
        break;
      case dp::DPNERR_INVALIDPLAYER:
        net::Raise(kErrInvalidPlayer, "ZRV_GetPlayerIP");
        break;
      default:
        net::Raise(kErrPlayerIp, "ZRV_GetPlayerIP");
        break;
    }
    return std::string();
  }
  return AddressHost(a);
}

std::string GetHostIP() {
  if (!net::Initialized()) return std::string();
  dp::Address* h = SessionHostAddress();
  return h ? nSessionGet("hostname", h) : std::string();
}

}  // namespace zrv
