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
