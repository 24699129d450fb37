// Exports of the error queue and the log file.
#include "multiplayer/errors.h"
#include "multiplayer/frame.h"

using namespace zrv;

ZRV_API int32_t ZRV_ErrorOption(int32_t mode) {
  // An atomic store, so no lock is needed: a raise on another thread sees either the old mode or
  // the new one. The value is stored as given, without a range check.
  frame().ErrorMode.store(mode);
  return 0;
}

ZRV_API int32_t ZRV_SetLogFile(const char* fileName, int32_t append) {
  SetLogFile(TextArg(fileName), append);
  return 0;
}

// Gives -1, not the number of entries, when at least one error is waiting. ZRV_ErrorQueueCount
// gives the number.
ZRV_API int32_t ZRV_CheckErrors(void) { return ErrorCount() > 0 ? -1 : 0; }

ZRV_API int32_t ZRV_GetErrorCode(void) { return OldestErrorCode(); }

ZRV_API ZRV_TEXT ZRV_GetErrorText(void) { return ReturnString(OldestErrorText()); }

// Looks up the fixed text only; the queue is neither read nor changed.
ZRV_API ZRV_TEXT ZRV_GetErrorMsg(int32_t code) { return ReturnString(ErrorMessage(code)); }

ZRV_API ZRV_TEXT ZRV_GetErrorLocalTime(void) { return ReturnString(OldestErrorTime()); }

ZRV_API int32_t ZRV_GetErrorGameTime(void) { return OldestErrorGameTime(); }

ZRV_API int32_t ZRV_CatchError(int32_t code, const char* text) {
  RaiseErrorText(code, TextArg(text));
  return 0;
}

ZRV_API int32_t ZRV_ClearError(void) {
  ClearOldestError();
  return 0;
}

ZRV_API int32_t ZRV_ClearErrors(void) {
  ClearAllErrors();
  return 0;
}

ZRV_API int32_t ZRV_ErrorQueueCount(void) { return QueuedErrors(); }
