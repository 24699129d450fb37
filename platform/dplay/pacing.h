// The bundling of sends made from callers' threads into shared datagrams. A send after a quiet spell leaves
// at once; sends in quick succession share datagrams: the caller flushes at most every kFlushIntervalUs, and
// what it leaves unflushed is marked for the service thread, which flushes it after a short hold, so the last
// of a burst does not wait for a round of its own. Guarded by the session's ENet lock, except the mark,
// which the service thread takes without it.
#pragma once

#include <enet/enet.h>

#include <atomic>
#include <cstdint>

namespace dp {

class SendPacer {
 public:
  // Flushes from senders' threads: one per 10 us on average, bursts of up to 16.
  static constexpr std::uint64_t kQuietUs = 20;  // a send this long after the last one leaves at once
  static constexpr std::uint64_t kFlushIntervalUs = 100;  // the longest a burst of sends gathers

  // A caller's send went to ENet at nowUs: true when host was flushed now, false when the flush was left to
  // the service thread (and marked).
  bool FlushFromCaller(ENetHost* host, std::uint64_t nowUs) {
    const bool quiet = nowUs >= lastSendUs_ + kQuietUs;
    lastSendUs_ = nowUs;
    if (quiet || nowUs >= lastFlushUs_ + kFlushIntervalUs) {
      lastFlushUs_ = nowUs;
      enet_host_flush(host);
      return true;
    }
    held_.store(true, std::memory_order_relaxed);
    return false;
  }
  // Whether a caller left sends unflushed since the last look; clears the mark.
  bool TakeHeld() { return held_.exchange(false); }
  void Reset() {
    lastSendUs_ = lastFlushUs_ = 0;
    held_ = false;
  }

 private:
  std::uint64_t lastSendUs_ = 0;   // when a caller's send last went to ENet (us)
  std::uint64_t lastFlushUs_ = 0;  // when a caller last flushed (us)
  std::atomic<bool> held_{false};  // a caller left sends unflushed for the service thread
};

}  // namespace dp
