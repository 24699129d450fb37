// The pools of numbered context cells handed to the session layer (players, sends, groups) and the fixed
// sentinel words.
//
// A cell is two 32-bit words, in use and its number; the session layer is given the address of the number
// word and hands it back with its notices. Cells live in chunks that are never moved nor freed, so those
// addresses stay valid for the life of the process. Taking and freeing cells happens under ContextLock;
// reading a number through a context does not need it: the chunks are only ever added (each published
// before it is counted) and the words are atomic, so the receive path reads a sender's context number
// without a lock for every message.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "multiplayer/receive.h"
#include "multiplayer/session_frame.h"

namespace zrv {

namespace {

struct Cell {
  std::atomic<int32_t> inUse{0};
  std::atomic<int32_t> number{0};
};
static_assert(sizeof(Cell) == 8 && offsetof(Cell, number) == 4, "a cell is two 32-bit words");

class Pool {
 public:
  // A new cell in use with the next number (ContextLock held); null when the pool cannot grow.
  void* Take() {
    const int32_t number = ++counter_;
    for (size_t i = 0; i < cells_; ++i) {
      Cell& c = At(i);
      if (!c.inUse.load(std::memory_order_relaxed)) {
        c.number.store(number, std::memory_order_relaxed);
        c.inUse.store(-1, std::memory_order_relaxed);
        return &c.number;
      }
    }
    if (cells_ == chunkCount_.load(std::memory_order_relaxed) * kChunkCells && !Grow()) return nullptr;
    Cell& c = At(cells_++);
    c.number.store(number, std::memory_order_relaxed);
    c.inUse.store(-1, std::memory_order_relaxed);
    return &c.number;
  }
  // Marks the first cell with that number free (ContextLock held).
  void Free(int32_t number) {
    for (size_t i = 0; i < cells_; ++i) {
      Cell& c = At(i);
      if (c.number.load(std::memory_order_relaxed) == number) {
        c.inUse.store(0, std::memory_order_relaxed);
        return;
      }
    }
  }
  // The number word at `p` when p is the number word of one of this pool's cells; null otherwise. Safe
  // without ContextLock.
  const std::atomic<int32_t>* NumberAt(const void* p) const {
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const size_t chunks = chunkCount_.load(std::memory_order_acquire);
    for (size_t k = 0; k < chunks; ++k) {
      const uintptr_t first = reinterpret_cast<uintptr_t>(chunks_[k].load(std::memory_order_relaxed));
      if (at < first || at >= first + kChunkCells * sizeof(Cell)) continue;
      if ((at - first) % sizeof(Cell) != offsetof(Cell, number)) return nullptr;
      return &reinterpret_cast<const Cell*>(at - offsetof(Cell, number))->number;
    }
    return nullptr;
  }
  // Every cell free with number 0 and the counter back at 0 (ContextLock held).
  void Reset() {
    for (size_t i = 0; i < cells_; ++i) {
      At(i).inUse.store(0, std::memory_order_relaxed);
      At(i).number.store(0, std::memory_order_relaxed);
    }
    counter_ = 0;
  }
  int32_t Counter() const { return counter_; }
  void Advance() { ++counter_; }

 private:
  static constexpr size_t kChunkCells = 256;
  static constexpr size_t kMaxChunks = 4096;  // about a million cells
  Cell& At(size_t i) { return chunks_[i / kChunkCells].load(std::memory_order_relaxed)[i % kChunkCells]; }
  bool Grow() {
    const size_t k = chunkCount_.load(std::memory_order_relaxed);
    if (k == kMaxChunks) return false;
    Cell* chunk = new (std::nothrow) Cell[kChunkCells];
    if (!chunk) return false;
    chunks_[k].store(chunk, std::memory_order_relaxed);
    chunkCount_.store(k + 1, std::memory_order_release);
    return true;
  }
  std::atomic<Cell*> chunks_[kMaxChunks] = {};
  std::atomic<size_t> chunkCount_{0};
  size_t cells_ = 0;  // cells handed out at least once, in pool order
  int32_t counter_ = 0;
};

// Objects the library's unload may still use are never destroyed.
Pool& gPlayers = *new Pool;
Pool& gSends = *new Pool;
Pool& gGroups = *new Pool;
// The fixed context words: entry k-1 holds -k.
int32_t gSentinels[13] = {-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -13};

std::atomic<TransferContextHook> gTransferContext{nullptr};

void* NewCell(Pool& pool) {
  std::lock_guard lock(net::ContextLock());
  return pool.Take();
}

void FreeCell(Pool& pool, int32_t number) {
  std::lock_guard lock(net::ContextLock());
  pool.Free(number);
}

}  // namespace

void* NewPlayerContext() { return NewCell(gPlayers); }
void* NewSendContext() { return NewCell(gSends); }
void* NewGroupContext() { return NewCell(gGroups); }
void DrawSendContextNumber() {
  std::lock_guard lock(net::ContextLock());
  gSends.Advance();
}
void FreePlayerContext(int32_t number) { FreeCell(gPlayers, number); }
void FreeSendContext(int32_t number) { FreeCell(gSends, number); }
void FreeGroupContext(int32_t number) { FreeCell(gGroups, number); }

void* SentinelContext(int k) { return (k >= 1 && k <= 13) ? &gSentinels[k - 1] : nullptr; }

int32_t ContextNumber(const void* context) {
  if (!context) return 0;
  const uintptr_t at = reinterpret_cast<uintptr_t>(context);
  const uintptr_t sentinels = reinterpret_cast<uintptr_t>(&gSentinels[0]);
  if (at >= sentinels && at < sentinels + sizeof gSentinels && (at - sentinels) % sizeof(int32_t) == 0)
    return gSentinels[(at - sentinels) / sizeof(int32_t)];
  for (const Pool* pool : {&gPlayers, &gSends, &gGroups})
    if (const std::atomic<int32_t>* number = pool->NumberAt(context))
      return number->load(std::memory_order_relaxed);
  // A transfer record: its first word holds -11.
  const TransferContextHook hook = gTransferContext.load();
  if (hook && hook(context)) return -11;
  return 0;
}

void ResetContextPools() {
  std::lock_guard lock(net::ContextLock());
  for (Pool* p : {&gPlayers, &gSends, &gGroups}) p->Reset();
}

int32_t SendContextCounter() {
  std::lock_guard lock(net::ContextLock());
  return gSends.Counter();
}

void SetTransferContextHook(TransferContextHook hook) { gTransferContext.store(hook); }

}  // namespace zrv
