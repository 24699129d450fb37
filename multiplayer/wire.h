// The library's wire format, in one place: the header every packet of the library begins with, its
// CRC, the item type codes of application messages and the little-endian reads and writes of
// every multi-byte number that goes on the wire or into a DataBlock.
//
// A WirePacket is
//   u32 CRC-32 (IEEE 802.3) of every byte from offset 4 on, u8 PacketKind, payload.
// A kind-0 packet carries the items of an application message; kinds 1-9 are the library's own
// packets (file transfer 1-5, game timer 6-9).
//
// The reads and writes are inline so that the modules built without the session code (DataBlock,
// frame) use them too; the CRC and the packet builder live in wire.cpp.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zrv {

// Packet kinds (byte 4 of a WirePacket).
enum PacketKind : uint8_t {
  kPacketApp = 0,
  kPacketFileOffer = 1,
  kPacketFileAccept = 2,
  kPacketFileRefuse = 3,
  kPacketFileChunk = 4,
  kPacketFileCancel = 5,
  kPacketTimerStart = 6,
  kPacketTimerPing = 7,
  kPacketTimerReply = 8,
  kPacketTimerReset = 9,
};

// Item types of the item stream, also the type codes of DataBlock fields; bit 0 marks an array.
enum ItemType : uint8_t {
  kItemName = 0,
  kItemArray = 1,
  kItemByte = 2,
  kItemWord = 4,
  kItemLong = 8,
  kItemFloat = 16,
  kItemDouble = 32,
  kItemString = 64,
  kItemRaw = 128,
  kItemParsedString = 65,
};

// Size of the WirePacket header (CRC and kind byte).
constexpr size_t kWireHeaderSize = 5;
// Offset of the kind byte, the first byte the CRC covers.
constexpr size_t kWireKindOffset = 4;

// CRC-32 of IEEE 802.3 (reflected 0xEDB88320, initial value and result complemented).
uint32_t Crc32(const void* data, size_t size);

// A WirePacket built from a kind byte and payload (kind first in `body`): CRC in front.
std::vector<uint8_t> MakeWirePacket(const void* body, size_t size);

// True when `packet` holds at least the header and its CRC matches the bytes after it.
bool WirePacketIntact(const uint8_t* packet, size_t size);

// --- little-endian numbers ---

// On a little-endian machine a number is its bytes: one plain load or store, which the compiler does not
// always make of the byte-wise form.
inline uint16_t LoadLe16(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  return uint16_t(p[0] | p[1] << 8);
}

inline uint32_t LoadLe32(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The first `width` bytes (at most 4) at `p` as a little-endian number, zero-extended.
inline uint32_t LoadLeBytes(const uint8_t* p, size_t width) {
  uint32_t v = 0;
  for (size_t i = 0; i < width && i < 4; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

inline void StoreLe16(uint8_t* p, uint16_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 2);
    return;
  }
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 4);
    return;
  }
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace zrv
