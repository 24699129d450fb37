// File transfer: records and handles, the control packets, the sending thread and the chunk
// receiver.
//
// Safety rules kept throughout: a peer can only write into a file after the application accepted
// its offer, only into the accepted folder under a plain file name, only at offsets inside the
// announced chunk count and never twice at the same place; a received file appears under its
// final name only once its digest matched (it is written as "<name>.part", or "<name>.zrv" when
// packed, meanwhile).
#include "multiplayer/transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "multiplayer/events.h"
#include "multiplayer/frame.h"
#include "multiplayer/receive.h"
#include "multiplayer/session_frame.h"
#include "multiplayer/session_state.h"
#include "multiplayer/stream.h"
#include "multiplayer/transfer_window.h"
#include "multiplayer/wire.h"

namespace zrv {

namespace {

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
  int32_t level = 0;     // outgoing: 0-10
  bool packed = false;   // incoming: the offer was packed
  std::string path;      // outgoing: the source path; incoming: the file name
  std::string folder;    // incoming: the folder written into, ending in '/'
  bool accepted = false; // outgoing: the acceptance arrived; incoming: ZRV_FileAccept sent it
  std::atomic<int32_t> running{0};
  SendWindow window;  // outgoing: the sends handed over and not yet complete
  std::atomic<float> progress{0.0f};
  std::atomic<int32_t> stopStatus{0};  // why running was cleared first (0: a cancel or shutdown)
  SendTag* tag = nullptr;       // the control packets'
  SendTag* chunkTag = nullptr;  // the sending thread's chunks: only their completions move the window
  // Receiving side, touched only by the chunk handler (serialised by ReceiveQueueLock).
  int32_t expected = -1;  // data chunks announced by chunk 0; -1 before it
  int32_t written = 0;
  std::vector<bool> have;
  // The digest of the data chunks written so far while they came in order (chunk `hashed` + 1 is
  // the next one it takes); the finish then need not read the whole file again.
  std::unique_ptr<Md5Stream> md5;
  int32_t hashed = 0;
  std::string digest;     // 32 lowercase hex characters, or "" when chunk 0 carried none
  bool finished = false;
  std::atomic<bool> ended{false};  // incoming: its event 25 was queued (it ends only once)
};
using Record = std::shared_ptr<TransferRecord>;

// Clears running; the first reason given is the one the sending thread reports.
void StopWith(TransferRecord& r, int32_t status) {
  int32_t none = 0;
  r.stopStatus.compare_exchange_strong(none, status);
  r.running.store(0);
  r.window.Wake();
}

struct State {
  std::vector<Record> list;                      // TransferList (TransferLock)
  int32_t counter = 0;                           // TransferCounter
  std::unordered_map<const void*, int32_t> tags; // live send tags and their handles
  std::vector<std::unique_ptr<SendTag>> tagStore, retiredTags;
  // Every tag ever handed to a send: a send of a record that is gone still completes later, and
  // its completion is the transfer's, not one of the application's sends.
  std::unordered_set<const void*> allTags;
};
State& St() {
  static State* s = new State;  // never destroyed: worker threads may outlive static destruction
  return *s;
}

RankedLock& TransferLock() { return frame().TransferLock; }
RankedLock& PackerLock() { return frame().PackerLock; }
RankedLock& FileLock() { return frame().FileLock; }

int32_t Rd32(const uint8_t* p) { return int32_t(LoadLe32(p)); }
void Wr32(uint8_t* p, int32_t v) { StoreLe32(p, uint32_t(v)); }

// --- records ---

Record NewTransfer(bool outgoing) {
  try {
    auto rec = std::make_shared<TransferRecord>();
    auto tag = std::make_unique<SendTag>();
    auto chunkTag = std::make_unique<SendTag>();
    LockGuard lock(TransferLock());
    State& s = St();
    rec->handle = ++s.counter;
    if (s.counter == INT32_MAX) s.counter = 0;
    rec->outgoing = outgoing;
    tag->handle = chunkTag->handle = rec->handle;
    rec->tag = tag.get();
    rec->chunkTag = chunkTag.get();
    for (auto* t : {&tag, &chunkTag}) {
      s.tags.emplace(t->get(), rec->handle);
      s.allTags.insert(t->get());
      s.tagStore.push_back(std::move(*t));
    }
    s.list.push_back(rec);
    return rec;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

Record FindTransfer(int32_t handle) {
  if (handle == 0) return nullptr;
  LockGuard lock(TransferLock());
  for (const Record& r : St().list)
    if (r->active && r->handle == handle) return r;
  return nullptr;
}

// Takes the record out of the list; holders of it keep a valid object until they let go.
void RemoveTransfer(const Record& rec) {
  if (!rec) return;
  rec->running.store(0);
  rec->window.Wake();
  LockGuard lock(TransferLock());
  rec->active = false;
  auto& list = St().list;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->get() == rec.get()) {
      list.erase(it);
      break;
    }
  if (rec->tag) St().tags.erase(rec->tag);
  if (rec->chunkTag) St().tags.erase(rec->chunkTag);
}

// On a client every packet comes from the server, whatever player id the application gave.
bool SenderMatches(const TransferRecord& rec, int32_t sender) {
  if (SessionClient() != nullptr) return true;
  return rec.player == sender;
}

int32_t SendPacket(const TransferRecord& rec, const uint8_t* data, size_t size) {
  return SendMsg(rec.player, data, size, rec.tag);
}
int32_t SendChunk(const TransferRecord& rec, const uint8_t* data, size_t size) {
  return SendMsg(rec.player, data, size, rec.chunkTag);
}

// A packet to a player without a record behind it (answers to unknown handles).
void SendBare(int32_t player, uint8_t kind, int32_t handle) {
  uint8_t p[5] = {kind};
  Wr32(p + 1, handle);
  int32_t ignored = 0;
  SendLibraryPacket(player, p, sizeof p, nullptr, &ignored);
}

// Event 25 of a record.
bool QueueFileEnd(int32_t handle, int32_t fileId, int32_t player, bool outgoing, const std::string& name,
                  int32_t status) {
  return EventBuilder(kMsgFileEnd)
      .Long("Handle", handle)
      .Long("FileID", fileId)
      .Long("PlayerID", player)
      .Text("Type", outgoing ? "O" : "I")
      .Text("FileName", name)
      .Long("Error", status)
      .Text("ErrorMsg", TransferStatusText(status))
      .Queue();
}

// The file the chunks of an incoming record are written to.
std::string IncomingTarget(const TransferRecord& rec) {
  return rec.folder + rec.path + (rec.packed ? ".zrv" : ".part");
}

// Deletes a plain file (never a folder); true when it is gone.
bool DeleteFile(const std::string& path) {
  LockGuard lock(FileLock());
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// Ends an incoming record: event 25 with `status`, the partly written file deleted, the record
// removed.
bool EndIncoming(const Record& rec, int32_t status, bool deletePartial) {
  // A cancel and the sender's leave may come at the same time: the first of them ends it.
  if (rec->ended.exchange(true)) return false;
  rec->running.store(0);
  std::string name, target;
  int32_t handle, fileId, player;
  bool accepted;
  {
    LockGuard lock(TransferLock());
    name = rec->path;
    target = IncomingTarget(*rec);
    handle = rec->handle;
    fileId = rec->fileId;
    player = rec->player;
    accepted = rec->accepted;
  }
  if (deletePartial && accepted) DeleteFile(target);
  const bool queued = QueueFileEnd(handle, fileId, player, false, name, status);
  RemoveTransfer(rec);
  return queued;
}

// Fixes the folder and name of an accepted incoming record and starts it with an empty file of
// its own: whatever had that name goes first, and a link planted there is removed, not followed.
bool PrepareTarget(const Record& rec, std::string folder, const std::string& name) {
  if (folder.back() == '\\') folder.back() = '/';
  if (folder.back() != '/') folder += '/';
  std::string target;
  {
    LockGuard lock(TransferLock());
    if (!name.empty()) rec->path = name;
    rec->folder = folder;
    target = IncomingTarget(*rec);
  }
  LockGuard lock(FileLock());
  ::unlink(target.c_str());
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// --- the sending thread ---

bool Stopped(const TransferRecord& rec);

// Waits until at most `outstanding` sends of `rec` are not yet complete, the transfer was
// cancelled, the library shuts down, or no send completed for the bound. Completions wake it.
SendWindow::Wait WaitForAcks(TransferRecord& rec, int64_t outstanding) {
  return rec.window.WaitUntil(outstanding, [&rec] { return Stopped(rec); },
                              std::chrono::milliseconds(kChunkAckWaitMs));
}

bool Stopped(const TransferRecord& rec) { return rec.running.load() == 0 || SessionShuttingDown(); }
int32_t StopStatus(const TransferRecord& rec) {
  const int32_t why = rec.stopStatus.load();
  return why != 0 ? why : kTransferCanceled;
}
// The status of a send or a wait that failed: a transfer stopped meanwhile (a cancel, which also
// makes the chunk under way fail) ends with the stop's status, not as incomplete.
int32_t FailedStatus(const TransferRecord& rec, int32_t failure) {
  return Stopped(rec) ? StopStatus(rec) : failure;
}

void TransferSenderThread(Record rec) {
  int32_t status = kTransferOk;
  bool ok = true;
  int32_t handle, remote, player, fileId, level;
  std::string path;
  {
    LockGuard lock(TransferLock());
    handle = rec->handle;
    remote = rec->remoteHandle;
    player = rec->player;
    fileId = rec->fileId;
    level = rec->level;
    path = rec->path;
  }
  std::string packKey, packPath, sendPath = path;
  bool usingPack = false;
  if (level > 0 && !Stopped(*rec)) {
    char resolved[PATH_MAX];
    packKey = std::string(::realpath(path.c_str(), resolved) ? resolved : path.c_str()) + "|" +
              std::to_string(level);
    const int32_t n = AddTempPack(packKey, packPath);
    usingPack = n > 0;
    if (n == 1) {
      bool made;
      {
        LockGuard lock(PackerLock());
        made = WritePack(path, packPath, level - 1);
      }
      MarkTempPack(packKey, made);
      if (!made) {
        status = kTransferPackFailed;
        ok = false;
      }
    } else if (n > 1) {
      int state;
      while ((state = TempPackState(packKey)) == 0 && !Stopped(*rec))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (state < 0) {
        status = kTransferPackFailed;
        ok = false;
      } else if (state == 0) {
        status = StopStatus(*rec);
        ok = false;
      }
    } else {
      status = kTransferNoMemory;
      ok = false;
    }
    sendPath = packPath;
  }
  int fd = -1;
  if (ok) {
    LockGuard lock(FileLock());
    fd = ::open(sendPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      status = kTransferReadFailed;
      ok = false;
    }
  }
  if (ok) {
    std::vector<uint8_t> buffer;
    struct stat info {};
    try {
      buffer.resize(kChunkHeaderSize + kChunkSize);
    } catch (const std::bad_alloc&) {
      status = kTransferNoMemory;
      ok = false;
    }
    if (ok && (::fstat(fd, &info) != 0 || info.st_size < 0)) {
      status = kTransferReadFailed;
      ok = false;
    }
    const int64_t size = ok ? int64_t(info.st_size) : 0;
    if (ok && size > kMaxTransferBytes) {
      status = kTransferIncomplete;
      ok = false;
    }
    std::string digest;
    if (ok) {
      digest = FileMd5Hex(sendPath, true);  // the application's own file, also through a link
      if (digest.size() != 32) {
        status = kTransferReadFailed;
        ok = false;
      }
    }
    if (ok) {
      const int32_t count = int32_t((size + int64_t(kChunkSize) - 1) / int64_t(kChunkSize));
      ChunkHeader header{handle, remote, int16_t(count), 0};
      std::vector<uint8_t> chunk0 = BuildChunk(header, digest.c_str(), digest.size() + 1);
      using Wait = SendWindow::Wait;
      rec->window.Reset();
      rec->window.Handed();
      if (SendChunk(*rec, chunk0.data(), chunk0.size()) != -1) {
        status = FailedStatus(*rec, kTransferIncomplete);
      } else {
        // The digest chunk is processed before any data chunk leaves, so it arrives first.
        const Wait w = WaitForAcks(*rec, 0);
        // An empty file is complete with its digest chunk, which is then its last chunk.
        const bool empty = count == 0;
        if ((w == Wait::kTimedOut || rec->window.firstFailed() != 0) && !empty)
          status = FailedStatus(*rec, kTransferIncomplete);
        else if (w == Wait::kStopped && !empty)
          status = StopStatus(*rec);
        // Then the data chunks, up to kChunksInFlight of them under way at a time; the receiver
        // writes each at the place its index gives, in whatever order they come.
        rec->window.Reset();
        int64_t sent = 0;
        int32_t index = 0;
        auto progress = [&] {
          if (rec->window.firstFailed() == 0)
            rec->progress.store(float(rec->window.completed()) / float(count) * 100.0f);
        };
        while (status == kTransferOk && !empty && index < count) {
          // The last chunk leaves only once every chunk before it was reported processed: the
          // receiver finishes with it and may leave at once, and its leave can overtake the
          // notices of chunks still under way, whose sends then fail although they arrived. So
          // only the last chunk's own notice can be lost that way (it counts as sent, below).
          const int64_t mayStayOpen = index + 1 == count ? 0 : kChunksInFlight - 1;
          const Wait room = Stopped(*rec) ? Wait::kStopped : WaitForAcks(*rec, mayStayOpen);
          progress();
          if (room == Wait::kStopped) {
            status = StopStatus(*rec);
            break;
          }
          // A chunk whose send failed leaves a hole the receiver never fills.
          if (room == Wait::kTimedOut || rec->window.firstFailed() != 0) {
            status = FailedStatus(*rec, kTransferIncomplete);
            break;
          }
          ++index;
          ssize_t n;
          {
            LockGuard lock(FileLock());
            const size_t want = size_t(std::min<int64_t>(int64_t(kChunkSize), size - sent));
            n = ::pread(fd, buffer.data() + kChunkHeaderSize, want, off_t(index - 1) * off_t(kChunkSize));
          }
          if (n <= 0) {
            status = kTransferReadFailed;
            break;
          }
          header.index = int16_t(index);
          std::vector<uint8_t> head = BuildChunk(header, nullptr, 0);
          std::memcpy(buffer.data(), head.data(), kChunkHeaderSize);
          rec->window.Handed();
          if (SendChunk(*rec, buffer.data(), kChunkHeaderSize + size_t(n)) != -1) {
            status = FailedStatus(*rec, kTransferIncomplete);
            break;
          }
          sent += n;
        }
        if (status == kTransferOk && !empty && sent != size) status = kTransferReadFailed;
        if (status == kTransferOk && !empty) {
          const Wait last = WaitForAcks(*rec, 0);
          progress();
          // The last chunk was handed over whole; whether it was processed before a failure (the
          // receiver leaving right after finishing) cannot be told, so it counts as sent, as a
          // stop during its wait does. Any chunk before it still under way or failed is a hole.
          const int64_t failed = rec->window.firstFailed();
          const bool beforeLastOpen = rec->window.completed() < count - 1;
          if ((failed != 0 && failed < count) || (last == Wait::kTimedOut && beforeLastOpen))
            status = FailedStatus(*rec, kTransferIncomplete);
          else if (last == Wait::kStopped && beforeLastOpen)
            status = StopStatus(*rec);
        }
      }
    }
  }
  if (fd >= 0) {
    LockGuard lock(FileLock());
    ::close(fd);
  }
  QueueFileEnd(handle, fileId, player, true, path, status);
  if (usingPack) ReleaseTempPack(packKey);
  RemoveTransfer(rec);
  rec.reset();
  net::WorkerEnded();
}

// Starts the sending thread of an accepted outgoing record; false when no thread could start.
bool StartSender(const Record& rec) {
  net::WorkerStarted();
  if (SessionShuttingDown()) {
    net::WorkerEnded();
    return false;
  }
  try {
    std::thread(TransferSenderThread, rec).detach();
    return true;
  } catch (const std::exception&) {
    net::WorkerEnded();
    return false;
  }
}

// --- the finish of an incoming transfer ---

bool FinishIncoming(const Record& rec) {
  std::string folder, name, target;
  bool packed;
  {
    LockGuard lock(TransferLock());
    folder = rec->folder;
    name = rec->path;
    target = IncomingTarget(*rec);
    packed = rec->packed;
  }
  const std::string finalPath = folder + name;
  int32_t status;
  // Chunks that all came in order were digested on the way; otherwise the written file is read.
  const std::string md5 = rec->md5 && rec->hashed == rec->expected ? rec->md5->Hex() : FileMd5Hex(target);
  if (rec->digest.size() != 32 || md5 != rec->digest) {
    // What arrived is not what was sent: it never takes the file's name, and its temporary file is
    // not left behind in the receiver's folder.
    status = kTransferDigestMismatch;
    DeleteFile(target);
  } else if (packed) {
    LockGuard lock(PackerLock());
    status = kTransferReadFailed;
    bool unpacked;
    {
      LockGuard fileLock(FileLock());
      unpacked = ReadPack(target, finalPath, uint64_t(kMaxTransferBytes));
    }
    if (unpacked) status = DeleteFile(target) ? kTransferOk : kTransferTempNotDeleted;
    else DeleteFile(target);  // a pack that cannot be read is of no use either
  } else {
    LockGuard lock(FileLock());
    status = ::rename(target.c_str(), finalPath.c_str()) == 0 ? kTransferOk : kTransferReadFailed;
  }
  return EndIncoming(rec, status, false);
}

// --- hooks of the send-complete handler ---

bool IsTransferContext(const void* context) {
  LockGuard lock(TransferLock());
  return St().allTags.count(context) != 0;
}

bool OnTransferSendComplete(void* context, int32_t result) {
  int32_t handle = 0;
  {
    LockGuard lock(TransferLock());
    auto it = St().tags.find(context);
    if (it == St().tags.end()) return false;
    handle = it->second;
  }
  if (Record rec = FindTransfer(handle); rec && context == rec->chunkTag) rec->window.Completed(result);
  return true;
}

// A player left: its transfers end now instead of waiting for sends that cannot complete.
void OnPlayerGone(int32_t player) {
  std::vector<Record> theirs;
  {
    LockGuard lock(TransferLock());
    for (const Record& r : St().list)
      if (player == 0 || r->player == player) theirs.push_back(r);
  }
  for (const Record& r : theirs) {
    bool accepted;
    std::string path;
    {
      LockGuard lock(TransferLock());
      accepted = r->accepted;
      path = r->path;
    }
    if (!r->outgoing) {
      // A cancel made before (the sender may have left on its packet) stays the reason.
      const int32_t why = r->stopStatus.load();
      EndIncoming(r, why != 0 ? why : kTransferIncomplete, true);
    } else if (accepted) {
      // Its sending thread ends it: with status 1, unless it was cancelled first (status 3).
      StopWith(*r, kTransferIncomplete);
    } else {
      r->running.store(0);
      QueueFileEnd(r->handle, r->fileId, r->player, true, path, kTransferIncomplete);
      RemoveTransfer(r);
    }
  }
}

struct Registration {
  Registration() {
    SetPlayerGoneHook(&OnPlayerGone);
    RegisterPacketHandler(kPacketFileOffer, &OnFileOffer);
    RegisterPacketHandler(kPacketFileAccept, &OnFileAccepted);
    RegisterPacketHandler(kPacketFileRefuse, &OnFileRefused);
    RegisterPacketHandler(kPacketFileChunk, &OnFileChunk);
    RegisterPacketHandler(kPacketFileCancel, &OnFileCancel);
    SetTransferSendCompleteHook(&OnTransferSendComplete);
    SetTransferContextHook(&IsTransferContext);
    RegisterShutdownStep(ShutdownPhase::kStopJobs, &StopAllTransfers);
    RegisterShutdownStep(ShutdownPhase::kAfterWorkers, &PurgeTransfers);
  }
} gRegistration;

// The payload of a received packet (kind first) and its size.
const uint8_t* Payload(const ReceivedPacket& p, size_t& size) {
  if (!p.data || p.size < kWireHeaderSize) {
    size = 0;
    return nullptr;
  }
  size = p.size - kWireKindOffset;
  return p.data + kWireKindOffset;
}

int PendingOffersFrom(int32_t player) {
  LockGuard lock(TransferLock());
  int n = 0;
  for (const Record& r : St().list)
    if (!r->outgoing && !r->accepted && r->player == player) ++n;
  return n;
}

}  // namespace

const char* TransferStatusText(int32_t status) {
  switch (status) {
    case 0: return "Transmission completed successfully!";
    case 1: return "Could not complete the file transmission!";
    case 2: return "Could not read from the source file!";
    case 3: return "Transmission canceled!";
    case 4: return "Could not allocate memory for the file transmission!";
    case 5: return "Could not compress the source file!";
    case 6: return "MD5 checksum does not match!";
    case 7: return "Could not delete TMP file!";
    default: return "Unpredicted error!";
  }
}

std::vector<uint8_t> BuildChunk(const ChunkHeader& h, const void* data, size_t size) {
  std::vector<uint8_t> p(kChunkHeaderSize + size);
  p[0] = kPacketFileChunk;
  Wr32(&p[1], h.senderHandle);
  Wr32(&p[5], h.receiverHandle);
  StoreLe16(&p[9], uint16_t(h.count));
  StoreLe16(&p[11], uint16_t(h.index));
  if (size) std::memcpy(&p[kChunkHeaderSize], data, size);
  return p;
}

bool ParseChunk(const uint8_t* payload, size_t size, ChunkHeader& h) {
  if (!payload || size < kChunkHeaderSize || payload[0] != kPacketFileChunk) return false;
  h.senderHandle = Rd32(payload + 1);
  h.receiverHandle = Rd32(payload + 5);
  h.count = int16_t(LoadLe16(payload + 9));
  h.index = int16_t(LoadLe16(payload + 11));
  return true;
}

// --- exports ---

int32_t FileSend(int32_t player, int32_t fileId, const char* pathText, int32_t level) {
  if (!InitializedGuard()) return 0;
  level = level < 0 ? 0 : level > 10 ? 10 : level;
  const std::string path = TextArg(pathText);
  // Player 0 would offer the file to everybody, and no acceptance could then match it.
  if (player == 0 && SessionClient() == nullptr) {
    net::Raise(kErrInvalidParam, "ZRV_FileSend");
    return 0;
  }
  struct stat info {};
  const std::string name = PathFilePart(path);
  if (FileExists(path) != -1 || ::stat(path.c_str(), &info) != 0 || int64_t(info.st_size) > kMaxTransferBytes ||
      name.empty() || name.size() > kMaxOfferedNameLength) {
    net::Raise(kErrFileName, "ZRV_FileSend");
    return 0;
  }
  Record rec = NewTransfer(true);
  if (!rec) return 0;
  {
    LockGuard lock(TransferLock());
    rec->path = path;
    rec->fileId = fileId;
    rec->player = player;
    rec->level = level;
  }
  std::vector<uint8_t> p;
  try {
    p.resize(15 + name.size());
  } catch (const std::bad_alloc&) {
    net::Raise(kErrOutOfMemory, "ZRV_FileSend");
    RemoveTransfer(rec);
    return 0;
  }
  p[0] = kPacketFileOffer;
  p[1] = level > 0 ? 0xFF : 0;
  Wr32(&p[2], fileId);
  Wr32(&p[6], int32_t(uint32_t(info.st_size)));
  Wr32(&p[10], rec->handle);
  std::memcpy(&p[14], name.data(), name.size());
  p[14 + name.size()] = 0;
  const int32_t result = SendPacket(*rec, p.data(), p.size());
  if (result != -1) RemoveTransfer(rec);
  return result;
}

int32_t FileAccept(int32_t handle, const char* savePathText) {
  if (!InitializedGuard()) return 0;
  Record rec = FindTransfer(handle);
  if (!rec || rec->outgoing) {
    net::Raise(kErrTransferHandle, "ZRV_FileAccept");
    return 0;
  }
  bool already;
  {
    LockGuard lock(TransferLock());
    already = rec->accepted;
  }
  if (!already) {
    std::string save = TextArg(savePathText);
    const size_t first = save.find_first_not_of(' ');
    save = first == std::string::npos ? std::string() : save.substr(first, save.find_last_not_of(' ') - first + 1);
    std::string name, folder = PathFolderPart(save);
    const std::string part = PathFilePart(save);
    if (!part.empty()) {
      name = SafeReceivedName(part);
      if (name.empty()) {
        net::Raise(kErrFileName, "ZRV_FileAccept");
        return 0;
      }
    }
    if (folder.empty()) folder = DefaultReceiveFolder();
    if (folder.empty()) {
      net::Raise(kErrFileName, "ZRV_FileAccept");
      return 0;
    }
    if (!PrepareTarget(rec, folder, name)) {
      net::Raise(kErrFileName, "ZRV_FileAccept");
      return 0;
    }
  }
  uint8_t p[9] = {kPacketFileAccept};
  int32_t remote;
  {
    LockGuard lock(TransferLock());
    remote = rec->remoteHandle;
  }
  Wr32(p + 1, remote);
  Wr32(p + 5, rec->handle);
  // Mark it accepted before the packet leaves, so that the first chunk finds it ready.
  {
    LockGuard lock(TransferLock());
    rec->accepted = true;
  }
  rec->running.store(-1);
  const int32_t result = SendPacket(*rec, p, sizeof p);
  if (result != -1 && !already) {
    std::string target;
    {
      LockGuard lock(TransferLock());
      rec->accepted = false;
      rec->running.store(0);
      target = IncomingTarget(*rec);
    }
    DeleteFile(target);
  }
  return result;
}

int32_t FileRefuse(int32_t handle) {
  if (!InitializedGuard()) return 0;
  Record rec = FindTransfer(handle);
  if (!rec || rec->outgoing) {
    net::Raise(kErrTransferHandle, "ZRV_FileRefuse");
    return 0;
  }
  bool accepted;
  int32_t remote;
  std::string target;
  {
    LockGuard lock(TransferLock());
    accepted = rec->accepted;
    remote = rec->remoteHandle;
    target = IncomingTarget(*rec);
  }
  // Refusing an accepted transfer stops it on the sending side too, as a cancel does.
  uint8_t p[5] = {accepted ? kPacketFileCancel : kPacketFileRefuse};
  Wr32(p + 1, remote);
  const int32_t result = SendPacket(*rec, p, sizeof p);
  if (result == -1) {
    rec->running.store(0);
    if (accepted) DeleteFile(target);
    RemoveTransfer(rec);
  }
  return result;
}

float FileProgress(int32_t handle) {
  if (!InitializedGuard()) return 0.0f;
  Record rec = FindTransfer(handle);
  return rec ? rec->progress.load() : 0.0f;
}

int32_t FileCancel(int32_t handle) {
  if (!InitializedGuard()) return 0;
  Record rec = FindTransfer(handle);
  if (!rec) return 0;
  bool accepted;
  int32_t remote;
  std::string path;
  {
    LockGuard lock(TransferLock());
    accepted = rec->accepted;
    remote = rec->remoteHandle;
    path = rec->path;
  }
  StopWith(*rec, kTransferCanceled);
  if (rec->outgoing && !accepted) {
    // Nobody knows this transfer's other end yet: it ends here; an acceptance that comes later
    // is answered with a cancel.
    QueueFileEnd(rec->handle, rec->fileId, rec->player, true, path, kTransferCanceled);
    RemoveTransfer(rec);
    return -1;
  }
  uint8_t p[5] = {kPacketFileCancel};
  Wr32(p + 1, remote);
  const int32_t result = SendPacket(*rec, p, sizeof p);
  // An incoming transfer ends here even when its sender can no longer be told (it left).
  if (!rec->outgoing) EndIncoming(rec, kTransferCanceled, true);
  return result;
}

// --- handlers ---

bool OnFileOffer(const ReceivedPacket& packet) {
  size_t size;
  const uint8_t* p = Payload(packet, size);
  if (!p || size < 15) return false;
  const void* nul = std::memchr(p + 14, 0, size - 14);
  if (!nul) return false;
  const std::string offered(reinterpret_cast<const char*>(p + 14), static_cast<const uint8_t*>(nul) - (p + 14));
  const int32_t fileId = Rd32(p + 2);
  const uint32_t fileSize = uint32_t(Rd32(p + 6));
  const int32_t senderHandle = Rd32(p + 10);
  if (senderHandle == 0) return false;
  const std::string name = SafeReceivedName(offered);
  if (name.empty() || int64_t(fileSize) > kMaxTransferBytes ||
      PendingOffersFrom(packet.sender) >= kMaxPendingOffersPerPlayer) {
    SendBare(packet.sender, kPacketFileRefuse, senderHandle);
    return false;
  }
  Record rec = NewTransfer(false);
  if (!rec) return false;
  {
    LockGuard lock(TransferLock());
    rec->path = name;
    rec->packed = p[1] != 0;
    rec->remoteHandle = senderHandle;
    rec->player = packet.sender;
    rec->fileId = fileId;
  }
  const bool queued = EventBuilder(kMsgFileOffer)
                          .Long("Handle", rec->handle)
                          .Long("FileID", fileId)
                          .Long("FileSize", int32_t(fileSize))
                          .Text("FileName", name)
                          .Long("SenderID", packet.sender)
                          .Queue();
  if (!queued) RemoveTransfer(rec);
  return queued;
}

bool OnFileAccepted(const ReceivedPacket& packet) {
  size_t size;
  const uint8_t* p = Payload(packet, size);
  if (!p || size < 9) return false;
  const int32_t handle = Rd32(p + 1), remote = Rd32(p + 5);
  if (remote == 0) return false;
  Record rec = FindTransfer(handle);
  if (!rec || !rec->outgoing) {
    // The offer is gone (cancelled before it was accepted): tell the receiver so it ends too.
    if (!rec) SendBare(packet.sender, kPacketFileCancel, remote);
    return false;
  }
  std::string path;
  {
    LockGuard lock(TransferLock());
    if (!SenderMatches(*rec, packet.sender) || rec->accepted) return false;
    rec->accepted = true;
    rec->remoteHandle = remote;
    path = rec->path;
  }
  rec->running.store(-1);
  const bool queued =
      EventBuilder(kMsgFileAccepted).Long("Handle", rec->handle).Long("FileID", rec->fileId).Text("FileName", path).Queue();
  if (queued && !StartSender(rec)) {
    QueueFileEnd(rec->handle, rec->fileId, rec->player, true, path, kTransferNoMemory);
    RemoveTransfer(rec);
  }
  return queued;
}

bool OnFileRefused(const ReceivedPacket& packet) {
  size_t size;
  const uint8_t* p = Payload(packet, size);
  if (!p || size < 5) return false;
  Record rec = FindTransfer(Rd32(p + 1));
  if (!rec || !rec->outgoing) return false;
  std::string path;
  {
    LockGuard lock(TransferLock());
    // A refusal is for offers not yet accepted; a running transfer ends only by a cancel.
    if (!SenderMatches(*rec, packet.sender) || rec->accepted) return false;
    path = rec->path;
  }
  const bool queued =
      EventBuilder(kMsgFileRefused).Long("Handle", rec->handle).Long("FileID", rec->fileId).Text("FileName", path).Queue();
  RemoveTransfer(rec);
  return queued;
}

bool OnFileCancel(const ReceivedPacket& packet) {
  size_t size;
  const uint8_t* p = Payload(packet, size);
  if (!p || size < 5) return false;
  Record rec = FindTransfer(Rd32(p + 1));
  if (!rec) return false;
  bool accepted;
  std::string path;
  {
    LockGuard lock(TransferLock());
    if (!SenderMatches(*rec, packet.sender)) return false;
    accepted = rec->accepted;
    path = rec->path;
  }
  StopWith(*rec, kTransferCanceled);
  if (!rec->outgoing) return EndIncoming(rec, kTransferCanceled, true);
  if (!accepted) {
    // Cancelled by the receiver before it accepted: no thread runs, so the offer ends here.
    const bool queued = QueueFileEnd(rec->handle, rec->fileId, rec->player, true, path, kTransferCanceled);
    RemoveTransfer(rec);
    return queued;
  }
  return false;  // the sending thread sees running cleared and ends the transfer
}

bool OnFileChunk(const ReceivedPacket& packet) {
  size_t size;
  const uint8_t* p = Payload(packet, size);
  ChunkHeader h;
  if (!ParseChunk(p, size, h)) return false;
  Record rec = FindTransfer(h.receiverHandle);
  if (!rec || rec->outgoing || rec->finished) return false;
  std::string target;
  {
    LockGuard lock(TransferLock());
    if (!rec->accepted || rec->remoteHandle != h.senderHandle || !SenderMatches(*rec, packet.sender)) return false;
    target = IncomingTarget(*rec);
  }
  if (rec->running.load() == 0 || h.count < 0 || h.index < 0) return false;
  const uint8_t* data = p + kChunkHeaderSize;
  const size_t length = size - kChunkHeaderSize;
  if (h.index == 0) {
    if (rec->expected >= 0) return false;  // chunk 0 comes once
    try {
      rec->have.assign(size_t(h.count), false);
    } catch (const std::bad_alloc&) {
      return false;
    }
    rec->expected = h.count;
    rec->written = 0;
    rec->hashed = 0;
    try {
      rec->md5 = std::make_unique<Md5Stream>();
    } catch (const std::bad_alloc&) {
      rec->md5.reset();  // the finish reads the file instead
    }
    // The digest: exactly 32 lowercase hex characters, then a NUL or the end of the packet.
    rec->digest.clear();
    if (length >= 32 && (length == 32 || data[32] == 0)) {
      std::string d(reinterpret_cast<const char*>(data), 32);
      if (d.find_first_not_of("0123456789abcdef") == std::string::npos) rec->digest = d;
    }
    if (rec->expected > 0) return false;
    // An empty file: nothing more comes; the empty target is complete.
    LockGuard lock(FileLock());
    (void)::truncate(target.c_str(), 0);
  } else {
    if (rec->expected < 1 || h.count != rec->expected || h.index > rec->expected) return false;
    const size_t slot = size_t(h.index - 1);
    if (rec->have[slot] || length == 0 || length > kChunkSize) return false;
    if (h.index < rec->expected && length != kChunkSize) return false;
    bool written = false;
    {
      LockGuard lock(FileLock());
      // Checked again under FileLock: a cancel deletes the file under it after clearing running.
      if (rec->running.load() == 0) return false;
      const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        written = ::pwrite(fd, data, length, off_t(slot) * off_t(kChunkSize)) == ssize_t(length);
        if (::close(fd) != 0) written = false;
      }
    }
    if (!written) {
      // The file cannot be written: the transfer ends on both sides instead of stalling.
      uint8_t c[5] = {kPacketFileCancel};
      Wr32(c + 1, h.senderHandle);
      SendPacket(*rec, c, sizeof c);
      return EndIncoming(rec, kTransferIncomplete, true);
    }
    rec->have[slot] = true;
    ++rec->written;
    if (rec->md5 && int32_t(slot) == rec->hashed) {
      rec->md5->Update(data, length);
      ++rec->hashed;
    }
    rec->progress.store(float(rec->written) / float(rec->expected) * 100.0f);
    if (rec->written != rec->expected) return false;
  }
  rec->finished = true;
  return FinishIncoming(rec);
}

void StopAllTransfers() {
  LockGuard lock(TransferLock());
  for (const Record& r : St().list) {
    r->running.store(0);
    r->window.Wake();
  }
}

void PurgeTransfers() {
  std::vector<Record> list;
  {
    LockGuard lock(TransferLock());
    State& s = St();
    list.swap(s.list);
    for (const Record& r : list) r->active = false;
    s.tags.clear();
    // The tags retired by the session before this one are let go now; this session's stay valid
    // for sends of it that still complete.
    for (const auto& tag : s.retiredTags) s.allTags.erase(tag.get());
    s.retiredTags = std::move(s.tagStore);
    s.tagStore.clear();
    s.counter = 0;
  }
  // Partly received files of a finished session are of no use to anybody.
  for (const Record& r : list)
    if (!r->outgoing && r->accepted && !r->finished) DeleteFile(IncomingTarget(*r));
  PurgeTempPacks();
}

bool AcceptIncomingForTest(int32_t handle, const std::string& folder) {
  Record rec = FindTransfer(handle);
  if (!rec || rec->outgoing || folder.empty() || !PrepareTarget(rec, folder, std::string())) return false;
  LockGuard lock(TransferLock());
  rec->accepted = true;
  rec->running.store(-1);
  return true;
}

int32_t ActiveTransferCount() {
  LockGuard lock(TransferLock());
  return int32_t(St().list.size());
}

}  // namespace zrv
