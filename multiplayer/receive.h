// The ReceiveQueue, its events, the context pools and the receive path of packets.
//
// Every event is built completely (its DataBlock filled) before it is appended, so the queue
// only ever holds valid, ready events: an event that cannot be built is dropped and never
// blocks the queue. ReadyCount always equals the number of events in the queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "multiplayer/wire.h"

namespace zrv {

class DataBlock;
class DataBlockStore;

// Event ids answered by ZRV_GetMessageID.
enum EventId : int32_t {
  kMsgIndicateConnect = 1,
  kMsgConnectAborted = 2,
  kMsgConnectComplete = 3,
  kMsgCreatePlayer = 4,
  kMsgDestroyPlayer = 5,
  kMsgSendPending = 6,
  kMsgAppMessage = 7,
  kMsgSendComplete = 9,
  kMsgServerInfo = 10,
  kMsgPlayerInfo = 11,
  kMsgCreateGroup = 12,
  kMsgAddPlayerToGroup = 13,
  kMsgRemovePlayerFromGroup = 14,
  kMsgDestroyGroup = 15,
  kMsgGroupInfo = 16,
  kMsgHostMigrate = 17,
  kMsgTerminateSession = 18,
  kMsgConnectPending = 19,
  kMsgConnectionInfo = 20,
  kMsgGameInfo = 21,
  kMsgFileOffer = 22,
  kMsgFileAccepted = 23,
  kMsgFileRefused = 24,
  kMsgFileEnd = 25,
  kMsgTimerSynced = 26,
  kMsgTimerReset = 27,
  kMsgLocalPlayer = 28,
  kMsgCaps = 29,
  kMsgSpCaps = 30,
  kMsgEnumHostsResponse = 31,
  kMsgDownloadEnd = 32,
  kMsgDownloadData = 33,
};

// One field of an event under construction: name (at most 40 characters are kept), item type
// (array bit included), element size in bytes (strings: characters + 1), element count, and
// the field's data (element size x count bytes; shorter data is zero-padded).
struct EventField {
  std::string name;
  uint8_t type = kItemLong;
  uint32_t elementSize = 4;
  uint32_t count = 1;
  std::vector<uint8_t> data;
};

// Builds an event field by field and appends it, ready, to the ReceiveQueue.
class EventBuilder {
 public:
  explicit EventBuilder(int32_t id) : id_(id) {}
  EventBuilder& Long(std::string_view name, int32_t value);
  EventBuilder& Text(std::string_view name, std::string_view text);         // s.[length]
  EventBuilder& Raw(std::string_view name, const void* data, size_t size);  // r.[size]
  EventBuilder& Add(EventField field);
  // Builds the DataBlock and appends the event; true when it was queued. On failure nothing
  // is queued (the DataBlock's own error is raised) and the queue is unchanged.
  bool Queue();
  // For callers that hold ReceiveQueueLock already (handlers of the message handler).
  int32_t id() const { return id_; }
  std::vector<EventField>& fields() { return fields_; }

