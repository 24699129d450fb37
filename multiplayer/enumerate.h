// Service providers, devices, host enumeration, local and player addresses.
#pragma once

#include <cstdint>
#include <string>

namespace zrv {

// The IP text of a player (the "hostname" component of its address); "" on any failure.
std::string PlayerAddressIP(int32_t player);
// Frees the provider and device lists and the enumeration addresses (ZRV_Shutdown).
void FreeEnumerationState();

// Exports' bodies.
int32_t EnumerateProviders();
std::string GetProviderName(int32_t index);
std::string GetProviderGUID(int32_t index);
int32_t EnumerateDevices(int32_t provider);
std::string GetDeviceName(int32_t index);
std::string GetDeviceGUID(int32_t index);
int32_t EnumerateHosts(int32_t port);
int32_t QueryHost(const char* host, int32_t port);
int32_t StopHostsEnumeration();
std::string GetComputerName();
int32_t CountLocalIPs();
std::string GetLocalIP(int32_t index);
std::string GetPlayerIP(int32_t player);
std::string GetHostIP();

}  // namespace zrv
