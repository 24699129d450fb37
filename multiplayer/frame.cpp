// The library frame: process-wide state, ranked recursive locks, text results, memory and text
// routines, the file-existence test, the callback thread and the unload handler.
#include "multiplayer/frame.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "multiplayer/wire.h"

namespace zrv {

// ---------------------------------------------------------------------------------------------
// Locks

namespace {

#ifdef ZRV_LOCK_ORDER_CHECK
// Ranks of the locks the thread holds, one entry per acquisition, in acquisition order. Plain
// arrays: they must stay usable while the process exits, after thread-local objects are gone.
constexpr int kMaxHeld = 256;
thread_local int tl_heldRanks[kMaxHeld];
// Counts all acquisitions, including those beyond the array's 256 entries, which are not recorded.
thread_local int tl_heldCount = 0;

// Ranks may only rise. A thread holding 10 and 30 may take 10 again, but taking 20 ends the
// process, because another thread could take the two in the opposite order and both would wait
// forever.
void CheckLockOrder(LockRank rank) {
  const int r = static_cast<int>(rank);
  for (int i = 0; i < tl_heldCount; ++i) {
    // Must be tested before the order check, since re-entry is fine even when higher ranks are
    // held. Ranks are compared, not lock objects.
    if (tl_heldRanks[i] == r) return;  // re-entering a lock the thread holds
  }
  for (int i = 0; i < tl_heldCount; ++i) {
    if (tl_heldRanks[i] > r) {
      std::fprintf(stderr, "Zarvik lock order broken: lock of rank %d taken while holding rank %d\n", r,
                   tl_heldRanks[i]);
      std::abort();
    }
  }
}

void NoteLocked(LockRank rank) {
  if (tl_heldCount < kMaxHeld) tl_heldRanks[tl_heldCount] = static_cast<int>(rank);
  ++tl_heldCount;
}

// Removes the newest entry of this rank and closes the gap, so locks may be released in any order:
// 10, 20, 10 becomes 10, 20.
void NoteUnlocked(LockRank rank) {
  const int r = static_cast<int>(rank);
  const int top = tl_heldCount < kMaxHeld ? tl_heldCount : kMaxHeld;
  for (int i = top - 1; i >= 0; --i) {
    if (tl_heldRanks[i] == r) {
      for (int j = i; j + 1 < top; ++j) tl_heldRanks[j] = tl_heldRanks[j + 1];
      break;
    }
  }
  if (tl_heldCount > 0) --tl_heldCount;
}
#endif

}  // namespace

RankedLock::RankedLock(LockRank rank) : rank_(rank) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Spins a little before it sleeps (the library's own recursion is counted beside it).
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
  // This mutex type is not recursive; a second pthread lock by its holder would hang. lock() and
  // try_lock() therefore test owner_ first.
  pthread_mutex_init(&mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
}

RankedLock::~RankedLock() { pthread_mutex_destroy(&mutex_); }

void RankedLock::lock() {
#ifdef ZRV_LOCK_ORDER_CHECK
  // Checked before blocking, so that a wrong order is reported instead of ending in a silent
  // deadlock.
  CheckLockOrder(rank_);
#endif
  const pthread_t self = pthread_self();
  // Relaxed order is enough: only the thread itself ever stores its own id, so a match proves that
  // it holds the lock. A stale value of another thread merely fails the comparison.
  if (pthread_equal(owner_.load(std::memory_order_relaxed), self)) {
    ++depth_;
  } else {
    pthread_mutex_lock(&mutex_);
    owner_.store(self, std::memory_order_relaxed);
    // depth_ needs no atomic, because only the holder touches it.
    depth_ = 1;
  }
#ifdef ZRV_LOCK_ORDER_CHECK
  NoteLocked(rank_);
#endif
}

bool RankedLock::try_lock() {
  // No order check here, since an attempt that does not wait cannot deadlock. A success is still
  // recorded, so later lock() calls are checked against it.
  const pthread_t self = pthread_self();
  if (pthread_equal(owner_.load(std::memory_order_relaxed), self)) {
    ++depth_;
  } else {
    if (pthread_mutex_trylock(&mutex_) != 0) return false;
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
  }
#ifdef ZRV_LOCK_ORDER_CHECK
  NoteLocked(rank_);
#endif
  return true;
}

void RankedLock::unlock() {
#ifdef ZRV_LOCK_ORDER_CHECK
  NoteUnlocked(rank_);
#endif
  // Only the holder may call this; each successful lock() or try_lock() needs its own unlock().
  if (--depth_ == 0) {
    // Cleared while the mutex is still held; afterwards the store could wipe out the id of the
    // next holder.
    owner_.store(pthread_t{}, std::memory_order_relaxed);
    pthread_mutex_unlock(&mutex_);
  }
}

// ---------------------------------------------------------------------------------------------
// State

Frame& frame() {
  // Never destroyed: threads of the session layer may still run while the process exits.
  static Frame* const state = new Frame;
  return *state;
}

bool WaitForWorkerThreads(int32_t limitMs) {
  // A steady clock keeps the limit right when the system time is changed.
  const auto start = std::chrono::steady_clock::now();
  // Polls every 10 ms until no worker is left. A negative limit waits without end, and 0 returns
  // false at once if a worker is still running. Unloading ends the wait early.
  while (frame().WorkerThreadCount.load() > 0) {
    if (frame().Unloading.load()) return false;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (limitMs >= 0 && elapsed.count() >= limitMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Hooks

namespace {
// Hooks start out null and may be set and read on different threads. Load a hook once into a local
// and test that, as the callers in this file do; a second load could give another value.
std::atomic<ShutdownHook> g_shutdownHook{nullptr};
std::atomic<CheckMessagesHook> g_checkMessagesHook{nullptr};
std::atomic<GameTimerHook> g_gameTimerHook{nullptr};
std::atomic<SessionIsHostHook> g_sessionIsHostHook{nullptr};
std::atomic<DropPlayersByIPHook> g_dropPlayersHook{nullptr};
}  // namespace

void SetShutdownHook(ShutdownHook hook) { g_shutdownHook.store(hook); }
void SetCheckMessagesHook(CheckMessagesHook hook) { g_checkMessagesHook.store(hook); }
void SetGameTimerHook(GameTimerHook hook) { g_gameTimerHook.store(hook); }
void SetSessionIsHostHook(SessionIsHostHook hook) { g_sessionIsHostHook.store(hook); }
void SetDropPlayersByIPHook(DropPlayersByIPHook hook) { g_dropPlayersHook.store(hook); }
ShutdownHook GetShutdownHook() { return g_shutdownHook.load(); }
CheckMessagesHook GetCheckMessagesHook() { return g_checkMessagesHook.load(); }
GameTimerHook GetGameTimerHook() { return g_gameTimerHook.load(); }
SessionIsHostHook GetSessionIsHostHook() { return g_sessionIsHostHook.load(); }
DropPlayersByIPHook GetDropPlayersByIPHook() { return g_dropPlayersHook.load(); }

// ---------------------------------------------------------------------------------------------
// Memory

namespace {
std::atomic<int32_t> g_failAllocations{0};
std::atomic<int32_t> g_allowBeforeFailing{0};
}  // namespace

// Lets `after` allocations pass and then fails `count` of them: with count 2 and after 3, the
// fourth and fifth fail. The pass counter is stored first, so that failures cannot begin before it
// is in place.
void FailAllocationsForTest(int32_t count, int32_t after) {
  g_allowBeforeFailing.store(after < 0 ? 0 : after);
  g_failAllocations.store(count < 0 ? 0 : count);
}

bool AllocationAllowed() {
  if (g_failAllocations.load() <= 0) return true;
  int32_t skip = g_allowBeforeFailing.load();
  while (skip > 0) {
    // A failed exchange reloads skip, so threads racing here each use up one pass and none is
    // counted twice.
    if (g_allowBeforeFailing.compare_exchange_weak(skip, skip - 1)) return true;
  }
  int32_t left = g_failAllocations.load();
  while (left > 0) {
    if (g_failAllocations.compare_exchange_weak(left, left - 1)) return false;
  }
  // Reached when other threads have used up the last failures in the meantime.
  return true;
}

void* MemAlloc(size_t size) {
  if (!AllocationAllowed()) return nullptr;
  // The block is zeroed, which the text results rely on for their terminator. Size 0 still
  // allocates one byte, so null always means failure.
  return std::calloc(1, size == 0 ? 1 : size);
}

void MemFree(void* block) { std::free(block); }

size_t MemStrLen(const char* text) { return text ? std::strlen(text) : 0; }

// ---------------------------------------------------------------------------------------------
// Text results

namespace {

// Blocks of modes 0 and 1: the library keeps them valid until it is unloaded.
struct StringArena {
  // Held only for one append or one size query, so it stands outside the ranked locks.
  std::mutex mutex;
  std::vector<void*> blocks;
};

StringArena& arena() {
  // Left alive on purpose, like the frame, so that handed-out texts remain valid while the process
  // exits.
  static StringArena* const a = new StringArena;
  return *a;
}

bool KeepBlock(void* block) {
  StringArena& a = arena();
  std::lock_guard<std::mutex> lock(a.mutex);
  try {
    a.blocks.push_back(block);
  } catch (...) {
    // The block still belongs to the caller in this case, which must free it.
    return false;
  }
  return true;
}

// A caller-owned length-prefixed string: u32 byte count, payload, two NUL bytes.
ZRV_TEXT SystemString(const void* payload, uint32_t bytes) {
  if (!AllocationAllowed()) return nullptr;
  // Four bytes of length, the payload and two NULs: "ab" as bytes takes 8. Using size_t keeps the
  // sum from wrapping in 32 bits.
  auto* block = static_cast<uint8_t*>(std::malloc(size_t{4} + bytes + 2));
  if (!block) return nullptr;
  std::memcpy(block, &bytes, 4);
  if (bytes) std::memcpy(block + 4, payload, bytes);
  block[4 + bytes] = 0;
  block[5 + bytes] = 0;
  // Points past the length prefix; the malloc block itself begins 4 bytes earlier.
  return reinterpret_cast<const char*>(block + 4);
}

}  // namespace

size_t HandedOutStringCount() {
  StringArena& a = arena();
  std::lock_guard<std::mutex> lock(a.mutex);
  return a.blocks.size();
}

ZRV_TEXT ReturnStringInMode(std::string_view text, int32_t mode) {
  // Texts crossing the boundary are NUL-terminated, so they end at their first NUL.
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  // Keeps the byte counts below, up to twice the text size, inside a uint32_t.
  if (text.size() > UINT32_MAX / 4) return nullptr;
  switch (mode) {
    case ZRV_STRING_HEAP: {
      // The extra byte stays zero from MemAlloc and ends the text.
      auto* block = static_cast<char*>(MemAlloc(text.size() + 1));
      if (!block) return nullptr;
      std::memcpy(block, text.data(), text.size());
      // A block the arena cannot record would never be tracked, so it is freed and the call gives
      // null.
      if (!KeepBlock(block)) {
        MemFree(block);
        return nullptr;
      }
      return block;
    }
    case ZRV_STRING_WIDE: {
      auto* block = static_cast<char16_t*>(MemAlloc((text.size() + 1) * 2));
      if (!block) return nullptr;
      // The unsigned cast stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
      for (size_t i = 0; i < text.size(); ++i) block[i] = static_cast<unsigned char>(text[i]);
      if (!KeepBlock(block)) {
        MemFree(block);
        return nullptr;
      }
      return reinterpret_cast<const char*>(block);
    }
    case ZRV_STRING_BSTR_LEN:
    case ZRV_STRING_BSTR: {
      std::u16string wide = TextToWide(text);
      // Both modes give the same block. The prefix counts bytes, not characters: "abc" gives 6.
      // TextToWide makes one unit per byte, so twice the text size matches its data.
      return SystemString(wide.data(), static_cast<uint32_t>(text.size() * 2));
    }
    case ZRV_STRING_BSTR_BYTES:
      return SystemString(text.data(), static_cast<uint32_t>(text.size()));
    default:
      return nullptr;
  }
}

// The mode is read on each call, so changing it affects later results only.
ZRV_TEXT ReturnString(std::string_view text) { return ReturnStringInMode(text, frame().StringMode.load()); }

// ---------------------------------------------------------------------------------------------
// Text conversions

int8_t HexToByte(std::string_view hex) {
  uint32_t value = 0;
  for (char ch : UpperText(hex)) {
    const int code = static_cast<unsigned char>(ch);
    // Capital 'A' (65) is worth 10 and '0' (48) is worth 0. Characters are not validated: 'G'
    // counts as 16.
    const int worth = code > 60 ? code - 55 : code - 48;
    value = (value << 4) + static_cast<uint32_t>(worth);
  }
  // Only the low 8 bits remain, as a signed value: "1F" gives 31, and both "FF" and "1FF" give -1.
  return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
}

std::string WideToText(const char16_t* wide) {
  std::string text;
  if (!wide) return text;
  // Keeps the low byte of each unit, so characters above 255 change: U+0141 becomes 'A'.
  for (; *wide; ++wide) text.push_back(static_cast<char>(*wide & 0xFF));
  return text;
}

std::u16string TextToWide(std::string_view text) {
  std::u16string wide;
  wide.reserve(text.size());
  for (char ch : text) wide.push_back(static_cast<unsigned char>(ch));
  return wide;
}

std::string GuidToText(const uint8_t guid[16]) {
  // The first three groups are stored lowest byte first, so the bytes 01 02 03 04 print as
  // 04030201. The last eight bytes print in the order they are stored.
  const uint32_t d1 = LoadLe32(guid);
  const unsigned d2 = LoadLe16(guid + 4);
  const unsigned d3 = LoadLe16(guid + 6);
  // The text takes 38 characters and a NUL.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(d1), d2, d3, guid[8], guid[9], guid[10], guid[11], guid[12], guid[13],
                guid[14], guid[15]);
  return text;
}

std::string UpperText(std::string_view text) {
  std::string upper(text);
  for (char& ch : upper) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // A fixed rule independent of the locale: codes 224 to 255 also drop by 32, so 0xE9 becomes
    // 0xC9.
    if ((c >= 'a' && c <= 'z') || c > 223) ch = static_cast<char>(c - 32);
  }
  return upper;
}

std::string ParseStringField(std::string_view text, int32_t index, std::string_view separator) {
  if (text.empty()) return {};
  // Only the first character of the separator counts; without one, '|' is used.
  const char sep = separator.empty() ? '|' : separator[0];
  // Fields are numbered from 1, and lower numbers read the first field.
  if (index < 1) index = 1;
  int32_t number = 1;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(sep, start);
    // Empty fields count: in "a||c" field 2 is empty and field 3 is "c".
    if (number == index) {
      return std::string(
          text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    }
    if (end == std::string_view::npos) return {};
    // After a trailing separator start equals the text size, which find and substr both accept,
    // giving an empty last field.
    start = end + 1;
    ++number;
  }
}

// ---------------------------------------------------------------------------------------------
// Files

int32_t FileExists(std::string_view path) {
  if (path.empty()) return 0;
  // stat needs a NUL-terminated path, which a string_view does not promise.
  const std::string name(path);
  LockGuard lock(frame().FileLock);
  struct stat info {};
  // Only a regular file gives -1; a directory gives 0. stat follows symbolic links, so a link to a
  // file counts as one.
  return ::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? -1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Callback thread

namespace {

// One run of the callback thread. `stop` asks it to end; `ended` is its last act.
struct CallbackRun {
  ZRV_CALLBACK procedure = nullptr;
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};
};

struct CallbackState {
  std::mutex mutex;     // guards `current`
  std::mutex setMutex;  // serialises callers that are not the callback thread
  std::shared_ptr<CallbackRun> current;
};

CallbackState& callbackState() {
  static CallbackState* const s = new CallbackState;
  return *s;
}

// Set only on a callback thread, to its own run; this is how SetCallBack notices that it is called
// from inside the procedure.
thread_local const CallbackRun* tl_callbackRun = nullptr;

// Takes its own shared reference, because the state may drop the run while this detached thread is
// still using it.
void CallbackThread(std::shared_ptr<CallbackRun> run) {
  tl_callbackRun = run.get();
  while (!run->stop.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (run->stop.load()) break;
    CheckMessagesHook check = GetCheckMessagesHook();
    // stop is read again because the check may take a while. The procedure runs without either
    // callback mutex held, so it may call SetCallBack itself.
    if (check && check() != 0 && !run->stop.load()) run->procedure();
  }
  tl_callbackRun = nullptr;
  run->ended.store(true);
}

// Starts a run of `procedure`; null when the thread cannot be created.
std::shared_ptr<CallbackRun> StartRun(ZRV_CALLBACK procedure) {
  std::shared_ptr<CallbackRun> run;
  try {
    run = std::make_shared<CallbackRun>();
    run->procedure = procedure;
    // The thread is never joined; `ended` is the sign that it is done. The procedure must be
    // stored before the thread starts.
    std::thread(CallbackThread, run).detach();
  } catch (...) {
    return nullptr;
  }
  return run;
}

// Waits for a stopped run to end: 10 ms polls; bounded while the library unloads.
void WaitForRunEnd(const std::shared_ptr<CallbackRun>& run) {
  int waited = 0;
  while (!run->ended.load()) {
    // Outside an unload the wait lasts as long as the procedure runs; during one it gives up after
    // about 100 polls.
    if (frame().Unloading.load() && waited >= 1000) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    waited += 10;
  }
}

}  // namespace

bool OnCallbackThread() { return tl_callbackRun != nullptr; }

bool CallbackRunning() {
  CallbackState& s = callbackState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // False while SetCallBack waits for an old run, since that run has already been taken out of
  // `current`.
  return s.current != nullptr;
}

int32_t SetCallBack(ZRV_CALLBACK procedure) {
  CallbackState& s = callbackState();
  if (OnCallbackThread()) {
    // From inside the procedure: stop this run without waiting on ourselves; the thread ends
    // once the procedure returns.
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.current) s.current->stop.store(true);
    // The new run starts at once and may begin polling before the procedure that made this call
    // has returned.
    s.current = procedure ? StartRun(procedure) : nullptr;
    return 0;
  }
  // Not taken on the callback thread: a caller holds this while waiting for that thread to end, so
  // both would block.
  std::lock_guard<std::mutex> serial(s.setMutex);
  for (;;) {
    std::shared_ptr<CallbackRun> old;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      // Taken out under the mutex, which is released before the wait, because the procedure may
      // need it in its own SetCallBack.
      old = std::move(s.current);
      s.current = nullptr;
    }
    if (!old) break;
    old->stop.store(true);
    WaitForRunEnd(old);
    // The old procedure may have started a new run from inside itself; stop that one too.
  }
  if (procedure) {
    std::shared_ptr<CallbackRun> run = StartRun(procedure);
    std::lock_guard<std::mutex> lock(s.mutex);
    // If the thread could not be created this stores null and CallbackRunning gives false; the
    // result is still 0.
    s.current = std::move(run);
  }
  return 0;
}

void StopCallbackThread() { SetCallBack(nullptr); }

// ---------------------------------------------------------------------------------------------
// Unload

void OnLibraryUnload() {
  // Set before anything else, so that the waits for workers and for the callback run become
  // bounded.
  frame().Unloading.store(true);
  if (IsInitialized()) {
    // The callback thread is stopped only after this hook, so it may still be polling meanwhile.
    if (ShutdownHook hook = GetShutdownHook()) hook();
  }
  StopCallbackThread();
}

namespace {
// Runs when the library is unloaded or the process exits normally.
__attribute__((destructor)) void LibraryDestructor() { OnLibraryUnload(); }
}  // namespace

}  // namespace zrv
