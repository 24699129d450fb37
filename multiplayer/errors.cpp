// Errors: the fixed texts, the ErrorQueue, the log file and the three error modes.
#include "multiplayer/errors.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>

#include "multiplayer/frame.h"

namespace zrv {

namespace {

// One code and its text. The texts are string literals, so a pointer returned by ErrorMessage
// stays valid for the life of the library.
struct ErrorText {
  int32_t code;
  const char* text;
};

// The fixed texts of the library's codes, in code order (71 has none).
constexpr ErrorText kErrorTexts[] = {
    {kErrSuccess, "Success!"},
    {kErrFailure, "Failure!"},
    {kErrNotInitialized, "Must ignite Zarvik first!"},
    {kErrAlreadyInitialized, "Must shutdown before initializing again!"},
    {kErrComInit, "Could not initialize COM!"},
    {kErrAddressCreate, "Could not create required instance for DirectPlay8Address object."},
    {kErrAddressShutdown, "Problems on DirectPlay8Address shutdown!"},
    {kErrServerCreate, "Could not create a DirectPlay8Server object."},
    {kErrServerInit, "Could not initialize the DirectPlay8Server object."},
    {kErrServerShutdown, "Problems on DirectPlay8Server shutdown!"},
    {kErrClientCreate, "Could not create a DirectPlay8Client object."},
    {kErrClientInit, "Could not initialize the DirectPlay8Client object."},
    {kErrClientShutdown, "Problems on DirectPlay8Client shutdown!"},
    {kErrPeerCreate, "Could not create a DirectPlay8Peer object."},
    {kErrPeerInit, "Could not initialize the DirectPlay8Peer object."},
    {kErrPeerShutdown, "Problems on DirectPlay8Peer shutdown!"},
    {kErrCountProviders, "Problems when trying to count service providers."},
    {kErrGetProviders, "Problems when trying to retrieve service providers."},
    {kErrSetProvider, "Could not set the desired service provider."},
    {kErrCountDevices, "Problems when trying to count providers' devices!"},
    {kErrGetDevices, "Problems when trying to retrieve providers' devices!"},
    {kErrProvidersNotEnumerated, "Must enumerate providers first!"},
    {kErrSessionTypeConflict, "Conflicting flags for Client/Server & Peer to Peer option."},
    {kErrSessionTypeMissing, "Session type was not passed: Client/Server or Peer to Peer."},
    {kErrGameTypeConflict, "Conflicting flags for Host/Client option."},
    {kErrGameTypeMissing, "Game type was not defined: Host or Client."},
    {kErrInvalidGameId, "GameID (GUID) is invalid!"},
    {kErrNoGameName, "A Game Name must be supplied!"},
    {kErrNoPlayerName, "A Player Name must be supplied!"},
    {kErrNoGroupName, "A Group Name must be supplied!"},
    {kErrSetPort, "Could not set the desired Port Number!"},
    {kErrBufferSize, "Could not calculate required buffer size!"},
    {kErrOutOfMemory, "Could not allocate required memory buffer!"},
    {kErrSetPlayerInfo, "Could not SET player info!"},
    {kErrGetPlayerInfo, "Could not GET player info!"},
    {kErrSetGameInfo, "Could not set game info!"},
    {kErrGetGameInfo, "Could not get game info!"},
    {kErrInvalidParam, "A parameter passed to a function is invalid!"},
    {kErrInvalidSetting, "Invalid setting identifier!"},
    {kErrOutOfBounds, "Out of bounds parameter was passed to a function call."},
    {kErrNotAllowed, "The selected operation is not allowed in the current session!"},
    {kErrHostStart, "Could not start the Host!"},
    {kErrConnect, "Could not connect to the Host!"},
    {kErrGroupCreate, "Could not create the Group!"},
    {kErrGroupAdd, "Could not add the player to the group!"},
    {kErrGroupRemove, "Problems removing the player from the group!"},
    {kErrGroupDestroy, "Problems when trying to destroy the group!"},
    {kErrPlayerDestroy, "Problems when trying to destroy the player!"},
    {kErrProcessMessage, "Could not process received message!"},
    {kErrTimerRunning, "Game-Timer already ignited!"},
    {kErrTimerOverflow, "Game-Timer was reseted due to overflow."},
    {kErrHostRejected, "The connection request was rejected by the host."},
    {kErrInvalidApplication,
     "The globally unique identifier (guid) supplied for the application is invalid."},
    {kErrInvalidDeviceAddress, "The address for the local computer or adapter is invalid."},
    {kErrInvalidFlags, "The Flags passed to this method are invalid."},
    {kErrInvalidHostAddress, "The specified remote address is invalid."},
    {kErrInvalidInstance, "The guid for the application instance is invalid."},
    {kErrInvalidInterface,
     "The Interface parameter is invalid. This value will be returned in a connect request if the connecting "
     "player was not a client in a client/server game or a peer in a peer-to-peer game."},
    {kErrInvalidPassword, "An invalid password was supplied when attempting to join a private game session."},
    {kErrNoConnection, "No communication link was established."},
    {kErrNotHost,
     "The client attempted to connect to a nonhost computer. Additionally, this error value may be returned "
     "by a nonhost that tried to set the application description."},
    {kErrSessionFull,
     "The request to connect to the host or server failed because the maximum number of players allotted tor "
     "the session has been reached."},
    {kErrAlreadyConnected, "The application is already connected to the session."},
    {kErrLayerInitialized, "The application has already been initialized."},
    {kErrTerminateSession, "Problems trying to terminate the session!"},
    {kErrStreamEmpty, "There is no data in the data stream!"},
    {kErrConnectionLost, "The service provider connection was reset while data was being sent."},
    {kErrInvalidPlayer, "The player ID is not recognized as a valid player ID for this session."},
    {kErrInvalidGroup, "The group ID is not recognized as a valid group ID for this session."},
    {kErrTimedOut, "The operation could not complete because it has timed out."},
    {kErrPlayerIp, "Could not retrieve the Player IP!"},
    {kErrConnectionInfo, "Could not retrieve the connection info!"},
    {kErrDropPlayerIp, "Could not drop the player IP."},
    {kErrCancelSend, "Could not cancel the message sending."},
    {kErrGameInformation, "Could not retrieve the game information."},
    {kErrTransferHandle, "The file transfer handle is invalid."},
    {kErrFileName, "The supplied file name is invalid."},
    {kErrSyncPlayers, "Could not sync all players!"},
    {kErrInfoNotSet, "The requested info was never set, or the required buffer could not be allocated."},
    {kErrThreadPoolCreate, "Could not create a DirectPlay8ThreadPool Object."},
    {kErrThreadPoolInit, "Could not initialize the DirectPlay8ThreadPool object."},
    {kErrThreadPoolShutdown, "Problems on DirectPlay8ThreadPool shutdown!"},
    {kErrWinSock, "Could not initialize WinSock!"},
    {kErrGetConnectionCaps, "Could not get connection capabilities!"},
    {kErrSetConnectionCaps, "Could not set connection capabilities!"},
    {kErrGetProviderCaps, "Could not get provider capabilities!"},
    {kErrSetProviderCaps, "Could not set provider capabilities!"},
    {kErrUnexpectedPop, "Unexpected POP for File-Handle Stack."},
    {kErrEmptyPop, "Trying to POP from an empty File-Handle Stack."},
    {kErrDataBlockCreate, "Could not create a DataBlock recipient!"},
    {kErrFieldCreate, "Could not create a Field recipient!"},
    {kErrSplineCreate, "Could not create a Spline recipient!"},
    {kErrUnpredicted, "Unpredicted error!"},
    {kErrStopEnumeration, "Could not stop Hosts Enumeration!"},
    {kErrHttpStart, "Could not start HTTP engine!"},
    {kErrUrlAccess, "Could not access the given URL!"},
    {kErrGroupInfo, "Could not retrieve Group Information!"},
    {kErrNotReady, "The object is not yet ready for use!"},
    {kErrCanceled, "Operation canceled by the application."},
    {kErrGroupMembers, "Could not read the group members list!"},
};

// The answer for a code the table does not list, so ErrorMessage does not return null.
constexpr const char* kUndefinedError = "Undefined Error!";

// One queued error as it was when raised: both times are taken then, not when the application
// reads the entry, and the text already includes the location.
struct ErrorEntry {
  int32_t code;
  int32_t gameTime;
  std::tm utc;
  std::string text;
};

struct ErrorState {
  std::deque<ErrorEntry> queue;  // oldest first; guarded by ErrorLock
  // Moves in step with the queue's size: QueueEntry raises it after a successful push and
  // ClearOldestError lowers it with the pop, both under ErrorLock.
  std::atomic<int32_t> queuedErrors{0};
  std::string logFileName;  // guarded by ErrorLock
};

// Created on first use and not destroyed, so an error raised while the process is exiting still
// finds its queue and lock-guarded file name.
ErrorState& state() {
  static ErrorState* const s = new ErrorState;
  return *s;
}

// Null means the system clock; SetUtcClockForTest puts a replacement here.
std::atomic<UtcClock> g_clock{nullptr};

std::tm SystemUtcTime() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  // Fills the caller's own struct, where plain gmtime would share one static buffer between
  // threads.
  gmtime_r(&now, &utc);
  return utc;
}

// A log line may not carry line breaks of its own: they would forge further lines.
std::string OneLine(std::string line) {
  // Each break character becomes one space, so the length is unchanged: "a\r\nb" turns into "a",
  // two spaces and "b".
  for (char& ch : line) {
    if (ch == '\r' || ch == '\n') ch = ' ';
  }
  return line;
}

// Appends an error at the back of the queue. The lock is held from reading the timer to raising
// the counter, so other threads see the entry and its count appear together.
void QueueEntry(int32_t code, std::string message) {
  LockGuard lock(frame().ErrorLock);
  if (!AllocationAllowed()) return;  // the entry cannot be allocated: the error is dropped
  GameTimerHook timer = GetGameTimerHook();
  // Reading the timer may itself raise (and queue) an error first; ErrorLock is recursive.
  const int32_t gameTime = timer ? timer() : 0;
  try {
    state().queue.push_back(ErrorEntry{code, gameTime, CurrentUtcTime(), std::move(message)});
  } catch (...) {
    // Running out of memory drops the error and returns before the counter is raised, so counter
    // and queue size still agree. Nothing is thrown at the code that was only reporting a problem.
    return;
  }
  state().queuedErrors.fetch_add(1);
}

// Builds the line and copies the file name under ErrorLock, then writes under FileLock. The first
// lock is released before the second is taken, so slow disk access does not hold up threads that
// queue or read errors.
void LogLine(int32_t code, std::string_view location, std::string_view text) {
  std::string line;
  std::string fileName;
  {
    LockGuard lock(frame().ErrorLock);
    line = OneLine(FormatLogLine(CurrentUtcTime(), code, location, text));
    fileName = state().logFileName;
  }
  // An empty name means that no log file is set, and the line is discarded.
  if (fileName.empty()) return;
  // Added after OneLine has run, which would otherwise turn this line ending into spaces as well.
  line += "\r\n";
  LockGuard lock(frame().FileLock);
  // The file is opened for each line, so one that was deleted meanwhile is created again. O_APPEND
  // puts each write at the current end, and O_NONBLOCK makes opening a named pipe without a reader
  // fail instead of hanging the caller.
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return;  // the line is lost
  size_t done = 0;
  // A write may take only part of the line: if 30 of 50 bytes go out, the next round writes the
  // remaining 20. An error or a write of zero bytes ends the loop.
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

// Gives for example "ZRV_GetPlayerIP - Could not retrieve the Player IP!", or the bare text when
// the location is empty.
std::string ComposeMessage(int32_t code, std::string_view location) {
  std::string message;
  if (!location.empty()) {
    message.assign(location);
    message += " - ";
  }
  message += ErrorMessage(code);
  return message;
}

}  // namespace

// A linear search by code, so a lookup does not depend on the table's order; if a code were listed
// twice, the first entry would win.
const char* ErrorMessage(int32_t code) {
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  return kUndefinedError;
}

// The mode is read once per error, and in a mode other than queue or log the error is dropped. The
// queue gets the location joined to the text, while the log gets it separately because
// FormatLogLine places it after the code.
void RaiseError(int32_t code, std::string_view location) {
  switch (frame().ErrorMode.load()) {
    case ZRV_ERRORS_QUEUE:
      QueueEntry(code, ComposeMessage(code, location));
      break;
    case ZRV_ERRORS_LOG:
      LogLine(code, location, ErrorMessage(code));
      break;
    default:
      break;
  }
}

// Uses the caller's wording in place of the table's and adds no location. For the queue the text
// is copied, so the view need not outlive the call.
void RaiseErrorText(int32_t code, std::string_view text) {
  switch (frame().ErrorMode.load()) {
    case ZRV_ERRORS_QUEUE:
      QueueEntry(code, std::string(text));
      break;
    case ZRV_ERRORS_LOG:
      LogLine(code, {}, text);
      break;
    default:
      break;
  }
}

// In log mode this does nothing, unlike RaiseError, which would write a line.
void RaiseErrorQueueOnly(int32_t code, std::string_view location) {
  if (frame().ErrorMode.load() == ZRV_ERRORS_QUEUE) QueueEntry(code, ComposeMessage(code, location));
}

int32_t ErrorCount() {
  LockGuard lock(frame().ErrorLock);
  return static_cast<int32_t>(state().queue.size());
}

int32_t QueuedErrors() {
  LockGuard lock(frame().ErrorLock);
  return state().queuedErrors.load();
}

// Reads the front entry without removing it. New errors go to the back, so this and the other
// Oldest getters describe the same entry until something clears it; a clear from another thread
// between two getters moves them on to the next one.
int32_t OldestErrorCode() {
  LockGuard lock(frame().ErrorLock);
  return state().queue.empty() ? 0 : state().queue.front().code;
}

std::string OldestErrorText() {
  LockGuard lock(frame().ErrorLock);
  return state().queue.empty() ? std::string() : state().queue.front().text;
}

std::string OldestErrorTime() {
  LockGuard lock(frame().ErrorLock);
  // The stored UTC time is turned into text only here, when it is asked for.
  return state().queue.empty() ? std::string() : FormatErrorTime(state().queue.front().utc);
}

int32_t OldestErrorGameTime() {
  LockGuard lock(frame().ErrorLock);
  return state().queue.empty() ? 0 : state().queue.front().gameTime;
}

void ClearOldestError() {
  LockGuard lock(frame().ErrorLock);
  // An empty queue is left alone, which keeps the counter from dropping below zero.
  if (state().queue.empty()) return;
  state().queuedErrors.fetch_sub(1);
  state().queue.pop_front();
}

void ClearAllErrors() {
  // Held across the whole loop, so another thread cannot add errors while it empties.
  // ClearOldestError locks again inside, which works only because ErrorLock is recursive.
  LockGuard lock(frame().ErrorLock);
  while (!state().queue.empty()) ClearOldestError();
}

// With `append` 0 an existing file of that name is deleted at once; the new one appears only when
// LogLine writes its first line. An empty name turns logging to a file off and deletes nothing.
void SetLogFile(std::string_view fileName, int32_t append) {
  const std::string name(fileName);
  if (append == 0 && !name.empty()) {
    // Keeps the delete from falling in the middle of a line being written. This lock ends with the
    // block, so FileLock and ErrorLock are taken one after the other, as in LogLine, and not
    // nested.
    LockGuard lock(frame().FileLock);
    if (FileExists(name)) ::unlink(name.c_str());
  }
  LockGuard lock(frame().ErrorLock);
  state().logFileName = name;
}

std::string LogFileName() {
  LockGuard lock(frame().ErrorLock);
  return state().logFileName;
}

// Empties the queue and forgets the log file's name under one hold of ErrorLock. The file itself
// and the error mode are not touched.
void ResetErrorsForShutdown() {
  LockGuard lock(frame().ErrorLock);
  ClearAllErrors();
  state().logFileName.clear();
}

std::string FormatErrorTime(const std::tm& utc) {
  char text[64];
  // struct tm counts years from 1900 and months from 0, hence the two additions: year 124, month
  // 2, day 5 at 07:08:09 gives "20240305 07:08:09".
  std::snprintf(text, sizeof text, "%d%02d%02d %02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

// Joins time, code, location and text with " - ", leaving out the location and its separator when
// it is empty. Line breaks in the parts pass through; LogLine removes them afterwards.
std::string FormatLogLine(const std::tm& utc, int32_t code, std::string_view location,
                          std::string_view text) {
  std::string line = FormatErrorTime(utc);
  line += " - ";
  line += std::to_string(code);
  line += " - ";
  if (!location.empty()) {
    line += location;
    line += " - ";
  }
  line += text;
  return line;
}

// Passing null brings the system clock back.
void SetUtcClockForTest(UtcClock clock) { g_clock.store(clock); }

std::tm CurrentUtcTime() {
  // Loaded once into a local, so the pointer that is tested is also the one called, even if
  // another thread changes the clock in between.
  UtcClock clock = g_clock.load();
  return clock ? clock() : SystemUtcTime();
}

}  // namespace zrv
