// DataBlock and Field: typed records with a layout built at run time.
#include "multiplayer/datablock.h"

#include <cstring>
#include <new>

#include "multiplayer/errors.h"
#include "multiplayer/frame.h"

namespace zrv {

namespace {

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string RemoveBlanks(std::string_view text) {
  std::string out;
  for (char ch : text) {
    if (!IsBlank(ch)) out.push_back(ch);
  }
  return out;
}

// A bracketed part: blanks around it removed, first and last characters dropped (whatever they
// are), the rest read as a decimal number (leading blanks and a sign allowed, up to the first
// non-digit, no digits giving 0). False when the number is negative or above the 32-bit range.
bool ReadBracketNumber(std::string_view part, uint32_t& number) {
  part = Trim(part);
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
    if (value > INT32_MAX) return false;
  }
  if (negative && value != 0) return false;
  number = static_cast<uint32_t>(value);
  return true;
}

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

bool ParseFieldDescriptor(std::string_view descriptor, std::vector<FieldSpec>& specs) {
  specs.clear();
  size_t start = 0;
  while (start <= descriptor.size()) {
    const size_t bar = descriptor.find('|', start);
    std::string_view entry = Trim(descriptor.substr(
        start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    // The descriptor ends at its first empty entry.
    if (entry.empty()) break;

    std::vector<std::string_view> parts;
    size_t from = 0;
    for (;;) {
      const size_t dot = entry.find('.', from);
      parts.push_back(entry.substr(from, dot == std::string_view::npos ? std::string_view::npos
                                                                      : dot - from));
      if (dot == std::string_view::npos) break;
      from = dot + 1;
    }
    // A part that is present but empty counts as absent.
    auto part = [&](size_t k) -> std::string_view {
      return k < parts.size() ? parts[k] : std::string_view();
    };
    auto present = [&](size_t k) { return !Trim(part(k)).empty(); };

    FieldSpec field;
    std::string_view name = Trim(part(0));
    field.name.assign(name.substr(0, kMaxFieldNameLength));
    const std::string letter = RemoveBlanks(part(1));
    const char code = letter.empty() ? 'l' : static_cast<char>(letter[0] | 0x20);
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
        if (present(2) && !ReadBracketNumber(part(2), n)) return false;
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
      if (!ReadBracketNumber(part(countPart), count)) return false;
      field.type |= kTypeArray;
      field.count = count;
    }
    try {
      specs.push_back(std::move(field));
    } catch (...) {
      return false;
    }
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// DataBlock

DataBlock* DataBlock::Create(std::string_view descriptor) {
  LockGuard lock(frame().DataBlockLock);
  if (!AllocationAllowed()) {
    RaiseError(kErrDataBlockCreate);
    return nullptr;
  }
  std::vector<FieldSpec> specs;
  if (!ParseFieldDescriptor(descriptor, specs)) return nullptr;
  return Build(specs);
}

DataBlock* DataBlock::Create(const std::vector<FieldSpec>& specs) {
  LockGuard lock(frame().DataBlockLock);
  if (!AllocationAllowed()) {
    RaiseError(kErrDataBlockCreate);
    return nullptr;
  }
  return Build(specs);
}

DataBlock* DataBlock::Build(const std::vector<FieldSpec>& specs) {
  std::unique_ptr<DataBlock> block(new (std::nothrow) DataBlock);
  if (!block) {
    RaiseError(kErrDataBlockCreate);
    return nullptr;
  }
  uint64_t dataSize = 0;
  const uint64_t recordsSize = uint64_t{kFieldRecordSize} * specs.size();
  if (recordsSize > kMaxDataBlockBytes) return nullptr;
  try {
    block->records_.reserve(specs.size());
  } catch (...) {
    return nullptr;
  }
  for (const FieldSpec& spec : specs) {
    const uint8_t base = static_cast<uint8_t>(spec.type & ~kTypeArray);
    uint32_t elementSize = spec.elementSize;
    if (base == kTypeString) {
      if (elementSize == 0) return nullptr;  // a string element holds at least its NUL
    } else if (base != kTypeRaw) {
      elementSize = NaturalSize(base);
      if (elementSize == 0) return nullptr;  // not a field type
    }
    const uint32_t count = (spec.type & kTypeArray) ? spec.count : 1;
    const uint64_t bytes = uint64_t{elementSize} * count;
    if (bytes > kMaxDataBlockBytes) return nullptr;
    dataSize += bytes;
    if (recordsSize + dataSize > kMaxDataBlockBytes) return nullptr;
    Record record{spec.type, elementSize, 0, count, spec.name.substr(0, kMaxFieldNameLength)};
    block->records_.push_back(std::move(record));
  }
  block->dataSize_ = dataSize;
  block->totalSize_ = recordsSize + dataSize;
  if (!AllocationAllowed()) return nullptr;
  block->buffer_.reset(new (std::nothrow) uint8_t[block->totalSize_ ? block->totalSize_ : 1]());
  if (!block->buffer_) return nullptr;

  uint64_t offset = recordsSize;
  uint8_t* buffer = block->buffer_.get();
  for (size_t i = 0; i < block->records_.size(); ++i) {
    Record& record = block->records_[i];
    record.offset = static_cast<uint32_t>(offset);
    uint8_t* at = buffer + i * kFieldRecordSize;
    at[0] = record.type;
    StoreLe32(at + 1, record.elementSize);
    StoreLe32(at + 5, record.offset);
    std::memcpy(at + 9, record.name.data(), record.name.size());
    offset += uint64_t{record.elementSize} * record.count;
  }
  return block.release();
}

void DataBlock::Free() {
  LockGuard lock(frame().DataBlockLock);
  delete this;
}

int32_t DataBlock::FieldIndex(std::string_view name) const {
  for (size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

std::string DataBlock::FieldName(int32_t index) const {
  return ValidIndex(index) ? records_[index].name : std::string();
}

int32_t DataBlock::FieldType(int32_t index) const {
  return ValidIndex(index) ? static_cast<int32_t>(static_cast<int8_t>(records_[index].type)) : 0;
}

int32_t DataBlock::FieldTypeByName(std::string_view name) const { return FieldType(FieldIndex(name)); }

int32_t DataBlock::FieldSize(int32_t index) const {
  if (!ValidIndex(index)) return 0;
  const Record& record = records_[index];
  const bool isString = (record.type & ~kTypeArray) == kTypeString;
  return static_cast<int32_t>(isString ? record.elementSize - 1 : record.elementSize);
}

int32_t DataBlock::FieldSizeByName(std::string_view name) const { return FieldSize(FieldIndex(name)); }

uint8_t* DataBlock::FieldPointer(int32_t index) {
  return ValidIndex(index) ? buffer_.get() + records_[index].offset : nullptr;
}

const uint8_t* DataBlock::FieldPointer(int32_t index) const {
  return ValidIndex(index) ? buffer_.get() + records_[index].offset : nullptr;
}

uint8_t* DataBlock::FieldPointerByName(std::string_view name) { return FieldPointer(FieldIndex(name)); }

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

uint32_t DataBlock::FieldBytes(int32_t index) const {
  return ValidIndex(index) ? records_[index].elementSize * records_[index].count : 0;
}

uint8_t* DataBlock::ElementPointer(int32_t index, int32_t element) {
  if (!ValidIndex(index) || element < 0) return nullptr;
  const Record& record = records_[index];
  if (static_cast<uint32_t>(element) >= record.count) return nullptr;
  return buffer_.get() + record.offset + uint64_t{record.elementSize} * static_cast<uint32_t>(element);
}

int32_t DataBlock::ReadInteger(int32_t index, int32_t element) const {
  const uint8_t* at = const_cast<DataBlock*>(this)->ElementPointer(index, element);
  if (!at) return 0;
  switch (records_[index].type & ~kTypeArray) {
    case kTypeByte:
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
  return std::string(text, strnlen(text, records_[index].elementSize));
}

void DataBlock::WriteInteger(int32_t index, int32_t value, int32_t element) {
  uint8_t* at = ElementPointer(index, element);
  if (!at) return;
  switch (records_[index].type & ~kTypeArray) {
    case kTypeByte:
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
  const size_t n = records_[index].elementSize - 1;
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  const size_t length = text.size() < n ? text.size() : n;
  std::memcpy(at, text.data(), length);
  std::memset(at + length, 0, records_[index].elementSize - length);
}

void DataBlock::WriteBytes(int32_t index, const void* data, size_t size, int32_t element) {
  uint8_t* at = ElementPointer(index, element);
  if (!at || !data) return;
  const Record& record = records_[index];
  const uint64_t left =
      uint64_t{record.elementSize} * (record.count - static_cast<uint32_t>(element));
  std::memcpy(at, data, size < left ? size : static_cast<size_t>(left));
}

// ---------------------------------------------------------------------------------------------
// Field

std::string Field::Name() const { return block_->FieldName(index_); }

int32_t Field::IsArray() const { return (block_->TypeCode(index_) & kTypeArray) ? -1 : 0; }

int32_t Field::Elements() const {
  return IsArray() ? static_cast<int32_t>(block_->ElementCount(index_)) : 1;
}

void Field::Seek(int32_t element) {
  if (IsArray() && element >= 0 && element < Elements()) element_ = element;
}

void Field::Free() {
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
  if (at && data) std::memcpy(at, data, block_->ElementSize(index_));
}

}  // namespace zrv
