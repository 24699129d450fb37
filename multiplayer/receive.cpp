#include "multiplayer/receive.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <cstddef>
#include <deque>
#include <map>
#include <new>

#include "multiplayer/datablock.h"
#include "multiplayer/session_frame.h"

namespace zrv {

// --- parsing the item stream of an application packet ---
//
// The event's layout is built from the parsed items themselves: a received name can never
// reshape it, and the four metadata fields follow by position. Every size and count read from
// the packet is checked against the bytes that remain, with 64-bit arithmetic.

namespace {

constexpr const char* kMetadataNames[4] = {"SenderID", "SenderContext", "Flags", "MessageSize"};
constexpr size_t kFieldRecordBytes = 50;
constexpr size_t kMaxFieldName = 40;

bool IsMetadataName(std::string_view name) {
  for (const char* m : kMetadataNames)
    if (name == m) return true;
  return false;
}

// Width of a numeric base type, 0 for every other type.
size_t NumericWidth(uint8_t base) {
  switch (base) {
    case kItemByte: return 1;
    case kItemWord: return 2;
    case kItemLong: return 4;
    case kItemFloat: return 4;
    case kItemDouble: return 8;
    default: return 0;
  }
}

// Position of the first NUL in [from, end), or end when there is none.
size_t FindNul(const uint8_t* p, size_t from, size_t end) {
  const void* nul = from < end ? std::memchr(p + from, 0, end - from) : nullptr;
  return nul ? size_t(static_cast<const uint8_t*>(nul) - p) : end;
}

}  // namespace

bool ParseAppItems(const uint8_t* p, size_t n, std::vector<EventField>& out) {
  out.clear();
  if (!p) return false;
  out.reserve(16);  // a game message has about a dozen items, and four fields follow them
  std::string pending;
  bool havePending = false;
  int unnamed = 0;
  // The event's memory: one record per field plus the data, the metadata fields included.
  uint64_t total = 4 * (kFieldRecordBytes + 4);
  size_t pos = 0;
  while (pos < n) {
    const uint8_t type = p[pos];
    const size_t v = pos + 1;  // first value byte
    const size_t left = n - v; // bytes after the type byte
    if (type == kItemName) {
      const size_t nul = FindNul(p, v, n);
      if (nul == n) return false;  // a name that runs past the packet
      std::string name(reinterpret_cast<const char*>(p + v), nul - v);
      if (name.size() > kMaxFieldName) name.resize(kMaxFieldName);
      // Reserved and empty names leave the value unnamed: the metadata cannot be forged.
      havePending = !name.empty() && !IsMetadataName(name);
      pending = havePending ? std::move(name) : std::string();
      pos = nul + 1;
      continue;
    }
    const uint8_t base = type & ~kItemArray;
    const bool isArray = (type & kItemArray) != 0;
    EventField f;
    f.type = type;
    size_t consumed = 0;  // value bytes after the type byte
    if (size_t w = NumericWidth(base)) {
      if (isArray) {
        if (left < 4) return false;
        const uint64_t count = LoadLe32(p + v);
        const uint64_t bytes = count * w;
        if (bytes > left - 4) return false;
        f.elementSize = uint32_t(w);
        f.count = uint32_t(count);
        f.data.assign(p + v + 4, p + v + 4 + bytes);
        consumed = 4 + size_t(bytes);
      } else {
        if (left < w) return false;
        f.elementSize = uint32_t(w);
        f.count = 1;
        f.data.assign(p + v, p + v + w);
        consumed = w;
      }
    } else if (type == kItemString) {
      const size_t nul = FindNul(p, v, n);
      if (nul == n) return false;
      const size_t len = nul - v;
      f.elementSize = uint32_t(len + 1);
      f.count = 1;
      f.data.assign(p + v, p + nul + 1);
      consumed = len + 1;
    } else if (type == kItemParsedString) {
      if (left < 9) return false;
      const uint32_t elementSize = LoadLe32(p + v);
      const uint32_t pieces = LoadLe32(p + v + 4);
      const uint8_t sep = p[v + 8];
      const size_t textAt = v + 9;
      const size_t nul = FindNul(p, textAt, n);
      if (nul == n) return false;
      const size_t textLen = nul - textAt;
      // The pieces as the text holds them; the announced sizes must agree with them.
      std::vector<std::pair<size_t, size_t>> runs;  // (offset, length)
      size_t start = textAt, longest = 0;
      for (size_t i = textAt; i <= nul; ++i) {
        if (i == nul || (sep != 0 && p[i] == sep)) {
          runs.emplace_back(start, i - start);
          longest = std::max(longest, i - start);
          start = i + 1;
        }
      }
      if (pieces != runs.size()) return false;
      if (elementSize < longest + 1 || elementSize > textLen + 1) return false;
      const uint64_t bytes = uint64_t(elementSize) * pieces;
      if (bytes > kMaxEventBytes) return false;
      f.elementSize = elementSize;
      f.count = pieces;
      f.data.assign(size_t(bytes), 0);
      for (size_t k = 0; k < runs.size(); ++k)
        std::memcpy(f.data.data() + k * elementSize, p + runs[k].first, runs[k].second);
      consumed = 9 + textLen + 1;
    } else if (type == kItemRaw) {
      // The raw block begins with its own total length, those four bytes included.
      if (left < 4) return false;
      const uint32_t k = LoadLe32(p + v);
      if (k < 4 || k > left) return false;
      f.elementSize = k;
      f.count = 1;
      f.data.assign(p + v, p + v + k);
      consumed = k;
    } else {
      // Type 1, a raw array and unknown types end the parse; the fields before stay.
      break;
    }
    if (havePending) {
      f.name = std::move(pending);
    } else {
      f.name = "Fld" + std::to_string(unnamed++);
    }
    pending.clear();
    havePending = false;
    total += kFieldRecordBytes + uint64_t(f.elementSize) * f.count;
    if (total > kMaxEventBytes) return false;
    out.push_back(std::move(f));
    pos = v + consumed;
  }
  return !out.empty();
}

bool BuildAppMessageFields(const ReceivedPacket& packet, std::vector<EventField>& fields) {
  if (!packet.data || packet.size < kWireHeaderSize) return false;
  if (!ParseAppItems(packet.data + kWireHeaderSize, packet.size - kWireHeaderSize, fields))
    return false;
  const int32_t values[4] = {packet.sender, packet.senderContext, int32_t(packet.flags),
                             int32_t(uint32_t(packet.size))};
  for (int i = 0; i < 4; ++i) {
    EventField f;
    f.name = kMetadataNames[i];
    f.type = kItemLong;
    f.elementSize = 4;
    f.count = 1;
    f.data.resize(4);
    std::memcpy(f.data.data(), &values[i], 4);
    fields.push_back(std::move(f));
  }
  return true;
}

namespace {

struct Event {
  int32_t id;
  DataBlock* block;
  int32_t sender = 0;       // the sending player of an application message, else 0
  bool guaranteed = false;  // an application message that came guaranteed
};

// The ReceiveQueue: every event in it is valid and ready (events are built before they are
// appended). Guarded by ReceiveQueueLock.
// Objects the library's unload may still use are never destroyed.
std::deque<Event>& gQueue = *new std::deque<Event>;
std::atomic<int32_t> gReadyCount{0};
std::atomic<int32_t> gQueueLimit{100};

std::array<PacketHandler, 256> gPacketHandlers{};

// --- context pools ---
struct Cell {
  int32_t inUse;
  int32_t number;
};
struct Pool {
  std::deque<Cell> cells;  // never reallocated: the layer keeps pointers to the number words
  int32_t counter = 0;
};
Pool& gPlayers = *new Pool;
Pool& gSends = *new Pool;
Pool& gGroups = *new Pool;
// The fixed context words: entry k-1 holds -k.
int32_t gSentinels[13] = {-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -13};

TransferContextHook gTransferContext = nullptr;

void* NewCell(Pool& pool) {
  std::lock_guard lock(net::ContextLock());
  const int32_t number = ++pool.counter;
  for (Cell& c : pool.cells) {
    if (!c.inUse) {
      c.inUse = -1;
      c.number = number;
      return &c.number;
    }
  }
  try {
    pool.cells.push_back(Cell{-1, number});
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return &pool.cells.back().number;
}

void FreeCell(Pool& pool, int32_t number) {
  std::lock_guard lock(net::ContextLock());
  for (Cell& c : pool.cells) {
    if (c.number == number) {
      c.inUse = 0;
      return;
    }
  }
}

bool InPool(const Pool& pool, const void* p) {
  for (const Cell& c : pool.cells)
    if (&c.number == p) return true;
  return false;
}

}  // namespace

// --- events ---

EventBuilder& EventBuilder::Long(std::string_view name, int32_t value) {
  EventField f;
  f.name = std::string(name);
  f.type = kItemLong;
  f.elementSize = 4;
  f.count = 1;
  f.data.resize(4);
  StoreLe32(f.data.data(), uint32_t(value));
  fields_.push_back(std::move(f));
  return *this;
}

EventBuilder& EventBuilder::Text(std::string_view name, std::string_view text) {
  EventField f;
  f.name = std::string(name);
  f.type = kItemString;
  f.elementSize = uint32_t(text.size() + 1);
  f.count = 1;
  f.data.assign(text.begin(), text.end());
  f.data.push_back(0);
  fields_.push_back(std::move(f));
  return *this;
}

EventBuilder& EventBuilder::Raw(std::string_view name, const void* data, size_t size) {
  EventField f;
  f.name = std::string(name);
  f.type = kItemRaw;
  f.elementSize = uint32_t(size);
  f.count = 1;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (size) f.data.assign(p, p + size);
  fields_.push_back(std::move(f));
  return *this;
}

EventBuilder& EventBuilder::Add(EventField field) {
  fields_.push_back(std::move(field));
  return *this;
}

bool EventBuilder::Queue() {
  DataBlock* block = BuildDataBlock(fields_);
  if (!block) return false;
  return AppendEvent(id_, block);
}

bool AppendEvent(int32_t id, DataBlock* block) { return AppendEventFrom(id, block, 0, false); }

bool AppendEventFrom(int32_t id, DataBlock* block, int32_t sender, bool guaranteed) {
  std::lock_guard lock(net::ReceiveQueueLock());
  try {
    gQueue.push_back(Event{id, block, sender, guaranteed});
  } catch (const std::bad_alloc&) {
    FreeDataBlock(block);
    net::Raise(kErrOutOfMemory, nullptr);
    return false;
  }
  gReadyCount.fetch_add(1);
  return true;
}

int32_t ReadyCount() { return gReadyCount.load(); }

void ClearReceiveQueue() {
  std::lock_guard lock(net::ReceiveQueueLock());
  for (Event& e : gQueue) FreeDataBlock(e.block);
  gQueue.clear();
  gReadyCount.store(0);
}

DataBlock* HeadBlock() { return gQueue.empty() ? nullptr : gQueue.front().block; }

int32_t HeadId() { return gQueue.empty() ? 0 : gQueue.front().id; }

int32_t ReceiveQueueLimit() { return gQueueLimit.load(); }

void SetReceiveQueueLimit(int32_t limit) {
  std::lock_guard lock(net::ReceiveQueueLock());
  gQueueLimit.store(std::max<int32_t>(limit, 10));
}

// --- the polling exports' bodies ---

int32_t CheckMessages() {
  // The count is kept with every change of the queue: an empty queue is seen without the lock,
  // so a polling application does not hold up the message handler.
  if (gReadyCount.load() == 0) return 0;
  std::lock_guard lock(net::ReceiveQueueLock());
  return gQueue.empty() ? 0 : -1;
}

int32_t GetMessageID() {
  std::lock_guard lock(net::ReceiveQueueLock());
  return HeadId();
}

int32_t MessageFields() {
  std::lock_guard lock(net::ReceiveQueueLock());
  return gQueue.empty() ? 0 : HeadFieldCount();
}

int32_t ClearMessage() {
  std::lock_guard lock(net::ReceiveQueueLock());
  if (gQueue.empty()) return 0;
  FreeDataBlock(gQueue.front().block);
  gQueue.pop_front();
  gReadyCount.fetch_sub(1);
  return 0;
}

DataBlock* BuildDataBlock(const std::vector<EventField>& fields) {
  std::vector<FieldSpec> specs;
  specs.reserve(fields.size());
  for (const EventField& f : fields) specs.push_back(FieldSpec{f.name, f.type, f.elementSize, f.count});
  DataBlock* block = DataBlock::Create(specs);
  if (!block) return nullptr;
  for (size_t i = 0; i < fields.size(); ++i) {
    const int32_t index = int32_t(i);
    uint8_t* dst = block->FieldPointer(index);
    const size_t room = block->FieldBytes(index);
    const size_t n = std::min(room, fields[i].data.size());
    if (dst && n) std::memcpy(dst, fields[i].data.data(), n);
  }
  return block;
}

void FreeDataBlock(DataBlock* block) {
  if (block) block->Free();
}

// --- reading the head ---

bool HeadField(int32_t index, FieldView& out) {
  DataBlock* b = HeadBlock();
  if (!b || !b->ValidIndex(index)) return false;
  out.name = b->FieldName(index);
  out.type = b->TypeCode(index);
  out.elementSize = b->ElementSize(index);
  out.count = b->ElementCount(index);
  out.data = b->FieldPointer(index);
  return true;
}

int32_t HeadFieldCount() {
  DataBlock* b = HeadBlock();
  return b ? b->FieldCount() : 0;
}

int32_t HeadFieldIndex(std::string_view name) {
  DataBlock* b = HeadBlock();
  return b ? b->FieldIndex(name) : -1;
}

ReceiveQueueGuard::ReceiveQueueGuard() { net::ReceiveQueueLock().lock(); }
ReceiveQueueGuard::~ReceiveQueueGuard() { net::ReceiveQueueLock().unlock(); }

// --- context pools ---

void* NewPlayerContext() { return NewCell(gPlayers); }
void* NewSendContext() { return NewCell(gSends); }
void* NewGroupContext() { return NewCell(gGroups); }
void FreePlayerContext(int32_t number) { FreeCell(gPlayers, number); }
void FreeSendContext(int32_t number) { FreeCell(gSends, number); }
void FreeGroupContext(int32_t number) { FreeCell(gGroups, number); }

void* SentinelContext(int k) { return (k >= 1 && k <= 13) ? &gSentinels[k - 1] : nullptr; }

int32_t ContextNumber(const void* context) {
  if (!context) return 0;
  for (const int32_t& s : gSentinels)
    if (&s == context) return s;
  {
    std::lock_guard lock(net::ContextLock());
    if (InPool(gPlayers, context) || InPool(gSends, context) || InPool(gGroups, context))
      return *static_cast<const int32_t*>(context);
  }
  // A transfer record: its first word holds -11.
  if (gTransferContext && gTransferContext(context)) return -11;
  return 0;
}

void ResetContextPools() {
  std::lock_guard lock(net::ContextLock());
  for (Pool* p : {&gPlayers, &gSends, &gGroups}) {
    for (Cell& c : p->cells) {
      c.inUse = 0;
      c.number = 0;
    }
    p->counter = 0;
  }
}

int32_t SendContextCounter() {
  std::lock_guard lock(net::ContextLock());
  return gSends.counter;
}

void SetTransferContextHook(TransferContextHook hook) { gTransferContext = hook; }

// --- the receive path ---

void RegisterPacketHandler(uint8_t kind, PacketHandler handler) { gPacketHandlers[kind] = handler; }

// At the queue limit an application message does not simply lose out: room is taken from the sender that
// holds most of the queue. A sender that holds fewer messages than some other one gets in, by dropping that
// other sender's newest unguaranteed message (never the head, which the application may be reading) or, when
// it has none, into the room between the limit and twice the limit. The sender that holds the most gets
// nothing more in: its unguaranteed messages are dropped and its guaranteed ones held back (the session layer
// keeps them, and keeps that sender's later traffic unread behind them, until there is room). So the queue
// never holds more than twice the limit of application messages, and one sender's flood costs the others
// nothing.
struct Admission {
  enum Verdict { kQueue, kDrop, kHold } verdict = kQueue;
  size_t evict = 0;  // index of the event to drop first (0: none; the head is never dropped)
};

Admission AdmitAppMessage(int32_t sender, bool guaranteed) {
  Admission a;
  const int32_t limit = ReceiveQueueLimit();
  if (ReadyCount() < limit) return a;
  std::map<int32_t, int32_t> counts;  // application messages in the queue, by sender
  for (const Event& e : gQueue)
    if (e.id == kMsgAppMessage) ++counts[e.sender];
  int32_t top = 0, topCount = 0;
  for (const auto& [s, n] : counts)
    if (s != sender && n > topCount) top = s, topCount = n;
  const auto mine = counts.find(sender);
  if (topCount > (mine == counts.end() ? 0 : mine->second)) {
    for (size_t i = gQueue.size(); i-- > 1;) {
      const Event& e = gQueue[i];
      if (e.id == kMsgAppMessage && e.sender == top && !e.guaranteed) {
        a.evict = i;
        return a;
      }
    }
    if (ReadyCount() < 2 * int64_t(limit)) return a;
  }
  a.verdict = guaranteed ? Admission::kHold : Admission::kDrop;
  return a;
}

bool OnReceive(const ReceivedPacket& packet, bool* held) {
  if (!WirePacketIntact(packet.data, packet.size)) return false;
  const uint8_t kind = packet.data[4];
  if (kind == kPacketApp) {
    // The event is built before the queue's lock is taken, so the application's reads of the queue do not
    // wait for it; the lock is held only to test the limit and queue, in one step. The session layer hands
    // packets on one at a time, so they are queued in the order they arrived.
    const bool guaranteed = (packet.flags & kReceiveGuaranteed) != 0;
    if (ReadyCount() >= ReceiveQueueLimit()) {
      // At the limit a verdict against this packet needs no event: it is asked first.
      std::lock_guard lock(net::ReceiveQueueLock());
      const Admission a = AdmitAppMessage(packet.sender, guaranteed);
      if (a.verdict == Admission::kHold && held) *held = true;
      if (a.verdict != Admission::kQueue) return false;
    }
    std::vector<EventField> fields;
    try {
      if (!BuildAppMessageFields(packet, fields)) return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
    DataBlock* block = BuildDataBlock(fields);
    if (!block) return false;
    {
      std::lock_guard lock(net::ReceiveQueueLock());
      const Admission a = AdmitAppMessage(packet.sender, guaranteed);
      if (a.verdict == Admission::kQueue) {
        if (a.evict != 0) {
          FreeDataBlock(gQueue[a.evict].block);
          gQueue.erase(gQueue.begin() + std::ptrdiff_t(a.evict));
          gReadyCount.fetch_sub(1);
        }
        return AppendEventFrom(kMsgAppMessage, block, packet.sender, guaranteed);
      }
      if (a.verdict == Admission::kHold && held) *held = true;
    }
    FreeDataBlock(block);
    return false;
  }
  // Library packets (file transfer, game timer) go to the handler registered for their kind.
  std::lock_guard lock(net::ReceiveQueueLock());
  if (gPacketHandlers[kind]) return gPacketHandlers[kind](packet);
  return false;
}

bool FeedPacketForTest(const uint8_t* data, size_t size, int32_t sender, uint32_t flags, bool* held) {
  ReceivedPacket p;
  p.sender = sender;
  p.flags = flags;
  p.data = data;
  p.size = size;
  return OnReceive(p, held);
}

}  // namespace zrv
