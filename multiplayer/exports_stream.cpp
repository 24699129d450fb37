// Exports of the outgoing DataStream and sending.
#include <cstring>

#include "multiplayer/include/zarvik.h"
#include "multiplayer/frame.h"
#include "multiplayer/stream.h"
#include "multiplayer/wire.h"

using namespace zrv;

namespace {
// Stores the value lowest byte first, so handing over only the first `width` bytes keeps its low
// bits. Sending 300 (0x012C) with width 1 puts 0x2C, that is 44, into the field.
int32_t Value(uint8_t type, uint32_t v, size_t width) {
  uint8_t b[4];
  StoreLe32(b, v);
  return AppendField(b, type, width);
}
int32_t Text(uint8_t type, const char* text) {
  const char* t = text ? text : "";
  // The length includes the closing NUL: "abc" takes 4 bytes, and a null or empty text still takes
  // 1.
  return AppendField(t, type, std::strlen(t) + 1);
}
int32_t Float(float v) {
  uint8_t b[4];
  // Copies the float's bytes as they lie in memory, without any conversion.
  std::memcpy(b, &v, 4);
  return AppendField(b, kItemFloat, 4);
}
int32_t Array(const void* data, int32_t count, uint8_t type, uint32_t width) {
  return AppendArrayField(data, type, count, width);
}
}  // namespace

ZRV_API int32_t ZRV_SetFieldName(const char* name) {
  // A missing or empty name adds nothing to the stream.
  if (!name || !*name) return 0;
  return Text(kItemName, name);
}
ZRV_API int32_t ZRV_SendByte(int32_t v) { return Value(kItemByte, uint32_t(v), 1); }
ZRV_API int32_t ZRV_SendWord(int32_t v) { return Value(kItemWord, uint32_t(v), 2); }
// Int is 16 bits wide here, the same as Word: 70000 is sent as 4464. ZRV_SendInteger is the 32-bit
// call.
ZRV_API int32_t ZRV_SendInt(int32_t v) { return Value(kItemWord, uint32_t(v), 2); }
ZRV_API int32_t ZRV_SendDWord(int32_t v) { return Value(kItemLong, uint32_t(v), 4); }
ZRV_API int32_t ZRV_SendLong(int32_t v) { return Value(kItemLong, uint32_t(v), 4); }
// Integer, Long and DWord produce the same 4-byte field, so the receiver cannot tell them apart.
ZRV_API int32_t ZRV_SendInteger(int32_t v) { return Value(kItemLong, uint32_t(v), 4); }
ZRV_API int32_t ZRV_SendFloat(float v) { return Float(v); }
ZRV_API int32_t ZRV_SendReal(float v) { return Float(v); }
ZRV_API int32_t ZRV_SendString(const char* text) { return Text(kItemString, text); }
ZRV_API int32_t ZRV_SendRawData(const void* data, int32_t size) {
  // Stops a negative size before the cast to size_t would turn it into a huge length.
  if (size < 0) return 0;
  return AppendField(data, kItemRaw, size_t(size));
}
// The array bit is added to the item type, and the last argument is the width of one element in
// bytes. It must match the caller's data, because n counts elements, not bytes.
ZRV_API int32_t ZRV_ArraySendByte(const void* d, int32_t n) { return Array(d, n, kItemByte | kItemArray, 1); }
ZRV_API int32_t ZRV_ArraySendWord(const void* d, int32_t n) { return Array(d, n, kItemWord | kItemArray, 2); }
// Elements are 2 bytes wide, as in ZRV_SendInt; an array of 32-bit integers belongs in
// ZRV_ArraySendInteger.
ZRV_API int32_t ZRV_ArraySendInt(const void* d, int32_t n) { return Array(d, n, kItemWord | kItemArray, 2); }
ZRV_API int32_t ZRV_ArraySendDWord(const void* d, int32_t n) {
  return Array(d, n, kItemLong | kItemArray, 4);
}
ZRV_API int32_t ZRV_ArraySendLong(const void* d, int32_t n) { return Array(d, n, kItemLong | kItemArray, 4); }
ZRV_API int32_t ZRV_ArraySendInteger(const void* d, int32_t n) {
  return Array(d, n, kItemLong | kItemArray, 4);
}
ZRV_API int32_t ZRV_ArraySendFloat(const void* d, int32_t n) {
  return Array(d, n, kItemFloat | kItemArray, 4);
}
ZRV_API int32_t ZRV_ArraySendReal(const void* d, int32_t n) {
  return Array(d, n, kItemFloat | kItemArray, 4);
}
ZRV_API int32_t ZRV_ArraySendParsedString(const char* text, const char* separator) {
  return AppendParsedString(text, separator);
}
ZRV_API int32_t ZRV_UpdateNetwork(int32_t target, int32_t priority, int32_t timeout, int32_t flags) {
  return UpdateNetwork(target, priority, timeout, flags);
}
ZRV_API int32_t ZRV_ClearStream(void) {
  // Before initialisation the stream is left untouched; the result is 0 either way.
  if (!zrv::IsInitialized()) return 0;
  ClearStream();
  return 0;
}
