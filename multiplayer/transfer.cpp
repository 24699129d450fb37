// File transfer: the exports, the control packets (offer, acceptance, refusal, cancel) and the
// transfer's part in a player's leave and in the session's shutdown.
#include "multiplayer/transfer.h"

#include <sys/stat.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "multiplayer/events.h"
#include "multiplayer/frame.h"
#include "multiplayer/receive.h"
#include "multiplayer/session_frame.h"
#include "multiplayer/session_state.h"
#include "multiplayer/transfer_receiver.h"
#include "multiplayer/transfer_record.h"
#include "multiplayer/transfer_sender.h"

namespace zrv {

namespace {

// A player left: its transfers end now instead of waiting for sends that cannot complete.
void OnPlayerGone(int32_t player) {
  for (const Record& r : TransfersWith(player)) {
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

}  // namespace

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
  if (FileExists(path) != -1 || ::stat(path.c_str(), &info) != 0 ||
      int64_t(info.st_size) > kMaxTransferBytes || name.empty() || name.size() > kMaxOfferedNameLength) {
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
    save = first == std::string::npos ? std::string()
                                      : save.substr(first, save.find_last_not_of(' ') - first + 1);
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
  const std::string offered(reinterpret_cast<const char*>(p + 14),
                            static_cast<const uint8_t*>(nul) - (p + 14));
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
  const bool queued = EventBuilder(kMsgFileAccepted)
                          .Long("Handle", rec->handle)
                          .Long("FileID", rec->fileId)
                          .Text("FileName", path)
                          .Queue();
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
  const bool queued = EventBuilder(kMsgFileRefused)
                          .Long("Handle", rec->handle)
                          .Long("FileID", rec->fileId)
                          .Text("FileName", path)
                          .Queue();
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

// --- the session's shutdown ---

void StopAllTransfers() {
  for (const Record& r : TransfersWith(0)) {
    r->running.store(0);
    r->window.Wake();
  }
}

void PurgeTransfers() {
  const std::vector<Record> list = TakeAllTransfers();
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

int32_t ActiveTransferCount() { return TransferCount(); }

}  // namespace zrv
