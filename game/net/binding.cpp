#include "game/net/binding.h"

#include <cstdio>
#include <cstdlib>

#include "game/players.h"
#include "platform/system/system.h"

namespace game {

namespace {

// Called by every placeholder: the entry the game called is missing from the library.
// Like any runtime error of the program it is reported and the program ends (status -1).
[[noreturn]] void UninitialisedEntryCalled() {
  platform::sys::MessageBox("voboonline", kUninitialisedEntry, true);
  std::exit(-1);
}

// One placeholder per entry signature; it never returns.
template <typename F>
struct Placeholder;
template <typename R, typename... A>
struct Placeholder<R (*)(A...)> {
  static R Call(A...) { UninitialisedEntryCalled(); }
};

int g_boundCount = 0;
std::vector<std::string> g_missing;

}  // namespace

LibraryEntryPointsType::LibraryEntryPointsType() {
#define GAME_ZRV_PLACEHOLDER(name) name = &Placeholder<decltype(&::name)>::Call;
  GAME_ZRV_BOUND_EXPORTS(GAME_ZRV_PLACEHOLDER)
#undef GAME_ZRV_PLACEHOLDER
}

LibraryEntryPointsType LibraryEntryPoints;

bool BindLibraryFrom(const std::string& path) {
  // The module is kept for the life of the process and never released.
  platform::sys::LibraryHandle module = platform::sys::LoadSharedLibrary(path);
  if (!module) return false;
  LibraryEntryPointsType table;
  int bound = 0;
  std::vector<std::string> missing;
#define GAME_ZRV_LOOKUP(name)                                   \
  if (void* entry = platform::sys::FindSymbol(module, #name)) { \
    table.name = reinterpret_cast<decltype(&::name)>(entry);    \
    ++bound;                                                    \
  } else {                                                      \
    missing.push_back(#name);                                   \
  }
  GAME_ZRV_BOUND_EXPORTS(GAME_ZRV_LOOKUP)
#undef GAME_ZRV_LOOKUP
  LibraryEntryPoints = table;
  g_boundCount = bound;
  g_missing = std::move(missing);
  return true;
}

void BindLibrary() {
  // Only the program's own folder is searched: a library planted on the search path or in the
  // working folder is never picked up.
  BindLibraryAt(platform::sys::BesideExecutable(kLibraryFileName));
}

void BindLibraryAt(const std::string& path) {
  if (!BindLibraryFrom(path)) {
    platform::sys::MessageBox("voboonline", kLibraryLoadFailure, false);
    std::exit(-1);
  }
}

int BoundEntryCount() { return g_boundCount; }

std::vector<std::string> MissingEntryNames() { return g_missing; }

std::string LibraryText(const char* fromLibrary) {
  return fromLibrary ? std::string(fromLibrary) : std::string();
}

namespace {
constexpr int32_t kReliablePriority = 2, kReliableTimeout = 1500, kReliableFlags = 50;
constexpr int32_t kFrequentPriority = 1, kFrequentTimeout = 500, kFrequentFlags = 48;

void Send(int32_t target, int32_t priority, int32_t timeout, int32_t flags) {
  if (!LibraryEntryPoints.ZRV_UpdateNetwork(target, priority, timeout, flags)) {
    // A refused send keeps its items in the outgoing stream; drop them so the next message starts
    // clean instead of being appended behind this one.
    LibraryEntryPoints.ZRV_ClearStream();
  }
}
}  // namespace

int SendReliable(int slot) {
  if (slot < 0 || slot >= kMaxPlayers) {
    // No roster slot names no player: the message is dropped rather than sent to everybody.
    LibraryEntryPoints.ZRV_ClearStream();
    return 0;
  }
  const int32_t target = slot == 0 ? 0 : Roster[static_cast<std::size_t>(slot)].netId;
  Send(target, kReliablePriority, kReliableTimeout, kReliableFlags);
  return 0;
}

int SendFrequent() {
  Send(0, kFrequentPriority, kFrequentTimeout, kFrequentFlags);
  return 0;
}

int SendReliableTo(int32_t netId) {
  Send(netId, kReliablePriority, kReliableTimeout, kReliableFlags);
  return 0;
}

int32_t ZrvSendByte(int value) { return LibraryEntryPoints.ZRV_SendByte(value); }
int32_t ZrvSendInteger(int32_t value) { return LibraryEntryPoints.ZRV_SendInteger(value); }
int32_t ZrvSendString(const std::string& text) {
  // The library copies what it keeps; the game's text is already one byte per character.
  return LibraryEntryPoints.ZRV_SendString(text.c_str());
}
std::string ZrvGetString(int32_t field) { return LibraryText(LibraryEntryPoints.ZRV_GetString(field)); }
std::string ZrvParseString(const std::string& text, int32_t piece, const std::string& separator) {
  return LibraryText(LibraryEntryPoints.ZRV_ParseString(text.c_str(), piece, separator.c_str()));
}

}  // namespace game
