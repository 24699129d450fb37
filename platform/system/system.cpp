#include "platform/system/system.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

namespace platform::sys {

// ------------------------------------------------------------------------------------------- clock

namespace {
std::atomic<ClockSource> g_clockSource{nullptr};

// The count starts near 0 when the program starts, so that it stays positive for the first 24.8 days
// (start-up draws a seed from Rand(0, MilliSecs()), which needs a positive upper end to be random).
std::chrono::steady_clock::time_point ProgramStart() {
  static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  return start;
}
// Fixes the start while the program loads, even if nothing asks for the time until much later.
[[maybe_unused]] const std::chrono::steady_clock::time_point g_startAtLoad = ProgramStart();
}  // namespace

std::int32_t MilliSecs() {
  if (ClockSource source = g_clockSource.load(std::memory_order_acquire)) return source();
  const auto elapsed = std::chrono::steady_clock::now() - ProgramStart();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  // Keep the low 32 bits: the count wraps like a 32-bit tick counter.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms)));
}

void SetClockSource(ClockSource source) { g_clockSource.store(source, std::memory_order_release); }

void Delay(int ms) {
  if (ms <= 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ------------------------------------------------------------------------------------------ random

namespace {
std::mutex g_randomLock;

std::mt19937& Generator() {
  static std::mt19937 generator(
      static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  return generator;
}
}  // namespace

int Rand(int lo, int hi) {
  if (hi <= lo) return lo;
  std::lock_guard<std::mutex> lock(g_randomLock);
  std::uniform_int_distribution<int> dist(lo, hi);
  return dist(Generator());
}

int Rand(int hi) { return Rand(1, hi); }

float RandFloat(float lo, float hi) {
  if (!(hi > lo)) return lo;
  std::lock_guard<std::mutex> lock(g_randomLock);
  std::uniform_real_distribution<float> dist(lo, hi);
  float v = dist(Generator());
  return v < hi ? v : lo;  // the distribution may round up to hi; keep the range half-open
}

void SeedRnd(std::uint32_t seed) {
  std::lock_guard<std::mutex> lock(g_randomLock);
  Generator().seed(seed);
}

// ------------------------------------------------------------------------------ messages and errors

namespace {
// The message box uses SDL when the process has it loaded and its video is up. SDL is looked up at run
// time so that this layer (also linked into the multiplayer library) does not depend on it.
constexpr std::uint32_t kSdlInitVideo = 0x20;
constexpr std::uint32_t kSdlMessageBoxError = 0x10;
constexpr std::uint32_t kSdlMessageBoxInformation = 0x40;

bool ShowSdlMessageBox(const std::string& title, const std::string& text, bool serious) {
  using WasInitFn = std::uint32_t (*)(std::uint32_t);
  using DriverFn = const char* (*)();
  using ShowFn = int (*)(std::uint32_t, const char*, const char*, void*);
  auto wasInit = reinterpret_cast<WasInitFn>(dlsym(RTLD_DEFAULT, "SDL_WasInit"));
  auto driver = reinterpret_cast<DriverFn>(dlsym(RTLD_DEFAULT, "SDL_GetCurrentVideoDriver"));
  auto show = reinterpret_cast<ShowFn>(dlsym(RTLD_DEFAULT, "SDL_ShowSimpleMessageBox"));
  if (wasInit == nullptr || driver == nullptr || show == nullptr) return false;
  if (wasInit(kSdlInitVideo) == 0) return false;
  const char* name = driver();
  if (name == nullptr) return false;
  const std::string videoDriver = name;
  if (videoDriver == "dummy" || videoDriver == "offscreen") return false;  // nobody could see it
  const std::uint32_t flags = serious ? kSdlMessageBoxError : kSdlMessageBoxInformation;
  return show(flags, title.c_str(), text.c_str(), nullptr) == 0;
}
}  // namespace

void MessageBox(const std::string& title, const std::string& text, bool serious) {
  if (ShowSdlMessageBox(title, text, serious)) return;
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
}

void FatalError(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::exit(-1);
}

// --------------------------------------------------------------------------------- shared libraries

LibraryHandle LoadSharedLibrary(const std::string& path, std::string* error) {
  LibraryHandle lib;
  if (path.empty()) {
    if (error != nullptr) *error = "empty library path";
    return lib;
  }
  dlerror();
  lib.native = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib.native == nullptr && error != nullptr) {
    const char* why = dlerror();
    *error = why != nullptr ? why : "cannot load library";
  }
  return lib;
}

void* FindSymbol(LibraryHandle lib, const char* name) {
  if (!lib || name == nullptr) return nullptr;
  return dlsym(lib.native, name);
}

void UnloadSharedLibrary(LibraryHandle& lib) {
  if (lib) dlclose(lib.native);
  lib.native = nullptr;
}

// ------------------------------------------------------------------------------ program environment

std::string ExecutableDir() {
  std::string buffer(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return ".";
  buffer.resize(static_cast<std::size_t>(n));
  const std::size_t slash = buffer.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  buffer.resize(slash);
  return buffer;
}

std::string BesideExecutable(const std::string& name) {
  std::string dir = ExecutableDir();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + name;
}

namespace {
std::vector<std::string>& StoredCommandLine() {
  static std::vector<std::string> args;
  return args;
}
}  // namespace

void SetCommandLine(int argc, const char* const* argv) {
  auto& args = StoredCommandLine();
  args.clear();
  if (argv == nullptr) return;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
}

const std::vector<std::string>& CommandLine() { return StoredCommandLine(); }

}  // namespace platform::sys
