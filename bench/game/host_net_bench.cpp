// The host's network step with 15 clients: this process runs the game's real host code (its library
// binding, HostSession, the host dispatcher HostMessages with the host tick it ends in, and
// RoomStateWait, as the session frame does on the host) in a 60 Hz frame loop against 15 client
// processes on 127.0.0.1. Each client joins as the game's client does (connect, handshake request,
// the handshake reply naming its slot, the player-info message with its name and slot digits) and
// then sends the game's state message at 25 Hz while draining its queue.
//
// Prints the host's per-frame network time (median, 99th percentile, maximum; target under 1 ms),
// the state messages per second the host received, and the bytes per second per client the host
// sent and received, from the library's connection statistics (payload bytes of the session layer,
// without the ENet, UDP and IP headers).
//   bench_game_host_net [seconds]      (default 10, at most 60)
// It always ends its clients, and exits 0 also when a run fails (the failure is printed), so that a
// run of every benchmark goes on.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>

#include "game/catalogue.h"
#include "game/gamestate.h"
#include "game/net/binding.h"
#include "game/net/host.h"
#include "game/net/hosting.h"
#include "game/net/hosttick.h"
#include "game/net/protocol.h"
#include "game/net/roomstate.h"
#include "game/players.h"
#include "game/session.h"
#include "game/settings.h"
#include "game/sound.h"
#include "game/sprite.h"
#include "game/startup.h"
#include "game/tables.h"
#include "game/text.h"
#include "platform/display/display.h"
#include "platform/system/system.h"
#include "zarvik.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClients = 15;
constexpr auto kFrame = std::chrono::microseconds(16667);
constexpr auto kStateInterval = std::chrono::milliseconds(40);
constexpr int kJoinTimeoutSeconds = 12;
constexpr int kWarmupMs = 1000;
// The send options of the game's two send helpers.
constexpr int32_t kReliablePriority = 2, kReliableTimeout = 1500, kReliableFlags = 50;
constexpr int32_t kFrequentPriority = 1, kFrequentTimeout = 500, kFrequentFlags = 48;
constexpr int32_t kEventConnectionInfo = 20;

// ------------------------------------------------------------------ the client processes

struct Lib {
  decltype(&ZRV_Initialize) Initialize;
  decltype(&ZRV_Connect) Connect;
  decltype(&ZRV_SendByte) SendByte;
  decltype(&ZRV_SendInteger) SendInteger;
  decltype(&ZRV_SendString) SendString;
  decltype(&ZRV_UpdateNetwork) UpdateNetwork;
  decltype(&ZRV_ClearStream) ClearStream;
  decltype(&ZRV_CheckMessages) CheckMessages;
  decltype(&ZRV_GetMessageID) GetMessageID;
  decltype(&ZRV_GetByte) GetByte;
  decltype(&ZRV_GetInteger) GetInteger;
  decltype(&ZRV_FieldGetInteger) FieldGetInteger;
  decltype(&ZRV_ClearMessage) ClearMessage;
  decltype(&ZRV_Shutdown) Shutdown;
};

// The client loads the library as the game does, from the program's own folder.
bool LoadClientLibrary(Lib& l) {
  const std::string path = platform::sys::BesideExecutable(game::kLibraryFileName);
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    std::fprintf(stderr, "client: cannot load %s: %s\n", path.c_str(), dlerror());
    return false;
  }
  bool ok = true;
  auto bind = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::decay_t<decltype(fn)>>(dlsym(h, name));
    if (!fn) ok = false;
  };
  bind(l.Initialize, "ZRV_Initialize");
  bind(l.Connect, "ZRV_Connect");
  bind(l.SendByte, "ZRV_SendByte");
  bind(l.SendInteger, "ZRV_SendInteger");
  bind(l.SendString, "ZRV_SendString");
  bind(l.UpdateNetwork, "ZRV_UpdateNetwork");
  bind(l.ClearStream, "ZRV_ClearStream");
  bind(l.CheckMessages, "ZRV_CheckMessages");
  bind(l.GetMessageID, "ZRV_GetMessageID");
  bind(l.GetByte, "ZRV_GetByte");
  bind(l.GetInteger, "ZRV_GetInteger");
  bind(l.FieldGetInteger, "ZRV_FieldGetInteger");
  bind(l.ClearMessage, "ZRV_ClearMessage");
  bind(l.Shutdown, "ZRV_Shutdown");
  if (!ok) std::fprintf(stderr, "client: %s lacks an entry point\n", path.c_str());
  return ok;
}

