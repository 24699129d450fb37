// The host's CPU load with 16 clients: one host process and 16 client processes on 127.0.0.1, each
// client sending the game's 38-byte state message at 25 Hz, the host draining its queue once per
// 60 Hz frame as the game does. Prints the host's CPU time as a share of one core, beside the same load
// on raw ENet measured first in the same run (16 raw ENet clients sending the same 38 bytes unreliably,
// a raw ENet host draining its events once per frame), and the ratio.
//   bench_multiplayer_host_load [seconds]      (default 10)
#include <dlfcn.h>
#include <enet/enet.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "zarvik.h"

namespace {

constexpr const char* kGuid = "{24E43049-A98D-441F-A96C-DB8EB8DB5F37}";
constexpr int kClients = 16;

struct Lib {
  decltype(&ZRV_Initialize) Initialize;
  decltype(&ZRV_CreateHost) CreateHost;
  decltype(&ZRV_Connect) Connect;
  decltype(&ZRV_SendByte) SendByte;
  decltype(&ZRV_SendInteger) SendInteger;
  decltype(&ZRV_UpdateNetwork) UpdateNetwork;
  decltype(&ZRV_CheckMessages) CheckMessages;
  decltype(&ZRV_GetMessageID) GetMessageID;
  decltype(&ZRV_ClearMessage) ClearMessage;
  decltype(&ZRV_Shutdown) Shutdown;
};

Lib Load() {
  void* h = dlopen(ZARVIK_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    std::fprintf(stderr, "cannot load %s: %s\n", ZARVIK_LIB_PATH, dlerror());
    std::exit(2);
  }
  Lib l{};
#define BIND(name) l.name = reinterpret_cast<decltype(l.name)>(dlsym(h, "ZRV_" #name))
  BIND(Initialize);
  BIND(CreateHost);
  BIND(Connect);
  BIND(SendByte);
  BIND(SendInteger);
  BIND(UpdateNetwork);
  BIND(CheckMessages);
  BIND(GetMessageID);
  BIND(ClearMessage);
  BIND(Shutdown);
#undef BIND
  return l;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int PickPort() { return 20000 + static_cast<int>(getpid() % 20000); }

[[noreturn]] void Client(int port, int slot, int seconds) {
  Lib z = Load();
  if (!z.Initialize(kGuid, 8, 0x89) || !z.Connect("bench", "", "127.0.0.1", port, "", 0)) _exit(3);
  // Wait for the connect to complete (event 3), then send state at 25 Hz.
  const auto start = std::chrono::steady_clock::now();
  bool connected = false;
  while (!connected && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    while (z.CheckMessages()) {
      if (z.GetMessageID() == 3) connected = true;
      z.ClearMessage();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!connected) _exit(4);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds + 2);
  auto next = std::chrono::steady_clock::now();
  int x = 0;
  while (std::chrono::steady_clock::now() < end) {
    z.SendByte(5), z.SendByte(slot), z.SendInteger(x++ % 480), z.SendInteger(352), z.SendInteger(1);
    z.SendInteger(40), z.SendInteger(3), z.SendByte(9), z.SendByte(99);
    z.UpdateNetwork(0, 1, 500, 48);
    while (z.CheckMessages()) z.ClearMessage();
    next += std::chrono::milliseconds(40);
    std::this_thread::sleep_until(next);
  }
  z.Shutdown();
  _exit(0);
}

// --- the raw ENet anchor ---

[[noreturn]] void RawClient(int port, int seconds) {
  if (enet_initialize() != 0) _exit(3);
  ENetHost* c = enet_host_create(nullptr, 1, 2, 0, 0);
  ENetAddress a{};
  enet_address_set_host(&a, "127.0.0.1");
  a.port = static_cast<enet_uint16>(port);
  ENetPeer* peer = c ? enet_host_connect(c, &a, 2, 0) : nullptr;
  if (!peer) _exit(3);
  ENetEvent e;
  bool connected = false;
  const auto start = std::chrono::steady_clock::now();
  while (!connected && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    if (enet_host_service(c, &e, 10) > 0 && e.type == ENET_EVENT_TYPE_CONNECT) connected = true;
  if (!connected) _exit(4);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds + 2);
  auto next = std::chrono::steady_clock::now();
  std::uint8_t payload[38] = {5};
  while (std::chrono::steady_clock::now() < end) {
    enet_peer_send(peer, 1, enet_packet_create(payload, sizeof payload, ENET_PACKET_FLAG_UNSEQUENCED));
    while (enet_host_service(c, &e, 0) > 0)
      if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
    next += std::chrono::milliseconds(40);
    std::this_thread::sleep_until(next);
  }
  enet_host_destroy(c);
  _exit(0);
}

// Starts the 16 client processes, each this program run anew with `mode`.
std::vector<pid_t> StartClients(const char* self, const char* mode, int port, int seconds) {
  std::vector<pid_t> children;
  for (int i = 0; i < kClients; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      execl("/proc/self/exe", self, mode, std::to_string(port).c_str(), std::to_string(i + 1).c_str(),
            std::to_string(seconds).c_str(), static_cast<char*>(nullptr));
      _exit(5);
    }
    children.push_back(pid);
  }
  return children;
}

void StopClients(const std::vector<pid_t>& children) {
  for (pid_t pid : children) kill(pid, SIGTERM);
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
}

// A host's load: `drain` takes what arrived (answering how many state messages); it runs once per 60 Hz
// frame, two seconds for everybody to connect, then `seconds` measured.
struct HostLoad {
  double cpuPercent = 0;  // of one core
  double rate = 0;        // state messages a second
};
template <typename Drain>
HostLoad MeasureHost(int seconds, Drain drain) {
  auto frame = [&] {
    const long n = drain();
    std::this_thread::sleep_for(std::chrono::microseconds(16667));
    return n;
  };
  const auto warm = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < warm) frame();
  long messages = 0;
  const double cpu0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(seconds)) messages += frame();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = CpuSeconds() - cpu0;
  return HostLoad{100.0 * cpu / wall, messages / wall};
}

