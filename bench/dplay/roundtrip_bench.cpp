// One message there and back, on 127.0.0.1: raw ENet (both ends serviced by blocking waits) against the session
// layer over it, guaranteed and unguaranteed. The session's server answers from inside its message handler (run
// by its service thread), or from a polling thread (its application thread runs the session's work with DoWork
// and sends the answer itself); the client waits for the echo. Each session figure carries the counter
// "x_raw": its time per round trip divided by raw ENet's for the same kind and size, measured in the same run
// (the raw benchmarks run first).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dplay/dplay.h"
#include "platform/dplay/netif.h"

namespace {

// Raw ENet's seconds per round trip, by (guaranteed, size).
std::map<std::pair<bool, int>, double> gRawSeconds;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void RawEnetRoundTrip(benchmark::State& state, bool reliable) {
  const std::uint32_t flag = reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED;
  enet_initialize();
  ENetAddress addr{};
  enet_address_set_host_ip(&addr, "127.0.0.1");
  addr.port = 0;
  ENetHost* server = enet_host_create(&addr, 4, 1, 0, 0);
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  getsockname(server->socket, reinterpret_cast<sockaddr*>(&sa), &len);
  addr.port = ntohs(sa.sin_port);
  std::atomic<bool> run{true};
  std::thread echo([&] {
    ENetEvent ev;
    while (run) {
      if (enet_host_service(server, &ev, 5) > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) {
        ENetPacket* p = enet_packet_create(ev.packet->data, ev.packet->dataLength, flag);
        enet_peer_send(ev.peer, 0, p);
        enet_packet_destroy(ev.packet);
        enet_host_flush(server);
      }
    }
  });
  ENetHost* client = enet_host_create(nullptr, 1, 1, 0, 0);
  ENetPeer* peer = enet_host_connect(client, &addr, 1, 0);
  ENetEvent ev;
  while (enet_host_service(client, &ev, 100) <= 0 || ev.type != ENET_EVENT_TYPE_CONNECT) {}
  std::vector<std::uint8_t> msg(static_cast<std::size_t>(state.range(0)), 1);
  const double t0 = Now();
  for (auto _ : state) {
    enet_peer_send(peer, 0, enet_packet_create(msg.data(), msg.size(), flag));
    enet_host_flush(client);
    // An unguaranteed message may be lost: it is sent again after a while.
    const double sent = Now();
    while (true) {
      if (enet_host_service(client, &ev, 5) > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) {
        enet_packet_destroy(ev.packet);
        break;
      }
      if (!reliable && Now() - sent > 0.2) {
        enet_peer_send(peer, 0, enet_packet_create(msg.data(), msg.size(), flag));
        enet_host_flush(client);
      }
    }
  }
  gRawSeconds[{reliable, int(state.range(0))}] = (Now() - t0) / double(state.iterations());
  enet_peer_disconnect_now(peer, 0);
  enet_host_destroy(client);
  run = false;
  echo.join();
  enet_host_destroy(server);
}
void RawEnetReliable(benchmark::State& state) { RawEnetRoundTrip(state, true); }
void RawEnetUnreliable(benchmark::State& state) { RawEnetRoundTrip(state, false); }
BENCHMARK(RawEnetReliable)->Arg(32)->Arg(1024)->UseRealTime();
BENCHMARK(RawEnetUnreliable)->Arg(32)->Arg(1024)->UseRealTime();

struct Echo {
  dp::Server* server = nullptr;
  dp::DWORD flags = 0;
  bool fromHandler = true;
  std::mutex pendingMu;
  std::vector<dp::DPNID>
      pending;  // polling thread: whom to answer (the handler may run on the service thread
                // too, when it does the round while the polling thread is between calls)
  std::mutex mu;
  std::condition_variable cv;
  int received = 0;
};

dp::HRESULT ServerHandler(void* ctx, dp::DWORD id, void* msg) {
  auto* e = static_cast<Echo*>(ctx);
  if (id == dp::DPN_MSGID_RECEIVE) {
    auto* m = static_cast<dp::MsgReceive*>(msg);
    if (!e->fromHandler) {
      std::lock_guard lk(e->pendingMu);
      e->pending.push_back(m->dpnidSender);
      return dp::S_OK;
    }
    dp::BufferDesc b{m->dwReceiveDataSize, m->pReceiveData};
    dp::DPNHANDLE h;
    e->server->SendTo(m->dpnidSender, &b, 1, 0, nullptr, &h, e->flags);
  }
  return dp::S_OK;
}

dp::HRESULT ClientHandler(void* ctx, dp::DWORD id, void*) {
  auto* e = static_cast<Echo*>(ctx);
  if (id == dp::DPN_MSGID_RECEIVE) {
    std::lock_guard lk(e->mu);
    e->received++;
    e->cv.notify_all();
  }
  return dp::S_OK;
}

void SessionRoundTrip(benchmark::State& state, bool reliable, bool fromHandler) {
  using namespace dp;
  const GUID app{0xbe4c0001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  const DWORD flags =
      (reliable ? DPNSEND_GUARANTEED : DPNSEND_NONSEQUENTIAL) | DPNSEND_NOCOMPLETE | DPNSEND_NOLOOPBACK;
  Echo srv, cli;
  Server server;
  srv.server = &server;
  srv.flags = flags;
  srv.fromHandler = fromHandler;
  server.Initialize(&srv, ServerHandler, 0);
  Address dev;
  dev.AddGuid(DPNA_KEY_DEVICE, netif::DeviceGuid(htonl(INADDR_LOOPBACK)));
  dev.AddDword(DPNA_KEY_PORT, 0);
  Address* devs[] = {&dev};
  ApplicationDesc d;
  d.dwFlags = DPNSESSION_CLIENT_SERVER;
  d.guidApplication = app;
  if (server.Host(&d, devs, 1, nullptr, nullptr, nullptr, 0) != S_OK) {
    state.SkipWithError("host failed");
    return;
  }
  Client client;
  client.Initialize(&cli, ClientHandler, 0);
  Address host;
  host.AddString(DPNA_KEY_HOSTNAME, "127.0.0.1");
  host.AddDword(DPNA_KEY_PORT, server.BoundPort());
  ApplicationDesc cd;
  cd.guidApplication = app;
  if (client.Connect(&cd, &host, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, DPNCONNECT_SYNC) !=
      S_OK) {
    state.SkipWithError("connect failed");
    return;
  }
  std::atomic<bool> run{true};
  std::thread poller([&] {
    if (fromHandler) return;
    std::vector<std::uint8_t> reply(static_cast<std::size_t>(state.range(0)), 2);
    BufferDesc b{static_cast<DWORD>(reply.size()), reply.data()};
    std::vector<DPNID> answer;
    while (run) {
      server.DoWork();
      {
        std::lock_guard lk(srv.pendingMu);
        answer.swap(srv.pending);
      }
      for (DPNID to : answer) {
        DPNHANDLE h;
        server.SendTo(to, &b, 1, 0, nullptr, &h, flags);
      }
      answer.clear();
    }
  });
  std::vector<std::uint8_t> msg(static_cast<std::size_t>(state.range(0)), 1);
  BufferDesc b{static_cast<DWORD>(msg.size()), msg.data()};
  const double t0 = Now();
  for (auto _ : state) {
    std::unique_lock lk(cli.mu);
    const int want = cli.received + 1;
    lk.unlock();
    DPNHANDLE h;
    client.Send(&b, 1, 0, nullptr, &h, flags);
    lk.lock();
    // An unguaranteed message may be lost: it is sent again after a while.
    while (!cli.cv.wait_for(lk, std::chrono::milliseconds(200), [&] { return cli.received >= want; })) {
      if (reliable) continue;
      lk.unlock();
      client.Send(&b, 1, 0, nullptr, &h, flags);
      lk.lock();
    }
    cli.received = want;
  }
  const double perTrip = (Now() - t0) / double(state.iterations());
  if (auto raw = gRawSeconds.find({reliable, int(state.range(0))});
      raw != gRawSeconds.end() && raw->second > 0)
    state.counters["x_raw"] = perTrip / raw->second;
  run = false;
  poller.join();
  client.Close(0);
  server.Close(0);
}
void SessionReliableFromHandler(benchmark::State& state) { SessionRoundTrip(state, true, true); }
void SessionReliableFromPollingThread(benchmark::State& state) { SessionRoundTrip(state, true, false); }
void SessionUnreliableFromHandler(benchmark::State& state) { SessionRoundTrip(state, false, true); }
BENCHMARK(SessionReliableFromHandler)->Arg(32)->Arg(1024)->UseRealTime();
BENCHMARK(SessionReliableFromPollingThread)->Arg(32)->Arg(1024)->UseRealTime();
BENCHMARK(SessionUnreliableFromHandler)->Arg(32)->Arg(1024)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
