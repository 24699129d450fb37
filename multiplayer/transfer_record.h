// The records of this side's file transfers, shared by the control packets (transfer.cpp), the
// sending thread (transfer_sender.cpp) and the chunk receiver (transfer_receiver.cpp): the list
// and its handles, the send tags that mark a transfer's sends, the sends themselves, event 25 and
// the end of an incoming transfer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "multiplayer/frame.h"
#include "multiplayer/transfer_format.h"
#include "multiplayer/transfer_pack.h"
#include "multiplayer/transfer_window.h"
#include "multiplayer/wire.h"

namespace zrv {

struct ReceivedPacket;

// The send context of every packet of a transfer: the tag -11 in its first word marks it as a
// transfer send for the send-complete handler; the handle names the transfer. Tags live until the
// session after the next, so a late completion never reads freed memory.
struct SendTag {
  int32_t tag = -11;
  int32_t handle = 0;
};

struct TransferRecord {
  int32_t handle = 0;
  int32_t remoteHandle = 0;
  int32_t player = 0;
  int32_t fileId = 0;
  bool outgoing = false;
  bool active = true;
  int32_t level = 0;      // outgoing: 0-10
  bool packed = false;    // incoming: the offer was packed
  std::string path;       // outgoing: the source path; incoming: the file name
  std::string folder;     // incoming: the folder written into, ending in '/'
  bool accepted = false;  // outgoing: the acceptance arrived; incoming: ZRV_FileAccept sent it
  std::atomic<int32_t> running{0};
  SendWindow window;  // outgoing: the sends handed over and not yet complete
  std::atomic<float> progress{0.0f};
  std::atomic<int32_t> stopStatus{0};  // why running was cleared first (0: a cancel or shutdown)
  SendTag* tag = nullptr;              // the control packets'
  SendTag* chunkTag = nullptr;         // the sending thread's chunks: only their completions move the window
  // Receiving side, touched only by the chunk handler (serialised by ReceiveQueueLock).
  int32_t expected = -1;  // data chunks announced by chunk 0; -1 before it
  int32_t written = 0;
  std::vector<bool> have;
  // The digest of the data chunks written so far while they came in order (chunk `hashed` + 1 is
  // the next one it takes); the finish then need not read the whole file again.
  std::unique_ptr<Md5Stream> md5;
  int32_t hashed = 0;
  std::string digest;  // 32 lowercase hex characters, or "" when chunk 0 carried none
  bool finished = false;
  std::atomic<bool> ended{false};  // incoming: its event 25 was queued (it ends only once)
};
using Record = std::shared_ptr<TransferRecord>;

inline RankedLock& TransferLock() { return frame().TransferLock; }
inline RankedLock& PackerLock() { return frame().PackerLock; }
inline RankedLock& FileLock() { return frame().FileLock; }

inline int32_t Rd32(const uint8_t* p) { return int32_t(LoadLe32(p)); }
inline void Wr32(uint8_t* p, int32_t v) { StoreLe32(p, uint32_t(v)); }

// --- the list (TransferList, under TransferLock) ---
// A new record with the next handle and its two send tags; null when memory runs out.
Record NewTransfer(bool outgoing);
// The active record of `handle`; null for 0 or an unknown handle.
Record FindTransfer(int32_t handle);
// Takes the record out of the list; holders of it keep a valid object until they let go.
void RemoveTransfer(const Record& rec);
// The records with `player` as the other side (player 0: every record).
std::vector<Record> TransfersWith(int32_t player);
// Incoming offers from `player` not yet accepted.
int PendingOffersFrom(int32_t player);
int32_t TransferCount();
// Empties the list for the end of a session and answers what it held (now inactive): the tags of
// the session before are let go, this session's stay valid for its late completions, and the
// handle counter starts again.
std::vector<Record> TakeAllTransfers();

// --- the send-complete handler's hooks ---
// True for every tag ever handed to a send (its completion is the transfer's, not the
// application's).
bool IsTransferContext(const void* context);
// A completion of a transfer send: moves the sending thread's window when it was a chunk. True
// when `context` is a live tag.
bool OnTransferSendComplete(void* context, int32_t result);

// Clears running; the first reason given is the one the sending thread reports.
void StopWith(TransferRecord& r, int32_t status);

// --- sends and events ---
// On a client every packet comes from the server, whatever player id the application gave.
bool SenderMatches(const TransferRecord& rec, int32_t sender);
// A control packet, and a chunk, of the record to its player.
int32_t SendPacket(const TransferRecord& rec, const uint8_t* data, size_t size);
int32_t SendChunk(const TransferRecord& rec, const uint8_t* data, size_t size);
// A packet to a player without a record behind it (answers to unknown handles).
void SendBare(int32_t player, uint8_t kind, int32_t handle);
// Event 25 of a record.
bool QueueFileEnd(int32_t handle, int32_t fileId, int32_t player, bool outgoing, const std::string& name,
                  int32_t status);
// The payload of a received packet (kind first) and its size; null when there is none.
const uint8_t* Payload(const ReceivedPacket& p, size_t& size);

// --- files of the receiving side ---
// The file the chunks of an incoming record are written to.
std::string IncomingTarget(const TransferRecord& rec);
// Deletes a plain file (never a folder); true when it is gone.
bool DeleteFile(const std::string& path);
// Ends an incoming record: event 25 with `status`, the partly written file deleted when asked,
// the record removed. Only the first end counts; false when it queued no event.
bool EndIncoming(const Record& rec, int32_t status, bool deletePartial);

}  // namespace zrv
