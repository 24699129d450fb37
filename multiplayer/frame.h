// The library frame: the one process-wide state object, the locks and their order, the
// Initialized guard, text arguments and text results, memory routines, text conversions, the
// file-existence test, handle tables, the optional callback thread and the hooks through which
// the session module takes part in unloading. It raises no errors, so the error queue may use
// all of it.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "multiplayer/include/zarvik.h"

namespace zrv {

// ---------------------------------------------------------------------------------------------
// Locks. Every lock is recursive. A thread holding several takes them in this order, outermost
// first; ErrorLock is innermost, so an error may be raised under any other lock.
enum class LockRank : int {
  kReceiveQueue = 0,
  kStream,
  kSpline,
  kBan,
  kLocalIP,
  kTransfer,
  kTempPack,
  kPacker,
  kSend,
  kContext,
  kCrc,
  kDataBlock,
  kField,
  kDownload,
  kFile,
  kFileHandle,
  kError,
  kCount
};

// A recursive lock with a rank. Usable with std::lock_guard / std::unique_lock. When the
// library is built with ZRV_LOCK_ORDER_CHECK defined, taking a lock of a lower rank than one
// already held by the thread (other than re-entering a held lock) aborts with a message.
// A thread that finds the lock taken spins a moment before it sleeps: the library's locks are
// held for short steps, and the receive queue's is taken by the network's thread and the
// application's for every message.
class RankedLock {
 public:
  explicit RankedLock(LockRank rank);
  ~RankedLock();
  RankedLock(const RankedLock&) = delete;
  RankedLock& operator=(const RankedLock&) = delete;
  void lock();
  void unlock();
  bool try_lock();
  LockRank rank() const { return rank_; }

 private:
  pthread_mutex_t mutex_;
  std::atomic<pthread_t>
      owner_{};    // the thread that holds the lock (read by others only to see it is not them)
  int depth_ = 0;  // how often the owner holds it
  LockRank rank_;
};

using LockGuard = std::lock_guard<RankedLock>;

// ---------------------------------------------------------------------------------------------
// The process-wide state. Built on first use and never destroyed, so threads that still run
// while the process exits never find freed locks.
struct Frame {
  // Locks, named as the library names them.
  RankedLock ReceiveQueueLock{LockRank::kReceiveQueue};
  RankedLock StreamLock{LockRank::kStream};
  RankedLock SplineLock{LockRank::kSpline};
  RankedLock BanLock{LockRank::kBan};
  RankedLock LocalIPLock{LockRank::kLocalIP};
  RankedLock TransferLock{LockRank::kTransfer};
  RankedLock TempPackLock{LockRank::kTempPack};
  RankedLock PackerLock{LockRank::kPacker};
  RankedLock SendLock{LockRank::kSend};
  RankedLock ContextLock{LockRank::kContext};
  RankedLock CrcLock{LockRank::kCrc};
  RankedLock DataBlockLock{LockRank::kDataBlock};
  RankedLock FieldLock{LockRank::kField};
  RankedLock DownloadLock{LockRank::kDownload};
  RankedLock FileLock{LockRank::kFile};
  RankedLock FileHandleLock{LockRank::kFileHandle};
  RankedLock ErrorLock{LockRank::kError};

