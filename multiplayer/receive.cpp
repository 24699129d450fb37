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

constexpr std::string_view kMetadataNames[4] = {"SenderID", "SenderContext", "Flags", "MessageSize"};
// The same, zero-filled to the width DataBlock::SetShortNamedField copies.
constexpr char kPaddedMetadataNames[4][DataBlock::kShortName] = {"SenderID", "SenderContext", "Flags",
                                                                 "MessageSize"};
constexpr size_t kFieldRecordBytes = 50;
constexpr size_t kMaxFieldName = 40;

bool IsMetadataName(std::string_view name) {
  for (std::string_view m : kMetadataNames)
    if (name == m) return true;
  return false;
}

// Width of a numeric base type, 0 for every other type.
size_t NumericWidth(uint8_t base) {
  switch (base) {
    case kItemByte:
      return 1;
    case kItemWord:
      return 2;
    case kItemLong:
      return 4;
    case kItemFloat:
      return 4;
    case kItemDouble:
      return 8;
    default:
      return 0;
  }
}

// Position of the first NUL in [from, end), or end when there is none.
size_t FindNul(const uint8_t* p, size_t from, size_t end) {
  const void* nul = from < end ? std::memchr(p + from, 0, end - from) : nullptr;
  return nul ? size_t(static_cast<const uint8_t*>(nul) - p) : end;
}

}  // namespace

