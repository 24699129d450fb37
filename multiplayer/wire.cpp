#include "multiplayer/wire.h"

#include <zlib.h>

#include <array>
#include <cstring>

namespace zrv {

namespace {

// Eight tables of the CRC-32 for eight bytes at a time: table 0 is the classic byte table, table k the
// CRC of a byte followed by k zero bytes. Built by the compiler, only read at run time.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;
constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (size_t i = 0; i < 256; ++i)
    for (size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}
constexpr CrcTables kCrc = MakeCrcTables();

// Below this length eight bytes a step beat zlib, whose faster way of many words at a time needs a
// setup that short packets (the game's state message is 34 bytes under the CRC) do not pay back.
constexpr size_t kShortCrc = 512;

uint32_t ShortCrc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (; n >= 8; p += 8, n -= 8) {
    const uint32_t a = LoadLe32(p) ^ c;
    const uint32_t b = LoadLe32(p + 4);
    c = kCrc[7][a & 0xFF] ^ kCrc[6][(a >> 8) & 0xFF] ^ kCrc[5][(a >> 16) & 0xFF] ^ kCrc[4][a >> 24] ^
        kCrc[3][b & 0xFF] ^ kCrc[2][(b >> 8) & 0xFF] ^ kCrc[1][(b >> 16) & 0xFF] ^ kCrc[0][b >> 24];
  }
  for (; n > 0; ++p, --n) c = kCrc[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return ~c;
}

}  // namespace

uint32_t Crc32(const void* data, size_t size) {
  if (size < kShortCrc) return ShortCrc32(static_cast<const uint8_t*>(data), size);
  // zlib's CRC-32 is the same IEEE 802.3 one; on long data it works several words at a time.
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
