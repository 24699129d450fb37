#include "multiplayer/stream.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "multiplayer/receive.h"
#include "multiplayer/session_frame.h"
#include "multiplayer/session_state.h"
#include "platform/dplay/dplay.h"

namespace zrv {
namespace {

// The DataStream, kept as the WirePacket it becomes: four bytes for the CRC, the kind (0), then the items.
// Empty while nothing was appended. A send writes the CRC in place and hands over the buffer itself, and
// the buffer is kept for the next message (unless it grew large), so a message costs no allocation.
class StreamBuffer {
 public:
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  uint8_t* data() { return data_.get(); }
  // Appends header and data; false (nothing changed) when the buffer cannot grow.
  bool Append(const uint8_t* header, size_t headerSize, const void* data, size_t dataSize) {
    const size_t start = size_ ? size_ : kWireHeaderSize;
    const size_t needed = start + headerSize + dataSize;
    if (needed > capacity_ && !Reserve(needed)) return false;
    if (size_ == 0) {
      std::memset(data_.get(), 0, kWireKindOffset);
      data_[kWireKindOffset] = kPacketApp;
    }
    std::memcpy(data_.get() + start, header, headerSize);
    if (dataSize) std::memcpy(data_.get() + start + headerSize, data, dataSize);
    size_ = needed;
    return true;
  }
  // Empties the stream, keeping a buffer of usual size for the next message.
  void Clear() {
    size_ = 0;
    if (capacity_ > kKeptCapacity) {
      data_.reset();
      capacity_ = 0;
    }
  }

