#include "multiplayer/timer.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "multiplayer/receive.h"
#include "multiplayer/session.h"
#include "multiplayer/session_frame.h"
#include "multiplayer/stream.h"

namespace zrv {
namespace {

std::atomic<uint32_t> gTimerBase{0};
std::atomic<bool> gTimerRunning{false};

// The one running synchronisation: the host it pinged, and the reply it waits for.
std::atomic<bool> gSyncRunning{false};
std::atomic<int32_t> gPinged{0};
std::atomic<bool> gReplied{false};
std::atomic<bool> gReleased{false};
std::atomic<int32_t> gReplyValue{0};
std::atomic<uint32_t> gReplyTick{0};

// Timer packets 6 and 9 are taken only by a side that does not host, and only from its host.
bool FromSessionHost(const ReceivedPacket& p) {
  if (SessionIsHost()) return false;
  const int32_t host = SessionHostPlayerId();
  return host != 0 && p.sender == host;
}

void SyncThread(int32_t hostId) {
  bool synced = false;
  for (int attempt = 0; attempt < kTimerSyncAttempts && !synced; ++attempt) {
    if (gReleased.load() || SessionShuttingDown()) break;
    gReplied.store(false);
    gPinged.store(hostId);
    const uint32_t t0 = TickCount();
    const uint8_t ping = kPacketTimerPing;
    if (!SendMsg(hostId, &ping, 1, nullptr)) break;
    // Wait for the reply in 10 ms steps, bounded (a slow link gets longer waits at every try); a reset
    // or the shutdown releases the wait.
    while (!gReplied.load() && !gReleased.load() && !SessionShuttingDown() &&
           TickCount() - t0 < (kTimerSyncWaitMs << attempt)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (gReplied.load()) {
      // The host's value at the reply's arrival is its reply value plus half the round trip.
      const uint32_t t1 = gReplyTick.load();
      const uint32_t half = (t1 - t0) / 2;
      gTimerBase.store(t1 - uint32_t(gReplyValue.load()) - half);
      synced = true;
    }
  }
  gPinged.store(0);
  if (synced && !SessionShuttingDown()) EventBuilder(kMsgTimerSynced).Long("HostID", hostId).Queue();
  gSyncRunning.store(false);
  net::WorkerEnded();
}

}  // namespace

uint32_t TickCount() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int32_t StartTimer() {
  if (!net::Initialized()) return 0;
  if (gTimerRunning.load()) {
    net::Raise(48, "ZRV_StartTimer");
    return 0;
  }
  if (!SessionIsHost()) {
    net::Raise(39, "ZRV_StartTimer");
    return 0;
  }
  gTimerBase.store(TickCount());
  gTimerRunning.store(true);
  const uint8_t start = kPacketTimerStart;
  return SendMsg(0, &start, 1, nullptr);
}

int32_t StopTimer() {
  if (!net::Initialized()) return 0;
  if (!SessionIsHost()) {
    net::Raise(39, "ZRV_StopTimer");
    return 0;
  }
  gTimerRunning.store(false);
  gTimerBase.store(0);
  const uint8_t reset = kPacketTimerReset;
  return SendMsg(0, &reset, 1, nullptr);
}

int32_t GetTimer() { return int32_t(TickCount() - gTimerBase.load()); }

bool TimerRunning() { return gTimerRunning.load(); }

void ReleaseTimerSync() { gReleased.store(true); }

void SendTimerStartTo(int32_t player) {
  const uint8_t start = kPacketTimerStart;
  int32_t r = 0;
  if (SendLibraryPacket(player, &start, 1, nullptr, &r)) return;
  if (uint32_t(r) != 0x80158420u || SessionShuttingDown()) {
    SendMsg(player, &start, 1, nullptr);  // raises the error of the refusal
    return;
  }
  // The session layer may not know the player yet while it announces it: try again shortly,
  // from a worker of its own, for a bounded time.
  net::WorkerStarted();
  if (SessionShuttingDown()) {
    net::WorkerEnded();
    return;
  }
  try {
    std::thread([player] {
      const uint8_t kind = kPacketTimerStart;
      for (int i = 0; i < 50 && !SessionShuttingDown(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int32_t result = 0;
        if (SendLibraryPacket(player, &kind, 1, nullptr, &result) || uint32_t(result) != 0x80158420u) break;
      }
      net::WorkerEnded();
    }).detach();
  } catch (...) {
    net::WorkerEnded();
  }
}

bool OnTimerStart(const ReceivedPacket& p) {
  if (!FromSessionHost(p)) return false;
  // At most one synchronisation at a time.
  bool expected = false;
  if (!gSyncRunning.compare_exchange_strong(expected, true)) return false;
  // Counted before the shutdown test: a shutdown either waits for this worker or is seen here.
  net::WorkerStarted();
  if (SessionShuttingDown()) {
    gSyncRunning.store(false);
    net::WorkerEnded();
    return false;
  }
  gReleased.store(false);
  try {
    std::thread(SyncThread, p.sender).detach();
  } catch (...) {
    gSyncRunning.store(false);
    net::WorkerEnded();
  }
  return false;
}

bool OnTimerPing(const ReceivedPacket& p) {
  uint8_t reply[5];
  reply[0] = kPacketTimerReply;
  const uint32_t v = uint32_t(GetTimer());
  for (int i = 0; i < 4; ++i) reply[1 + i] = uint8_t(v >> (8 * i));
  SendMsg(p.sender, reply, sizeof reply, nullptr);
  return false;
}

bool OnTimerReply(const ReceivedPacket& p) {
  if (p.size < kWireHeaderSize + 4) return false;
  const int32_t pinged = gPinged.load();
  if (pinged == 0 || p.sender != pinged || SessionIsHost()) return false;
  const uint8_t* v = p.data + kWireHeaderSize;
  gReplyValue.store(int32_t(uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24));
  gReplyTick.store(TickCount());
  gReplied.store(true);
  return false;
}

bool OnTimerReset(const ReceivedPacket& p) {
  if (!FromSessionHost(p)) return false;
  const bool queued = EventBuilder(kMsgTimerReset).Long("HostID", p.sender).Queue();
  gTimerBase.store(0);
  gReleased.store(true);
  return queued;
}

}  // namespace zrv
