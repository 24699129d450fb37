// Exports of the session lifecycle and the game timer.
#include "multiplayer/include/zarvik.h"
#include "multiplayer/session.h"
#include "multiplayer/timer.h"

using namespace zrv;

ZRV_API int32_t ZRV_Initialize(const char* guid, int32_t provider, int32_t flags) {
  // The cast keeps the bit pattern, so flags of -1 arrive as 0xFFFFFFFF with all bits set.
  return Initialize(guid, provider, uint32_t(flags));
}
ZRV_API int32_t ZRV_Shutdown(void) { return Shutdown(); }
ZRV_API int32_t ZRV_CreateHost(int32_t port, const char* name, const char* password, const char* data,
                               int32_t maxPlayers) {
  // Negative numbers are not refused here: maxPlayers of -1 becomes 4294967295 before CreateHost
  // sees it.
  return CreateHost(uint32_t(port), name, password, data, uint32_t(maxPlayers));
}
ZRV_API int32_t ZRV_Connect(const char* playerName, const char* playerData, const char* host, int32_t port,
                            const char* password, int32_t synchronous) {
  // Only the port changes type; the texts and the synchronous switch reach Connect as given.
  return Connect(playerName, playerData, host, uint32_t(port), password, synchronous);
}
ZRV_API int32_t ZRV_CancelConnect(void) { return CancelConnect(); }
ZRV_API int32_t ZRV_TerminateSession(void) { return TerminateSession(); }

ZRV_API int32_t ZRV_StartTimer(void) { return StartTimer(); }
ZRV_API int32_t ZRV_StopTimer(void) { return StopTimer(); }
ZRV_API int32_t ZRV_GetTimer(void) { return GetTimer(); }