// The raw ENet host's load for the same clients.
HostLoad RawHostLoad(int port, int seconds, const char* self) {
  if (enet_initialize() != 0) return {};
  ENetAddress a{};
  a.host = ENET_HOST_ANY;
  a.port = static_cast<enet_uint16>(port);
  ENetHost* h = enet_host_create(&a, kClients + 1, 2, 0, 0);
  if (!h) return {};
  const std::vector<pid_t> children = StartClients(self, "--raw-client", port, seconds);
  const HostLoad load = MeasureHost(seconds, [h] {
    long n = 0;
    ENetEvent e;
    while (enet_host_service(h, &e, 0) > 0) {
      if (e.type != ENET_EVENT_TYPE_RECEIVE) continue;
      ++n;
      enet_packet_destroy(e.packet);
    }
    return n;
  });
  StopClients(children);
  enet_host_destroy(h);
  return load;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--client")
    Client(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc == 5 && std::string(argv[1]) == "--raw-client") RawClient(std::atoi(argv[2]), std::atoi(argv[4]));
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int port = PickPort();
  // The raw anchor first, before the library is loaded into this process.
  const HostLoad raw = RawHostLoad(port + 1, seconds, argv[0]);
  Lib z = Load();
  if (!z.Initialize(kGuid, 8, 0x85) || !z.CreateHost(port, "VOBODAZIVA", "", "", kClients + 1)) {
    std::fprintf(stderr, "cannot host on port %d\n", port);
    return 2;
  }
  // Each client runs this program anew, so it has a library state of its own.
  const std::vector<pid_t> children = StartClients(argv[0], "--client", port, seconds);
  const HostLoad lib = MeasureHost(seconds, [&z] {
    long n = 0;
    while (z.CheckMessages()) {
      if (z.GetMessageID() == 7) ++n;
      z.ClearMessage();
    }
    return n;
  });
  StopClients(children);
  z.Shutdown();
  std::printf(
      "host with %d clients at 25 Hz: library %.0f state messages/s received, host CPU %.2f%% of one core "
      "(target under 2%%); raw ENet %.0f/s, %.2f%%; ratio %.2f\n",
      kClients, lib.rate, lib.cpuPercent, raw.rate, raw.cpuPercent,
      raw.cpuPercent > 0 ? lib.cpuPercent / raw.cpuPercent : 0.0);
  return 0;
}
