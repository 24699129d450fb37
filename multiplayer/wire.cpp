#include "multiplayer/wire.h"

#include <zlib.h>

#include <array>
#include <cstring>

namespace zrv {

namespace {

// Tables of the IEEE 802.3 CRC-32 for eight bytes at a time, built when the library is compiled.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;
constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (size_t k = 1; k < 8; ++k)
    for (size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}
constexpr CrcTables kCrcTables = MakeCrcTables();

// Below this size the tables are faster than zlib, whose set-up costs more than a short packet.
constexpr size_t kShortCrc = 1024;

uint32_t ShortCrc32(const uint8_t* p, size_t n) {
  const CrcTables& t = kCrcTables;
  uint32_t c = 0xFFFFFFFFu;
  for (; n >= 8; p += 8, n -= 8) {
    const uint32_t a = LoadLe32(p) ^ c;
    const uint32_t b = LoadLe32(p + 4);
    c = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][b & 0xFF] ^
        t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
  }
  for (; n > 0; ++p, --n) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return ~c;
}

}  // namespace

uint32_t Crc32(const void* data, size_t size) {
  if (size < kShortCrc) return ShortCrc32(static_cast<const uint8_t*>(data), size);
  // zlib's CRC-32 is the same one and works several words at a time on longer blocks.
  return uint32_t(crc32_z(0, static_cast<const Bytef*>(data), z_size_t(size)));
}

std::vector<uint8_t> MakeWirePacket(const void* body, size_t size) {
  std::vector<uint8_t> packet(size + kWireKindOffset);
  if (size) std::memcpy(packet.data() + kWireKindOffset, body, size);
  StoreLe32(packet.data(), Crc32(packet.data() + kWireKindOffset, size));
  return packet;
}

bool WirePacketIntact(const uint8_t* packet, size_t size) {
  if (!packet || size < kWireHeaderSize) return false;
  return Crc32(packet + kWireKindOffset, size - kWireKindOffset) == LoadLe32(packet);
}

}  // namespace zrv
