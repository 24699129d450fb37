// The receiving side of a file transfer: the accepted target file, the chunks written at their
// places, and the finish that checks the digest, unpacks and gives the file its name.
//
// A peer can only write into a file after the application accepted its offer, only into the
// accepted folder under a plain file name, only at offsets inside the announced chunk count and
// never twice at the same place; a received file appears under its final name only once its
// digest matched (it is written as "<name>.part", or "<name>.zrv" when packed, meanwhile).
#include "multiplayer/transfer_receiver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "multiplayer/receive.h"

namespace zrv {

namespace {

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
    if (unpacked)
      status = DeleteFile(target) ? kTransferOk : kTransferTempNotDeleted;
    else
      DeleteFile(target);  // a pack that cannot be read is of no use either
  } else {
    LockGuard lock(FileLock());
    status = ::rename(target.c_str(), finalPath.c_str()) == 0 ? kTransferOk : kTransferReadFailed;
  }
  return EndIncoming(rec, status, false);
}

}  // namespace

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

namespace {

// Chunk 0: the number of chunks and the file's digest. True when the transfer is complete with it (an
// empty file: nothing more comes, and the empty target is the file).
bool TakeDigestChunk(TransferRecord& rec, const ChunkHeader& h, const uint8_t* data, size_t length,
                     const std::string& target) {
  if (rec.expected >= 0) return false;  // chunk 0 comes once
  try {
    rec.have.assign(size_t(h.count), false);
  } catch (const std::bad_alloc&) {
    return false;
  }
  rec.expected = h.count;
  rec.written = 0;
  rec.hashed = 0;
  try {
    rec.md5 = std::make_unique<Md5Stream>();
  } catch (const std::bad_alloc&) {
    rec.md5.reset();  // the finish reads the file instead
  }
  // The digest: exactly 32 lowercase hex characters, then a NUL or the end of the packet.
  rec.digest.clear();
  if (length >= 32 && (length == 32 || data[32] == 0)) {
    std::string d(reinterpret_cast<const char*>(data), 32);
    if (d.find_first_not_of("0123456789abcdef") == std::string::npos) rec.digest = d;
  }
  if (rec.expected > 0) return false;
  LockGuard lock(FileLock());
  (void)::truncate(target.c_str(), 0);
  return true;
}

enum class ChunkWrite { kRefused, kWritten, kLast, kFailed };

// A data chunk, written at the place its index gives; kLast when it was the last one missing, kFailed
// when the file cannot be written.
ChunkWrite WriteDataChunk(TransferRecord& rec, const ChunkHeader& h, const uint8_t* data, size_t length,
                          const std::string& target) {
  if (rec.expected < 1 || h.count != rec.expected || h.index > rec.expected) return ChunkWrite::kRefused;
  const size_t slot = size_t(h.index - 1);
  if (rec.have[slot] || length == 0 || length > kChunkSize) return ChunkWrite::kRefused;
  if (h.index < rec.expected && length != kChunkSize) return ChunkWrite::kRefused;
  bool written = false;
  {
    LockGuard lock(FileLock());
    // Checked again under FileLock: a cancel deletes the file under it after clearing running.
    if (rec.running.load() == 0) return ChunkWrite::kRefused;
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      written = ::pwrite(fd, data, length, off_t(slot) * off_t(kChunkSize)) == ssize_t(length);
      if (::close(fd) != 0) written = false;
    }
  }
  if (!written) return ChunkWrite::kFailed;
  rec.have[slot] = true;
  ++rec.written;
  if (rec.md5 && int32_t(slot) == rec.hashed) {
    rec.md5->Update(data, length);
    ++rec.hashed;
  }
  rec.progress.store(float(rec.written) / float(rec.expected) * 100.0f);
  return rec.written == rec.expected ? ChunkWrite::kLast : ChunkWrite::kWritten;
}

}  // namespace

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
    if (!rec->accepted || rec->remoteHandle != h.senderHandle || !SenderMatches(*rec, packet.sender))
      return false;
    target = IncomingTarget(*rec);
  }
  if (rec->running.load() == 0 || h.count < 0 || h.index < 0) return false;
  const uint8_t* data = p + kChunkHeaderSize;
  const size_t length = size - kChunkHeaderSize;
  if (h.index == 0) {
    if (!TakeDigestChunk(*rec, h, data, length, target)) return false;
  } else {
    const ChunkWrite w = WriteDataChunk(*rec, h, data, length, target);
    if (w == ChunkWrite::kFailed) {
      // The file cannot be written: the transfer ends on both sides instead of stalling.
      uint8_t c[5] = {kPacketFileCancel};
      Wr32(c + 1, h.senderHandle);
      SendPacket(*rec, c, sizeof c);
      return EndIncoming(rec, kTransferIncomplete, true);
    }
    if (w != ChunkWrite::kLast) return false;
  }
  rec->finished = true;
  return FinishIncoming(rec);
}

}  // namespace zrv
