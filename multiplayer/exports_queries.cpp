// Exports of address components, session queries, enumeration and local addresses.
#include "multiplayer/enumerate.h"
#include "multiplayer/include/zarvik.h"
#include "multiplayer/queries.h"
#include "multiplayer/session_frame.h"

using namespace zrv;

namespace {
// The single way out for text in this group of exports: net::ReturnText makes the caller's text
// while the std::string argument is still alive.
ZRV_TEXT Out(const std::string& s) { return net::ReturnText(s); }
}  // namespace

ZRV_API int32_t ZRV_SetSession(const char* key, const char* value) { return SetSession(key, value); }
// The temporary returned by GetSession lives until the end of this statement, which is long enough
// for Out to read it.
ZRV_API ZRV_TEXT ZRV_GetSession(const char* key) { return Out(GetSession(key)); }
ZRV_API ZRV_TEXT ZRV_GetServerName(void) { return Out(GetServerName()); }
ZRV_API ZRV_TEXT ZRV_GetServerData(void) { return Out(GetServerData()); }
ZRV_API int32_t ZRV_GetGameInfo(void) { return GetGameInfo(); }
ZRV_API int32_t ZRV_GetConnectionInfo(int32_t player) { return GetConnectionInfo(player); }
ZRV_API int32_t ZRV_GetCaps(void) { return GetCaps(); }
ZRV_API int32_t ZRV_SetCaps(const char* name, int32_t value) { return SetCaps(name, value); }
ZRV_API int32_t ZRV_GetSPCaps(int32_t provider) { return GetSPCaps(provider); }
// Provider and size are forwarded unchanged; any range check is up to SetSPCaps.
ZRV_API int32_t ZRV_SetSPCaps(int32_t provider, int32_t size) { return SetSPCaps(provider, size); }

ZRV_API int32_t ZRV_EnumerateProviders(void) { return EnumerateProviders(); }
// The index is not checked here, so GetProviderName decides what an out-of-range i gives. The same
// holds for the GUID and device getters below.
ZRV_API ZRV_TEXT ZRV_GetProviderName(int32_t i) { return Out(GetProviderName(i)); }
ZRV_API ZRV_TEXT ZRV_GetProviderGUID(int32_t i) { return Out(GetProviderGUID(i)); }
ZRV_API int32_t ZRV_EnumerateDevices(int32_t provider) { return EnumerateDevices(provider); }
ZRV_API ZRV_TEXT ZRV_GetDeviceName(int32_t i) { return Out(GetDeviceName(i)); }
ZRV_API ZRV_TEXT ZRV_GetDeviceGUID(int32_t i) { return Out(GetDeviceGUID(i)); }
ZRV_API int32_t ZRV_EnumerateHosts(int32_t port) { return EnumerateHosts(port); }
ZRV_API int32_t ZRV_StopHostsEnumeration(void) { return StopHostsEnumeration(); }
// A null host is passed on as null, not turned into an empty text.
ZRV_API int32_t ZRV_QueryHost(const char* host, int32_t port) { return QueryHost(host, port); }
ZRV_API ZRV_TEXT ZRV_GetComputerName(void) { return Out(GetComputerName()); }
ZRV_API int32_t ZRV_CountLocalIPs(void) { return CountLocalIPs(); }
// ZRV_CountLocalIPs gives the number of addresses to step through with i; the index itself goes on
// unchecked.
ZRV_API ZRV_TEXT ZRV_GetLocalIP(int32_t i) { return Out(GetLocalIP(i)); }
ZRV_API ZRV_TEXT ZRV_GetPlayerIP(int32_t player) { return Out(GetPlayerIP(player)); }
ZRV_API ZRV_TEXT ZRV_GetHostIP(void) { return Out(GetHostIP()); }
