// A stand-in library for the binding tests: it exports only a few of the entry points the game
// binds, and records the sends it is asked for.
#include <cstdint>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
struct SendRecord {
  int32_t target, priority, timeout, flags;
};
SendRecord g_last{-99, -99, -99, -99};
int32_t g_sends = 0, g_clears = 0, g_sendResult = -1;
}  // namespace

EXPORT const char* ZRV_GetVersion(void) { return "partial 1.0"; }
EXPORT const char* ZRV_GetString(int32_t) { return nullptr; }
EXPORT int32_t ZRV_SendByte(int32_t value) { return value; }
EXPORT int32_t ZRV_UpdateNetwork(int32_t target, int32_t priority, int32_t timeout, int32_t flags) {
  g_last = {target, priority, timeout, flags};
  ++g_sends;
  return g_sendResult;
}
EXPORT int32_t ZRV_ClearStream(void) {
  ++g_clears;
  return -1;
}

// Test controls (not part of the library's interface).
EXPORT void Partial_SetSendResult(int32_t result) { g_sendResult = result; }
EXPORT void Partial_LastSend(int32_t* out) {
  out[0] = g_last.target;
  out[1] = g_last.priority;
  out[2] = g_last.timeout;
  out[3] = g_last.flags;
  out[4] = g_sends;
  out[5] = g_clears;
}
