/*
 * Lists the IPv4 interfaces that are up and gives each a GUID built from its address. Nothing is
 * cached: DeviceIp walks a fresh list and compares GUIDs, so a GUID resolves only while its
 * address is present.
 */
#include "platform/dplay/netif.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace dp::netif {

GUID DeviceGuid(std::uint32_t ip) {
  // A fixed prefix and the address itself: the same interface address always gives the same GUID.
  GUID g{0x7e4d1a00, 0x3b29, 0x4c61, {0x8f, 0x52, 0, 0, 0, 0, 0, 0}};
  const auto* b = reinterpret_cast<const std::uint8_t*>(&ip);
  g.Data4[4] = b[0];
  g.Data4[5] = b[1];
  g.Data4[6] = b[2];
  g.Data4[7] = b[3];
  return g;
}

std::vector<Device> List() {
  std::vector<Device> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // getifaddrs may report an interface with no address at all, so null is tested before the
    // family.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP)) continue;
    Device d;
    d.name = i->ifa_name != nullptr ? i->ifa_name : "";
    d.ip = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
    d.guid = DeviceGuid(d.ip);
    bool dup = false;
    // When two interfaces share an address, the first one listed keeps it, and so each GUID
    // appears once.
    for (const auto& o : out) dup = dup || o.ip == d.ip;
    if (!dup) out.push_back(d);
  }
  ::freeifaddrs(list);
  return out;
}

bool DeviceIp(const GUID& guid, std::uint32_t* ip) {
  for (const auto& d : List()) {
    if (d.guid == guid) {
      *ip = d.ip;
      return true;
    }
  }
  // Here *ip has not been written; the caller must look at the result first.
  return false;
}

}  // namespace dp::netif
