// The outgoing DataStream, the WirePacket format and the library's own packet sender.
//
// Every packet the library hands to the session layer is a WirePacket:
//   u32 CRC-32 (IEEE 802.3) of every byte from offset 4 on, u8 PacketKind, payload.
// A kind-0 packet carries the items of the DataStream; kinds 1-9 are the library's own
// packets (file transfer 1-5, game timer 6-9), sent with SendMsg.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Item types of the item stream; bit 0 marks an array.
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

// Flags of ZRV_UpdateNetwork.
constexpr int32_t kSendSync = 1;
constexpr int32_t kSendGuaranteed = 2;
constexpr int32_t kSendCompleteOnProcess = 4;
constexpr int32_t kSendSequential = 8;
constexpr int32_t kSendNoComplete = 16;
constexpr int32_t kSendNoPendingEvent = 32;

// Session-layer send flags the library produces.
constexpr uint32_t kDpSendSync = 0x80000000u;
constexpr uint32_t kDpSendNoComplete = 0x02;
constexpr uint32_t kDpSendCompleteOnProcess = 0x04;
constexpr uint32_t kDpSendGuaranteed = 0x08;
constexpr uint32_t kDpSendNonSequential = 0x10;
constexpr uint32_t kDpSendNoLoopback = 0x20;
constexpr uint32_t kDpSendPriorityLow = 0x40;
constexpr uint32_t kDpSendPriorityHigh = 0x80;
constexpr uint32_t kDpSendCoalesce = 0x100;
// Flags of every library packet (SendMsg): no loopback, guaranteed, complete on process,
// non-sequential, high priority.
constexpr uint32_t kDpLibraryPacketFlags = 0xBC;

// Size of the WirePacket header (CRC and kind byte).
constexpr size_t kWireHeaderSize = 5;

// CRC-32 of IEEE 802.3 (reflected 0xEDB88320, init and final complement), table driven.
uint32_t Crc32(const void* data, size_t size);

// The session-layer send flags of ZRV_UpdateNetwork for its priority and flags arguments and
// the session's initialisation flags. No-completion wins over guaranteed, and a synchronous
// send wins over everything.
uint32_t UpdateNetworkSendFlags(int32_t priority, int32_t flags, uint32_t initFlags);

// A WirePacket built from a kind byte and payload (kind first in `body`): CRC in front.
std::vector<uint8_t> MakeWirePacket(const void* body, size_t size);

// --- the DataStream (guarded by StreamLock) ---

// Appends one item: the type byte and `size` bytes from `data`. -1 on success; 0 when the
// library is not initialised, the size is out of range or memory runs out (the stream is
// then unchanged).
int32_t AppendField(const void* data, uint8_t type, size_t size);
// Appends one array item: type, (u32 element size for string/raw bases), u32 count, data.
int32_t AppendArrayField(const void* data, uint8_t type, int64_t count, uint32_t elementSize);
// Appends a parsed-string item (text and separator as ZRV_ArraySendParsedString takes them).
int32_t AppendParsedString(const char* text, const char* separator);
// Discards the DataStream.
void ClearStream();
// Number of item bytes in the DataStream (kind byte not counted).
size_t StreamLength();
// A copy of the DataStream buffer (kind byte 0 followed by the items); empty when empty.
std::vector<uint8_t> StreamSnapshot();

// Sends `size` bytes at `data` (the kind byte first) as one WirePacket to `target` with the
// library-packet flags and no time-out. `context` is the send's context, or null for the
// library's internal-send cell (-12), whose completion raises no event. -1 / 0.
int32_t SendMsg(int32_t target, const void* data, size_t size, void* context);

// SendMsg that raises nothing and reports the session layer's result in *layerResult.
int32_t SendLibraryPacket(int32_t target, const void* data, size_t size, void* context, int32_t* layerResult);

// For tests: every send waits `ms` between finding the session's object and handing it the
// message (0: no wait).
void SetSendDelayForTest(int ms);

// ZRV_UpdateNetwork (target, priority, timeout, flags): sends and empties the DataStream.
int32_t UpdateNetwork(int32_t target, int32_t priority, int32_t timeout, int32_t flags);

}  // namespace zrv
