// Feeds arbitrary bytes to the receive path as packets from a remote player. The first byte picks
// how the input is used: as a whole packet (CRC checked), or as the items of an application
// packet with a valid CRC in front, so that the parser sees every input. Every event made is then
// read through every reader and forwarded, and the queue is emptied again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "multiplayer/datablock.h"
#include "multiplayer/fields.h"
#include "multiplayer/include/zarvik.h"
#include "multiplayer/receive.h"
#include "multiplayer/session_frame.h"
#include "multiplayer/stream.h"

namespace {

void ReadEveryField() {
  const int32_t n = ZRV_MessageFields();
  char names[8][48] = {"Fld0", "Fld1", "SenderID", "MessageSize", "", "x", "Flags", "SenderContext"};
  for (int32_t i = -1; i <= n; ++i) {
    ZRV_GetByte(i);
    ZRV_GetWord(i);
    ZRV_GetLong(i);
    ZRV_GetFloat(i);
    ZRV_GetString(i);
    ZRV_GetRawPtr(i);
    ZRV_FieldName(i);
    ZRV_FieldType(i);
    ZRV_FieldSize(i);
    const int32_t elements = ZRV_FieldElements(i);
    for (int32_t e : {-1, 0, 1, elements - 1, elements, 1 << 30}) {
      ZRV_ArrayGetByte(i, e);
      ZRV_ArrayGetWord(i, e);
      ZRV_ArrayGetLong(i, e);
      ZRV_ArrayGetFloat(i, e);
      ZRV_ArrayGetString(i, e);
    }
    const int32_t bytes = elements * (ZRV_FieldSize(i) + 1);
    if (elements >= 0 && bytes >= 0 && bytes < (1 << 22)) {
      std::vector<uint8_t> dump(size_t(elements) * 8 + 16);
      ZRV_ArrayDump(i, dump.data());
    }
  }
  for (auto& name : names) {
    ZRV_FieldIndex(name);
    ZRV_FieldGetInteger(name);
    ZRV_FieldGetString(name);
  }
}

// The event built in one pass must hold exactly the fields of the parsed list.
void CompareBuilds(const std::vector<uint8_t>& packet) {
  zrv::ReceivedPacket p;
  p.sender = 9;
  p.data = packet.data();
  p.size = packet.size();
  std::vector<zrv::EventField> fields;
  const bool parsed = zrv::BuildAppMessageFields(p, fields);
  zrv::DataBlock* block = zrv::BuildAppMessageBlock(p);
  if (parsed != (block != nullptr)) std::abort();
  if (!block) return;
  if (block->FieldCount() != int32_t(fields.size())) std::abort();
  for (size_t i = 0; i < fields.size(); ++i) {
    const int32_t k = int32_t(i);
    if (block->FieldName(k) != fields[i].name || block->TypeCode(k) != fields[i].type ||
        block->ElementSize(k) != fields[i].elementSize || block->ElementCount(k) != fields[i].count ||
        block->FieldBytes(k) != fields[i].data.size() ||
        (!fields[i].data.empty() &&
         std::memcmp(block->FieldPointer(k), fields[i].data.data(), fields[i].data.size())))
      std::abort();
  }
  block->Free();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zrv::net::SetInitialized(true);  // lets forwarding append to the stream
  // Text results in an unknown mode are null: every reader still runs, but no copy is kept
  // (copies of mode 0 live until the library is unloaded).
  ZRV_StringOption(99);
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> packet;
  if (mode & 1) {
    packet.assign(data + 1, data + size);
  } else {
    std::vector<uint8_t> body{uint8_t(mode & 2 ? zrv::kPacketApp : (mode >> 2) % 10)};
    body.insert(body.end(), data + 1, data + size);
    packet = zrv::MakeWirePacket(body.data(), body.size());
  }
  if (packet.size() > zrv::kWireHeaderSize && packet[zrv::kWireKindOffset] == zrv::kPacketApp)
    CompareBuilds(packet);
  zrv::FeedPacketForTest(packet.data(), packet.size(), 1000 + mode);
  while (ZRV_CheckMessages()) {
    ReadEveryField();
    ZRV_ForwardMessage();
    zrv::ClearStream();
    ZRV_ClearMessage();
  }
  return 0;
}
