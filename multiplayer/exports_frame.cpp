// Exports of the library frame: version, string mode, callback, text parsing, queue limit.
#include "multiplayer/frame.h"
#include "multiplayer/receive.h"

using namespace zrv;

ZRV_API ZRV_TEXT ZRV_GetVersion(void) { return ReturnString(kVersionText); }

ZRV_API int32_t ZRV_StringOption(int32_t mode) {
  // Atomic like the error mode, so it can change while other threads are running.
  frame().StringMode.store(mode);
  return 0;
}

ZRV_API int32_t ZRV_SetCallBack(ZRV_CALLBACK procedure) { return SetCallBack(procedure); }

ZRV_API ZRV_TEXT ZRV_ParseString(const char* text, int32_t index, const char* separator) {
  return ReturnString(ParseStringField(TextArg(text), index, TextArg(separator)));
}

ZRV_API int32_t ZRV_SetReceiveQueueLimit(int32_t limit) {
  // The limit changes under the queue's lock, so it stays the same for code that holds that lock.
  LockGuard lock(frame().ReceiveQueueLock);
  // Ten is the smallest limit: 3, 0 and -1 all become 10, while 50 stays 50.
  SetReceiveQueueLimit(limit < 10 ? 10 : limit);
  return 0;
}
