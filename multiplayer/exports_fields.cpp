// Exports that read the fields of the head event.
#include "multiplayer/fields.h"
#include "multiplayer/include/zarvik.h"
#include "multiplayer/session_frame.h"

using namespace zrv;

namespace {
// Text results pass through here, so that they reach the caller in the form net::ReturnText
// produces.
ZRV_TEXT Out(const std::string& s) { return net::ReturnText(s); }
// A by-name lookup; -1 when absent.
int32_t Idx(const char* name) { return FieldIndexOf(name); }
}  // namespace

// The index readers below work on the head event, so an index found for one event may mean another
// field in the next.
ZRV_API int32_t ZRV_GetByte(int32_t i) { return ReadByte(i); }
ZRV_API int32_t ZRV_GetWord(int32_t i) { return ReadWord(i); }
// Int is the 16-bit reader, the same as Word. Integer, Long and DWord share the 32-bit one.
ZRV_API int32_t ZRV_GetInt(int32_t i) { return ReadWord(i); }
ZRV_API int32_t ZRV_GetDWord(int32_t i) { return ReadLong(i); }
ZRV_API int32_t ZRV_GetLong(int32_t i) { return ReadLong(i); }
ZRV_API int32_t ZRV_GetInteger(int32_t i) { return ReadLong(i); }
ZRV_API float ZRV_GetFloat(int32_t i) { return ReadFloat(i); }
ZRV_API float ZRV_GetReal(int32_t i) { return ReadFloat(i); }
ZRV_API ZRV_TEXT ZRV_GetString(int32_t i) { return Out(ReadString(i)); }
ZRV_API void* ZRV_GetRawPtr(int32_t i) { return ReadRawPtr(i); }
ZRV_API int32_t ZRV_ArrayGetByte(int32_t i, int32_t e) { return ReadArrayByte(i, e); }
ZRV_API int32_t ZRV_ArrayGetWord(int32_t i, int32_t e) { return ReadArrayWord(i, e); }
ZRV_API int32_t ZRV_ArrayGetInt(int32_t i, int32_t e) { return ReadArrayWord(i, e); }
ZRV_API int32_t ZRV_ArrayGetDWord(int32_t i, int32_t e) { return ReadArrayLong(i, e); }
ZRV_API int32_t ZRV_ArrayGetLong(int32_t i, int32_t e) { return ReadArrayLong(i, e); }
ZRV_API int32_t ZRV_ArrayGetInteger(int32_t i, int32_t e) { return ReadArrayLong(i, e); }
ZRV_API float ZRV_ArrayGetFloat(int32_t i, int32_t e) { return ReadArrayFloat(i, e); }
ZRV_API float ZRV_ArrayGetReal(int32_t i, int32_t e) { return ReadArrayFloat(i, e); }
ZRV_API ZRV_TEXT ZRV_ArrayGetString(int32_t i, int32_t e) { return Out(ReadArrayString(i, e)); }
// No size is passed, so `dest` must have room for the whole array. The result is 0 in every case.
ZRV_API int32_t ZRV_ArrayDump(int32_t i, void* dest) {
  DumpArray(i, dest);
  return 0;
}
ZRV_API ZRV_TEXT ZRV_FieldName(int32_t i) { return Out(FieldNameAt(i)); }
ZRV_API int32_t ZRV_FieldType(int32_t i) { return FieldTypeAt(i); }
ZRV_API int32_t ZRV_FieldSize(int32_t i) { return FieldSizeAt(i); }
ZRV_API int32_t ZRV_FieldElements(int32_t i) { return FieldElementsAt(i); }
// The -1 for an absent name is the one way here to tell a missing field from one that holds 0.
ZRV_API int32_t ZRV_FieldIndex(const char* name) { return Idx(name); }

