// DataBlock and Field: a typed record whose layout is built at run time, either from a textual
// FieldDescriptor such as "PlayerID.l|PlayerContext.l|Reason.l" or from a list of fields.
//
// One contiguous zero-filled buffer holds one 50-byte FieldRecord per field (type byte, u32
// element size, u32 data offset, 41-byte name; packed, little-endian) followed by the fields'
// data, each field's data right after the previous one, without gaps or alignment. The object,
// its index of the records and that buffer are one allocation: a DataBlock is laid out first
// and then built at once, so building and freeing one costs one allocation and one free.
//
// Every read and write through the DataBlock and Field operations stays inside the field it
// names: a field of 0 elements reads as the neutral value and ignores writes, string reads stop
// at the element's end even without a NUL, and no DataBlock is built whose sizes leave the
// 32-bit range or exceed kMaxDataBlockBytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "multiplayer/wire.h"

namespace zrv {

// Type codes of fields: the item codes of the wire; bit 0 marks an array.
constexpr uint8_t kTypeArray = kItemArray;
constexpr uint8_t kTypeByte = kItemByte;
constexpr uint8_t kTypeWord = kItemWord;
constexpr uint8_t kTypeLong = kItemLong;
constexpr uint8_t kTypeFloat = kItemFloat;
constexpr uint8_t kTypeDouble = kItemDouble;
constexpr uint8_t kTypeString = kItemString;
constexpr uint8_t kTypeRaw = kItemRaw;

constexpr size_t kFieldRecordSize = 50;
constexpr size_t kMaxFieldNameLength = 40;
// The largest buffer (records and data) a DataBlock may have.
constexpr uint64_t kMaxDataBlockBytes = 64ull << 20;

// One field of a DataBlock built from a list: name (cut to 40 characters), type (array bit
// included), element size in bytes (strings: characters + 1), element count (1 for a
// non-array field).
struct FieldSpec {
  std::string name;
  uint8_t type = kTypeLong;
  uint32_t elementSize = 4;
  uint32_t count = 1;
};

// One field of a DataBlock as it is laid out before the block is built: as FieldSpec, with the
// name only referred to (it must stay valid until the block is built).
struct FieldLayout {
  std::string_view name;
  uint8_t type = kTypeLong;
  uint32_t elementSize = 4;
  uint32_t count = 1;
};

// Parses a FieldDescriptor into specs. False when a part is negative or a size leaves the
// 32-bit range (such a descriptor builds no DataBlock).
bool ParseFieldDescriptor(std::string_view descriptor, std::vector<FieldSpec>& specs);

// A list that keeps its first N entries in place and only allocates beyond them: the layout of
// a usual event never touches the heap. For plain records only; the place is not initialised.
template <typename T, size_t N>
class InlineList {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  InlineList() = default;
  InlineList(const InlineList&) = delete;
  InlineList& operator=(const InlineList&) = delete;
  // False when memory runs out (the list is then unchanged).
  __attribute__((always_inline)) bool Push(const T& value) {
    if (size_ < N) {
      std::memcpy(static_cast<void*>(place_ + size_ * sizeof(T)), &value, sizeof(T));
      ++size_;
      return true;
    }
    return PushBeyond(value);
  }
  // The place of a new last entry, to be written there (not initialised); null when memory runs out.
  __attribute__((always_inline)) T* Add() {
    if (size_ < N) return reinterpret_cast<T*>(place_) + size_++;
    return PushBeyond(T{}) ? &more_.back() : nullptr;
  }
  T* Data() { return size_ <= N ? reinterpret_cast<T*>(place_) : more_.data(); }
  const T* Data() const { return size_ <= N ? reinterpret_cast<const T*>(place_) : more_.data(); }
  size_t Size() const { return size_; }
  T& operator[](size_t i) { return Data()[i]; }
  const T& operator[](size_t i) const { return Data()[i]; }
  void Clear() {
    size_ = 0;
    more_.clear();
  }
  // Removes the last entry.
  void DropLast() {
    if (size_ == 0) return;
    if (size_ > N) more_.pop_back();
    if (--size_ == N) {
      std::memcpy(static_cast<void*>(place_), more_.data(), N * sizeof(T));
      more_.clear();
    }
  }

