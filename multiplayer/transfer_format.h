// The vocabulary of a file transfer that both of its sides share: the chunk packet (kind 4) and
// its header, the limits of a transfer and the status codes with their texts (event 25).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrv {

// The transfer's packet kinds (1-5) are in wire.h (PacketKind).

// Bytes of file data in one chunk, and the header in front of them (kind, two handles, count,
// index).
constexpr size_t kChunkSize = 16000;
constexpr size_t kChunkHeaderSize = 13;
// Count and index travel as signed 16-bit numbers: at most this many data chunks.
constexpr int32_t kMaxChunks = 32767;
constexpr int64_t kMaxTransferBytes = int64_t(kMaxChunks) * int64_t(kChunkSize);
// Longest offered file name kept (room is left for the suffixes of the files written meanwhile),
// and the most offers one player may have waiting unanswered.
constexpr size_t kMaxOfferedNameLength = 240;
constexpr int kMaxPendingOffersPerPlayer = 32;
// Longest time the sending thread waits without any chunk completing before it gives up
// (status 1).
constexpr int kChunkAckWaitMs = 30000;
// Data chunks of one transfer handed over and not yet reported processed, at most.
constexpr int kChunksInFlight = 8;

// Status codes of a finished transfer (event 25).
enum TransferStatus : int32_t {
  kTransferOk = 0,
  kTransferIncomplete = 1,
  kTransferReadFailed = 2,
  kTransferCanceled = 3,
  kTransferNoMemory = 4,
  kTransferPackFailed = 5,
  kTransferDigestMismatch = 6,
  kTransferTempNotDeleted = 7,
};
const char* TransferStatusText(int32_t status);

// The chunk packet's header fields, as the receiver reads them.
struct ChunkHeader {
  int32_t senderHandle = 0;
  int32_t receiverHandle = 0;
  int16_t count = 0;
  int16_t index = 0;
};
// Builds the payload (kind first) of a chunk; `data` holds the digest text with its NUL for
// index 0, else the file bytes.
std::vector<uint8_t> BuildChunk(const ChunkHeader& header, const void* data, size_t size);
// Reads a chunk payload (kind first); false when it is shorter than the header.
bool ParseChunk(const uint8_t* payload, size_t size, ChunkHeader& header);

}  // namespace zrv
