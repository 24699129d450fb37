// Network benchmarks of the Zarvik library, two processes on 127.0.0.1, each figure beside raw ENet
// measured in the same run, with their ratio:
//  1. round trip of the game's 38-byte state message through the library, unguaranteed (the
//     game's flags 48) and guaranteed (flags 2): client -> host, the host forwards it back; raw
//     ENet sends the same payload unsequenced or reliable;
//  2. one-way rate of state messages, counted as messages delivered into the receiving
//     application: the library's host reads them from its receive queue, raw ENet's receiver
//     takes them from its host service.
// Prints one line per figure; exits 0. Usage: bench_multiplayer_net [path of libZarvik.so] [oneway]
// ("oneway" measures only the one-way rates, for profiling).
#include <dlfcn.h>
#include <enet/enet.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifndef ZARVIK_LIB_PATH
#define ZARVIK_LIB_PATH "libZarvik.so"
#endif

namespace {

const char* kGuid = "{24E43049-A98D-441F-A96C-DB8EB8DB5F37}";
constexpr int kRoundTrips = 2000;
constexpr int kOneWay = 200000;

// CPU time of this process (all its threads), in microseconds.
double CpuUs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

double NowUs() {
  using namespace std::chrono;
  return double(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count()) / 1000.0;
}

struct Lib {
  void* h = nullptr;
  template <class F>
  F fn(const char* name) {
    return reinterpret_cast<F>(dlsym(h, name));
  }
  int32_t (*Initialize)(const char*, int32_t, int32_t);
  int32_t (*CreateHost)(int32_t, const char*, const char*, const char*, int32_t);
  int32_t (*Connect)(const char*, const char*, const char*, int32_t, const char*, int32_t);
  int32_t (*Shutdown)();
  int32_t (*CheckMessages)();
  int32_t (*GetMessageID)();
  int32_t (*ClearMessage)();
  int32_t (*ForwardMessage)();
  int32_t (*UpdateNetwork)(int32_t, int32_t, int32_t, int32_t);
  int32_t (*SendByte)(int32_t);
  int32_t (*SendInteger)(int32_t);
  int32_t (*FieldGetInteger)(const char*);
  int32_t (*SetReceiveQueueLimit)(int32_t);
  bool Load(const char* path) {
    h = dlopen(path, RTLD_NOW);
    if (!h) return false;
    Initialize = fn<decltype(Initialize)>("ZRV_Initialize");
    CreateHost = fn<decltype(CreateHost)>("ZRV_CreateHost");
    Connect = fn<decltype(Connect)>("ZRV_Connect");
    Shutdown = fn<decltype(Shutdown)>("ZRV_Shutdown");
    CheckMessages = fn<decltype(CheckMessages)>("ZRV_CheckMessages");
    GetMessageID = fn<decltype(GetMessageID)>("ZRV_GetMessageID");
    ClearMessage = fn<decltype(ClearMessage)>("ZRV_ClearMessage");
    ForwardMessage = fn<decltype(ForwardMessage)>("ZRV_ForwardMessage");
    UpdateNetwork = fn<decltype(UpdateNetwork)>("ZRV_UpdateNetwork");
    SendByte = fn<decltype(SendByte)>("ZRV_SendByte");
    SendInteger = fn<decltype(SendInteger)>("ZRV_SendInteger");
    FieldGetInteger = fn<decltype(FieldGetInteger)>("ZRV_FieldGetInteger");
    SetReceiveQueueLimit = fn<decltype(SetReceiveQueueLimit)>("ZRV_SetReceiveQueueLimit");
    return true;
  }
  // The game's client state message: type 5, slot, x, y, facing, room, score, lives, followed.
  void StateMessage(int32_t x) {
    SendByte(5);
    SendByte(1);
    SendInteger(x);
    SendInteger(200);
    SendInteger(1);
    SendInteger(32);
    SendInteger(0);
    SendByte(3);
    SendByte(255);
  }
};

// Waits for an event of `id`, clearing others; false after `ms`.
bool WaitEvent(Lib& z, int32_t id, int ms) {
  const double end = NowUs() + ms * 1000.0;
  while (NowUs() < end) {
    if (z.CheckMessages()) {
      if (z.GetMessageID() == id) return true;
      z.ClearMessage();
    }
  }
  return false;
}

// --- library round trip ---

// The host's echo: the received message goes back to its sender with the same priority and flags.
void LibEchoHost(const char* lib, int port, int seconds, int32_t priority, int32_t flags) {
  Lib z;
  if (!z.Load(lib) || !z.Initialize(kGuid, 8, 0x85) || !z.CreateHost(port, "BENCH", "", "", 0)) _exit(2);
  const double end = NowUs() + seconds * 1e6;
  while (NowUs() < end) {
    if (!z.CheckMessages()) continue;
    if (z.GetMessageID() == 7) {
      const int32_t sender = z.FieldGetInteger("SenderID");
      z.ForwardMessage();
      z.UpdateNetwork(sender, priority, flags == 48 ? 500 : 0, flags);
    }
    z.ClearMessage();
  }
  z.Shutdown();
  _exit(0);
}

// Median round trip (us) through the library with `priority` and `flags`: 48 the game's state
// messages (unguaranteed), 2 guaranteed.
double LibRoundTripUs(Lib& z, const char* lib, int port, int32_t priority, int32_t flags) {
  pid_t child = fork();
  if (child == 0) LibEchoHost(lib, port, 20, priority, flags);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (!z.Initialize(kGuid, 8, 0x89) || !z.Connect("bench", "", "127.0.0.1", port, "", 0) ||
      !WaitEvent(z, 3, 5000)) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
  }
  std::vector<double> samples;
  for (int i = 0; i < kRoundTrips + 100; ++i) {
    const double t0 = NowUs();
    z.StateMessage(i);
    z.UpdateNetwork(0, priority, flags == 48 ? 500 : 0, flags);
    if (!WaitEvent(z, 7, 200)) continue;  // an unguaranteed message may be lost
    const double t1 = NowUs();
    z.ClearMessage();
    if (i >= 100) samples.push_back(t1 - t0);  // the first ones warm up
  }
  z.Shutdown();
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  if (samples.empty()) return -1;
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// --- raw ENet round trip of the same payload ---

void RawEchoHost(int port, int seconds, bool reliable) {
  enet_initialize();
  ENetAddress a{};
  a.host = ENET_HOST_ANY;
  enet_address_set_host(&a, "127.0.0.1");
  a.port = uint16_t(port);
  ENetHost* h = enet_host_create(&a, 4, 2, 0, 0);
  if (!h) _exit(2);
  const double end = NowUs() + seconds * 1e6;
  ENetEvent e;
  while (NowUs() < end) {
    while (enet_host_service(h, &e, 1) > 0) {
      if (e.type == ENET_EVENT_TYPE_RECEIVE) {
        ENetPacket* p =
            enet_packet_create(e.packet->data, e.packet->dataLength,
                               reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
        enet_peer_send(e.peer, reliable ? 0 : 1, p);
        enet_packet_destroy(e.packet);
        enet_host_flush(h);
      }
    }
  }
  enet_host_destroy(h);
  _exit(0);
}

// Connects the raw client host `c` to the raw host on 127.0.0.1:`port`, waiting up to 5 s.
ENetPeer* ConnectRaw(ENetHost* c, int port, bool* connected) {
  ENetAddress a{};
  enet_address_set_host(&a, "127.0.0.1");
  a.port = uint16_t(port);
  ENetPeer* peer = enet_host_connect(c, &a, 2, 0);
  ENetEvent e;
  *connected = false;
  const double deadline = NowUs() + 5e6;
  while (!*connected && NowUs() < deadline)
    if (enet_host_service(c, &e, 10) > 0 && e.type == ENET_EVENT_TYPE_CONNECT) *connected = true;
  return peer;
}

double RawRoundTripUs(int port, bool reliable) {
  pid_t child = fork();
  if (child == 0) RawEchoHost(port, 20, reliable);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  enet_initialize();
  ENetHost* c = enet_host_create(nullptr, 1, 2, 0, 0);
  bool connected = false;
  ENetPeer* peer = ConnectRaw(c, port, &connected);
  ENetEvent e;
  std::vector<double> samples;
  uint8_t payload[38] = {};
  for (int i = 0; connected && i < kRoundTrips + 100; ++i) {
    const double t0 = NowUs();
    enet_peer_send(peer, reliable ? 0 : 1,
                   enet_packet_create(payload, sizeof payload,
                                      reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED));
    enet_host_flush(c);
    bool got = false;
    while (!got && NowUs() - t0 < 200000) {
      while (enet_host_service(c, &e, 0) > 0) {
        if (e.type == ENET_EVENT_TYPE_RECEIVE) {
          enet_packet_destroy(e.packet);
          got = true;
        }
      }
    }
    if (got && i >= 100) samples.push_back(NowUs() - t0);
  }
  enet_host_destroy(c);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  if (samples.empty()) return -1;
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// --- raw ENet one-way rate of the same payload ---

// Counts the 38-byte messages its host service delivers; writes "<count> <rate>" to pipeFd.
void RawCountingHost(int port, int pipeFd) {
  enet_initialize();
  ENetAddress a{};
  enet_address_set_host(&a, "127.0.0.1");
  a.port = uint16_t(port);
  ENetHost* h = enet_host_create(&a, 4, 2, 0, 0);
  if (!h) _exit(2);
  int count = 0;
  double first = 0, last = 0, firstCpu = 0, lastCpu = 0;
  int cpuCount = 0;
  const double end = NowUs() + 20e6;
  ENetEvent e;
  while (NowUs() < end && count < kOneWay) {
    if (enet_host_service(h, &e, 1) <= 0) {
      if (count > 0 && NowUs() - last > 1e6) break;  // the sender has finished
      continue;
    }
    if (e.type == ENET_EVENT_TYPE_RECEIVE) {
      enet_packet_destroy(e.packet);
      last = NowUs();
      if (count == 0) first = last, firstCpu = CpuUs();
      if (++count % 256 == 1) lastCpu = CpuUs(), cpuCount = count;  // a system call: not for every message
    }
  }
  const double rate = count > 1 ? (count - 1) / ((last - first) / 1e6) : 0;
  const double cpuPerMessage = cpuCount > 1 ? (lastCpu - firstCpu) / (cpuCount - 1) : 0;
  char line[128];
  const int n = std::snprintf(line, sizeof line, "%d %.0f %.3f\n", count, rate, cpuPerMessage);
  ssize_t w = write(pipeFd, line, size_t(n));
  (void)w;
  enet_host_destroy(h);
  _exit(0);
}

// The sender hands every message to ENet unsequenced and services its host (which sends what is
// queued, as many messages to a datagram as fit) after every kRawBatch messages.
constexpr int kRawBatch = 32;

bool RawOneWayRate(int port, int& received, double& rate, double& sendRate, double& cpu) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    RawCountingHost(port, fds[1]);
  }
  close(fds[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  enet_initialize();
  ENetHost* c = enet_host_create(nullptr, 1, 2, 0, 0);
  bool connected = false;
  ENetPeer* peer = ConnectRaw(c, port, &connected);
  ENetEvent e;
  if (!connected) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    enet_host_destroy(c);
    return false;
  }
  uint8_t payload[38] = {};
  const double t0 = NowUs();
  for (int i = 0; i < kOneWay; ++i) {
    std::memcpy(payload + 7, &i, sizeof i);
    enet_peer_send(peer, 1, enet_packet_create(payload, sizeof payload, ENET_PACKET_FLAG_UNSEQUENCED));
    if (i % kRawBatch == kRawBatch - 1)
      while (enet_host_service(c, &e, 0) > 0)
        if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
  }
  enet_host_flush(c);
  sendRate = kOneWay / ((NowUs() - t0) / 1e6);
  char buf[128] = {};
  ssize_t n = read(fds[0], buf, sizeof buf - 1);
  (void)n;
  std::sscanf(buf, "%d %lf %lf", &received, &rate, &cpu);
  waitpid(child, nullptr, 0);
  enet_peer_disconnect_now(peer, 0);
  enet_host_destroy(c);
  return true;
}

// --- one-way rate into the host's receive queue ---

void CountingHost(const char* lib, int port, int pipeFd) {
  Lib z;
  if (!z.Load(lib) || !z.Initialize(kGuid, 8, 0x85) || !z.CreateHost(port, "BENCH", "", "", 0)) _exit(2);
  z.SetReceiveQueueLimit(1 << 20);
  int count = 0;
  double first = 0, last = 0, firstCpu = 0, lastCpu = 0;
  int cpuCount = 0;
  const double end = NowUs() + 20e6;
  while (NowUs() < end && count < kOneWay) {
    if (!z.CheckMessages()) {
      if (count > 0 && NowUs() - last > 1e6) break;                 // the sender has finished
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // as a game frame would
      continue;
    }
    if (z.GetMessageID() == 7) {
      last = NowUs();
      if (count == 0) first = last, firstCpu = CpuUs();
      if (++count % 256 == 1) lastCpu = CpuUs(), cpuCount = count;  // a system call: not for every message
    }
    z.ClearMessage();
  }
  const double rate = count > 1 ? (count - 1) / ((last - first) / 1e6) : 0;
  const double cpuPerMessage = cpuCount > 1 ? (lastCpu - firstCpu) / (cpuCount - 1) : 0;
  char line[128];
  const int n = std::snprintf(line, sizeof line, "%d %.0f %.3f\n", count, rate, cpuPerMessage);
  ssize_t w = write(pipeFd, line, size_t(n));
  (void)w;
  z.Shutdown();
  _exit(0);
}

bool OneWayRate(Lib& z, const char* lib, int port, int& received, double& rate, double& sendRate,
                double& cpu) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    CountingHost(lib, port, fds[1]);
  }
  close(fds[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (!z.Initialize(kGuid, 8, 0x89) || !z.Connect("bench", "", "127.0.0.1", port, "", 0) ||
      !WaitEvent(z, 3, 5000)) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return false;
  }
  const double t0 = NowUs();
  for (int i = 0; i < kOneWay; ++i) {
    z.StateMessage(i);
    z.UpdateNetwork(0, 1, 500, 48);
    if ((i & 1023) == 0)
      while (z.CheckMessages()) z.ClearMessage();
  }
  sendRate = kOneWay / ((NowUs() - t0) / 1e6);
  char buf[128] = {};
  ssize_t n = read(fds[0], buf, sizeof buf - 1);
  (void)n;
  std::sscanf(buf, "%d %lf %lf", &received, &rate, &cpu);
  waitpid(child, nullptr, 0);
  z.Shutdown();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* lib = argc > 1 ? argv[1] : ZARVIK_LIB_PATH;
  const bool oneWayOnly = argc > 2 && std::strcmp(argv[2], "oneway") == 0;
  const int base = 20000 + int(getpid() % 20000);
  // The raw figures first: the library is loaded into this process only after the forks that
  // must not inherit it.
  const double raw = oneWayOnly ? 0 : RawRoundTripUs(base, false);
  const double rawReliable = oneWayOnly ? 0 : RawRoundTripUs(base + 3, true);
  int rawReceived = 0;
  double rawRate = 0, rawSendRate = 0, rawCpu = 0;
  const bool rawOneWay = RawOneWayRate(base + 4, rawReceived, rawRate, rawSendRate, rawCpu);
  Lib z;
  if (!z.Load(lib)) {
    std::printf("cannot load %s: %s\n", lib, dlerror());
    return 1;
  }
  if (!oneWayOnly) {
    const double viaLib = LibRoundTripUs(z, lib, base + 1, 1, 48);
    std::printf(
        "round trip, 38-byte state message, unguaranteed, median: library %.1f us, raw ENet %.1f us, "
        "ratio %.2f (target <= 1.25)\n",
        viaLib, raw, raw > 0 ? viaLib / raw : 0.0);
    const double viaLibReliable = LibRoundTripUs(z, lib, base + 5, 2, 2);
    std::printf(
        "round trip, 38-byte message, guaranteed, median: library %.1f us, raw ENet reliable %.1f us, "
        "ratio %.2f (target <= 2)\n",
        viaLibReliable, rawReliable, rawReliable > 0 ? viaLibReliable / rawReliable : 0.0);
  }
  int received = 0;
  double rate = 0, sendRate = 0, cpu = 0;
  if (OneWayRate(z, lib, base + 2, received, rate, sendRate, cpu) && rawOneWay) {
    std::printf(
        "one-way, 38-byte state message, delivered into the receiving application: library %d of %d, "
        "%.0f/s (sent at %.0f/s); raw ENet %d of %d, %.0f/s (sent at %.0f/s); ratio %.3f "
        "(delivered per second)\n",
        received, kOneWay, rate, sendRate, rawReceived, kOneWay, rawRate, rawSendRate,
        rawRate > 0 ? rate / rawRate : 0.0);
    // The receiving process's CPU time per delivered message (all its threads; a receiver that sleeps
    // while it waits counts less than its share of the time).
    std::printf(
        "one-way, receiving process's CPU per delivered message: library %.2f us, raw ENet %.2f us, "
        "ratio %.2f\n",
        cpu, rawCpu, rawCpu > 0 ? cpu / rawCpu : 0.0);
  }
  return 0;
}