 private:
  // The entries beyond N: all of them move to the heap.
  __attribute__((noinline)) bool PushBeyond(const T& value) {
    try {
      if (size_ == N) more_.assign(Data(), Data() + N);
      more_.push_back(value);
    } catch (...) {
      if (size_ == N) more_.clear();
      return false;
    }
    ++size_;
    return true;
  }
  alignas(T) unsigned char place_[N * sizeof(T)];
  size_t size_ = 0;
  std::vector<T> more_;
};

class Field;
class DataBlock;

// The memory of DataBlocks that are no longer used, kept so that other DataBlocks are built in
// it instead of in new allocations (a queue whose events are freed by one thread and built by
// another would otherwise make every one cost the heap's lock between them). One owner at a
// time: the owner synchronises it. What it holds is freed with it.
class DataBlockStore {
 public:
  DataBlockStore() = default;
  ~DataBlockStore();
  DataBlockStore(const DataBlockStore&) = delete;
  DataBlockStore& operator=(const DataBlockStore&) = delete;
  // Ends `block` and keeps its memory; when the store is full for blocks of that size, or the
  // block is large, the memory is freed.
  void Keep(DataBlock* block);
  // Moves what `from` holds into this store, as far as it has room.
  void TakeFrom(DataBlockStore& from);
  size_t Size() const { return count_; }
  bool Full() const { return bytes_ + kLargestKept > kKeptBytes; }

 private:
  friend class DataBlock;
  // Memory is kept by its size, in steps of kStep bytes (a DataBlock's allocation is a multiple of
  // it), up to kLargestKept a piece and kKeptBytes in all (a burst of a few thousand messages).
  static constexpr size_t kStep = 64;
  static constexpr size_t kLargestKept = 4 * 1024;
  static constexpr size_t kSizes = kLargestKept / kStep + 1;
  static constexpr size_t kKeptBytes = 2 * 1024 * 1024;
  // Memory of `size` bytes (a multiple of kStep) taken out of the store, or null.
  void* Take(size_t size);
  std::vector<void*> pieces_[kSizes];  // by size / kStep
  size_t count_ = 0;
  size_t bytes_ = 0;
};

class DataBlock {
 public:
  // CreateDataBlock: a new DataBlock, or null. Raises 89 (no location) when the object cannot
  // be allocated; a buffer that cannot be allocated, or a refused layout, raises nothing. The
  // heap is safe for threads, so DataBlockLock is taken only to raise that error.
  static DataBlock* Create(std::string_view descriptor);
  static DataBlock* Create(const std::vector<FieldSpec>& specs);
  // From a layout of `count` fields; the names are copied into the block. Built in memory that
  // `store` holds when it has a piece that fits.
  static DataBlock* Create(const FieldLayout* fields, size_t count, DataBlockStore* store = nullptr);

  // For a builder that laid out and checked its fields itself, by the rules Create follows (field
  // types, element sizes of numbers, the size limit): a block of `count` fields and `dataSize`
  // bytes of data, its FieldRecords zero and its data not yet written. Each field is then given
  // its record with SetField, in order, and its data written in full. Null as Create answers it.
  static DataBlock* Allocate(size_t count, uint64_t dataSize, DataBlockStore* store);
  // Gives field `index` its record, its data at `offset` from the start of the buffer (the end of
  // the previous field's data); answers the address of that data.
  uint8_t* SetField(int32_t index, std::string_view name, uint8_t type, uint32_t elementSize, uint32_t count,
                    uint32_t offset) {
    if (name.size() > kMaxFieldNameLength) name = name.substr(0, kMaxFieldNameLength);
    records_[index] = Record{type, static_cast<uint8_t>(name.size()), elementSize, offset, count};
    uint8_t* at = buffer_ + size_t(index) * kFieldRecordSize;
    at[0] = type;
    StoreLe32(at + 1, elementSize);
    StoreLe32(at + 5, offset);
    if (!name.empty()) std::memcpy(at + 9, name.data(), name.size());
    return buffer_ + offset;
  }

