// Errors: the fixed texts of the library's codes, the one process-wide error sink with its
// three modes (drop, queue, log file) and the ErrorQueue read by the error exports.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace zrv {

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
int32_t ErrorCount();              // entries, counted by walking the queue
int32_t QueuedErrors();            // the interlocked count, read under ErrorLock
int32_t OldestErrorCode();         // 0 when empty
std::string OldestErrorText();     // "" when empty
std::string OldestErrorTime();     // UTC "YYYYMMDD HH:MM:SS"; "" when empty
int32_t OldestErrorGameTime();     // 0 when empty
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
std::string FormatLogLine(const std::tm& utc, int32_t code, std::string_view location,
                          std::string_view text);

// The UTC clock used for entries and log lines; tests may fix it. Null restores the system
// clock.
using UtcClock = std::tm (*)();
void SetUtcClockForTest(UtcClock clock);
std::tm CurrentUtcTime();

}  // namespace zrv
