#include "multiplayer/receive.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <new>

#include "multiplayer/datablock.h"
#include "multiplayer/events.h"
#include "multiplayer/session.h"
#include "multiplayer/session_frame.h"
#include "multiplayer/stream.h"
#include "multiplayer/timer.h"

namespace zrv {

#include "multiplayer/receive_parse.inc"

namespace {

struct Event {
  int32_t id;
  DataBlock* block;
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
  for (int i = 0; i < 4; ++i) f.data[size_t(i)] = uint8_t(uint32_t(value) >> (8 * i));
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

bool AppendEvent(int32_t id, DataBlock* block) {
  std::lock_guard lock(net::ReceiveQueueLock());
  try {
    gQueue.push_back(Event{id, block});
  } catch (const std::bad_alloc&) {
    FreeDataBlock(block);
    net::Raise(31, nullptr);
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

int32_t ForwardMessage() {
  std::lock_guard lock(net::ReceiveQueueLock());
  if (gQueue.empty()) return 0;
  if (gQueue.front().id != kMsgAppMessage) {
    net::Raise(39, "ZRV_ForwardMessage");
    return 0;
  }
  DataBlock* b = gQueue.front().block;
  const int32_t own = b->FieldCount() - 4;
  int unnamed = 0;
  for (int32_t i = 0; i < own; ++i) {
    const std::string name = b->FieldName(i);
    if (name == "Fld" + std::to_string(unnamed)) {
      ++unnamed;
    } else if (!AppendField(name.c_str(), kItemName, name.size() + 1)) {
      return 0;
    }
    const uint8_t type = b->TypeCode(i);
    const uint32_t size = b->ElementSize(i);
    const uint32_t count = b->ElementCount(i);
    const uint8_t* data = b->FieldPointer(i);
    if (type == kItemParsedString) {
      // The lowest character code that occurs in no element separates them.
      bool used[256] = {};
      std::vector<std::string> pieces;
      for (uint32_t k = 0; k < count; ++k) {
        pieces.push_back(b->ReadString(i, int32_t(k)));
        for (unsigned char ch : pieces.back()) used[ch] = true;
      }
      char sep = '|';
      for (int c = 1; c < 256; ++c) {
        if (!used[c]) {
          sep = char(c);
          break;
        }
      }
      std::string joined;
      for (uint32_t k = 0; k < count; ++k) {
        if (k) joined += sep;
        joined += pieces[k];
      }
      const char sepText[2] = {sep, 0};
      AppendParsedString(joined.c_str(), sepText);
    } else if (type & kItemArray) {
      if (!AppendArrayField(data, type, count, size)) return 0;
    } else if (!AppendField(data, type, size)) {
      return 0;
    }
  }
  return -1;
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

bool OnReceive(const ReceivedPacket& packet) {
  if (!packet.data || packet.size < kWireHeaderSize) return false;
  uint32_t crc = 0;
  for (int i = 0; i < 4; ++i) crc |= uint32_t(packet.data[i]) << (8 * i);
  if (Crc32(packet.data + 4, packet.size - 4) != crc) return false;
  std::lock_guard lock(net::ReceiveQueueLock());
  const uint8_t kind = packet.data[4];
  switch (kind) {
    case kPacketApp: {
      if (ReadyCount() >= ReceiveQueueLimit()) return false;
      std::vector<EventField> fields;
      try {
        if (!BuildAppMessageFields(packet, fields)) return false;
      } catch (const std::bad_alloc&) {
        return false;
      }
      EventBuilder b(kMsgAppMessage);
      b.fields() = std::move(fields);
      return b.Queue();
    }
    case kPacketTimerStart: return OnTimerStart(packet);
    case kPacketTimerPing: return OnTimerPing(packet);
    case kPacketTimerReply: return OnTimerReply(packet);
    case kPacketTimerReset: return OnTimerReset(packet);
    default:
      if (gPacketHandlers[kind]) return gPacketHandlers[kind](packet);
      return false;
  }
}

bool FeedPacketForTest(const uint8_t* data, size_t size, int32_t sender) {
  ReceivedPacket p;
  p.sender = sender;
  p.data = data;
  p.size = size;
  return OnReceive(p);
}

}  // namespace zrv