  // SetField for a name of at most kShortName - 1 characters held in kShortName bytes, zero after the
  // name: they are copied whole, which spares a copy of unknown length for the names the library gives.
  static constexpr size_t kShortName = 16;
  uint8_t* SetShortNamedField(int32_t index, const char (&name)[kShortName], size_t length, uint8_t type,
                              uint32_t elementSize, uint32_t count, uint32_t offset) {
    records_[index] = Record{type, static_cast<uint8_t>(length), elementSize, offset, count};
    uint8_t* at = buffer_ + size_t(index) * kFieldRecordSize;
    at[0] = type;
    StoreLe32(at + 1, elementSize);
    StoreLe32(at + 5, offset);
    std::memcpy(at + 9, name, kShortName);
    return buffer_ + offset;
  }

  int32_t FieldCount() const { return fieldCount_; }
  int32_t TotalSize() const { return static_cast<int32_t>(totalSize_); }
  int32_t DataSize() const { return static_cast<int32_t>(dataSize_); }

  // Index of the first field whose stored name equals `name` exactly, -1 when none.
  int32_t FieldIndex(std::string_view name) const;
  bool ValidIndex(int32_t index) const { return index >= 0 && index < FieldCount(); }
  std::string FieldName(int32_t index) const;           // "" for an invalid index
  std::string_view FieldNameView(int32_t index) const;  // the same, valid while the block is
  int32_t FieldType(int32_t index) const;               // type byte sign-extended; 0 invalid
  int32_t FieldTypeByName(std::string_view name) const;
  int32_t FieldSize(int32_t index) const;  // element size, strings minus 1; 0 invalid
  int32_t FieldSizeByName(std::string_view name) const;
  // The field's data; null for an invalid index.
  uint8_t* FieldPointer(int32_t index) {
    return ValidIndex(index) ? buffer_ + records_[index].offset : nullptr;
  }
  const uint8_t* FieldPointer(int32_t index) const {
    return ValidIndex(index) ? buffer_ + records_[index].offset : nullptr;
  }
  uint8_t* FieldPointerByName(std::string_view name);
  // A new Field accessor (null for an invalid index, or when it cannot be allocated: 90).
  zrv::Field* Field(int32_t index);
  zrv::Field* FieldByName(std::string_view name);
  // Frees the DataBlock. The object is gone afterwards.
  void Free();

  // Bounds for readers: the raw type byte, the element size in bytes (strings: n + 1), the
  // element count (1 for non-arrays) and the field's byte length (size x count).
  uint8_t TypeCode(int32_t index) const;
  uint32_t ElementSize(int32_t index) const;
  uint32_t ElementCount(int32_t index) const;
  uint32_t FieldBytes(int32_t index) const;
  // The whole buffer (records then data).
  uint8_t* Buffer() { return buffer_; }
  const uint8_t* Buffer() const { return buffer_; }

  // Typed reads of element `element` of field `index`, bounded by the field: integers of byte,
  // word and long fields sign-extended (0 for other types), the float of a float field, the
  // text of a string element (at most its n characters), the address of a raw element. An
  // invalid index or element gives 0, 0.0, "" or null.
  int32_t ReadInteger(int32_t index, int32_t element = 0) const;
  float ReadFloat(int32_t index, int32_t element = 0) const;
  double ReadDouble(int32_t index, int32_t element = 0) const;
  std::string ReadString(int32_t index, int32_t element = 0) const;
  uint8_t* ElementPointer(int32_t index, int32_t element = 0);
  // Typed writes with the same bounds: integers keep their low bits, strings are cut to n
  // characters and NUL-terminated (the rest of the element zeroed); WriteBytes copies at most
  // the bytes from that element to the end of the field (any type), never beyond.
  void WriteInteger(int32_t index, int32_t value, int32_t element = 0);
  void WriteFloat(int32_t index, float value, int32_t element = 0);
  void WriteDouble(int32_t index, double value, int32_t element = 0);
  void WriteString(int32_t index, std::string_view text, int32_t element = 0);
  void WriteBytes(int32_t index, const void* data, size_t size, int32_t element = 0);