namespace {

// One value item of an application packet as the layout pass finds it: its field's type, element size and
// count, where its data lies in the items, and its name (in the items, or "Fld" and its number).
struct AppItem {
  uint8_t type;
  uint8_t nameLength;
  char separator;  // a parsed string's separator
  uint32_t elementSize;
  uint32_t count;
  uint32_t value;      // offset of the data: the value, an array's first element, a parsed string's text
  uint32_t valueSize;  // bytes of data at `value` (a parsed string: its text without the NUL)
  uint32_t nameAt;     // offset of the name in the items; for an unnamed field, its number
  bool named;
};
using AppItems = InlineList<AppItem, 24>;

// The value width of each item type that is a single number (byte, word, long, float, double), 0 for the
// others.
constexpr std::array<uint8_t, 256> kSingleWidth = [] {
  std::array<uint8_t, 256> w{};
  w[kItemByte] = 1;
  w[kItemWord] = 2;
  w[kItemLong] = 4;
  w[kItemFloat] = 4;
  w[kItemDouble] = 8;
  return w;
}();

// The layout pass: every item checked against the bytes that remain; false when the packet must be dropped.
bool LayOutAppItems(const uint8_t* p, size_t n, AppItems& out, uint64_t* dataSize = nullptr) {
  out.Clear();
  if (!p) return false;
  size_t pendingAt = 0, pendingLength = 0;
  bool havePending = false;
  uint32_t unnamed = 0;
  // The event's memory: one record per field plus the data, the metadata fields included.
  uint64_t total = 4 * (kFieldRecordBytes + 4);
  size_t pos = 0;
  while (pos < n) {
    const uint8_t type = p[pos];
    const size_t v = pos + 1;   // first value byte
    const size_t left = n - v;  // bytes after the type byte
    if (type == kItemName) {
      const size_t nul = FindNul(p, v, n);
      if (nul == n) return false;  // a name that runs past the packet
      const std::string_view name(reinterpret_cast<const char*>(p + v), std::min(nul - v, kMaxFieldName));
      // Reserved and empty names leave the value unnamed: the metadata cannot be forged.
      havePending = !name.empty() && !IsMetadataName(name);
      pendingAt = v;
      pendingLength = name.size();
      pos = nul + 1;
      continue;
    }
    if (const uint8_t w = kSingleWidth[type]) {
      // A single number, the most common item: its width is all there is to check.
      if (left < w) return false;
      AppItem* slot = out.Add();
      if (!slot) return false;
      if (havePending) {
        *slot = AppItem{type, uint8_t(pendingLength), 0, w, 1, uint32_t(v), w, uint32_t(pendingAt), true};
        havePending = false;
      } else {
        *slot = AppItem{type, 0, 0, w, 1, uint32_t(v), w, unnamed++, false};
      }
      total += kFieldRecordBytes + w;
      if (total > kMaxEventBytes) return false;
      pos = v + w;
      continue;
    }
    const uint8_t base = type & ~kItemArray;
    const bool isArray = (type & kItemArray) != 0;
    // Laid out in its place in the list; dropped again when the item turns out to end the parse.
    AppItem* slot = out.Add();
    if (!slot) return false;
    AppItem& f = *slot;
    f.type = type;
    f.separator = 0;
    size_t consumed = 0;  // value bytes after the type byte
    if (size_t w = NumericWidth(base)) {
      if (isArray) {
        if (left < 4) return false;
        const uint64_t count = LoadLe32(p + v);
        const uint64_t bytes = count * w;
        if (bytes > left - 4) return false;
        f.elementSize = uint32_t(w);
        f.count = uint32_t(count);
        f.value = uint32_t(v + 4);
        f.valueSize = uint32_t(bytes);
        consumed = 4 + size_t(bytes);
      } else {
        if (left < w) return false;
        f.elementSize = uint32_t(w);
        f.count = 1;
        f.value = uint32_t(v);
        f.valueSize = uint32_t(w);
        consumed = w;
      }
    } else if (type == kItemString) {
      const size_t nul = FindNul(p, v, n);
      if (nul == n) return false;
      const size_t len = nul - v;
      f.elementSize = uint32_t(len + 1);
      f.count = 1;
      f.value = uint32_t(v);
      f.valueSize = uint32_t(len + 1);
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
      size_t runs = 0, start = textAt, longest = 0;
      for (size_t i = textAt; i <= nul; ++i) {
        if (i == nul || (sep != 0 && p[i] == sep)) {
          ++runs;
          longest = std::max(longest, i - start);
          start = i + 1;
        }
      }
      if (pieces != runs) return false;
      if (elementSize < longest + 1 || elementSize > textLen + 1) return false;
      const uint64_t bytes = uint64_t(elementSize) * pieces;
      if (bytes > kMaxEventBytes) return false;
      f.elementSize = elementSize;
      f.count = pieces;
      f.separator = char(sep);
      f.value = uint32_t(textAt);
      f.valueSize = uint32_t(textLen);
      consumed = 9 + textLen + 1;
    } else if (type == kItemRaw) {
      // The raw block begins with its own total length, those four bytes included.
      if (left < 4) return false;
      const uint32_t k = LoadLe32(p + v);
      if (k < 4 || k > left) return false;
      f.elementSize = k;
      f.count = 1;
      f.value = uint32_t(v);
      f.valueSize = k;
      consumed = k;
    } else {
      // Type 1, a raw array and unknown types end the parse; the fields before stay.
      out.DropLast();
      break;
    }
    f.named = havePending;
    if (havePending) {
      f.nameAt = uint32_t(pendingAt);
      f.nameLength = uint8_t(pendingLength);
    } else {
      f.nameAt = unnamed++;
      f.nameLength = 0;
    }
    havePending = false;
    total += kFieldRecordBytes + uint64_t(f.elementSize) * f.count;
    if (total > kMaxEventBytes) return false;
    pos = v + consumed;
  }
  if (dataSize) *dataSize = total - kFieldRecordBytes * (out.Size() + 4) - 4 * 4;
  return out.Size() != 0;
}

// Writes the name of an unnamed field, "Fld" and its number, to `out` (16 bytes are enough); answers its length.
size_t GeneratedName(uint32_t number, char* out) {
  std::memcpy(out, "Fld", 3);
  if (number < 10) {
    out[3] = char('0' + number);
    return 4;
  }
  if (number < 100) {
    out[3] = char('0' + number / 10);
    out[4] = char('0' + number % 10);
    return 5;
  }
  char digits[10];
  size_t k = 0;
  do {
    digits[k++] = char('0' + number % 10);
    number /= 10;
  } while (number);
  size_t length = 3;
  while (k) out[length++] = digits[--k];
  return length;
}

// The names of the first unnamed fields, Fld0 to Fld63, made once, zero-filled to the width
// SetShortNamedField copies.
struct PaddedName {
  char text[DataBlock::kShortName];
  size_t length;
};
const std::array<PaddedName, 64> kFieldNames = [] {
  std::array<PaddedName, 64> names{};
  for (uint32_t i = 0; i < names.size(); ++i) names[i].length = GeneratedName(i, names[i].text);
  return names;
}();

// Copies an item's data into its field (`dst`, elementSize x count bytes), all of it: a parsed string is
// split at its separator, piece k into element k with NULs after it.
void CopyItemData(const uint8_t* items, const AppItem& f, uint8_t* dst) {
  const uint8_t* src = items + f.value;
  if (f.type != kItemParsedString) {
    if (f.valueSize) std::memcpy(dst, src, f.valueSize);
    return;
  }
  std::memset(dst, 0, size_t(f.elementSize) * f.count);
  size_t start = 0, piece = 0;
  for (size_t i = 0; i <= f.valueSize && piece < f.count; ++i) {
    if (i == f.valueSize || (f.separator != 0 && char(src[i]) == f.separator)) {
      std::memcpy(dst + piece * f.elementSize, src + start, i - start);
      ++piece;
      start = i + 1;
    }
  }
}

// The name a named item carries in the items.
std::string_view GivenName(const uint8_t* items, const AppItem& f) {
  return std::string_view(reinterpret_cast<const char*>(items + f.nameAt), f.nameLength);
}

}  // namespace

