// The system layer: millisecond clock, random numbers, message box, fatal errors, loading a shared
// library by path, the program's own folder and the command line.
//
// Every function may be called from any thread unless said otherwise; the game calls them from its one
// thread. Nothing here needs a display: the message box falls back to standard error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::sys {

// ------------------------------------------------------------------------------------------- clock

// Milliseconds on a monotonic clock, as a 32-bit signed count. The count starts near 0 when the program
// starts and wraps from INT32_MAX to INT32_MIN (after about 24.8 days, and every 49.7 days after that);
// callers compare times by subtraction or, as the sound guard does, treat "now below the last time" as
// a wrap.
std::int32_t MilliSecs();

// Replaces the clock for tests: while `source` is set, MilliSecs() returns source(). nullptr restores
// the real clock. Not meant for the game itself.
using ClockSource = std::int32_t (*)();
void SetClockSource(ClockSource source);

// Sleeps the calling thread for at least `ms` milliseconds (0 or less: yields).
void Delay(int ms);

// ------------------------------------------------------------------------------------------ random

// A random integer in the inclusive range lo..hi, uniformly distributed. When hi < lo the range is
// empty and the result is lo (so Rand(1, 0) is 1, never a crash or an out-of-range value).
int Rand(int lo, int hi);

// A random integer in 1..hi (Rand(1, hi)); hi < 1 gives 1.
int Rand(int hi);

// A random real in the half-open range [lo, hi); hi <= lo gives lo.
float RandFloat(float lo, float hi);

// Restarts the random sequence from `seed`: the same seed gives the same sequence of Rand results.
// Before the first call the generator is seeded from the clock.
void SeedRnd(std::uint32_t seed);

// ------------------------------------------------------------------------------ messages and errors

// Shows `text` under `title` and waits until it is dismissed. When a display is up (SDL's video
// subsystem is initialised and a message box can be shown) this is an SDL message box, marked as an
// error when `serious` is true; otherwise (no display, dummy driver, headless) the text is written as one
// line "title: text" to standard error and the call returns at once.
void MessageBox(const std::string& title, const std::string& text, bool serious = false);

// Writes `text` and a line feed to standard error and ends the program with exit status -1 (255).
[[noreturn]] void FatalError(const std::string& text);

// --------------------------------------------------------------------------------- shared libraries

// A shared library loaded with dlopen. The handle is plain data; a null handle means "not loaded".
struct LibraryHandle {
  void* native = nullptr;
  explicit operator bool() const { return native != nullptr; }
};

// Loads the shared library at `path` (a path containing '/' is used as is; a bare name goes through the
// system's search order). Symbols are bound at load (RTLD_NOW) and kept private to the library
// (RTLD_LOCAL). On failure the handle is null and, when `error` is given, it receives dlerror()'s text.
LibraryHandle LoadSharedLibrary(const std::string& path, std::string* error = nullptr);

// The address of the exported entry `name` in `lib`, or nullptr when `lib` is null or lacks it.
void* FindSymbol(LibraryHandle lib, const char* name);

// Typed form of FindSymbol, e.g. auto fn = FindFunction<int (*)(int)>(lib, "ZRV_GetByte").
template <typename Fn>
Fn FindFunction(LibraryHandle lib, const char* name) {
  return reinterpret_cast<Fn>(FindSymbol(lib, name));
}

// Unloads `lib` (dlclose) and sets it to null. Harmless on a null handle. The game never unloads its
// library; tests do.
void UnloadSharedLibrary(LibraryHandle& lib);

// ------------------------------------------------------------------------------ program environment

// The folder that holds the running executable (from /proc/self/exe), without a trailing '/', e.g.
// "/home/me/vobo/bin". Falls back to "." when it cannot be read.
std::string ExecutableDir();

// ExecutableDir() + "/" + name, e.g. BesideExecutable("libZarvik.so").
std::string BesideExecutable(const std::string& name);

// Stores the command line as given to main. Call once at start-up.
void SetCommandLine(int argc, const char* const* argv);

// The stored command line: element 0 is the program, the arguments follow. Empty before
// SetCommandLine.
const std::vector<std::string>& CommandLine();

}  // namespace platform::sys