 private:
  // The index of the fields, beside the FieldRecords of the buffer: the element count (which
  // the FieldRecord does not hold) and the name's length (a name may hold any byte).
  struct Record {
    uint8_t type;
    uint8_t nameLength;
    uint32_t elementSize;
    uint32_t offset;
    uint32_t count;
  };
  DataBlock() = default;
  ~DataBlock() = default;
  friend class DataBlockStore;
  // Lays out and builds the block in one allocation (or in a piece of `store`).
  static DataBlock* Build(const FieldLayout* fields, size_t count, DataBlockStore* store);
  // The one allocation of a block whose layout was checked; its FieldRecords zeroed, and its data
  // too when `zeroData`.
  static DataBlock* Place(size_t count, uint64_t dataSize, DataBlockStore* store, bool zeroData);
  // Checks an allocation that may be refused for tests; raises 89 under DataBlockLock when refused.
  static bool MayCreate();
  const char* NameAt(int32_t index) const {
    return reinterpret_cast<const char*>(buffer_) + size_t(index) * kFieldRecordSize + 9;
  }
  size_t memorySize_ = 0;  // bytes of the one allocation
  int32_t fieldCount_ = 0;
  uint32_t totalSize_ = 0;
  uint32_t dataSize_ = 0;
  Record* records_ = nullptr;  // fieldCount_ records, in the same allocation
  uint8_t* buffer_ = nullptr;  // totalSize_ bytes, in the same allocation
};

// A Field accessor walks the elements of one field and reads or writes them with the field's
// own type. Used for one short task and freed at once; it must not outlive its DataBlock.
class Field {
 public:
  std::string Name() const;
  int32_t Index() const { return index_; }
  int32_t IsArray() const;                      // -1 for an array field, else 0
  int32_t Elements() const;                     // 1 for a non-array field
  int32_t Element() const { return element_; }  // the element Seek moved to
  // Moves to element `element` of an array field when 0 <= element < Elements(); otherwise
  // nothing changes.
  void Seek(int32_t element);
  // Frees the accessor under FieldLock.
  void Free();

  // Field.Get / Field.Set by type. GetInteger: byte, word, long (others 0). GetFloat: float
  // fields (others 0.0). GetString: string fields (others ""). GetRaw: the element's address
  // of a raw field (others null). The Set operations store only into fields of their kind.
  int32_t GetInteger() const;
  float GetFloat() const;
  std::string GetString() const;
  uint8_t* GetRaw() const;
  void SetInteger(int32_t value);
  void SetFloat(float value);
  void SetString(std::string_view text);
  void SetRaw(const void* data);  // copies element-size bytes from data (null is ignored)
  // The current element's address (null for a field of 0 elements).
  uint8_t* Current() const;

 private:
  Field(DataBlock* block, int32_t index) : block_(block), index_(index) {}
  DataBlock* block_;
  int32_t index_;
  int32_t element_ = 0;
  friend class DataBlock;
};

// Owning pointers for C++ callers.
struct DataBlockDeleter {
  void operator()(DataBlock* block) const {
    if (block) block->Free();
  }
};
struct FieldDeleter {
  void operator()(Field* field) const {
    if (field) field->Free();
  }
};
using DataBlockPtr = std::unique_ptr<DataBlock, DataBlockDeleter>;
using FieldPtr = std::unique_ptr<Field, FieldDeleter>;

}  // namespace zrv