// Defines an export that finds the field by name and then uses the index reader. For a player-left
// event, ZRV_FieldGetLong with "Reason" looks up the index and returns ReadLong of it. An absent
// name gives 0 without calling the reader.
#define ZRV_BY_NAME(export_name, reader)          \
  ZRV_API int32_t export_name(const char* name) { \
    const int32_t i = Idx(name);                  \
    return i >= 0 ? reader(i) : 0;                \
  }
// The pairing must match the index exports above: Int goes with ReadWord, Integer with ReadLong.
ZRV_BY_NAME(ZRV_FieldGetByte, ReadByte)
ZRV_BY_NAME(ZRV_FieldGetWord, ReadWord)
ZRV_BY_NAME(ZRV_FieldGetDWord, ReadLong)
ZRV_BY_NAME(ZRV_FieldGetInt, ReadWord)
ZRV_BY_NAME(ZRV_FieldGetLong, ReadLong)
ZRV_BY_NAME(ZRV_FieldGetInteger, ReadLong)
#undef ZRV_BY_NAME

ZRV_API void* ZRV_FieldGetRawPtr(const char* name) {
  // Pointer, float and text results need their own absent value, so these exports are written out
  // instead of using the macro, whose result is int32_t.
  const int32_t i = Idx(name);
  return i >= 0 ? ReadRawPtr(i) : nullptr;
}
ZRV_API float ZRV_FieldGetFloat(const char* name) {
  const int32_t i = Idx(name);
  return i >= 0 ? ReadFloat(i) : 0.0f;
}
ZRV_API float ZRV_FieldGetReal(const char* name) { return ZRV_FieldGetFloat(name); }
ZRV_API ZRV_TEXT ZRV_FieldGetString(const char* name) {
  const int32_t i = Idx(name);
  // An absent field gives a null pointer, not an empty text, so callers must allow for null.
  return i >= 0 ? Out(ReadString(i)) : nullptr;
}

// As ZRV_BY_NAME, with an element number added. Only the field name is checked here; `element`
// goes to the reader unchanged.
#define ZRV_ARRAY_BY_NAME(export_name, reader)                     \
  ZRV_API int32_t export_name(const char* name, int32_t element) { \
    const int32_t i = Idx(name);                                   \
    return i >= 0 ? reader(i, element) : 0;                        \
  }
ZRV_ARRAY_BY_NAME(ZRV_FieldArrayGetByte, ReadArrayByte)
ZRV_ARRAY_BY_NAME(ZRV_FieldArrayGetWord, ReadArrayWord)
ZRV_ARRAY_BY_NAME(ZRV_FieldArrayGetDWord, ReadArrayLong)
ZRV_ARRAY_BY_NAME(ZRV_FieldArrayGetInt, ReadArrayWord)
ZRV_ARRAY_BY_NAME(ZRV_FieldArrayGetLong, ReadArrayLong)
ZRV_ARRAY_BY_NAME(ZRV_FieldArrayGetInteger, ReadArrayLong)
#undef ZRV_ARRAY_BY_NAME

ZRV_API float ZRV_FieldArrayGetFloat(const char* name, int32_t element) {
  const int32_t i = Idx(name);
  return i >= 0 ? ReadArrayFloat(i, element) : 0.0f;
}
ZRV_API float ZRV_FieldArrayGetReal(const char* name, int32_t element) {
  return ZRV_FieldArrayGetFloat(name, element);
}
ZRV_API ZRV_TEXT ZRV_FieldArrayGetString(const char* name, int32_t element) {
  const int32_t i = Idx(name);
  // Null again means that the field is absent; an existing field gets whatever ReadArrayString
  // returns for the element.
  return i >= 0 ? Out(ReadArrayString(i, element)) : nullptr;
}
ZRV_API int32_t ZRV_FieldArrayDump(const char* name, void* dest) {
  const int32_t i = Idx(name);
  // An absent field leaves `dest` untouched, and the result is 0 either way, so the caller cannot
  // tell from it whether anything was copied.
  if (i >= 0) DumpArray(i, dest);
  return 0;
}
