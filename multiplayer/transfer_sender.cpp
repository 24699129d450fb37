// The sending thread of an accepted outgoing transfer: it makes (or waits for) the pack, sends
// the digest chunk, then the data chunks with up to kChunksInFlight of them under way, and ends
// the transfer with event 25.
#include "multiplayer/transfer_sender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "multiplayer/session_frame.h"
#include "multiplayer/session_state.h"
#include "multiplayer/transfer_record.h"

namespace zrv {

namespace {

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

// Waits until at most `outstanding` sends of `rec` are not yet complete, the transfer was
// cancelled, the library shuts down, or no send completed for the bound. Completions wake it.
SendWindow::Wait WaitForAcks(TransferRecord& rec, int64_t outstanding) {
  return rec.window.WaitUntil(
      outstanding, [&rec] { return Stopped(rec); }, std::chrono::milliseconds(kChunkAckWaitMs));
}

// What one sending thread sends: the transfer's own fields, read once under the transfer lock, and the
// file that is read (the application's file or its packed copy).
struct Outgoing {
  int32_t handle = 0, remote = 0, player = 0, fileId = 0, level = 0;
  std::string path;      // the application's file
  std::string sendPath;  // what is read and sent
  std::string packKey;   // the shared packed copy in use, when usingPack
  bool usingPack = false;
};

Outgoing ReadOutgoing(const TransferRecord& rec) {
  Outgoing o;
  LockGuard lock(TransferLock());
  o.handle = rec.handle;
  o.remote = rec.remoteHandle;
  o.player = rec.player;
  o.fileId = rec.fileId;
  o.level = rec.level;
  o.path = rec.path;
  o.sendPath = o.path;
  return o;
}

// A transfer with a pack level sends a packed copy: the first transfer of a file at a level makes it,
// the others wait until it is made. Answers the status (kTransferOk to go on).
int32_t PackForSending(TransferRecord& rec, Outgoing& o) {
  if (o.level <= 0 || Stopped(rec)) return kTransferOk;
  char resolved[PATH_MAX];
  o.packKey = std::string(::realpath(o.path.c_str(), resolved) ? resolved : o.path.c_str()) + "|" +
              std::to_string(o.level);
  std::string packPath;
  const int32_t n = AddTempPack(o.packKey, packPath);
  o.usingPack = n > 0;
  o.sendPath = packPath;
  if (n == 1) {
    bool made;
    {
      LockGuard lock(PackerLock());
      made = WritePack(o.path, packPath, o.level - 1);
    }
    MarkTempPack(o.packKey, made);
    return made ? kTransferOk : kTransferPackFailed;
  }
  if (n > 1) {
    int state;
    while ((state = TempPackState(o.packKey)) == 0 && !Stopped(rec))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (state < 0) return kTransferPackFailed;
    if (state == 0) return StopStatus(rec);
    return kTransferOk;
  }
  return kTransferNoMemory;
}

// The file that is sent, open, with its size and digest; closed when it goes.
struct SendFile {
  int fd = -1;
  int64_t size = 0;
  std::string digest;
  SendFile() = default;
  SendFile(const SendFile&) = delete;
  SendFile& operator=(const SendFile&) = delete;
  ~SendFile() {
    if (fd < 0) return;
    LockGuard lock(FileLock());
    ::close(fd);
  }
};

int32_t OpenForSending(const std::string& sendPath, SendFile& f) {
  {
    LockGuard lock(FileLock());
    f.fd = ::open(sendPath.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (f.fd < 0) return kTransferReadFailed;
  struct stat info {};
  if (::fstat(f.fd, &info) != 0 || info.st_size < 0) return kTransferReadFailed;
  f.size = int64_t(info.st_size);
  if (f.size > kMaxTransferBytes) return kTransferIncomplete;
  f.digest = FileMd5Hex(sendPath, true);  // the application's own file, also through a link
  if (f.digest.size() != 32) return kTransferReadFailed;
  return kTransferOk;
}

using Wait = SendWindow::Wait;

// The digest chunk, processed before any data chunk leaves, so it arrives first. An empty file is
// complete with it (it is then its last chunk).
int32_t SendDigestChunk(TransferRecord& rec, const ChunkHeader& header, const std::string& digest,
                        bool empty) {
  std::vector<uint8_t> chunk0 = BuildChunk(header, digest.c_str(), digest.size() + 1);
  rec.window.Reset();
  rec.window.Handed();
  if (SendChunk(rec, chunk0.data(), chunk0.size()) != -1) return FailedStatus(rec, kTransferIncomplete);
  const Wait w = WaitForAcks(rec, 0);
  if (empty) return kTransferOk;
  if (w == Wait::kTimedOut || rec.window.firstFailed() != 0) return FailedStatus(rec, kTransferIncomplete);
  if (w == Wait::kStopped) return StopStatus(rec);
  return kTransferOk;
}

void ReportProgress(TransferRecord& rec, int32_t count) {
  if (rec.window.firstFailed() == 0)
    rec.progress.store(float(rec.window.completed()) / float(count) * 100.0f);
}

// The data chunks, up to kChunksInFlight of them under way at a time; the receiver writes each at the
// place its index gives, in whatever order they come. `buffer` holds a chunk header and kChunkSize bytes.
int32_t SendDataChunks(TransferRecord& rec, const SendFile& f, int32_t count, ChunkHeader header,
                       std::vector<uint8_t>& buffer) {
  rec.window.Reset();
  int64_t sent = 0;
  for (int32_t index = 0; index < count;) {
    // The last chunk leaves only once every chunk before it was reported processed: the receiver
    // finishes with it and may leave at once, and its leave can overtake the notices of chunks still
    // under way, whose sends then fail although they arrived. So only the last chunk's own notice can
    // be lost that way (it counts as sent, see AwaitLastChunk).
    const int64_t mayStayOpen = index + 1 == count ? 0 : kChunksInFlight - 1;
    const Wait room = Stopped(rec) ? Wait::kStopped : WaitForAcks(rec, mayStayOpen);
    ReportProgress(rec, count);
    if (room == Wait::kStopped) return StopStatus(rec);
    // A chunk whose send failed leaves a hole the receiver never fills.
    if (room == Wait::kTimedOut || rec.window.firstFailed() != 0)
      return FailedStatus(rec, kTransferIncomplete);
    ++index;
    ssize_t n;
    {
      LockGuard lock(FileLock());
      const size_t want = size_t(std::min<int64_t>(int64_t(kChunkSize), f.size - sent));
      n = ::pread(f.fd, buffer.data() + kChunkHeaderSize, want, off_t(index - 1) * off_t(kChunkSize));
    }
    if (n <= 0) return kTransferReadFailed;
    header.index = int16_t(index);
    std::vector<uint8_t> head = BuildChunk(header, nullptr, 0);
    std::memcpy(buffer.data(), head.data(), kChunkHeaderSize);
    rec.window.Handed();
    if (SendChunk(rec, buffer.data(), kChunkHeaderSize + size_t(n)) != -1)
      return FailedStatus(rec, kTransferIncomplete);
    sent += n;
  }
  return sent == f.size ? kTransferOk : kTransferReadFailed;
}

// After the last chunk: it was handed over whole; whether it was processed before a failure (the
// receiver leaving right after finishing) cannot be told, so it counts as sent, as a stop during its
// wait does. Any chunk before it still under way or failed is a hole.
int32_t AwaitLastChunk(TransferRecord& rec, int32_t count) {
  const Wait last = WaitForAcks(rec, 0);
  ReportProgress(rec, count);
  const int64_t failed = rec.window.firstFailed();
  const bool beforeLastOpen = rec.window.completed() < count - 1;
  if ((failed != 0 && failed < count) || (last == Wait::kTimedOut && beforeLastOpen))
    return FailedStatus(rec, kTransferIncomplete);
  if (last == Wait::kStopped && beforeLastOpen) return StopStatus(rec);
  return kTransferOk;
}

// Sends the open file: the digest chunk, then the data chunks.
int32_t SendContents(TransferRecord& rec, const Outgoing& o, const SendFile& f) {
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(kChunkHeaderSize + kChunkSize);
  } catch (const std::bad_alloc&) {
    return kTransferNoMemory;
  }
  const int32_t count = int32_t((f.size + int64_t(kChunkSize) - 1) / int64_t(kChunkSize));
  const ChunkHeader header{o.handle, o.remote, int16_t(count), 0};
  const bool empty = count == 0;
  int32_t status = SendDigestChunk(rec, header, f.digest, empty);
  if (status != kTransferOk || empty) return status;
  status = SendDataChunks(rec, f, count, header, buffer);
  if (status != kTransferOk) return status;
  return AwaitLastChunk(rec, count);
}

void TransferSenderThread(Record rec) {
  Outgoing o = ReadOutgoing(*rec);
  int32_t status = PackForSending(*rec, o);
  {
    SendFile f;
    if (status == kTransferOk) status = OpenForSending(o.sendPath, f);
    if (status == kTransferOk) status = SendContents(*rec, o, f);
  }
  QueueFileEnd(o.handle, o.fileId, o.player, true, o.path, status);
  if (o.usingPack) ReleaseTempPack(o.packKey);
  RemoveTransfer(rec);
  rec.reset();
  net::WorkerEnded();
}

}  // namespace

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

}  // namespace zrv
