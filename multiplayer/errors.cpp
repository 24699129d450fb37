// Errors: the fixed texts, the ErrorQueue, the log file and the three error modes.
#include "multiplayer/errors.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>

#include "multiplayer/frame.h"
#include "multiplayer/ini.h"

namespace zrv {

namespace {

struct ErrorText {
  int32_t code;
  const char* text;
};

// The fixed texts of the library's codes, in code order (71 has none).
constexpr ErrorText kErrorTexts[] = {
    {-1, "Success!"},
    {0, "Failure!"},
    {1, "Must ignite Zarvik first!"},
    {2, "Must shutdown before initializing again!"},
    {3, "Could not initialize COM!"},
    {4, "Could not create required instance for DirectPlay8Address object."},
    {5, "Problems on DirectPlay8Address shutdown!"},
    {6, "Could not create a DirectPlay8Server object."},
    {7, "Could not initialize the DirectPlay8Server object."},
    {8, "Problems on DirectPlay8Server shutdown!"},
    {9, "Could not create a DirectPlay8Client object."},
    {10, "Could not initialize the DirectPlay8Client object."},
    {11, "Problems on DirectPlay8Client shutdown!"},
    {12, "Could not create a DirectPlay8Peer object."},
    {13, "Could not initialize the DirectPlay8Peer object."},
    {14, "Problems on DirectPlay8Peer shutdown!"},
    {15, "Problems when trying to count service providers."},
    {16, "Problems when trying to retrieve service providers."},
    {17, "Could not set the desired service provider."},
    {18, "Problems when trying to count providers' devices!"},
    {19, "Problems when trying to retrieve providers' devices!"},
    {20, "Must enumerate providers first!"},
    {21, "Conflicting flags for Client/Server & Peer to Peer option."},
    {22, "Session type was not passed: Client/Server or Peer to Peer."},
    {23, "Conflicting flags for Host/Client option."},
    {24, "Game type was not defined: Host or Client."},
    {25, "GameID (GUID) is invalid!"},
    {26, "A Game Name must be supplied!"},
    {27, "A Player Name must be supplied!"},
    {28, "A Group Name must be supplied!"},
    {29, "Could not set the desired Port Number!"},
    {30, "Could not calculate required buffer size!"},
    {31, "Could not allocate required memory buffer!"},
    {32, "Could not SET player info!"},
    {33, "Could not GET player info!"},
    {34, "Could not set game info!"},
    {35, "Could not get game info!"},
    {36, "A parameter passed to a function is invalid!"},
    {37, "Invalid setting identifier!"},
    {38, "Out of bounds parameter was passed to a function call."},
    {39, "The selected operation is not allowed in the current session!"},
    {40, "Could not start the Host!"},
    {41, "Could not connect to the Host!"},
    {42, "Could not create the Group!"},
    {43, "Could not add the player to the group!"},
    {44, "Problems removing the player from the group!"},
    {45, "Problems when trying to destroy the group!"},
    {46, "Problems when trying to destroy the player!"},
    {47, "Could not process received message!"},
    {48, "Game-Timer already ignited!"},
    {49, "Game-Timer was reseted due to overflow."},
    {50, "The connection request was rejected by the host."},
    {51, "The globally unique identifier (guid) supplied for the application is invalid."},
    {52, "The address for the local computer or adapter is invalid."},
    {53, "The Flags passed to this method are invalid."},
    {54, "The specified remote address is invalid."},
    {55, "The guid for the application instance is invalid."},
    {56, "The Interface parameter is invalid. This value will be returned in a connect request if the connecting player was not a client in a client/server game or a peer in a peer-to-peer game."},
    {57, "An invalid password was supplied when attempting to join a private game session."},
    {58, "No communication link was established."},
    {59, "The client attempted to connect to a nonhost computer. Additionally, this error value may be returned by a nonhost that tried to set the application description."},
    {60, "The request to connect to the host or server failed because the maximum number of players allotted tor the session has been reached."},
    {61, "The application is already connected to the session."},
    {62, "The application has already been initialized."},
    {63, "Problems trying to terminate the session!"},
    {64, "There is no data in the data stream!"},
    {65, "The service provider connection was reset while data was being sent."},
    {66, "The player ID is not recognized as a valid player ID for this session."},
    {67, "The group ID is not recognized as a valid group ID for this session."},
    {68, "The operation could not complete because it has timed out."},
    {69, "Could not retrieve the Player IP!"},
    {70, "Could not retrieve the connection info!"},
    {72, "Could not drop the player IP."},
    {73, "Could not cancel the message sending."},
    {74, "Could not retrieve the game information."},
    {75, "The file transfer handle is invalid."},
    {76, "The supplied file name is invalid."},
    {77, "Could not sync all players!"},
    {78, "The requested info was never set, or the required buffer could not be allocated."},
    {79, "Could not create a DirectPlay8ThreadPool Object."},
    {80, "Could not initialize the DirectPlay8ThreadPool object."},
    {81, "Problems on DirectPlay8ThreadPool shutdown!"},
    {82, "Could not initialize WinSock!"},
    {83, "Could not get connection capabilities!"},
    {84, "Could not set connection capabilities!"},
    {85, "Could not get provider capabilities!"},
    {86, "Could not set provider capabilities!"},
    {87, "Unexpected POP for File-Handle Stack."},
    {88, "Trying to POP from an empty File-Handle Stack."},
    {89, "Could not create a DataBlock recipient!"},
    {90, "Could not create a Field recipient!"},
    {91, "Could not create a Spline recipient!"},
    {92, "Unpredicted error!"},
    {93, "Could not stop Hosts Enumeration!"},
    {94, "Could not start HTTP engine!"},
    {95, "Could not access the given URL!"},
    {96, "Could not retrieve Group Information!"},
    {97, "The object is not yet ready for use!"},
    {98, "Operation canceled by the application."},
    {99, "Could not read the group members list!"},
};

constexpr const char* kUndefinedError = "Undefined Error!";

struct ErrorEntry {
  int32_t code;
  int32_t gameTime;
  std::tm utc;
  std::string text;
};

struct ErrorState {
  std::deque<ErrorEntry> queue;         // oldest first; guarded by ErrorLock
  std::atomic<int32_t> queuedErrors{0};
  std::string logFileName;              // guarded by ErrorLock
};

ErrorState& state() {
  static ErrorState* const s = new ErrorState;
  return *s;
}

std::atomic<UtcClock> g_clock{nullptr};

std::tm SystemUtcTime() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return utc;
}

// A log line may not carry line breaks of its own: they would forge further lines.
std::string OneLine(std::string line) {
  for (char& ch : line) {
    if (ch == '\r' || ch == '\n') ch = ' ';
  }
  return line;
}

void QueueEntry(int32_t code, std::string message) {
  LockGuard lock(frame().ErrorLock);
  if (!AllocationAllowed()) return;  // the entry cannot be allocated: the error is dropped
  GameTimerHook timer = GetGameTimerHook();
  // Reading the timer may itself raise (and queue) an error first; ErrorLock is recursive.
  const int32_t gameTime = timer ? timer() : 0;
  try {
    state().queue.push_back(ErrorEntry{code, gameTime, CurrentUtcTime(), std::move(message)});
  } catch (...) {
    return;
  }
  state().queuedErrors.fetch_add(1);
}

void LogLine(int32_t code, std::string_view location, std::string_view text) {
  std::string line;
  std::string fileName;
  {
    LockGuard lock(frame().ErrorLock);
    line = OneLine(FormatLogLine(CurrentUtcTime(), code, location, text));
    fileName = state().logFileName;
  }
  if (fileName.empty()) return;
  line += "\r\n";
  LockGuard lock(frame().FileLock);
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return;  // the line is lost
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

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

const char* ErrorMessage(int32_t code) {
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  return kUndefinedError;
}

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
  return state().queue.empty() ? std::string() : FormatErrorTime(state().queue.front().utc);
}

int32_t OldestErrorGameTime() {
  LockGuard lock(frame().ErrorLock);
  return state().queue.empty() ? 0 : state().queue.front().gameTime;
}

void ClearOldestError() {
  LockGuard lock(frame().ErrorLock);
  if (state().queue.empty()) return;
  state().queuedErrors.fetch_sub(1);
  state().queue.pop_front();
}

void ClearAllErrors() {
  LockGuard lock(frame().ErrorLock);
  while (!state().queue.empty()) ClearOldestError();
}

void SetLogFile(std::string_view fileName, int32_t append) {
  const std::string name(fileName);
  if (append == 0 && !name.empty()) {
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

void ResetErrorsForShutdown() {
  LockGuard lock(frame().ErrorLock);
  ClearAllErrors();
  state().logFileName.clear();
}

std::string FormatErrorTime(const std::tm& utc) {
  char text[64];
  std::snprintf(text, sizeof text, "%d%02d%02d %02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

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

void SetUtcClockForTest(UtcClock clock) { g_clock.store(clock); }

std::tm CurrentUtcTime() {
  UtcClock clock = g_clock.load();
  return clock ? clock() : SystemUtcTime();
}

}  // namespace zrv