bool ParseAppItems(const uint8_t* p, size_t n, std::vector<EventField>& out) {
  out.clear();
  AppItems items;
  if (!LayOutAppItems(p, n, items)) return false;
  out.reserve(items.Size());
  for (size_t i = 0; i < items.Size(); ++i) {
    const AppItem& item = items[i];
    EventField f;
    char generated[16];
    f.name = item.named ? std::string(GivenName(p, item))
                        : std::string(generated, GeneratedName(item.nameAt, generated));
    f.type = item.type;
    f.elementSize = item.elementSize;
    f.count = item.count;
    f.data.assign(size_t(item.elementSize) * item.count, 0);
    CopyItemData(p, item, f.data.data());
    out.push_back(std::move(f));
  }
  return true;
}

bool BuildAppMessageFields(const ReceivedPacket& packet, std::vector<EventField>& fields) {
  if (!packet.data || packet.size < kWireHeaderSize) return false;
  if (!ParseAppItems(packet.data + kWireHeaderSize, packet.size - kWireHeaderSize, fields)) return false;
  const int32_t values[4] = {packet.sender, packet.senderContext, int32_t(packet.flags),
                             int32_t(uint32_t(packet.size))};
  for (int i = 0; i < 4; ++i) {
    EventField f;
    f.name = std::string(kMetadataNames[i]);
    f.type = kItemLong;
    f.elementSize = 4;
    f.count = 1;
    f.data.resize(4);
    std::memcpy(f.data.data(), &values[i], 4);
    fields.push_back(std::move(f));
  }
  return true;
}

