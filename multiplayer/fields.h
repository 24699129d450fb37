// Reading the fields of the head event of the ReceiveQueue, by index and by name.
// Every read is bounded by the field's own size; no read changes the event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zrv {

// Single-value readers with the conversions between item types; 0 / 0.0 / "" by default.
int32_t ReadByte(int32_t index);
int32_t ReadWord(int32_t index);
int32_t ReadLong(int32_t index);
float ReadFloat(int32_t index);
std::string ReadString(int32_t index);
void* ReadRawPtr(int32_t index);

// Array readers: one element of the field's own type (element 0 when out of range).
int32_t ReadArrayByte(int32_t index, int32_t element);
int32_t ReadArrayWord(int32_t index, int32_t element);
int32_t ReadArrayLong(int32_t index, int32_t element);
float ReadArrayFloat(int32_t index, int32_t element);
std::string ReadArrayString(int32_t index, int32_t element);
// Copies a numeric array's data (element size x count bytes) to `dest`; nothing otherwise.
void DumpArray(int32_t index, void* dest);

// Field descriptions.
std::string FieldNameAt(int32_t index);
int32_t FieldTypeAt(int32_t index);
int32_t FieldSizeAt(int32_t index);
int32_t FieldElementsAt(int32_t index);
int32_t FieldIndexOf(const char* name);

}  // namespace zrv
