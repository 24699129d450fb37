// Session start and shutdown: ZRV_Initialize makes the session object (Server, Client or Peer)
// over the session layer, hosting and connecting use it, and the ordered shutdown ends every
// module's part of the session. What the modules read of the session is in session_state.h.
#pragma once

#include <cstdint>

#include "multiplayer/session_state.h"

namespace zrv {

// The internal steps of ZRV_Initialize, kept separate for tests.
bool CheckGuidText(const char* text);    // raises 25
bool CheckSessionFlags(uint32_t flags);  // raises 21 to 24

// Exports' bodies (extern "C" wrappers live in exports_session.cpp).
int32_t Initialize(const char* guidText, int32_t provider, uint32_t flags);
int32_t Shutdown();
int32_t CreateHost(uint32_t port, const char* sessionName, const char* password, const char* sessionData,
                   uint32_t maxPlayers);
int32_t Connect(const char* playerName, const char* playerData, const char* host, uint32_t port,
                const char* password, int32_t sync);
int32_t CancelConnect();
int32_t TerminateSession();

}  // namespace zrv
