// The outgoing DataStream and the library's own packet sender.
//
// Every packet the library hands to the session layer is a WirePacket (wire.h): a kind-0 packet
// carries the items of the DataStream; kinds 1-9 are the library's own packets (file transfer
// 1-5, game timer 6-9), sent with SendMsg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "multiplayer/wire.h"

namespace zrv {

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

// The session-layer send flags of ZRV_UpdateNetwork for its priority and flags arguments and
// the session's initialisation flags. No-completion wins over complete-on-process and over the
// session's guaranteed default, but an explicit guaranteed flag still makes the send guaranteed
// (without a completion notice); a synchronous send wins over everything.
uint32_t UpdateNetworkSendFlags(int32_t priority, int32_t flags, uint32_t initFlags);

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
