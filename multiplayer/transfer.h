// File transfer between two players of a session: offers, acceptance, refusal and cancel
// (library packets 1, 2, 3 and 5), the sending thread, the chunk packet (kind 4) and the
// receiver that writes, checks and unpacks the file. Events 22 to 25 report to the application.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "multiplayer/stream.h"

namespace zrv {

struct ReceivedPacket;

// The transfer's packet kinds (1-5) are in stream.h (PacketKind).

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

// --- exports' bodies (the extern "C" wrappers are in exports_transfer.cpp) ---
int32_t FileSend(int32_t player, int32_t fileId, const char* path, int32_t level);
int32_t FileAccept(int32_t handle, const char* savePath);
int32_t FileRefuse(int32_t handle);
float FileProgress(int32_t handle);
int32_t FileCancel(int32_t handle);

// --- packet handlers (run by the receive path under ReceiveQueueLock; true when an event was
// queued). Registered for kinds 1-5 when the library loads. ---
bool OnFileOffer(const ReceivedPacket& packet);
bool OnFileAccepted(const ReceivedPacket& packet);
bool OnFileRefused(const ReceivedPacket& packet);
bool OnFileChunk(const ReceivedPacket& packet);
bool OnFileCancel(const ReceivedPacket& packet);

// ZRV_Shutdown's steps: clears every running flag; after the worker threads ended, deletes
// every record (and the partly received files of incoming ones), the temporary packs and resets
// the handle counter.
void StopAllTransfers();
void PurgeTransfers();
// Number of transfer records in use (for tests).
int32_t ActiveTransferCount();
// For tests of the receiving side without a session: accepts the incoming transfer `handle`
// into `folder` as ZRV_FileAccept does, without telling the sender.
bool AcceptIncomingForTest(int32_t handle, const std::string& folder);

// --- path helpers (pure) ---
// The file part of an application's path: a leading double quote dropped, the text after the
// last '/' or '\', ending before any further double quote.
std::string PathFilePart(std::string_view path);
// Everything up to and including the last '/' or '\' ("" when there is none).
std::string PathFolderPart(std::string_view path);
// A name offered by a peer reduced to its last component (after the last '\', '/' or ':'); ""
// when what is left cannot be a plain file name of the receive folder ("", ".", "..", control
// characters, longer than kMaxOfferedNameLength).
std::string SafeReceivedName(std::string_view offered);
// The folder received files go to by default: a private folder of this user inside the system's
// temporary folder ($TMPDIR or /tmp), created with mode 0700 when missing, ending in '/'. ""
// when it cannot be made safe.
std::string DefaultReceiveFolder();

// --- the packs that outgoing transfers of one source and level share ---
// Adds a user of the pack of `key`; answers the new number of users (0 when none could be made)
// and the pack's path in the private folder.
int32_t AddTempPack(const std::string& key, std::string& path);
// Marks the pack of `key` made (ok) or failed.
void MarkTempPack(const std::string& key, bool ok);
// 1 ready, -1 failed (or unknown), 0 still being made.
int TempPackState(const std::string& key);
// Lets go of one user; the last one deletes the pack file.
void ReleaseTempPack(const std::string& key);
// Forgets every pack and deletes their files (at the end of a session).
void PurgeTempPacks();

// --- digest and pack (pure, for tests) ---
// MD5 of bytes given piece by piece, as 32 lowercase hex characters.
class Md5Stream {
 public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(const Md5Stream&) = delete;
  Md5Stream& operator=(const Md5Stream&) = delete;
  void Update(const void* data, size_t size);
  std::string Hex();  // once, at the end

 private:
  struct State;
  std::unique_ptr<State> state_;
};
// MD5 of a whole file as 32 lowercase hex characters; "" when it cannot be read. A symbolic link is
// followed only when asked (a file being sent may be reached through one; a received one never is).
std::string FileMd5Hex(const std::string& path, bool followLink = false);
// Writes the pack of `source` to `pack`: u32 unpacked size, u32 stored size, stored bytes
// (a zlib stream at `strength` 0-9, or the raw bytes when that is not smaller). False on any
// failure (the pack file is then removed).
bool WritePack(const std::string& source, const std::string& pack, int strength);
// Reads the one entry of `pack` into `target` (replacing it only when everything succeeded; a
// temporary file beside it is used meanwhile). Sizes are checked against the pack and against
// `maxUnpacked`. False on any failure (the target is then unchanged).
bool ReadPack(const std::string& pack, const std::string& target, uint64_t maxUnpacked);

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