DataBlock* BuildAppMessageBlock(const ReceivedPacket& packet, DataBlockStore* store) {
  if (!packet.data || packet.size < kWireHeaderSize) return nullptr;
  const uint8_t* p = packet.data + kWireHeaderSize;
  AppItems items;
  uint64_t dataSize = 0;
  if (!LayOutAppItems(p, packet.size - kWireHeaderSize, items, &dataSize)) return nullptr;
  // The items' fields, then the four metadata fields: one allocation, then each field's record and its
  // data, copied once.
  const size_t n = items.Size();
  DataBlock* block = DataBlock::Allocate(n + 4, dataSize + 4 * 4, store);
  if (!block) return nullptr;
  uint32_t offset = uint32_t(kFieldRecordBytes * (n + 4));
  for (size_t i = 0; i < n; ++i) {
    const AppItem& item = items[i];
    uint8_t* at;
    if (item.named) {
      at = block->SetField(int32_t(i), GivenName(p, item), item.type, item.elementSize, item.count, offset);
    } else if (item.nameAt < kFieldNames.size()) {
      const PaddedName& name = kFieldNames[item.nameAt];
      at = block->SetShortNamedField(int32_t(i), name.text, name.length, item.type, item.elementSize,
                                     item.count, offset);
    } else {
      // "Fld" and its number, in a zero-filled name of the width SetShortNamedField copies.
      char generated[DataBlock::kShortName] = {};
      const size_t length = GeneratedName(item.nameAt, generated);
      at = block->SetShortNamedField(int32_t(i), generated, length, item.type, item.elementSize, item.count,
                                     offset);
    }
    const uint8_t* src = p + item.value;
    switch (kSingleWidth[item.type]) {
      case 1:
        *at = *src;
        break;
      case 2:
        std::memcpy(at, src, 2);
        break;
      case 4:
        std::memcpy(at, src, 4);
        break;
      case 8:
        std::memcpy(at, src, 8);
        break;
      default:
        CopyItemData(p, item, at);
        break;
    }
    offset += item.elementSize * item.count;
  }
  const int32_t values[4] = {packet.sender, packet.senderContext, int32_t(packet.flags),
                             int32_t(uint32_t(packet.size))};
  for (int i = 0; i < 4; ++i) {
    StoreLe32(block->SetShortNamedField(int32_t(n) + i, kPaddedMetadataNames[i], kMetadataNames[i].size(),
                                        kItemLong, 4, 1, offset),
              uint32_t(values[i]));
    offset += 4;
  }
  return block;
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
// The id of the head event, 0 while the queue is empty: written under ReceiveQueueLock with every change of
// the head, read without it (ZRV_GetMessageID, once for every message the application takes).
std::atomic<int32_t> gHeadId{0};

std::array<PacketHandler, 256> gPacketHandlers{};

// The memory of cleared events (guarded by ReceiveQueueLock), and, for each thread that builds events
// of received messages, the memory it took from there: events are built in the memory of cleared ones, so
// the threads that build and clear them do not meet in the heap for every message.
DataBlockStore& gReturned = *new DataBlockStore;
// How many pieces gReturned holds: written under ReceiveQueueLock with every change, read without it to
// tell whether a look under the lock is worth it.
std::atomic<size_t> gReturnedCount{0};
thread_local DataBlockStore tSpare;

// Memory of cleared events for the next ones this thread builds (ReceiveQueueLock held).
void TopUpSpare(DataBlockStore& spare) {
  if (spare.Size() < 1024 && gReturned.Size() > 0) {
    spare.TakeFrom(gReturned);
    gReturnedCount.store(gReturned.Size(), std::memory_order_relaxed);
  }
}

// Keeps the memory of an event that left the queue (ReceiveQueueLock held).
void KeepReturned(DataBlock* block) {
  gReturned.Keep(block);
  gReturnedCount.store(gReturned.Size(), std::memory_order_relaxed);
}

// Appends a built event (ReceiveQueueLock held); false (block freed) when the node cannot be allocated.
bool PushEvent(int32_t id, DataBlock* block, int32_t sender, bool guaranteed) {
  try {
    gQueue.push_back(Event{id, block, sender, guaranteed});
  } catch (const std::bad_alloc&) {
    block->Free();
    net::Raise(kErrOutOfMemory, nullptr);
    return false;
  }
  if (gQueue.size() == 1) gHeadId.store(id);
  gReadyCount.fetch_add(1);
  return true;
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
  return PushEvent(id, block, sender, guaranteed);
}

int32_t ReadyCount() { return gReadyCount.load(); }

void ClearReceiveQueue() {
  std::lock_guard lock(net::ReceiveQueueLock());
  gReadyCount.store(0);
  gHeadId.store(0);
  for (Event& e : gQueue) FreeDataBlock(e.block);
  gQueue.clear();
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
  // The count is kept with every change of the queue, never above the number of events in it (it grows
  // after an event is appended and falls before one is removed): the queue is seen without its lock, so
  // a polling application does not hold up the message handler.
  return gReadyCount.load() > 0 ? -1 : 0;
}

int32_t GetMessageID() {
  // Published with the head (and before the count that tells the head is there), so it is the id a look
  // at the head under the lock would give.
  return gHeadId.load();
}

int32_t MessageFields() {
  std::lock_guard lock(net::ReceiveQueueLock());
  return gQueue.empty() ? 0 : HeadFieldCount();
}

int32_t ClearMessage() {
  DataBlock* block = nullptr;
  {
    std::lock_guard lock(net::ReceiveQueueLock());
    if (gQueue.empty()) return 0;
    gReadyCount.fetch_sub(1);
    block = gQueue.front().block;
    gQueue.pop_front();
    gHeadId.store(gQueue.empty() ? 0 : gQueue.front().id);
    if (!gReturned.Full()) {
      KeepReturned(block);
      return 0;
    }
  }
  // Out of the queue nobody else can reach the block: it is freed without holding up the queue.
  FreeDataBlock(block);
  return 0;
}

DataBlock* BuildDataBlock(const std::vector<EventField>& fields) {
  InlineList<FieldLayout, 16> layout;
  for (const EventField& f : fields)
    if (!layout.Push(FieldLayout{f.name, f.type, f.elementSize, f.count})) return nullptr;
  DataBlock* block = DataBlock::Create(layout.Data(), layout.Size());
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
  out.name = b->FieldNameView(index);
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
    DataBlockStore& spare = tSpare;
    if (spare.Size() == 0 && gReturnedCount.load(std::memory_order_relaxed) > 0) {
      // This thread used up the memory it had (a round's burst): the memory of the events cleared since comes
      // over before the heap is asked, all of it at one taking of the lock.
      std::lock_guard lock(net::ReceiveQueueLock());
      TopUpSpare(spare);
    }
    DataBlock* block = nullptr;
    try {
      block = BuildAppMessageBlock(packet, &spare);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (!block) return false;
    {
      std::lock_guard lock(net::ReceiveQueueLock());
      const Admission a = AdmitAppMessage(packet.sender, guaranteed);
      if (a.verdict == Admission::kQueue) {
        if (a.evict != 0) {
          gReadyCount.fetch_sub(1);
          KeepReturned(gQueue[a.evict].block);
          gQueue.erase(gQueue.begin() + std::ptrdiff_t(a.evict));
        }
        TopUpSpare(spare);
        return PushEvent(kMsgAppMessage, block, packet.sender, guaranteed);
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
