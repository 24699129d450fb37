/*
 * Converts the fields of the head event into integers, floats and text, and describes their name,
 * type and size. Each public function takes the ReceiveQueueGuard first, then lets HeadField fill
 * a FieldView, so finding and reading a field happen under one hold of the lock. Single values
 * pass through IntegerOf or a switch of their own; array elements pass through ArrayElement. A
 * missing or unsuitable field gives 0, 0.0, an empty text or null instead of an error.
 */
#include "multiplayer/fields.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "multiplayer/receive.h"
#include "multiplayer/wire.h"

namespace zrv {
namespace {

// Up to `width` bytes of the field's first element, zero-extended, little-endian.
uint32_t LoadLe(const FieldView& f, size_t width) {
  // The smaller of the two sizes wins, so a 4-byte read of a 2-byte element never runs into the
  // next one.
  return LoadLeBytes(f.data, std::min<size_t>(width, f.elementSize));
}

// The text of one string element, never past its element size.
std::string ElementText(const FieldView& f, uint32_t element) {
  // Elements lie in slots of equal size. The cast comes before the multiplication so that a large
  // offset does not wrap in 32 bits.
  const uint8_t* p = f.data + size_t(element) * f.elementSize;
  const void* nul = std::memchr(p, 0, f.elementSize);
  // A slot without a NUL is taken whole.
  const size_t len = nul ? size_t(static_cast<const uint8_t*>(nul) - p) : f.elementSize;
  return std::string(reinterpret_cast<const char*>(p), len);
}

float LoadFloat(const uint8_t* p) {
  float v;
  // Copied bytewise because field data need not be aligned for a float.
  std::memcpy(&v, p, 4);
  return v;
}

int32_t Truncate(float v) {
  // Converting a NaN or an out-of-range float to int is undefined in C++, so these give the
  // smallest int32 instead. -2147483648 itself still fits. Other values lose their fraction toward
  // zero: -3.7 gives -3.
  if (std::isnan(v) || v >= 2147483648.0f || v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// A field with at least one whole element to read.
bool Readable(const FieldView& f) { return f.count > 0 && f.elementSize > 0 && f.data; }

// The single-value conversion to a 32-bit integer, before the reader cuts it to its width.
// `width` is the reader's width in bytes (1, 2 or 4): it selects what a raw block gives.
bool IntegerOf(int32_t index, size_t width, int32_t& out) {
  FieldView f;
  if (!HeadField(index, f) || !Readable(f)) return false;
  // With the array bit masked off, an array field is read as its first element.
  switch (f.type & ~kItemArray) {
    case kItemByte:
      // Bytes and words are signed here: 0xFF gives -1, while ReadString shows the same byte as
      // 255.
      out = int8_t(f.data[0]);
      return true;
    case kItemWord:
      out = int16_t(LoadLe(f, 2));
      return true;
    case kItemLong:
      out = int32_t(LoadLe(f, 4));
      return true;
    case kItemFloat:
      // Only the 4-byte reader converts floats; ReadByte and ReadWord get 0.
      out = width == 4 ? Truncate(LoadFloat(f.data)) : 0;
      return true;
    case kItemString:
      // A string read as a number gives its length, which the caller then cuts to its width: 200
      // characters come out of ReadByte as -56.
      out = int32_t(ElementText(f, 0).size());
      return true;
    case kItemRaw:
      // A raw block gives up to `width` bytes, zero-extended: a block of FF FF read by ReadLong is
      // 65535, not -1.
      out = int32_t(LoadLe(f, width));
      return true;
    default:
      return false;
  }
}

// Finds one element and leaves its address in p. The address points into the field's data, so the
// caller must hold the queue lock while using it.
bool ArrayElement(int32_t index, int32_t element, FieldView& f, const uint8_t*& p) {
  if (!HeadField(index, f) || !Readable(f)) return false;
  uint32_t e = 0;
  // Anything unsuitable falls back to element 0: with a count of 3, both element 3 and element -1
  // read the first one. So does any element number on a field that is no array.
  if ((f.type & kItemArray) && element >= 0 && uint32_t(element) < f.count) e = uint32_t(element);
  p = f.data + size_t(e) * f.elementSize;
  return true;
}

// An integer element of a byte, word or long field; false for other kinds.
bool ArrayInteger(int32_t index, int32_t element, int32_t& out) {
  FieldView f;
  const uint8_t* p;
  if (!ArrayElement(index, element, f, p)) return false;
  switch (f.type & ~kItemArray) {
    case kItemByte:
      out = int8_t(p[0]);
      return true;
    case kItemWord:
      out = int16_t(LoadLe16(p));
      return true;
    case kItemLong:
      out = int32_t(LoadLe32(p));
      return true;
    default:
      return false;
  }
}

}  // namespace

int32_t ReadByte(int32_t index) {
  ReceiveQueueGuard lock;
  int32_t v = 0;
  // Cuts to the low byte and extends its sign, so a long field holding 300 reads as 44.
  return IntegerOf(index, 1, v) ? int32_t(int8_t(v)) : 0;
}

int32_t ReadWord(int32_t index) {
  ReceiveQueueGuard lock;
  int32_t v = 0;
  return IntegerOf(index, 2, v) ? int32_t(int16_t(v)) : 0;
}

int32_t ReadLong(int32_t index) {
  ReceiveQueueGuard lock;
  int32_t v = 0;
  return IntegerOf(index, 4, v) ? v : 0;
}

float ReadFloat(int32_t index) {
  ReceiveQueueGuard lock;
  FieldView f;
  if (!HeadField(index, f) || !Readable(f)) return 0.0f;
  switch (f.type & ~kItemArray) {
    case kItemByte:
      return float(int8_t(f.data[0]));
    case kItemWord:
      return float(int16_t(LoadLe(f, 2)));
    // A float holds 24 significant bits, so large longs are rounded: 16777217 becomes 16777216.
    case kItemLong:
      return float(int32_t(LoadLe(f, 4)));
    case kItemFloat:
      return LoadFloat(f.data);
    case kItemString:
      return float(ElementText(f, 0).size());
    // Raw blocks have no float reading and give 0.0.
    default:
      return 0.0f;
  }
}

std::string ReadString(int32_t index) {
  ReceiveQueueGuard lock;
  FieldView f;
  if (!HeadField(index, f) || !Readable(f)) return std::string();
  char buf[64];
  switch (f.type & ~kItemArray) {
    case kItemByte:
      // Printed unsigned, unlike the integer readers. The longest number has 10 digits, well
      // within buf.
      std::snprintf(buf, sizeof buf, "%u", unsigned(f.data[0]));
      return buf;
    case kItemWord:
      std::snprintf(buf, sizeof buf, "%u", unsigned(LoadLe(f, 2)));
      return buf;
    case kItemLong:
      std::snprintf(buf, sizeof buf, "%u", unsigned(LoadLe(f, 4)));
      return buf;
    case kItemFloat: {
      // "%f" of the C locale: the library never depends on the process locale.
      const double v = LoadFloat(f.data);
      if (std::isnan(v)) return v < 0 ? "-nan" : "nan";
      if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
      // Gives six decimals, so 1.5 becomes "1.500000". The decimal sign may follow the process
      // locale, hence the comma replacement below.
      std::string s(std::to_string(v));
      for (char& ch : s)
        if (ch == ',') ch = '.';
      return s;
    }
    case kItemString:
      return ElementText(f, 0);
    case kItemRaw:
      // A raw block read as text ends at its first NUL, or at the end of the block.
      return ElementText(f, 0);
    default:
      return std::string();
  }
}

void* ReadRawPtr(int32_t index) {
  ReceiveQueueGuard lock;
  FieldView f;
  if (!HeadField(index, f)) return nullptr;
  // Hands out the field's own data, not a copy, and the lock is released on return. There is no
  // check for whole elements here, unlike in the value readers.
  return f.data;
}

int32_t ReadArrayByte(int32_t index, int32_t element) {
  ReceiveQueueGuard lock;
  int32_t v = 0;
  // A wider element is cut like a single value: 300 in a long array gives 44.
  return ArrayInteger(index, element, v) ? int32_t(int8_t(v)) : 0;
}

int32_t ReadArrayWord(int32_t index, int32_t element) {
  ReceiveQueueGuard lock;
  int32_t v = 0;
  return ArrayInteger(index, element, v) ? int32_t(int16_t(v)) : 0;
}

int32_t ReadArrayLong(int32_t index, int32_t element) {
  ReceiveQueueGuard lock;
  int32_t v = 0;
  return ArrayInteger(index, element, v) ? v : 0;
}

float ReadArrayFloat(int32_t index, int32_t element) {
  ReceiveQueueGuard lock;
  FieldView f;
  const uint8_t* p;
  // No conversion between types in the array readers: a long array read as float gives 0.0.
  if (!ArrayElement(index, element, f, p) || (f.type & ~kItemArray) != kItemFloat) return 0.0f;
  return LoadFloat(p);
}

std::string ReadArrayString(int32_t index, int32_t element) {
  ReceiveQueueGuard lock;
  FieldView f;
  const uint8_t* p;
  if (!ArrayElement(index, element, f, p) || (f.type & ~kItemArray) != kItemString) return std::string();
  // Recovers the element number from the address, so the fallback to element 0 is kept: an offset
  // of 16 with slots of 8 gives 2. Readable has already ruled out a size of 0.
  return ElementText(f, uint32_t((p - f.data) / f.elementSize));
}

// The caller must provide element size times count bytes, since no buffer size is passed. String
// and raw arrays are left alone.
void DumpArray(int32_t index, void* dest) {
  ReceiveQueueGuard lock;
  FieldView f;
  if (!dest || !HeadField(index, f) || !(f.type & kItemArray)) return;
  switch (f.type & ~kItemArray) {
    case kItemByte:
    case kItemWord:
    case kItemLong:
    case kItemFloat:
      if (f.count && f.data) std::memcpy(dest, f.data, size_t(f.elementSize) * f.count);
      break;
    default:
      break;
  }
}

std::string FieldNameAt(int32_t index) {
  ReceiveQueueGuard lock;
  FieldView f;
  return HeadField(index, f) ? std::string(f.name) : std::string();
}

int32_t FieldTypeAt(int32_t index) {
  ReceiveQueueGuard lock;
  FieldView f;
  // The type byte is returned signed, so a code with its top bit set is negative: 0x81 gives -127.
  return HeadField(index, f) ? int32_t(int8_t(f.type)) : 0;
}

int32_t FieldSizeAt(int32_t index) {
  ReceiveQueueGuard lock;
  FieldView f;
  if (!HeadField(index, f)) return 0;
  // The closing NUL is not counted: a slot of 6 bytes reports 5. The test for 0 keeps the
  // subtraction from wrapping.
  if ((f.type & ~kItemArray) == kItemString) return f.elementSize ? int32_t(f.elementSize - 1) : 0;
  return int32_t(f.elementSize);
}

int32_t FieldElementsAt(int32_t index) {
  ReceiveQueueGuard lock;
  FieldView f;
  if (!HeadField(index, f)) return 0;
  return (f.type & kItemArray) ? int32_t(f.count) : 1;
}

int32_t FieldIndexOf(const char* name) {
  ReceiveQueueGuard lock;
  // A null name is looked up as the empty name.
  return HeadFieldIndex(name ? name : "");
}

}  // namespace zrv
