#include "multiplayer/timer.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "multiplayer/receive.h"
#include "multiplayer/session_frame.h"
#include "multiplayer/session_state.h"
#include "multiplayer/stream.h"
#include "multiplayer/wire.h"
#include "platform/dplay/dplay.h"

namespace zrv {
namespace {

std::atomic<uint32_t> gTimerBase{0};
std::atomic<bool> gTimerRunning{false};

// Synchronisations may run side by side (one per start packet). They share what the host answered:
// every reply taken counts up `gReplies`, and a sync waits for a count above the one it saw before it
// sent its ping. A reset (or the shutdown) counts up `gReleases` and so releases every sync that
// waits at that moment, but none that starts later.
std::atomic<int32_t> gPinged{0};  // the player pinged last; replies are taken only from it
std::atomic<uint32_t> gReleases{0};
std::mutex gReplyMutex;  // innermost: guards the three reply words below
uint32_t gReplies = 0;
int32_t gReplyValue = 0;
uint32_t gReplyTick = 0;

std::atomic<uint32_t> gSyncWaitMs{kTimerSyncWaitMs};
std::atomic<int> gSyncAttempts{kTimerSyncAttempts};

uint32_t RepliesSoFar() {
  std::lock_guard lock(gReplyMutex);
  return gReplies;
}

// Timer packets 6 and 9 are taken only by a side that does not host, and only from its host.
bool FromSessionHost(const ReceivedPacket& p) {
  if (SessionIsHost()) return false;
  const int32_t host = SessionHostPlayerId();
  return host != 0 && p.sender == host;
}

// Every synchronisation ends visibly: with event 26 once the host's reply (or a reset) released
// it, or with error 77 on the error queue when the host could not be asked or never answered. Only
// the library's shutdown ends one silently.
void SyncThread(int32_t hostId, uint32_t releases) {
  enum class End { kGaveUp, kSynced, kReleased, kShutdown } how = End::kGaveUp;
  uint32_t t0 = TickCount();
  // The shutdown or a reset ends the sync early, at the start of a try and at every wait step.
  auto interrupted = [&] {
    if (SessionShuttingDown()) {
      how = End::kShutdown;
      return true;
    }
    if (gReleases.load() != releases) {
      how = End::kReleased;
      return true;
    }
    return false;
  };
  const int attempts = gSyncAttempts.load();
  const uint32_t waitMs = gSyncWaitMs.load();
  for (int attempt = 0; attempt < attempts && how == End::kGaveUp; ++attempt) {
    if (interrupted()) break;
    gPinged.store(hostId);
    const uint32_t seen = RepliesSoFar();
    t0 = TickCount();
    const uint8_t ping = kPacketTimerPing;
    if (!SendMsg(hostId, &ping, 1, nullptr)) break;  // the send raised its own error too
    // Wait for the reply in 10 ms steps, bounded (a slow link gets longer waits at every try); a reset
    // or the shutdown releases the wait.
    for (;;) {
      {
        std::lock_guard lock(gReplyMutex);
        if (gReplies != seen) {
          // The host's value at the reply's arrival is its reply value plus half the round trip.
          const uint32_t t1 = gReplyTick;
          gTimerBase.store(t1 - uint32_t(gReplyValue) - (t1 - t0) / 2);
          how = End::kSynced;
          break;
        }
      }
      if (interrupted()) break;
      if (TickCount() - t0 >= (waitMs << attempt)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (how == End::kReleased) {
    // A reset cleared the base while this sync waited: the measured interval goes on top of it.
    gTimerBase.fetch_add(TickCount() - t0);
  }
  if (how == End::kSynced || how == End::kReleased) {
    if (!SessionShuttingDown()) EventBuilder(kMsgTimerSynced).Long("HostID", hostId).Queue();
  } else if (how == End::kGaveUp && !SessionShuttingDown()) {
    net::Raise(kErrSyncPlayers, "");
  }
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
    net::Raise(kErrTimerRunning, "ZRV_StartTimer");
    return 0;
  }
  if (!SessionIsHost()) {
    net::Raise(kErrNotAllowed, "ZRV_StartTimer");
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
    net::Raise(kErrNotAllowed, "ZRV_StopTimer");
    return 0;
  }
  gTimerRunning.store(false);
  gTimerBase.store(0);
  const uint8_t reset = kPacketTimerReset;
  return SendMsg(0, &reset, 1, nullptr);
}

int32_t GetTimer() { return int32_t(TickCount() - gTimerBase.load()); }

bool TimerRunning() { return gTimerRunning.load(); }

void ReleaseTimerSync() { gReleases.fetch_add(1); }

void SetTimerSyncScheduleForTest(uint32_t waitMs, int attempts) {
  gSyncWaitMs.store(waitMs);
  gSyncAttempts.store(attempts);
}

void SendTimerStartTo(int32_t player) {
  const uint8_t start = kPacketTimerStart;
  int32_t r = 0;
  if (SendLibraryPacket(player, &start, 1, nullptr, &r)) return;
  if (r != dp::DPNERR_INVALIDPLAYER || SessionShuttingDown()) {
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
        if (SendLibraryPacket(player, &kind, 1, nullptr, &result) || result != dp::DPNERR_INVALIDPLAYER)
          break;
      }
      net::WorkerEnded();
    }).detach();
  } catch (...) {
    net::WorkerEnded();
  }
}

namespace {

// Handlers of the timer packets, run by the receive path under ReceiveQueueLock; each returns true
// when it queued an event. Kinds 6, 8 and 9 are taken only on a non-host and only from the session's
// host; kind 8 only from the player that a synchronisation pinged last.

bool OnTimerStart(const ReceivedPacket& p) {
  if (!FromSessionHost(p)) return false;
  // Counted before the shutdown test: a shutdown either waits for this worker or is seen here.
  net::WorkerStarted();
  if (SessionShuttingDown()) {
    net::WorkerEnded();
    return false;
  }
  try {
    std::thread(SyncThread, p.sender, gReleases.load()).detach();
  } catch (...) {
    net::WorkerEnded();
    net::Raise(kErrSyncPlayers, "");
  }
  return false;
}

bool OnTimerPing(const ReceivedPacket& p) {
  uint8_t reply[5];
  reply[0] = kPacketTimerReply;
  const uint32_t v = uint32_t(GetTimer());
  StoreLe32(reply + 1, v);
  SendMsg(p.sender, reply, sizeof reply, nullptr);
  return false;
}

bool OnTimerReply(const ReceivedPacket& p) {
  if (p.size < kWireHeaderSize + 4) return false;
  const int32_t pinged = gPinged.load();
  if (pinged == 0 || p.sender != pinged || SessionIsHost()) return false;
  const uint8_t* v = p.data + kWireHeaderSize;
  std::lock_guard lock(gReplyMutex);
  gReplyValue = int32_t(LoadLe32(v));
  gReplyTick = TickCount();
  ++gReplies;
  return false;
}

bool OnTimerReset(const ReceivedPacket& p) {
  if (!FromSessionHost(p)) return false;
  const bool queued = EventBuilder(kMsgTimerReset).Long("HostID", p.sender).Queue();
  gTimerBase.store(0);
  gReleases.fetch_add(1);  // every waiting sync ends now, with event 26 after this event 27
  return queued;
}

// The receive path dispatches the timer's packets through its handler table, as it does the file
// transfer's.
struct Registration {
  Registration() {
    RegisterPacketHandler(kPacketTimerStart, &OnTimerStart);
    RegisterPacketHandler(kPacketTimerPing, &OnTimerPing);
    RegisterPacketHandler(kPacketTimerReply, &OnTimerReply);
    RegisterPacketHandler(kPacketTimerReset, &OnTimerReset);
  }
} gRegistration;

}  // namespace

}  // namespace zrv
