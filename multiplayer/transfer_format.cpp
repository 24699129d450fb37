/*
 * Lays a chunk packet out in bytes, reads it back, and turns a transfer's status code into text.
 * BuildChunk and ParseChunk must keep the same offsets: kind at 0, handles at 1 and 5, count at 9,
 * index at 11, data from 13.
 */
#include "multiplayer/transfer_format.h"

#include <cstring>

#include "multiplayer/wire.h"

namespace zrv {

const char* TransferStatusText(int32_t status) {
  switch (status) {
    case 0:
      return "Transmission completed successfully!";
    case 1:
      return "Could not complete the file transmission!";
    case 2:
      return "Could not read from the source file!";
    case 3:
      return "Transmission canceled!";
    case 4:
      return "Could not allocate memory for the file transmission!";
    case 5:
      return "Could not compress the source file!";
    case 6:
      return "MD5 checksum does not match!";
    case 7:
      return "Could not delete TMP file!";
    default:
      return "Unpredicted error!";
  }
}

std::vector<uint8_t> BuildChunk(const ChunkHeader& h, const void* data, size_t size) {
  std::vector<uint8_t> p(kChunkHeaderSize + size);
  p[0] = kPacketFileChunk;
  StoreLe32(&p[1], uint32_t(h.senderHandle));
  StoreLe32(&p[5], uint32_t(h.receiverHandle));
  StoreLe16(&p[9], uint16_t(h.count));
  StoreLe16(&p[11], uint16_t(h.index));
  // With no data the vector ends at the header, so &p[13] would already lie outside it.
  if (size) std::memcpy(&p[kChunkHeaderSize], data, size);
  return p;
}

bool ParseChunk(const uint8_t* payload, size_t size, ChunkHeader& h) {
  // On refusal h stays untouched. A size of exactly 13 passes and means a chunk without data.
  if (!payload || size < kChunkHeaderSize || payload[0] != kPacketFileChunk) return false;
  h.senderHandle = int32_t(LoadLe32(payload + 1));
  h.receiverHandle = int32_t(LoadLe32(payload + 5));
  // The sign survives: 0xFFFF comes out as -1, which OnFileChunk refuses.
  h.count = int16_t(LoadLe16(payload + 9));
  h.index = int16_t(LoadLe16(payload + 11));
  return true;
}

}  // namespace zrv