volatile sig_atomic_t g_clientStop = 0;
void OnClientStop(int) { g_clientStop = 1; }

// One client: joins, then sends its state at 25 Hz until it is told to stop (SIGTERM) or its own
// deadline passes. Exit status 0 after a join, 3 to 6 when it could not join.
[[noreturn]] void RunClient(int port, int seconds, int index) {
  signal(SIGTERM, OnClientStop);
  Lib z{};
  if (!LoadClientLibrary(z)) _exit(3);
  char name[16];
  std::snprintf(name, sizeof name, "bot%02d", index);
  if (!z.Initialize(game::kApplicationGuid, game::kProviderTcpIp, game::kClientInitFlags) ||
      !z.Connect(name, "", "127.0.0.1", port, "", 0)) {
    _exit(4);
  }
  auto send = [&](int32_t priority, int32_t timeout, int32_t flags) {
    if (!z.UpdateNetwork(0, priority, timeout, flags)) z.ClearStream();
  };
  // The join: connect complete, then the handshake request; the host's handshake reply names the
  // slot, and the player-info message (name of 8 characters, then the slot's digits, then the skin)
  // makes the client a named player in the host's roster.
  int slot = 0;
  const auto joinEnd = Clock::now() + std::chrono::seconds(kJoinTimeoutSeconds + 3);
  while (slot == 0 && !g_clientStop && Clock::now() < joinEnd) {
    while (z.CheckMessages()) {
      const int32_t id = z.GetMessageID();
      if (id == game::kEventConnectComplete) {
        if (z.FieldGetInteger("Error") != 0) _exit(5);
        z.SendByte(game::kHandshakeMsg);
        send(kReliablePriority, kReliableTimeout, kReliableFlags);
      } else if (id == game::kEventApplication && (z.GetByte(0) & 0xFF) == game::kHandshakeMsg) {
        const int s = z.GetByte(1) & 0xFF;
        if (s >= 1 && s < game::kMaxPlayers && z.GetInteger(2) == game::kProtocolVersion) slot = s;
      } else if (id == game::kEventTerminateSession) {
        _exit(5);
      }
      z.ClearMessage();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (slot == 0) _exit(6);
  std::string info = game::Justify(name, 8, "C") + std::to_string(slot);
  z.SendByte(game::kPlayerInfoMsg), z.SendString(info.c_str()), z.SendInteger(index % 8);
  send(kReliablePriority, kReliableTimeout, kReliableFlags);
  // The state message of the game's client, at its rate. The score counts the messages sent, so the
  // host's roster shows how many of them it applied.
  const auto end = Clock::now() + std::chrono::seconds(seconds + kJoinTimeoutSeconds + 10);
  auto next = Clock::now();
  int32_t sequence = 0;
  while (!g_clientStop && Clock::now() < end) {
    ++sequence;
    z.SendByte(game::kPlayerStateMsg), z.SendByte(slot), z.SendInteger(32 + sequence % 448),
        z.SendInteger(352);
    z.SendInteger(sequence & 1), z.SendInteger(32 + index), z.SendInteger(sequence);
    z.SendByte(9), z.SendByte(game::kNoFollowedSlot);
    send(kFrequentPriority, kFrequentTimeout, kFrequentFlags);
    while (z.CheckMessages()) z.ClearMessage();
    next += kStateInterval;
    std::this_thread::sleep_until(next);
  }
  z.Shutdown();
  _exit(0);
}

// ------------------------------------------------------------------ the host's children

std::vector<pid_t> g_children;

// Ends every client still running: asked first, then killed; each is waited for.
void EndChildren() {
  for (pid_t pid : g_children) kill(pid, SIGTERM);
  const auto give_up = Clock::now() + std::chrono::seconds(3);
  std::vector<pid_t> left = g_children;
  while (!left.empty() && Clock::now() < give_up) {
    left.erase(std::remove_if(left.begin(), left.end(),
                              [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; }),
               left.end());
    if (!left.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (pid_t pid : left) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  g_children.clear();
}

void OnHostSignal(int sig) {
  for (pid_t pid : g_children) kill(pid, SIGKILL);
  signal(sig, SIG_DFL);
  raise(sig);
}

// ------------------------------------------------------------------ the host

bool StartUpHost() {
  using namespace game;
  // The game's own start-up, headless, without the title screen, the sound and the questions.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  StartUpHeadless();
  // libZarvik.so from the program's folder, as the game's BindLibrary loads it, but a missing
  // library is reported here instead of ending the program.
  if (!BindLibraryFrom(platform::sys::BesideExecutable(kLibraryFileName))) return false;
  CreateRoster();
  CreatePlayTables();
  SoundOn = 0;
  SeedRandom();
  return true;
}

// The menu's host choice (HostGame) on a port of this run instead of the game's fixed one.
bool HostOn(int port) {
  using namespace game;
  ResetNetworkState();
  if (!HostSession(port, kHostPlayerName, kSessionName)) {
    LibraryEntryPoints.ZRV_Shutdown();
    return false;
  }
  LibraryEntryPoints.ZRV_StartTimer();
  IsHost = 1;
  Roster[0].netId = 0;
  PlayerName = Justify("host", 8, "C");
  Players[0].name = PlayerName;
  Roster[0].name = PlayerName;
  GameState.singlePlayer = 0;
  OwnSlot = 0;
  return true;
}

int NamedClients() {
  int n = 0;
  for (int slot = 1; slot < game::kMaxPlayers; ++slot)
    if (game::Roster[slot].netId != -1 && game::Roster[slot].netId != 0 && !game::Roster[slot].name.empty())
      ++n;
  return n;
}

// The network step of the game's session frame on the host.
void NetworkStep() {
  if (game::GameState.roomDataPending == 1) game::AwaitingRoomState = 1;
  game::HostMessages();
  game::RoomStateWait();
}

// The time the network step spends inside the library's send (ZRV_UpdateNetwork), to tell the
// game's own work from the library's: the game's table entry is wrapped for the measured window.
decltype(&ZRV_UpdateNetwork) g_realUpdateNetwork = nullptr;
double g_sendMs = 0;
int g_sends = 0;
int32_t TimedUpdateNetwork(int32_t target, int32_t priority, int32_t timeout, int32_t flags) {
  const auto a = Clock::now();
  const int32_t r = g_realUpdateNetwork(target, priority, timeout, flags);
  g_sendMs += std::chrono::duration<double, std::milli>(Clock::now() - a).count();
  ++g_sends;
  return r;
}

// The library's statistics of one client's connection, as the host sees it.
struct ConnStats {
  bool ok = false;
  int64_t sent = 0, received = 0, packetsSent = 0, packetsReceived = 0, messages = 0, dropped = 0;
};

// Asks the library for the connection info of netId (event 20) and reads it. Whatever else stands
// ahead of it in the receive queue is dropped (counted in *skipped); this runs outside the timed
// step, right after a network step emptied the queue, so that is at most a message or two.
ConnStats ReadConnStats(int32_t netId, int* skipped) {
  using game::LibraryEntryPoints;
  ConnStats s;
  if (LibraryEntryPoints.ZRV_GetConnectionInfo(netId) == 0) return s;
  while (LibraryEntryPoints.ZRV_CheckMessages()) {
    if (LibraryEntryPoints.ZRV_GetMessageID() == kEventConnectionInfo) {
      auto f = [](const char* name) -> int64_t {
        return static_cast<uint32_t>(game::LibraryEntryPoints.ZRV_FieldGetInteger(name));
      };
      s.ok = true;
      s.sent = f("BytesSentGuaranteed") + f("BytesSentNonGuaranteed");
      s.packetsSent = f("PacketsSentGuaranteed") + f("PacketsSentNonGuaranteed");
      s.received = f("BytesReceivedGuaranteed") + f("BytesReceivedNonGuaranteed");
      s.packetsReceived = f("PacketsReceivedGuaranteed") + f("PacketsReceivedNonGuaranteed");
      s.messages = f("MessagesReceived");
      s.dropped = f("PacketsDropped");
      LibraryEntryPoints.ZRV_ClearMessage();
      return s;
    }
    ++*skipped;
    LibraryEntryPoints.ZRV_ClearMessage();
  }
  return s;
}

struct Snapshot {
  std::array<int32_t, game::kMaxPlayers> netId{};
  std::array<int32_t, game::kMaxPlayers> score{};
  std::array<ConnStats, game::kMaxPlayers> stats{};
};

Snapshot Take(int* skipped) {
  Snapshot s;
  for (int slot = 1; slot < game::kMaxPlayers; ++slot) {
    s.netId[slot] = game::Roster[slot].netId;
    s.score[slot] = game::Roster[slot].score;
    if (s.netId[slot] != -1 && s.netId[slot] != 0) s.stats[slot] = ReadConnStats(s.netId[slot], skipped);
  }
  return s;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t i =
      std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

int Fail(const std::string& why) {
  EndChildren();
  if (game::BoundEntryCount() > 0) game::LibraryEntryPoints.ZRV_Shutdown();
  std::printf("bench_game_host_net: FAILED: %s\n", why.c_str());
  std::fflush(stdout);
  return 0;
}

// The frame loop of the session: the network step, then the rest of the 60 Hz frame.
template <typename OnFrame>
void Frames(Clock::time_point until, OnFrame&& onFrame) {
  auto next = Clock::now();
  while (Clock::now() < until) {
    onFrame();
    next += kFrame;
    const auto now = Clock::now();
    if (next < now) next = now;  // a late frame starts the next one from now, without catching up
    std::this_thread::sleep_until(next);
  }
}

int RunHost(const char* self, int seconds) {
  if (!StartUpHost()) return Fail("cannot load " + platform::sys::BesideExecutable(game::kLibraryFileName));
  // A port of this run (never the game's own), retried on another when it is taken.
  int port = 0;
  for (int attempt = 0; attempt < 4 && port == 0; ++attempt) {
    const int candidate = 21000 + static_cast<int>((getpid() * 7 + attempt * 977) % 20000);
    if (candidate != game::kSessionPort && HostOn(candidate)) port = candidate;
  }
  if (port == 0) return Fail("cannot host a session on 127.0.0.1");
  game::StartSession();  // the host's session as the game enters it: the lobby

  // Everything a child needs is made before the fork: the library's threads run in this process,
  // so a forked child calls nothing but exec.
  const std::string portText = std::to_string(port), secondsText = std::to_string(seconds);
  std::vector<std::string> indexTexts;
  for (int i = 0; i < kClients; ++i) indexTexts.push_back(std::to_string(i + 1));
  for (int i = 0; i < kClients; ++i) {
    const pid_t pid = fork();
    if (pid < 0) return Fail("cannot start a client process");
    if (pid == 0) {
      // A client never outlives the host, however the host ends.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() == 1) _exit(7);
      // Each client runs this program anew, so it has a library state of its own.
      execl("/proc/self/exe", self, "--client", portText.c_str(), secondsText.c_str(),
            indexTexts[static_cast<std::size_t>(i)].c_str(), static_cast<char*>(nullptr));
      _exit(8);
    }
    g_children.push_back(pid);
  }

  // Everybody joins: 15 roster slots in use, each with its player's name.
  const auto joinStart = Clock::now();
  const auto joinEnd = joinStart + std::chrono::seconds(kJoinTimeoutSeconds);
  auto next = Clock::now();
  while (NamedClients() < kClients && Clock::now() < joinEnd) {
    NetworkStep();
    next += kFrame;
    if (next < Clock::now()) next = Clock::now();
    std::this_thread::sleep_until(next);
  }
  const double joinSeconds = std::chrono::duration<double>(Clock::now() - joinStart).count();
  if (NamedClients() < kClients) {
    return Fail("only " + std::to_string(NamedClients()) + " of " + std::to_string(kClients) +
                " clients took a named roster slot within " + std::to_string(kJoinTimeoutSeconds) + " s");
  }
  Frames(Clock::now() + std::chrono::milliseconds(kWarmupMs), NetworkStep);

  int skipped = 0;
  NetworkStep();
  const Snapshot before = Take(&skipped);
  std::vector<double> all, broadcast, broadcastSend;
  all.reserve(static_cast<std::size_t>(seconds) * 61);
  int minNamed = kClients;
  g_realUpdateNetwork = game::LibraryEntryPoints.ZRV_UpdateNetwork;
  game::LibraryEntryPoints.ZRV_UpdateNetwork = &TimedUpdateNetwork;
  int sends = 0;
  const auto t0 = Clock::now();
  Frames(t0 + std::chrono::seconds(seconds), [&] {
    const int32_t due = game::HostTickDue;
    g_sendMs = 0;
    g_sends = 0;
    const auto a = Clock::now();
    NetworkStep();
    const auto b = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(b - a).count();
    all.push_back(ms);
    sends += g_sends;
    if (game::HostTickDue != due) {
      broadcast.push_back(ms);
      broadcastSend.push_back(g_sendMs);
    }
    minNamed = std::min(minNamed, NamedClients());
  });
  game::LibraryEntryPoints.ZRV_UpdateNetwork = g_realUpdateNetwork;
  NetworkStep();
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const Snapshot after = Take(&skipped);

  EndChildren();
  game::LibraryEntryPoints.ZRV_Shutdown();

  // Per client: what the host sent to it and received from it over the window.
  int measured = 0;
  double sentSum = 0, recvSum = 0, sentMin = 1e18, sentMax = 0, recvMin = 1e18, recvMax = 0;
  double pktSent = 0, pktRecv = 0;
  int64_t messages = 0, applied = 0, dropped = 0;
  for (int slot = 1; slot < game::kMaxPlayers; ++slot) {
    const ConnStats& s0 = before.stats[slot];
    const ConnStats& s1 = after.stats[slot];
    if (!s0.ok || !s1.ok || before.netId[slot] != after.netId[slot]) continue;
    ++measured;
    const double sent = static_cast<double>(s1.sent - s0.sent) / wall;
    const double recv = static_cast<double>(s1.received - s0.received) / wall;
    sentSum += sent, recvSum += recv;
    sentMin = std::min(sentMin, sent), sentMax = std::max(sentMax, sent);
    recvMin = std::min(recvMin, recv), recvMax = std::max(recvMax, recv);
    pktSent += static_cast<double>(s1.packetsSent - s0.packetsSent) / wall;
    pktRecv += static_cast<double>(s1.packetsReceived - s0.packetsReceived) / wall;
    messages += s1.messages - s0.messages;
    dropped += s1.dropped - s0.dropped;
    applied += after.score[slot] - before.score[slot];
  }
  const double median = Percentile(all, 0.5), p99 = Percentile(all, 0.99);
  const double worst = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
  std::printf(
      "bench_game_host_net: host with %d clients on 127.0.0.1 (joined in %.2f s), game state at 25 Hz, "
      "%.1f s measured\n",
      kClients, joinSeconds, wall);
  std::printf(
      "  host network step per frame (HostMessages with HostTick, RoomStateWait): median %.3f ms, "
      "p99 %.3f ms, max %.3f ms over %zu frames; target under 1 ms: %s\n",
      median, p99, worst, all.size(), p99 < 1.0 ? "met" : "NOT MET");
  std::printf(
      "  frames with a world broadcast: %zu (%.1f/s), median %.3f ms, p99 %.3f ms; of that inside the "
      "library's send (ZRV_UpdateNetwork): median %.3f ms, p99 %.3f ms; sends by the host %.1f/s\n",
      broadcast.size(), static_cast<double>(broadcast.size()) / seconds, Percentile(broadcast, 0.5),
      Percentile(broadcast, 0.99), Percentile(broadcastSend, 0.5), Percentile(broadcastSend, 0.99),
      static_cast<double>(sends) / seconds);
  std::printf(
      "  state messages received by the host: %.0f/s (library count), %.0f/s applied to the roster "
      "(%.1f/s per client)\n",
      static_cast<double>(messages) / wall, static_cast<double>(applied) / wall,
      static_cast<double>(applied) / wall / std::max(1, measured));
  if (measured > 0) {
    std::printf(
        "  per client, library payload bytes: host sends %.0f B/s (min %.0f, max %.0f, %.1f packets/s), "
        "receives %.0f B/s (min %.0f, max %.0f, %.1f packets/s)\n",
        sentSum / measured, sentMin, sentMax, pktSent / measured, recvSum / measured, recvMin, recvMax,
        pktRecv / measured);
  }
  std::printf(
      "  connections measured %d of %d, fewest named slots during the window %d, packets dropped %lld, "
      "messages skipped reading the statistics %d\n",
      measured, kClients, minNamed, static_cast<long long>(dropped), skipped);
  std::fflush(stdout);
  if (measured != kClients || minNamed != kClients) {
    std::printf("bench_game_host_net: FAILED: not every client stayed connected and measured\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--client") == 0)
    RunClient(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  if (seconds < 1 || seconds > 60) seconds = 10;
  std::atexit(EndChildren);  // the game code ends the program with exit() on fatal errors
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) signal(sig, OnHostSignal);
  const int status = RunHost(argv[0], seconds);
  std::fflush(stdout);
  // The library and the game's state are not torn down further: the process ends here.
  _exit(status);
}