  // Plain words (written without a lock).
  std::atomic<int32_t> Initialized{0};  // -1 between a successful ZRV_Initialize and ZRV_Shutdown
  std::atomic<int32_t> StringMode{0};   // ZRV_STRING_*
  std::atomic<int32_t> ErrorMode{0};    // ZRV_ERRORS_*
  // Long-running jobs (file senders, timer synchronisation, downloads) running now.
  std::atomic<int32_t> WorkerThreadCount{0};
  // Set while the library is being unloaded: waits of worker threads and of the shutdown
  // must end at once instead of waiting.
  std::atomic<bool> Unloading{false};
};

Frame& frame();

// Library version text (answer of ZRV_GetVersion).
constexpr const char* kVersionText = "Zarvik v. 3.0.6 (beta 2)";

// True while ZRV_Initialize has succeeded and ZRV_Shutdown has not run.
inline bool IsInitialized() { return frame().Initialized.load() == -1; }

// The Initialized guard of the exports that need a session: at the top of such an export,
//   if (!InitializedGuard()) return 0;          (or return ReturnString("") for a text)
// It raises nothing.
inline bool InitializedGuard() { return IsInitialized(); }

// Counts one worker thread for its whole life (WorkerThreadCount).
class WorkerThreadScope {
 public:
  WorkerThreadScope() { frame().WorkerThreadCount.fetch_add(1); }
  ~WorkerThreadScope() { frame().WorkerThreadCount.fetch_sub(1); }
  WorkerThreadScope(const WorkerThreadScope&) = delete;
  WorkerThreadScope& operator=(const WorkerThreadScope&) = delete;
};
// Polls every 10 ms until WorkerThreadCount is 0; gives up after `limitMs` (and at once while
// unloading). True when the count reached 0.
bool WaitForWorkerThreads(int32_t limitMs);

// ---------------------------------------------------------------------------------------------
// Hooks that the session side of the library fills (at static initialisation, or in
// ZRV_Initialize). Unset hooks make the frame behave as if no session code existed.
using ShutdownHook = int32_t (*)();                    // the body of ZRV_Shutdown
using CheckMessagesHook = int32_t (*)();               // ZRV_CheckMessages: -1 when a ready event waits
using GameTimerHook = int32_t (*)();                   // ZRV_GetTimer, read for each queued error
using SessionIsHostHook = bool (*)();                  // InitFlags holds ZRV_INIT_HOST
using DropPlayersByIPHook = void (*)(const char* ip);  // disconnects players of that address
void SetShutdownHook(ShutdownHook hook);
void SetCheckMessagesHook(CheckMessagesHook hook);
void SetGameTimerHook(GameTimerHook hook);
void SetSessionIsHostHook(SessionIsHostHook hook);
void SetDropPlayersByIPHook(DropPlayersByIPHook hook);
ShutdownHook GetShutdownHook();
CheckMessagesHook GetCheckMessagesHook();
GameTimerHook GetGameTimerHook();
SessionIsHostHook GetSessionIsHostHook();
DropPlayersByIPHook GetDropPlayersByIPHook();

// What unloading the library does (run by the library's destructor at process exit or
// dlclose): marks Unloading, runs the shutdown hook when a session is up, stops a callback
// thread without waiting on itself. Never blocks without bound.
void OnLibraryUnload();

// ---------------------------------------------------------------------------------------------
// Text arguments: a copy of the caller's NUL-terminated text; null counts as empty.
inline std::string TextArg(const char* text) { return text ? std::string(text) : std::string(); }

// Text results in the form StringMode selects (see zarvik.h). Mode 0/1 blocks are kept by the
// library until it is unloaded; modes 2-4 belong to the caller; other modes answer null.
ZRV_TEXT ReturnString(std::string_view text);
// The same in an explicit mode (for tests).
ZRV_TEXT ReturnStringInMode(std::string_view text, int32_t mode);
// Number of mode 0/1 blocks handed out so far (for tests and accounting).
size_t HandedOutStringCount();

// ---------------------------------------------------------------------------------------------
// Memory routines. MemAlloc answers a zero-filled block or null.
void* MemAlloc(size_t size);
void MemFree(void* block);
size_t MemStrLen(const char* text);
// Makes `count` MemAlloc calls (and the library's object allocations that go through
// AllocationAllowed) fail after the next `after` succeed; count 0 ends it. For tests of the
// out-of-memory paths.
void FailAllocationsForTest(int32_t count, int32_t after = 0);
// False when an injected failure consumes this allocation.
bool AllocationAllowed();

// ---------------------------------------------------------------------------------------------
// Text conversions.
int8_t HexToByte(std::string_view hex);
// 8-bit text from UTF-16: one byte per code unit, its low 8 bits; stops at the NUL.
std::string WideToText(const char16_t* wide);
// UTF-16 from 8-bit text: unit k = byte k; terminator included.
std::u16string TextToWide(std::string_view text);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" from 16 GUID bytes (first three parts little-endian).
std::string GuidToText(const uint8_t guid[16]);
// The 8-bit upper-casing of the library: a-z and codes above 223 move down by 32.
std::string UpperText(std::string_view text);

// ZRV_ParseString: the index-th field (from 1; below 1 counts as 1) of text cut at the first
// character of separator ("|" when empty); "" when there is no such field or the text is empty.
std::string ParseStringField(std::string_view text, int32_t index, std::string_view separator);

// ---------------------------------------------------------------------------------------------
// Files. -1 when the path names an existing regular file, else 0. Takes FileLock.
int32_t FileExists(std::string_view path);

// ---------------------------------------------------------------------------------------------
// Handle tables: 32-bit handles (never 0, never pointer casts) naming live objects. A stale or
// unknown handle finds nothing. Objects are shared, so removing a handle while another thread
// still uses the object leaves that thread's reference valid. Handles are not reused until the
// 31-bit counter wraps, and then never while still in use.
template <typename T>
class HandleTable {
 public:
  // A new handle for `object`, 0 when the table is full or the object is null.
  int32_t Add(std::shared_ptr<T> object) {
    if (!object) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (objects_.size() >= kMaxHandles) return 0;
    for (;;) {
      int32_t handle = next_;
      next_ = next_ == INT32_MAX ? 1 : next_ + 1;
      if (objects_.find(handle) == objects_.end()) {
        objects_.emplace(handle, std::move(object));
        return handle;
      }
    }
  }
  std::shared_ptr<T> Find(int32_t handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : it->second;
  }
  // Removes the handle and answers its object (null when it named nothing).
  std::shared_ptr<T> Remove(int32_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(handle);
    if (it == objects_.end()) return nullptr;
    std::shared_ptr<T> object = std::move(it->second);
    objects_.erase(it);
    return object;
  }
  // Removes every handle and answers the objects that were in the table.
  std::vector<std::shared_ptr<T>> RemoveAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<T>> all;
    all.reserve(objects_.size());
    for (auto& entry : objects_) all.push_back(std::move(entry.second));
    objects_.clear();
    return all;
  }
  std::vector<std::pair<int32_t, std::shared_ptr<T>>> Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {objects_.begin(), objects_.end()};
  }
  size_t Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return objects_.size();
  }

  static constexpr size_t kMaxHandles = 1u << 20;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<int32_t, std::shared_ptr<T>> objects_;
  int32_t next_ = 1;
};

// ---------------------------------------------------------------------------------------------
// The optional callback thread (ZRV_SetCallBack). Safe to call from several threads; called
// from inside the callback procedure it stops the thread without waiting on itself.
int32_t SetCallBack(ZRV_CALLBACK procedure);
// Stops a running callback thread (ZRV_SetCallBack with 0); ZRV_Shutdown runs it first.
void StopCallbackThread();
bool CallbackRunning();
bool OnCallbackThread();

}  // namespace zrv
