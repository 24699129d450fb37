// The Game-Timer: a session-wide millisecond clock started by the host and kept in step on the
// other players by a ping and reply of library packets (kinds 6 to 9).
#pragma once

#include <cstdint>

namespace zrv {

// Milliseconds of the system's monotonic clock, cut to 32 bits (wraps like a tick count).
uint32_t TickCount();

int32_t StartTimer();
int32_t StopTimer();
int32_t GetTimer();
bool TimerRunning();
// Releases every waiting synchronisation (ZRV_Shutdown).
void ReleaseTimerSync();

// Sends the start packet to one newly created player (host with a running timer).
void SendTimerStartTo(int32_t player);

// A synchronisation waits for the host's reply to its first ping this long, and twice as long after
// every further ping; it sends this many pings (15 s in all) before it gives up with error 77.
constexpr uint32_t kTimerSyncWaitMs = 1000;
constexpr int kTimerSyncAttempts = 4;
// For tests: synchronisations started afterwards wait and try this way.
void SetTimerSyncScheduleForTest(uint32_t waitMs, int attempts);

}  // namespace zrv
