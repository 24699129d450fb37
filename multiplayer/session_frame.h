// What the network families use of the library frame and the error queue, in one place: the
// locks they take, raising errors, text results, the Initialized word and the worker count.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "multiplayer/errors.h"
#include "multiplayer/frame.h"
#include "multiplayer/include/zarvik.h"

namespace zrv::net {

// The locks of the network families (recursive; taken in the library's one lock order:
// ReceiveQueueLock, StreamLock, ..., SendLock, ContextLock, CrcLock, ...).
inline RankedLock& ReceiveQueueLock() { return frame().ReceiveQueueLock; }
inline RankedLock& StreamLock() { return frame().StreamLock; }
inline RankedLock& SendLock() { return frame().SendLock; }
inline RankedLock& ContextLock() { return frame().ContextLock; }

// Raises an error code with its fixed text; `location` may be null (no location).
void Raise(int32_t code, const char* location);
// Raises an error with its own text (the form ZRV_CatchError adds).
void RaiseText(int32_t code, const std::string& text);

bool Initialized();
void SetInitialized(bool on);

// A text result in the current string mode.
ZRV_TEXT ReturnText(std::string_view text);

// Worker threads of the library (timer synchronisation, transfers, downloads).
void WorkerStarted();
void WorkerEnded();
int32_t WorkerCount();

// Parts of the frame that ZRV_Shutdown resets.
void StopCallbackForShutdown();
void ResetFrameForShutdown();  // error queue emptied, log-file and ban-file names cleared, session ban list emptied

// The ban check of an indicated connection.
bool IsBannedAddress(const std::string& ip);

}  // namespace zrv::net
