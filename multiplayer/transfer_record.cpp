/*
 * Keeps the list of file transfers and the tags that identify their sends, all guarded by
 * TransferLock. NewTransfer registers a record with two tags; a completed send comes back with its
 * tag, which leads through the handle to the record and its send window. Records are held by
 * shared_ptr, so removing one ends lookups while a thread that holds it can still finish with it.
 * Tag memory outlives the record, because completions can arrive after removal.
 */
#include "multiplayer/transfer_record.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "multiplayer/receive.h"
#include "multiplayer/session_state.h"
#include "multiplayer/stream.h"

namespace zrv {

namespace {

struct State {
  std::vector<Record> list;                       // TransferList (TransferLock)
  int32_t counter = 0;                            // TransferCounter
  std::unordered_map<const void*, int32_t> tags;  // live send tags and their handles
  // These own the tags that the map above knows only by address, so while a removed transfer's tag
  // is stored here no new tag can get its address.
  std::vector<std::unique_ptr<SendTag>> tagStore, retiredTags;
  // Every tag ever handed to a send: a send of a record that is gone still completes later, and
  // its completion is the transfer's, not one of the application's sends.
  std::unordered_set<const void*> allTags;
};
State& St() {
  static State* s = new State;  // never destroyed: worker threads may outlive static destruction
  return *s;
}

}  // namespace

// --- the list ---

Record NewTransfer(bool outgoing) {
  try {
    auto rec = std::make_shared<TransferRecord>();
    auto tag = std::make_unique<SendTag>();
    auto chunkTag = std::make_unique<SendTag>();
    LockGuard lock(TransferLock());
    State& s = St();
    // Handles run from 1 to INT32_MAX: after the largest is given out the counter returns to 0 and
    // the next handle is 1, so 0 never names a transfer and the increment cannot overflow.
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

void RemoveTransfer(const Record& rec) {
  if (!rec) return;
  // The sending thread may be waiting on the window: running goes to 0 before the wake, so that it
  // finds the stop when it checks again.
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
  // Only the live map forgets the tags: a late completion then gets false from
  // OnTransferSendComplete but still true from IsTransferContext.
  if (rec->tag) St().tags.erase(rec->tag);
  if (rec->chunkTag) St().tags.erase(rec->chunkTag);
}

std::vector<Record> TransfersWith(int32_t player) {
  std::vector<Record> theirs;
  LockGuard lock(TransferLock());
  for (const Record& r : St().list)
    if (player == 0 || r->player == player) theirs.push_back(r);
  return theirs;
}

int PendingOffersFrom(int32_t player) {
  LockGuard lock(TransferLock());
  int n = 0;
  for (const Record& r : St().list)
    if (!r->outgoing && !r->accepted && r->player == player) ++n;
  return n;
}

int32_t TransferCount() {
  LockGuard lock(TransferLock());
  return int32_t(St().list.size());
}

std::vector<Record> TakeAllTransfers() {
  std::vector<Record> list;
  LockGuard lock(TransferLock());
  State& s = St();
  list.swap(s.list);
  for (const Record& r : list) r->active = false;
  s.tags.clear();
  // The tags retired by the session before this one are let go now; this session's stay valid
  // for sends of it that still complete.
  for (const auto& tag : s.retiredTags) s.allTags.erase(tag.get());
  // This frees the older tags, so their addresses had to leave allTags first: an application
  // context at a reused address would otherwise pass for a transfer's.
  s.retiredTags = std::move(s.tagStore);
  s.tagStore.clear();
  s.counter = 0;
  return list;
}

// --- the send-complete handler's hooks ---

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
  // FindTransfer takes the lock itself, and a record removed in between is simply not found.
  // Control packet completions must not reach the window, which matches the n-th completion to the
  // n-th chunk.
  if (Record rec = FindTransfer(handle); rec && context == rec->chunkTag) rec->window.Completed(result);
  return true;
}

void StopWith(TransferRecord& r, int32_t status) {
  int32_t none = 0;
  // Only a 0 is replaced: a stop with status 5 followed by one with 7 leaves 5. The reason is
  // stored before running is cleared, so a thread that sees the stop can already read it.
  r.stopStatus.compare_exchange_strong(none, status);
  r.running.store(0);
  r.window.Wake();
}

// --- sends and events ---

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

void SendBare(int32_t player, uint8_t kind, int32_t handle) {
  uint8_t p[5] = {kind};
  Wr32(p + 1, handle);
  int32_t ignored = 0;
  SendLibraryPacket(player, p, sizeof p, nullptr, &ignored);
}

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

const uint8_t* Payload(const ReceivedPacket& p, size_t& size) {
  if (!p.data || p.size < kWireHeaderSize) {
    size = 0;
    return nullptr;
  }
  size = p.size - kWireKindOffset;
  return p.data + kWireKindOffset;
}

// --- files of the receiving side ---

std::string IncomingTarget(const TransferRecord& rec) {
  // The parts are simply joined, so folder must end in '/': "in/" and "a.txt" give "in/a.txt.part"
  // when not packed.
  return rec.folder + rec.path + (rec.packed ? ".zrv" : ".part");
}

bool DeleteFile(const std::string& path) {
  LockGuard lock(FileLock());
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool EndIncoming(const Record& rec, int32_t status, bool deletePartial) {
  // A cancel and the sender's leave may come at the same time: the first of them ends it.
  if (rec->ended.exchange(true)) return false;
  rec->running.store(0);
  std::string name, target;
  int32_t handle, fileId, player;
  bool accepted;
  {
    // Copies are taken so that the delete and the event below run without TransferLock.
    LockGuard lock(TransferLock());
    name = rec->path;
    target = IncomingTarget(*rec);
    handle = rec->handle;
    fileId = rec->fileId;
    player = rec->player;
    accepted = rec->accepted;
  }
  // Before acceptance the folder may still be empty, and the target would name a file in the
  // working directory.
  if (deletePartial && accepted) DeleteFile(target);
  const bool queued = QueueFileEnd(handle, fileId, player, false, name, status);
  RemoveTransfer(rec);
  return queued;
}

}  // namespace zrv
