/*
 * Computes the packet checksum and uses it to frame outgoing bytes and to check received ones.
 */
#include "multiplayer/wire.h"

#include <zlib.h>

#include <cstring>

namespace zrv {

uint32_t Crc32(const void* data, size_t size) {
  // zlib's CRC-32 is the IEEE 802.3 one the packets carry.
  return uint32_t(crc32_z(0, static_cast<const Bytef*>(data), z_size_t(size)));
}

std::vector<uint8_t> MakeWirePacket(const void* body, size_t size) {
  std::vector<uint8_t> packet(size + kWireKindOffset);
  if (size) std::memcpy(packet.data() + kWireKindOffset, body, size);
  // The CRC covers the kind and payload, so it is taken after the copy: a 6-byte body gives a
  // 10-byte packet.
  StoreLe32(packet.data(), Crc32(packet.data() + kWireKindOffset, size));
  return packet;
}

bool WirePacketIntact(const uint8_t* packet, size_t size) {
  if (!packet || size < kWireHeaderSize) return false;
  return Crc32(packet + kWireKindOffset, size - kWireKindOffset) == LoadLe32(packet);
}

}  // namespace zrv
