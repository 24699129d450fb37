// Local IPv4 interfaces, as the TCP/IP provider's devices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dplay/dplay.h"

namespace dp::netif {

struct Device {
  std::string name;      // interface name, e.g. "lo"
  std::uint32_t ip = 0;  // network byte order
  GUID guid{};           // stable: derived from the address
};

// The IPv4 interfaces that are up, in the system's order.
std::vector<Device> List();
// The GUID a device with this address has.
GUID DeviceGuid(std::uint32_t ip);
// The address of the device with this GUID, if one is up.
bool DeviceIp(const GUID& guid, std::uint32_t* ip);

}  // namespace dp::netif