 private:
  // A buffer grown beyond this is given back when its message is gone.
  static constexpr size_t kKeptCapacity = 64 * 1024;
  bool Reserve(size_t needed) {
    size_t capacity = capacity_ ? capacity_ : 64;  // room for a usual game message
    while (capacity < needed) capacity = capacity > SIZE_MAX / 2 ? needed : capacity * 2;
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[capacity]);
    if (!grown) return false;
    if (size_) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
    return true;
  }
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};
StreamBuffer& gStream = *new StreamBuffer;  // never destroyed (used at unload)
// Set when a refused send kept its items: they stay for a retry of the same message, but the
// next append starts a new message without them, so stale items never lead another message.
bool gKeptAfterFailure = false;

// For tests: how long a send waits between finding the session's object and handing it the message.
std::atomic<int> gSendDelayForTestMs{0};

// An item that would make the stream larger than a WirePacket may be is refused.
constexpr size_t kMaxStreamBytes = 0x7FFFFF00u;

// Appends raw bytes to the stream (StreamLock held); false when memory runs out or the stream
// would grow too large. The stream is unchanged on failure.
bool Grow(const uint8_t* header, size_t headerSize, const void* data, size_t dataSize) {
  if (gKeptAfterFailure) {
    gStream.Clear();
    gKeptAfterFailure = false;
  }
  const size_t old = gStream.size();
  const size_t base = old ? old - kWireKindOffset : 1;  // the kind byte comes with the first item
  if (headerSize > kMaxStreamBytes || dataSize > kMaxStreamBytes - headerSize ||
      base > kMaxStreamBytes - headerSize - dataSize)
    return false;
  return gStream.Append(header, headerSize, data, dataSize);
}

// Maps a session-layer result of a send to the library's error code (0 = success).
int32_t SendErrorCode(dp::HRESULT r, bool libraryPacket) {
  switch (r) {
    case 0:
    case dp::DPNSUCCESS_PENDING:
      return 0;
    case dp::DPNERR_CONNECTIONLOST:
      return kErrConnectionLost;
    case dp::DPNERR_INVALIDFLAGS:
      return kErrInvalidFlags;
    case dp::DPNERR_INVALIDPARAM:
      return kErrInvalidParam;
    case dp::DPNERR_INVALIDPLAYER:
      return kErrInvalidPlayer;
    case dp::DPNERR_TIMEDOUT:
      return kErrTimedOut;
    case dp::DPNERR_NOCONNECTION:
      return libraryPacket ? 0 : kErrUnpredicted;
    default:
      return kErrUnpredicted;
  }
}

// The first session object, in the order Server, Peer, Client, sends the packet.
dp::HRESULT SendPacket(int32_t target, const uint8_t* packet, size_t size, uint32_t timeout, void* context,
                       dp::DPNHANDLE* handle, uint32_t flags) {
  dp::BufferDesc desc;
  desc.dwBufferSize = dp::DWORD(size);
  desc.pBufferData = packet;
  dp::Server* server = SessionServer();
  dp::Peer* peer = server ? nullptr : SessionPeer();
  dp::Client* client = server || peer ? nullptr : SessionClient();
  if (const int ms = gSendDelayForTestMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  if (server) return server->SendTo(dp::DPNID(target), &desc, 1, timeout, context, handle, flags);
  if (peer) return peer->SendTo(dp::DPNID(target), &desc, 1, timeout, context, handle, flags);
  if (client) return client->Send(&desc, 1, timeout, context, handle, flags);
  return dp::DPNERR_NOCONNECTION;
}

}  // namespace

void SetSendDelayForTest(int ms) { gSendDelayForTestMs.store(ms); }

uint32_t UpdateNetworkSendFlags(int32_t priority, int32_t flags, uint32_t initFlags) {
  uint32_t f = kDpSendNoLoopback | kDpSendCoalesce;
  if (priority == 1) f |= kDpSendPriorityLow;
  if (priority == 2) f |= kDpSendPriorityHigh;
  if (flags & kSendSync) {
    f |= kDpSendSync;
    if (flags & kSendCompleteOnProcess) f |= kDpSendGuaranteed | kDpSendCompleteOnProcess;
  } else if (flags & kSendNoComplete) {
    // No completion notice; a send asked to be guaranteed still travels guaranteed.
    f |= kDpSendNoComplete;
    if (flags & kSendGuaranteed) f |= kDpSendGuaranteed;
  } else if (flags & kSendCompleteOnProcess) {
    f |= kDpSendCompleteOnProcess | kDpSendGuaranteed;
  } else if ((flags & kSendGuaranteed) || (initFlags & kInitGuaranteed)) {
    f |= kDpSendGuaranteed;
  }
  if (!(initFlags & kInitSequential) && !(flags & kSendSequential)) f |= kDpSendNonSequential;
  return f;
}

int32_t AppendField(const void* data, uint8_t type, size_t size) {
  if (!net::Initialized()) return 0;
  if (size && !data) return 0;
  std::lock_guard lock(net::StreamLock());
  return Grow(&type, 1, data, size) ? -1 : 0;
}

int32_t AppendArrayField(const void* data, uint8_t type, int64_t count, uint32_t elementSize) {
  if (!net::Initialized()) return 0;
  // Negative or oversized counts are refused before any size is computed.
  if (count < 0 || count > int64_t(std::numeric_limits<uint32_t>::max())) return 0;
  const uint64_t bytes = uint64_t(count) * elementSize;
  if (bytes > kMaxStreamBytes) return 0;
  if (bytes && !data) return 0;
  uint8_t header[9];
  size_t headerSize = 0;
  header[headerSize++] = type;
  const uint8_t base = type & ~kItemArray;
  if (base == kItemString || base == kItemRaw) {
    StoreLe32(header + headerSize, elementSize);
    headerSize += 4;
  }
  StoreLe32(header + headerSize, uint32_t(count));
  headerSize += 4;
  std::lock_guard lock(net::StreamLock());
  return Grow(header, headerSize, data, size_t(bytes)) ? -1 : 0;
}

int32_t AppendParsedString(const char* text, const char* separator) {
  if (!net::Initialized()) return 0;
  const std::string t = text ? text : "";
  const char sep = (separator && separator[0]) ? separator[0] : '|';
  uint32_t pieces = 1;
  size_t longest = 0, run = 0;
  for (char ch : t) {
    if (ch == sep) {
      ++pieces;
      longest = std::max(longest, run);
      run = 0;
    } else {
      ++run;
    }
  }
  longest = std::max(longest, run);
  if (t.size() > kMaxStreamBytes) return 0;
  std::vector<uint8_t> block;
  try {
    block.resize(t.size() + 10);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  StoreLe32(block.data(), uint32_t(longest + 1));
  StoreLe32(block.data() + 4, pieces);
  block[8] = uint8_t(sep);
  std::memcpy(block.data() + 9, t.data(), t.size());
  block[9 + t.size()] = 0;
  return AppendField(block.data(), kItemParsedString, block.size());
}

void ClearStream() {
  std::lock_guard lock(net::StreamLock());
  gStream.Clear();
  gKeptAfterFailure = false;
}

size_t StreamLength() {
  std::lock_guard lock(net::StreamLock());
  return gStream.empty() ? 0 : gStream.size() - kWireHeaderSize;
}

std::vector<uint8_t> StreamSnapshot() {
  std::lock_guard lock(net::StreamLock());
  if (gStream.empty()) return {};
  return std::vector<uint8_t>(gStream.data() + kWireKindOffset, gStream.data() + gStream.size());
}

int32_t SendMsg(int32_t target, const void* data, size_t size, void* context) {
  return SendLibraryPacket(target, data, size, context, nullptr);
}

int32_t SendLibraryPacket(int32_t target, const void* data, size_t size, void* context,
                          int32_t* layerResult) {
  std::lock_guard lock(net::SendLock());
  if (!data || size == 0) return 0;
  std::vector<uint8_t> packet;
  try {
    packet = MakeWirePacket(data, size);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (!context) context = SentinelContext(12);
  dp::DPNHANDLE handle = 0;
  const dp::HRESULT r =
      SendPacket(target, packet.data(), packet.size(), 0, context, &handle, kDpLibraryPacketFlags);
  const int32_t code = SendErrorCode(r, true);
  if (layerResult) {
    // The caller handles the failure itself.
    *layerResult = r;
    return code == 0 ? -1 : 0;
  }
  if (code == 0) return -1;
  const dp::HRESULT known[] = {dp::DPNERR_CONNECTIONLOST, dp::DPNERR_INVALIDFLAGS, dp::DPNERR_INVALIDPARAM,
                               dp::DPNERR_INVALIDPLAYER, dp::DPNERR_TIMEDOUT};
  for (dp::HRESULT k : known) {
    if (r == k) {
      net::Raise(code, nullptr);
      return 0;
    }
  }
  net::RaiseText(int32_t(r), "Unpredicted error in ZRV_SendMsg: " + std::to_string(uint32_t(r)));
  return 0;
}

int32_t UpdateNetwork(int32_t target, int32_t priority, int32_t timeout, int32_t flags) {
  if (!net::Initialized()) return 0;
  // When a send-pending event may follow, ReceiveQueueLock is taken first (it comes before
  // StreamLock in the lock order) and held until that event is queued: the send's completion,
  // handled under the same lock, can then never be queued before it. A synchronous send has no
  // pending event, and it waits for its end: holding the lock then would keep the message handler
  // (and with it the session's network) waiting until the send timed out.
  std::unique_lock<RankedLock> queueLock(net::ReceiveQueueLock(), std::defer_lock);
  if (!(flags & kSendNoPendingEvent) && !(flags & kSendSync)) queueLock.lock();
  bool pending = false;
  int32_t contextNumber = 0;
  dp::DPNHANDLE handle = 0;
  int32_t result = 0;
  {
    std::lock_guard lock(net::StreamLock());
    if (gStream.size() <= kWireHeaderSize) {
      net::Raise(kErrStreamEmpty, "ZRV_UpdateNetwork");
      return 0;
    }
    const bool sync = (flags & kSendSync) != 0;
    const uint32_t sendFlags = UpdateNetworkSendFlags(priority, flags, SessionInitFlags());
    // A send without completion notice takes no context cell: its number is drawn all the same.
    void* context = nullptr;
    if (!sync && (flags & kSendNoComplete)) {
      DrawSendContextNumber();
    } else {
      context = NewSendContext();
      contextNumber = ContextNumber(context);
    }
    // The packet is the stream itself, its CRC written in front of the kind byte.
    StoreLe32(gStream.data(), Crc32(gStream.data() + kWireKindOffset, gStream.size() - kWireKindOffset));
    const dp::HRESULT r = SendPacket(target, gStream.data(), gStream.size(), uint32_t(timeout), context,
                                     sync ? nullptr : &handle, sendFlags);
    if (r == dp::S_OK || r == dp::DPNSUCCESS_PENDING) {
      gStream.Clear();
      gKeptAfterFailure = false;
      result = -1;
      pending = r == dp::DPNSUCCESS_PENDING;
      // A synchronous send gets no completion notice: its cell is released at once.
      if (sync && context) FreeSendContext(contextNumber);
    } else {
      if (context) FreeSendContext(contextNumber);
      net::Raise(SendErrorCode(r, false), "ZRV_UpdateNetwork");
      // The refused message stays for a retry; the next append drops it (see gKeptAfterFailure).
      gKeptAfterFailure = true;
      result = 0;
    }
    if (!context) contextNumber = 0;
  }
  // The send-pending event is queued after StreamLock was left (lock order).
  if (pending && !(flags & kSendNoPendingEvent)) {
    EventBuilder(kMsgSendPending)
        .Long("MsgContext", contextNumber)
        .Long("MsgHandle", int32_t(handle))
        .Queue();
  }
  return result;
}

}  // namespace zrv