 private:
  int32_t id_;
  std::vector<EventField> fields_;
};

// Builds a DataBlock holding `fields` in order (layout from the fields, never from text).
// Null when it cannot be built.
DataBlock* BuildDataBlock(const std::vector<EventField>& fields);

void FreeDataBlock(DataBlock* block);

// --- the ReceiveQueue (guarded by ReceiveQueueLock) ---
// Bodies of the polling exports.
int32_t CheckMessages();
int32_t GetMessageID();
int32_t MessageFields();
int32_t ClearMessage();
// Appends a built event (takes ownership of `block`); false (block freed) when the node cannot
// be allocated.
bool AppendEvent(int32_t id, DataBlock* block);
// The same for an application message, with its sender and whether it came guaranteed.
bool AppendEventFrom(int32_t id, DataBlock* block, int32_t sender, bool guaranteed);
int32_t ReadyCount();
// Removes every event and sets the ready count to 0 (ZRV_Shutdown).
void ClearReceiveQueue();
// The head event's block and id while the queue is not empty (ReceiveQueueLock held by caller).
DataBlock* HeadBlock();
int32_t HeadId();
// ReceiveQueueLimit (at least 10).
int32_t ReceiveQueueLimit();
void SetReceiveQueueLimit(int32_t limit);

// --- context pools ---
// A context is the address of a stable 32-bit number word. NewXContext returns the address of a
// cell now in use with a fresh number (null when the pool cannot grow).
void* NewPlayerContext();
void* NewSendContext();
void* NewGroupContext();
// Advances the send-context number as NewSendContext does, without taking a cell (a send that
// wants no completion notice).
void DrawSendContextNumber();
void FreePlayerContext(int32_t number);
void FreeSendContext(int32_t number);
void FreeGroupContext(int32_t number);
// Sentinel contexts: the fixed word k (1..13) holds -k.
void* SentinelContext(int k);
// The number read through a context, but only when the context is a known cell or sentinel
// (or a transfer record recognised by the transfer module); 0 for null or unknown pointers.
int32_t ContextNumber(const void* context);
// A hook the transfer module sets, telling whether a context pointer is a live transfer record
// (so it may be read).
using TransferContextHook = bool (*)(const void* context);
void SetTransferContextHook(TransferContextHook hook);
// Resets the three counters and frees every cell (ZRV_Shutdown).
void ResetContextPools();
// The send-context counter (for tests of the numbering).
int32_t SendContextCounter();

// --- the receive path ---
// Receive flag of the session layer: the message came guaranteed.
constexpr uint32_t kReceiveGuaranteed = 0x1;

struct ReceivedPacket {
  int32_t sender = 0;         // player id of the sender (the connection it came from)
  int32_t senderContext = 0;  // number in the sender's context cell, 0 when none
  uint32_t flags = 0;         // receive flags of the session layer
  const uint8_t* data = nullptr;
  size_t size = 0;  // whole packet, CRC and kind included
};

// A handler of a library packet kind (1-5 are registered by the transfer module, 6-9 by the
// timer). It runs under ReceiveQueueLock and returns true when it queued an event.
using PacketHandler = bool (*)(const ReceivedPacket& packet);
void RegisterPacketHandler(uint8_t kind, PacketHandler handler);

// Checks length and CRC and dispatches by kind; true when an event was queued. A guaranteed application
// message that has no room at the queue limit sets *held (when given): the caller keeps it and offers it
// again later (see AdmitAppMessage in receive.cpp); without `held` it is dropped.
bool OnReceive(const ReceivedPacket& packet, bool* held = nullptr);

// Parsing of a kind-0 packet's items into event fields (pure; no queue involved). `items` are
// the bytes after the kind byte. Returns false when the packet must be dropped (no field, an
// item running past the end, inconsistent sizes, or a total above kMaxEventBytes).
constexpr size_t kMaxEventBytes = 4u << 20;
bool ParseAppItems(const uint8_t* items, size_t size, std::vector<EventField>& fields);
// The fields of event 7 for a whole packet: the parsed items, then the four metadata fields
// "SenderID", "SenderContext", "Flags", "MessageSize" filled by position.
bool BuildAppMessageFields(const ReceivedPacket& packet, std::vector<EventField>& fields);
// The DataBlock of event 7 for a whole packet, with the same fields, built in one pass: the
// layout from the items, then one allocation and one copy of the data. Null when the packet
// must be dropped or the block cannot be built. Built in memory `store` holds when it fits.
DataBlock* BuildAppMessageBlock(const ReceivedPacket& packet, DataBlockStore* store = nullptr);

// --- reading the head event (for the field readers) ---
// Holds ReceiveQueueLock for its lifetime.
class ReceiveQueueGuard {
 public:
  ReceiveQueueGuard();
  ~ReceiveQueueGuard();
  ReceiveQueueGuard(const ReceiveQueueGuard&) = delete;
  ReceiveQueueGuard& operator=(const ReceiveQueueGuard&) = delete;
};
// One field of the head event: its data stays valid while ReceiveQueueLock is held and the
// event is not cleared.
struct FieldView {
  std::string_view name;     // valid as long as the data
  uint8_t type = 0;          // item type, array bit included
  uint32_t elementSize = 0;  // bytes per element (strings: characters + 1)
  uint32_t count = 0;        // elements (1 for a single value)
  uint8_t* data = nullptr;   // elementSize x count bytes
};
// With ReceiveQueueLock held: false when the queue is empty or the index names no field.
bool HeadField(int32_t index, FieldView& out);
int32_t HeadFieldCount();
int32_t HeadFieldIndex(std::string_view name);  // -1 when absent or the queue is empty

// Entry for the fuzzer and in-process tests: feeds one packet from `sender` to the receive path.
bool FeedPacketForTest(const uint8_t* data, size_t size, int32_t sender, uint32_t flags = 0,
                       bool* held = nullptr);

}  // namespace zrv
