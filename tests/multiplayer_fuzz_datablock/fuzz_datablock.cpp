// Feeds arbitrary descriptors and field specs to DataBlock creation, then reads and writes
// every element of every field through the DataBlock and its Field accessors. Any access
// outside a buffer is caught by the sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "multiplayer/datablock.h"

namespace {

void Exercise(zrv::DataBlock* block) {
  if (!block) return;
  const int32_t fields = block->FieldCount();
  for (int32_t i = -1; i <= fields; ++i) {
    (void)block->FieldName(i);
    (void)block->FieldType(i);
    (void)block->FieldSize(i);
    (void)block->FieldIndex(block->FieldName(i));
    const int32_t count = static_cast<int32_t>(block->ElementCount(i));
    const int32_t limit = count < 64 ? count : 64;  // keep big arrays cheap
    for (int32_t e = -1; e <= limit; ++e) {
      block->WriteInteger(i, 0x7F7F7F7F, e);
      block->WriteFloat(i, 1.5f, e);
      block->WriteDouble(i, 2.5, e);
      block->WriteString(i, "fuzzing text longer than most fields", e);
      const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
      block->WriteBytes(i, bytes, sizeof bytes, e);
      (void)block->ReadInteger(i, e);
      (void)block->ReadFloat(i, e);
      (void)block->ReadDouble(i, e);
      (void)block->ReadString(i, e);
    }
    if (zrv::Field* field = block->Field(i)) {
      for (int32_t e = -1; e <= limit; ++e) {
        field->Seek(e);
        field->SetInteger(-1);
        field->SetFloat(3.0f);
        field->SetString("abc");
        (void)field->GetInteger();
        (void)field->GetFloat();
        (void)field->GetString();
        if (uint8_t* raw = field->GetRaw()) {
          const uint32_t size = block->ElementSize(i);
          std::vector<uint8_t> copy(raw, raw + size);
          field->SetRaw(copy.data());
        }
      }
      (void)field->Elements();
      field->Free();
    }
  }
  block->Free();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    Exercise(zrv::DataBlock::Create(text));
  } else {
    // The bytes as a list of specs: type, element size (u32), count (u32), name length, name.
    std::vector<zrv::FieldSpec> specs;
    size_t at = 1;
    while (at + 10 <= size && specs.size() < 64) {
      zrv::FieldSpec spec;
      spec.type = data[at];
      std::memcpy(&spec.elementSize, data + at + 1, 4);
      std::memcpy(&spec.count, data + at + 5, 4);
      const size_t nameLength = data[at + 9] % 48;
      at += 10;
      const size_t take = nameLength < size - at ? nameLength : size - at;
      spec.name.assign(reinterpret_cast<const char*>(data + at), take);
      at += take;
      specs.push_back(spec);
    }
    Exercise(zrv::DataBlock::Create(specs));
  }
  return 0;
}
