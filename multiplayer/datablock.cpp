// DataBlock and Field: typed records with a layout built at run time.
#include "multiplayer/datablock.h"

#include <cstring>
#include <new>

#include "multiplayer/errors.h"
#include "multiplayer/frame.h"

namespace zrv {

namespace {

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

// Only moves the ends of the view, so the result refers into the caller's text. Spaces and tabs
// count as blanks, line breaks do not.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A bracketed part: blanks around it removed, first and last characters dropped (whatever they
// are), the rest read as a decimal number (leading blanks and a sign allowed, up to the first
// non-digit, no digits giving 0). False when the number is negative or above the 32-bit range.
bool ReadBracketNumber(std::string_view part, uint32_t& number) {
  part = Trim(part);
  // "[12]" gives "12". A part of fewer than two characters has nothing between its ends and reads
  // as 0.
  std::string_view inner = part.size() >= 2 ? part.substr(1, part.size() - 2) : std::string_view();
  size_t i = 0;
  while (i < inner.size() && IsBlank(inner[i])) ++i;
  bool negative = false;
  if (i < inner.size() && (inner[i] == '+' || inner[i] == '-')) {
    negative = inner[i] == '-';
    ++i;
  }
  uint64_t value = 0;
  for (; i < inner.size() && inner[i] >= '0' && inner[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(inner[i] - '0');
    // Tested after each digit, so value never gets far beyond the 32-bit range and the 64-bit
    // product cannot overflow.
    if (value > INT32_MAX) return false;
  }
  // "-0" passes as 0; any other negative number is refused.
  if (negative && value != 0) return false;
  number = static_cast<uint32_t>(value);
  return true;
}

// The size of one element of a fixed-size type. Strings, raw fields and unknown codes give 0,
// which Build takes as a refusal for a type that should have a size of its own.
uint32_t NaturalSize(uint8_t base) {
  switch (base) {
    case kTypeByte:
      return 1;
    case kTypeWord:
      return 2;
    case kTypeLong:
    case kTypeFloat:
      return 4;
    case kTypeDouble:
      return 8;
    default:
      return 0;
  }
}

}  // namespace

namespace {

// The k-th part (from 0) of a field description cut at its dots; empty when there is none.
std::string_view Part(std::string_view entry, size_t k) {
  // In "hp.w.[4]" part 0 is "hp", part 1 is "w" and part 2 is "[4]"; each round of the loop moves
  // from behind one more dot.
  size_t from = 0;
  for (size_t i = 0; i < k; ++i) {
    const size_t dot = entry.find('.', from);
    if (dot == std::string_view::npos) return {};
    from = dot + 1;
  }
  const size_t dot = entry.find('.', from);
  return entry.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
}

// The letter of part 2 with blanks removed, lower case; 'l' when there is none.
char TypeLetter(std::string_view part) {
  // Only the first character that is not a blank counts, so "Word" and "w" mean the same. Setting
  // bit 0x20 turns an ASCII capital into its small letter.
  for (char ch : part)
    if (!IsBlank(ch)) return static_cast<char>(ch | 0x20);
  return 'l';
}

// Calls add(FieldLayout) for every field description of the descriptor, in order; the names refer
// into the descriptor. False when a part is refused or add answers false.
template <typename Add>
bool ForEachDescribedField(std::string_view descriptor, Add&& add) {
  size_t start = 0;
  // start may equal the size after a closing '|'; the entry is then empty and ends the loop, so a
  // trailing bar does no harm. An empty descriptor describes no fields and still gives true.
  while (start <= descriptor.size()) {
    const size_t bar = descriptor.find('|', start);
    std::string_view entry =
        Trim(descriptor.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    // The descriptor ends at its first empty entry.
    if (entry.empty()) break;
    // A part that is present but empty counts as absent.
    auto present = [&](size_t k) { return !Trim(Part(entry, k)).empty(); };

    FieldLayout field;
    // Longer names are cut without an error. FieldIndex refuses names above this length, so such a
    // field is found by its cut name only.
    field.name = Trim(Part(entry, 0)).substr(0, kMaxFieldNameLength);
    const char code = TypeLetter(Part(entry, 1));
    // The count follows the letter directly, as in "hp.w.[4]", except for strings and raw fields,
    // whose element size comes first: "name.s.[20].[4]" is 4 strings of up to 20 characters.
    size_t countPart = 2;
    switch (code) {
      case 'b':
        field.type = kTypeByte;
        break;
      case 'w':
        field.type = kTypeWord;
        break;
      case 'f':
        field.type = kTypeFloat;
        break;
      case 'd':
        field.type = kTypeDouble;
        break;
      case 's':
      case 'r': {
        field.type = code == 's' ? kTypeString : kTypeRaw;
        uint32_t n = 0;
        if (present(2) && !ReadBracketNumber(Part(entry, 2), n)) return false;
        // A string element has one more byte for its NUL, so [20] takes 21 bytes. The number is at
        // most INT32_MAX, so adding 1 fits in 32 bits.
        field.elementSize = code == 's' ? n + 1 : n;
        countPart = 3;
        break;
      }
      default:
        field.type = kTypeLong;
        break;
    }
    if (field.type != kTypeString && field.type != kTypeRaw) field.elementSize = NaturalSize(field.type);
    field.count = 1;
    if (present(countPart)) {
      uint32_t count = 0;
      if (!ReadBracketNumber(Part(entry, countPart), count)) return false;
      // A count that is present makes the field an array, even [1]; [0] gives an array without
      // elements.
      field.type |= kTypeArray;
      field.count = count;
    }
    if (!add(field)) return false;
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return true;
}

}  // namespace

// Copies the names, so the specs do not depend on the descriptor afterwards. On false, specs may
// still hold the fields read before the refused one. Running out of memory is turned into false
// too, so no exception leaves the callback.
bool ParseFieldDescriptor(std::string_view descriptor, std::vector<FieldSpec>& specs) {
  specs.clear();
  return ForEachDescribedField(descriptor, [&](const FieldLayout& f) {
    try {
      specs.push_back(FieldSpec{std::string(f.name), f.type, f.elementSize, f.count});
    } catch (...) {
      return false;
    }
    return true;
  });
}

// ---------------------------------------------------------------------------------------------
// DataBlock

bool DataBlock::MayCreate() {
  if (AllocationAllowed()) return true;
  // The error is raised under the lock, which is released on return. The callers just pass on
  // null.
  LockGuard lock(frame().DataBlockLock);
  RaiseError(kErrDataBlockCreate);
  return false;
}

// The collected layouts refer into the descriptor, so its text must stay unchanged until Build
// returns. A refused descriptor gives null without raising an error here.
DataBlock* DataBlock::Create(std::string_view descriptor) {
  if (!MayCreate()) return nullptr;
  InlineList<FieldLayout, 16> fields;
  if (!ForEachDescribedField(descriptor, [&](const FieldLayout& f) { return fields.Push(f); }))
    return nullptr;
  return Build(fields.Data(), fields.Size(), nullptr);
}

DataBlock* DataBlock::Create(const std::vector<FieldSpec>& specs) {
  if (!MayCreate()) return nullptr;
  InlineList<FieldLayout, 16> fields;
  for (const FieldSpec& spec : specs) {
    if (!fields.Push(FieldLayout{spec.name, spec.type, spec.elementSize, spec.count})) return nullptr;
  }
  return Build(fields.Data(), fields.Size(), nullptr);
}

DataBlock* DataBlock::Create(const FieldLayout* fields, size_t count, DataBlockStore* store) {
  if (!MayCreate()) return nullptr;
  // A null array is accepted with count 0 and gives a block without fields.
  if (count && !fields) return nullptr;
  return Build(fields, count, store);
}

namespace {

// Rounds up to a multiple of to, which need not be a power of two: 13 to a multiple of 8 is (13 +
// 7) / 8 * 8 = 16.
constexpr size_t AlignUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

}  // namespace

// Works in two passes over the same fields: the first adds up and checks the sizes, the second
// hands out offsets in the memory obtained between them. Both must work out element sizes and
// counts the same way, or the offsets would run past the data that was allocated.
DataBlock* DataBlock::Build(const FieldLayout* fields, size_t count, DataBlockStore* store) {
  // First the layout: every size checked before anything is allocated.
  const uint64_t recordsSize = uint64_t{kFieldRecordSize} * count;
  if (recordsSize > kMaxDataBlockBytes) return nullptr;
  uint64_t dataSize = 0;
  for (size_t i = 0; i < count; ++i) {
    const FieldLayout& f = fields[i];
    const uint8_t base = static_cast<uint8_t>(f.type & ~kTypeArray);
    uint32_t elementSize = f.elementSize;
    if (base == kTypeString) {
      if (elementSize == 0) return nullptr;  // a string element holds at least its NUL
    } else if (base != kTypeRaw) {
      // For types with a fixed size the elementSize given by the caller is ignored.
      elementSize = NaturalSize(base);
      if (elementSize == 0) return nullptr;  // not a field type
    }
    // The count matters only with the array flag; a single field takes one element whatever its
    // count says. Four strings of 21 bytes need 84 bytes. The product of two 32-bit numbers fits
    // in 64 bits.
    const uint64_t bytes = uint64_t{elementSize} * ((f.type & kTypeArray) ? f.count : 1);
    if (bytes > kMaxDataBlockBytes) return nullptr;
    dataSize += bytes;
    if (recordsSize + dataSize > kMaxDataBlockBytes) return nullptr;
  }

  DataBlock* block = Place(count, dataSize, store, true);
  if (!block) return nullptr;
  // Offsets count from the start of the buffer, where the field records come first, so the data
  // begins at recordsSize. Fields follow each other without padding: after an array of 4 words the
  // offset grows by 8. Data may therefore be unaligned, and the accessors copy it with memcpy.
  uint64_t offset = recordsSize;
  for (size_t i = 0; i < count; ++i) {
    const FieldLayout& f = fields[i];
    const uint8_t base = static_cast<uint8_t>(f.type & ~kTypeArray);
    const uint32_t elementSize =
        (base == kTypeString || base == kTypeRaw) ? f.elementSize : NaturalSize(base);
    const uint32_t elements = (f.type & kTypeArray) ? f.count : 1;
    block->SetField(static_cast<int32_t>(i), f.name, f.type, elementSize, elements,
                    static_cast<uint32_t>(offset));
    offset += uint64_t{elementSize} * elements;
  }
  return block;
}

// Puts everything into one piece of memory: the DataBlock itself, the index of Record entries,
// then the buffer with the field records and the data. One allocation and one release thus cover
// the whole block. The sizes must have been checked by the caller, as Build and Allocate do.
DataBlock* DataBlock::Place(size_t count, uint64_t dataSize, DataBlockStore* store, bool zeroData) {
  // The object, its index of the fields, the buffer of records and data.
  const uint64_t recordsSize = uint64_t{kFieldRecordSize} * count;
  const size_t indexAt = AlignUp(sizeof(DataBlock), alignof(Record));
  const size_t bufferAt = indexAt + sizeof(Record) * count;
  const uint64_t totalSize = recordsSize + dataSize;
  if (!AllocationAllowed()) return nullptr;
  // Sizes rounded up, so that the memory of one event fits the next one of about its size.
  const size_t size = AlignUp(bufferAt + size_t(totalSize), DataBlockStore::kStep);
  // A store that has no piece of this size gives null, and the memory then comes from the heap.
  void* memory = store ? store->Take(size) : nullptr;
  if (!memory) memory = ::operator new(size, std::nothrow);
  if (!memory) return nullptr;
  DataBlock* block = new (memory) DataBlock;
  uint8_t* base = static_cast<uint8_t*>(memory);
  block->memorySize_ = size;
  block->fieldCount_ = static_cast<int32_t>(count);
  block->totalSize_ = static_cast<uint32_t>(totalSize);
  block->dataSize_ = static_cast<uint32_t>(dataSize);
  block->records_ = reinterpret_cast<Record*>(base + indexAt);
  block->buffer_ = base + bufferAt;
  // Memory from a store still holds the bytes of its former block. The records are cleared in any
  // case, the data only on request; the index in front of the buffer is not touched here.
  std::memset(block->buffer_, 0, size_t(zeroData ? totalSize : recordsSize));
  return block;
}

// Gives a block whose fields are not set yet and whose data bytes are not cleared, so the caller
// has to fill both before reading them.
DataBlock* DataBlock::Allocate(size_t count, uint64_t dataSize, DataBlockStore* store) {
  if (!MayCreate()) return nullptr;
  const uint64_t recordsSize = uint64_t{kFieldRecordSize} * count;
  // Comparing with what is left after the records avoids adding dataSize, which could wrap if it
  // were huge.
  if (recordsSize > kMaxDataBlockBytes || dataSize > kMaxDataBlockBytes - recordsSize) return nullptr;
  return Place(count, dataSize, store, false);
}

// The block was built by placement new in memory larger than the object, so the destructor and the
// release are separate steps that match Place. The pointer, and each pointer or name view into the
// block, is invalid afterwards.
void DataBlock::Free() {
  this->~DataBlock();
  ::operator delete(static_cast<void*>(this));
}

// ---------------------------------------------------------------------------------------------
// DataBlockStore

DataBlockStore::~DataBlockStore() {
  // The pieces are plain memory by now: Keep has already run the destructor of the block each one
  // held, so only the memory is released.
  for (std::vector<void*>& pieces : pieces_)
    for (void* memory : pieces) ::operator delete(memory);
}

// Takes over the block in every case: it is either kept as memory for a later Take or freed at
// once. The caller must not use it again.
void DataBlockStore::Keep(DataBlock* block) {
  if (!block) return;
  // Read first, because the destructor below ends the life of the object that holds it.
  const size_t size = block->memorySize_;
  // Refused are pieces that are too large, that do not fit a size list, or that would take the
  // store above its limit of kept bytes.
  if (size > kLargestKept || size % kStep != 0 || bytes_ + size > kKeptBytes) {
    block->Free();
    return;
  }
  std::vector<void*>& pieces = pieces_[size / kStep];
  try {
    // Room for 64 entries is made at the first use of a list, so the following pushes need no
    // allocation.
    if (pieces.capacity() == 0) pieces.reserve(64);
    pieces.push_back(static_cast<void*>(block));
  } catch (...) {
    block->Free();
    return;
  }
  // Destroyed only after the push has succeeded; until then the handler above still needs a live
  // block to free.
  block->~DataBlock();
  ++count_;
  bytes_ += size;
}

// Moves pieces over from another store, size by size, until this one reaches its byte limit; what
// does not fit stays with the other. Each move adjusts the counts and bytes of both stores, so the
// totals still match the lists.
void DataBlockStore::TakeFrom(DataBlockStore& from) {
  for (size_t k = 1; k < kSizes && from.count_ > 0; ++k) {
    std::vector<void*>& mine = pieces_[k];
    std::vector<void*>& theirs = from.pieces_[k];
    if (theirs.empty()) continue;
    const size_t size = k * kStep;
    // Swapping needs an empty list on this side, since the two lists are exchanged, and room for
    // all the pieces at once.
    if (mine.empty() && bytes_ + theirs.size() * size <= kKeptBytes) {
      // Whole: the lists change hands.
      count_ += theirs.size();
      from.count_ -= theirs.size();
      bytes_ += theirs.size() * size;
      from.bytes_ -= theirs.size() * size;
      mine.swap(theirs);
      continue;
    }
    while (!theirs.empty() && bytes_ + size <= kKeptBytes) {
      try {
        // Pushed here before it is popped there: if the push fails, the piece still belongs to the
        // other store and both totals are still right.
        mine.push_back(theirs.back());
      } catch (...) {
        return;
      }
      theirs.pop_back();
      ++count_;
      --from.count_;
      bytes_ += size;
      from.bytes_ -= size;
    }
  }
}

// Gives the piece kept last in the list for exactly this size; larger pieces are not tried. The
// memory belongs to the caller again and has its old contents. Null means the caller must
// allocate.
void* DataBlockStore::Take(size_t size) {
  if (count_ == 0 || size > kLargestKept || size % kStep != 0) return nullptr;
  std::vector<void*>& pieces = pieces_[size / kStep];
  if (pieces.empty()) return nullptr;
  void* memory = pieces.back();
  pieces.pop_back();
  --count_;
  bytes_ -= size;
  return memory;
}

// Compares bytes, so capitals matter. When two fields share a name the one with the lower index is
// found. Lengths are compared first, which keeps a name from matching a longer one that starts
// with it.
int32_t DataBlock::FieldIndex(std::string_view name) const {
  if (name.size() > kMaxFieldNameLength) return -1;
  for (int32_t i = 0; i < fieldCount_; ++i) {
    if (records_[i].nameLength == name.size() && std::memcmp(NameAt(i), name.data(), name.size()) == 0)
      return i;
  }
  return -1;
}

// The view points into the block and is valid only as long as the block lives; FieldName gives a
// copy instead.
std::string_view DataBlock::FieldNameView(int32_t index) const {
  return ValidIndex(index) ? std::string_view(NameAt(index), records_[index].nameLength) : std::string_view();
}

std::string DataBlock::FieldName(int32_t index) const { return std::string(FieldNameView(index)); }

int32_t DataBlock::FieldType(int32_t index) const {
  // The type byte is widened with its sign, so a code with its top bit set comes out negative
  // here, while TypeCode gives the same byte unsigned.
  return ValidIndex(index) ? static_cast<int32_t>(static_cast<int8_t>(records_[index].type)) : 0;
}

// An unknown name becomes index -1 and gets the answer for an invalid index; the other ByName
// methods work the same way.
int32_t DataBlock::FieldTypeByName(std::string_view name) const { return FieldType(FieldIndex(name)); }

int32_t DataBlock::FieldSize(int32_t index) const {
  if (!ValidIndex(index)) return 0;
  const Record& record = records_[index];
  const bool isString = (record.type & ~kTypeArray) == kTypeString;
  // Leaves out the NUL byte that was added when the size was read: a string declared as [20] is
  // stored with 21 and reports 20.
  return static_cast<int32_t>(isString ? record.elementSize - 1 : record.elementSize);
}

int32_t DataBlock::FieldSizeByName(std::string_view name) const { return FieldSize(FieldIndex(name)); }

uint8_t* DataBlock::FieldPointerByName(std::string_view name) { return FieldPointer(FieldIndex(name)); }

// The new Field belongs to the caller, who releases it with Field::Free. It works through a
// pointer to this block, so the block must outlive it. An invalid index gives null quietly; only a
// failed creation raises an error.
zrv::Field* DataBlock::Field(int32_t index) {
  if (!ValidIndex(index)) return nullptr;
  LockGuard lock(frame().FieldLock);
  zrv::Field* field = AllocationAllowed() ? new (std::nothrow) zrv::Field(this, index) : nullptr;
  if (!field) RaiseError(kErrFieldCreate);
  return field;
}

zrv::Field* DataBlock::FieldByName(std::string_view name) { return Field(FieldIndex(name)); }

uint8_t DataBlock::TypeCode(int32_t index) const { return ValidIndex(index) ? records_[index].type : 0; }

uint32_t DataBlock::ElementSize(int32_t index) const {
  return ValidIndex(index) ? records_[index].elementSize : 0;
}

uint32_t DataBlock::ElementCount(int32_t index) const {
  return ValidIndex(index) ? records_[index].count : 0;
}

// Covers all elements of an array: 4 strings of 21 bytes give 84. ElementSize gives the 21 alone.
uint32_t DataBlock::FieldBytes(int32_t index) const {
  return ValidIndex(index) ? records_[index].elementSize * records_[index].count : 0;
}

// The bounds check that the typed readers and writers rely on: a bad index or element gives null,
// and they then return a zero value or do nothing. A single field built by Build has count 1, so
// only element 0 exists.
uint8_t* DataBlock::ElementPointer(int32_t index, int32_t element) {
  if (!ValidIndex(index) || element < 0) return nullptr;
  const Record& record = records_[index];
  if (static_cast<uint32_t>(element) >= record.count) return nullptr;
  // With offset 100 and elements of 21 bytes, element 2 starts at 100 + 42 = 142.
  return buffer_ + record.offset + uint64_t{record.elementSize} * static_cast<uint32_t>(element);
}

int32_t DataBlock::ReadInteger(int32_t index, int32_t element) const {
  // ElementPointer is not const, hence the cast; the bytes are only read.
  const uint8_t* at = const_cast<DataBlock*>(this)->ElementPointer(index, element);
  if (!at) return 0;
  switch (records_[index].type & ~kTypeArray) {
    case kTypeByte:
      // Bytes and words are read as signed: a stored 0xFF gives -1.
      return static_cast<int8_t>(at[0]);
    case kTypeWord: {
      int16_t v;
      std::memcpy(&v, at, 2);
      return v;
    }
    case kTypeLong: {
      int32_t v;
      std::memcpy(&v, at, 4);
      return v;
    }
    default:
      return 0;
  }
}

float DataBlock::ReadFloat(int32_t index, int32_t element) const {
  const uint8_t* at = const_cast<DataBlock*>(this)->ElementPointer(index, element);
  // Types are not converted: reading a field of another type gives 0, even where it holds a whole
  // number.
  if (!at || (records_[index].type & ~kTypeArray) != kTypeFloat) return 0.0f;
  float v;
  std::memcpy(&v, at, 4);
  return v;
}

double DataBlock::ReadDouble(int32_t index, int32_t element) const {
  const uint8_t* at = const_cast<DataBlock*>(this)->ElementPointer(index, element);
  if (!at || (records_[index].type & ~kTypeArray) != kTypeDouble) return 0.0;
  double v;
  std::memcpy(&v, at, 8);
  return v;
}

std::string DataBlock::ReadString(int32_t index, int32_t element) const {
  const uint8_t* at = const_cast<DataBlock*>(this)->ElementPointer(index, element);
  if (!at || (records_[index].type & ~kTypeArray) != kTypeString) return {};
  const char* text = reinterpret_cast<const char*>(at);
  // Bounded by the element size, so bytes without a NUL, as WriteBytes can leave them, do not lead
  // the read into the next element.
  return std::string(text, strnlen(text, records_[index].elementSize));
}

void DataBlock::WriteInteger(int32_t index, int32_t value, int32_t element) {
  uint8_t* at = ElementPointer(index, element);
  if (!at) return;
  switch (records_[index].type & ~kTypeArray) {
    case kTypeByte:
      // Keeps the low 8 bits: 300 is stored as 44.
      at[0] = static_cast<uint8_t>(value);
      break;
    case kTypeWord: {
      const int16_t v = static_cast<int16_t>(value);
      std::memcpy(at, &v, 2);
      break;
    }
    case kTypeLong:
      std::memcpy(at, &value, 4);
      break;
    default:
      break;
  }
}

void DataBlock::WriteFloat(int32_t index, float value, int32_t element) {
  uint8_t* at = ElementPointer(index, element);
  if (at && (records_[index].type & ~kTypeArray) == kTypeFloat) std::memcpy(at, &value, 4);
}

void DataBlock::WriteDouble(int32_t index, double value, int32_t element) {
  uint8_t* at = ElementPointer(index, element);
  if (at && (records_[index].type & ~kTypeArray) == kTypeDouble) std::memcpy(at, &value, 8);
}

void DataBlock::WriteString(int32_t index, std::string_view text, int32_t element) {
  uint8_t* at = ElementPointer(index, element);
  if (!at || (records_[index].type & ~kTypeArray) != kTypeString) return;
  // The last byte is reserved for the NUL. Build refuses string elements of size 0, so the
  // subtraction cannot wrap in its blocks.
  const size_t n = records_[index].elementSize - 1;
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  const size_t length = text.size() < n ? text.size() : n;
  std::memcpy(at, text.data(), length);
  // Clears the rest of the element and so always writes at least one NUL: in 21 bytes a text of 5
  // leaves 16 zeros, and one of 25 is cut to 20 with one zero.
  std::memset(at + length, 0, records_[index].elementSize - length);
}

// Ignores the field type and may run on into the following elements, but not past the end of the
// field: from element 1 of 4 longs at most 12 bytes are written and the rest is dropped.
void DataBlock::WriteBytes(int32_t index, const void* data, size_t size, int32_t element) {
  uint8_t* at = ElementPointer(index, element);
  if (!at || !data) return;
  const Record& record = records_[index];
  const uint64_t left = uint64_t{record.elementSize} * (record.count - static_cast<uint32_t>(element));
  std::memcpy(at, data, size < left ? size : static_cast<size_t>(left));
}

// ---------------------------------------------------------------------------------------------
// Field

std::string Field::Name() const { return block_->FieldName(index_); }

// True is -1 here, so test the result against 0 and not against 1.
int32_t Field::IsArray() const { return (block_->TypeCode(index_) & kTypeArray) ? -1 : 0; }

int32_t Field::Elements() const { return IsArray() ? static_cast<int32_t>(block_->ElementCount(index_)) : 1; }

void Field::Seek(int32_t element) {
  // An element out of range, or a seek on a single field, leaves the current element as it was.
  if (IsArray() && element >= 0 && element < Elements()) element_ = element;
}

void Field::Free() {
  // The lock is part of the frame and not of this object, so it can still be released after the
  // delete.
  LockGuard lock(frame().FieldLock);
  delete this;
}

uint8_t* Field::Current() const { return block_->ElementPointer(index_, element_); }

int32_t Field::GetInteger() const { return block_->ReadInteger(index_, element_); }
float Field::GetFloat() const { return block_->ReadFloat(index_, element_); }
std::string Field::GetString() const { return block_->ReadString(index_, element_); }

uint8_t* Field::GetRaw() const {
  if ((block_->TypeCode(index_) & ~kTypeArray) != kTypeRaw) return nullptr;
  return Current();
}

void Field::SetInteger(int32_t value) { block_->WriteInteger(index_, value, element_); }
void Field::SetFloat(float value) { block_->WriteFloat(index_, value, element_); }
void Field::SetString(std::string_view text) { block_->WriteString(index_, text, element_); }

void Field::SetRaw(const void* data) {
  uint8_t* at = GetRaw();
  // Copies exactly one element, so data must hold at least ElementSize bytes. A field that is not
  // raw is left alone, since GetRaw gives null for it.
  if (at && data) std::memcpy(at, data, block_->ElementSize(index_));
}

}  // namespace zrv
