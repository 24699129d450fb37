/*
 * Passes the network modules' calls on to the frame, the error queue and the ban list; the only
 * state it touches itself is the frame's Initialized word and worker count.
 */
#include "multiplayer/session_frame.h"

#include "multiplayer/errors.h"
#include "multiplayer/ini.h"

namespace zrv::net {

void Raise(int32_t code, const char* location) { RaiseError(code, location ? location : ""); }

void RaiseText(int32_t code, const std::string& text) { RaiseErrorText(code, text); }

bool Initialized() { return IsInitialized(); }

// The word holds -1 for true, like the exports' results.
void SetInitialized(bool on) { frame().Initialized.store(on ? -1 : 0); }

ZRV_TEXT ReturnText(std::string_view text) { return ReturnString(text); }

// Needs a matching WorkerEnded, or Shutdown waits its full limit.
void WorkerStarted() { frame().WorkerThreadCount.fetch_add(1); }

void WorkerEnded() { frame().WorkerThreadCount.fetch_sub(1); }

int32_t WorkerCount() { return frame().WorkerThreadCount.load(); }

void StopCallbackForShutdown() { StopCallbackThread(); }

void ResetFrameForShutdown() {
  ResetBanListForShutdown();
  ResetErrorsForShutdown();
}

bool IsBannedAddress(const std::string& ip) { return IsBanned(ip) != 0; }

}  // namespace zrv::net
