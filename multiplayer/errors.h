// Errors: the fixed texts of the library's codes, the one process-wide error sink with its
// three modes (drop, queue, log file) and the ErrorQueue read by the error exports.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace zrv {

// The library's error codes, each named after its fixed text (the table in errors.cpp). Every
// raise names its code.
enum ErrorCode : int32_t {
  kErrSuccess = -1,
  kErrFailure = 0,
  kErrNotInitialized = 1,
  kErrAlreadyInitialized = 2,
  kErrComInit = 3,
  kErrAddressCreate = 4,
  kErrAddressShutdown = 5,
  kErrServerCreate = 6,
  kErrServerInit = 7,
  kErrServerShutdown = 8,
  kErrClientCreate = 9,
  kErrClientInit = 10,
  kErrClientShutdown = 11,
  kErrPeerCreate = 12,
  kErrPeerInit = 13,
  kErrPeerShutdown = 14,
  kErrCountProviders = 15,
  kErrGetProviders = 16,
  kErrSetProvider = 17,
  kErrCountDevices = 18,
  kErrGetDevices = 19,
  kErrProvidersNotEnumerated = 20,
  kErrSessionTypeConflict = 21,
  kErrSessionTypeMissing = 22,
  kErrGameTypeConflict = 23,
  kErrGameTypeMissing = 24,
  kErrInvalidGameId = 25,
  kErrNoGameName = 26,
  kErrNoPlayerName = 27,
  kErrNoGroupName = 28,
  kErrSetPort = 29,
  kErrBufferSize = 30,
  kErrOutOfMemory = 31,
  kErrSetPlayerInfo = 32,
  kErrGetPlayerInfo = 33,
  kErrSetGameInfo = 34,
  kErrGetGameInfo = 35,
  kErrInvalidParam = 36,
  kErrInvalidSetting = 37,
  kErrOutOfBounds = 38,
  kErrNotAllowed = 39,
  kErrHostStart = 40,
  kErrConnect = 41,
  kErrGroupCreate = 42,
  kErrGroupAdd = 43,
  kErrGroupRemove = 44,
  kErrGroupDestroy = 45,
  kErrPlayerDestroy = 46,
  kErrProcessMessage = 47,
  kErrTimerRunning = 48,
  kErrTimerOverflow = 49,
  kErrHostRejected = 50,
  kErrInvalidApplication = 51,
  kErrInvalidDeviceAddress = 52,
  kErrInvalidFlags = 53,
  kErrInvalidHostAddress = 54,
  kErrInvalidInstance = 55,
  kErrInvalidInterface = 56,
  kErrInvalidPassword = 57,
  kErrNoConnection = 58,
  kErrNotHost = 59,
  kErrSessionFull = 60,
  kErrAlreadyConnected = 61,
  kErrLayerInitialized = 62,
  kErrTerminateSession = 63,
  kErrStreamEmpty = 64,
  kErrConnectionLost = 65,
  kErrInvalidPlayer = 66,
  kErrInvalidGroup = 67,
  kErrTimedOut = 68,
  kErrPlayerIp = 69,
  kErrConnectionInfo = 70,
  kErrServerInfo = 71,  // the server's info could not be read; no fixed text ("Undefined Error!")
  kErrDropPlayerIp = 72,
  kErrCancelSend = 73,
  kErrGameInformation = 74,
  kErrTransferHandle = 75,
  kErrFileName = 76,
  kErrSyncPlayers = 77,
  kErrInfoNotSet = 78,
  kErrThreadPoolCreate = 79,
  kErrThreadPoolInit = 80,
  kErrThreadPoolShutdown = 81,
  kErrWinSock = 82,
  kErrGetConnectionCaps = 83,
  kErrSetConnectionCaps = 84,
  kErrGetProviderCaps = 85,
  kErrSetProviderCaps = 86,
  kErrUnexpectedPop = 87,
  kErrEmptyPop = 88,
  kErrDataBlockCreate = 89,
  kErrFieldCreate = 90,
  kErrSplineCreate = 91,
  kErrUnpredicted = 92,
  kErrStopEnumeration = 93,
  kErrHttpStart = 94,
  kErrUrlAccess = 95,
  kErrGroupInfo = 96,
  kErrNotReady = 97,
  kErrCanceled = 98,
  kErrGroupMembers = 99,
};

// The fixed text of a code: -1 "Success!", 0 "Failure!", 1-99; "Undefined Error!" otherwise
// (71 included).
const char* ErrorMessage(int32_t code);

// Raises `code` with its fixed text, prefixed by `location` and " - " when the location is not
// empty (an export gives its own name; engines give none). Keeps, logs or drops it according to
// ErrorMode. May be called under any library lock.
void RaiseError(int32_t code, std::string_view location = {});
// Raises `code` with `text` as the whole message (no location, not the fixed text).
void RaiseErrorText(int32_t code, std::string_view text);
// Raises only when ErrorMode is 1 (queue); used where a log write could break the lock order.
void RaiseErrorQueueOnly(int32_t code, std::string_view location = {});

// The ErrorQueue, oldest entry first. Reading does not remove.
int32_t ErrorCount();           // entries, counted by walking the queue
int32_t QueuedErrors();         // the interlocked count, read under ErrorLock
int32_t OldestErrorCode();      // 0 when empty
std::string OldestErrorText();  // "" when empty
std::string OldestErrorTime();  // UTC "YYYYMMDD HH:MM:SS"; "" when empty
int32_t OldestErrorGameTime();  // 0 when empty
void ClearOldestError();
void ClearAllErrors();

// The log file of mode 2. SetLogFile deletes an existing regular file of that name at once when
// `append` is 0, then remembers the name.
void SetLogFile(std::string_view fileName, int32_t append);
std::string LogFileName();
// ZRV_Shutdown with a session up: empties the queue and forgets the log-file name.
void ResetErrorsForShutdown();

// "YYYYMMDD HH:MM:SS" of a UTC time.
std::string FormatErrorTime(const std::tm& utc);
// One log line (without CR LF): time, " - ", code, " - ", [location, " - "], text.
std::string FormatLogLine(const std::tm& utc, int32_t code, std::string_view location, std::string_view text);

// The UTC clock used for entries and log lines; tests may fix it. Null restores the system
// clock.
using UtcClock = std::tm (*)();
void SetUtcClockForTest(UtcClock clock);
std::tm CurrentUtcTime();

}  // namespace zrv
