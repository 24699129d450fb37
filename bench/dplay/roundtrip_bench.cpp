// One guaranteed message there and back, on 127.0.0.1: raw ENet (both ends serviced by blocking waits) against
// the session layer (server echoes from its handler, client waits for the echo).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dplay/dplay.h"
#include "platform/dplay/netif.h"

namespace {

void RawEnetRoundTrip(benchmark::State& state) {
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
                ENetPacket* p = enet_packet_create(ev.packet->data, ev.packet->dataLength, ENET_PACKET_FLAG_RELIABLE);
                enet_peer_send(ev.peer, 0, p);
                enet_packet_destroy(ev.packet);
                enet_host_flush(server);
            }
        }
    });
    ENetHost* client = enet_host_create(nullptr, 1, 1, 0, 0);
    ENetPeer* peer = enet_host_connect(client, &addr, 1, 0);
    ENetEvent ev;
    while (enet_host_service(client, &ev, 100) <= 0 || ev.type != ENET_EVENT_TYPE_CONNECT) {
    }
    std::vector<std::uint8_t> msg(static_cast<std::size_t>(state.range(0)), 1);
    for (auto _ : state) {
        enet_peer_send(peer, 0, enet_packet_create(msg.data(), msg.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(client);
        while (true) {
            if (enet_host_service(client, &ev, 5) > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(ev.packet);
                break;
            }
        }
    }
    enet_peer_disconnect_now(peer, 0);
    enet_host_destroy(client);
    run = false;
    echo.join();
    enet_host_destroy(server);
}
BENCHMARK(RawEnetRoundTrip)->Arg(32)->Arg(1024)->UseRealTime();

struct Echo {
    dp::Server* server = nullptr;
    std::mutex mu;
    std::condition_variable cv;
    int received = 0;
};

dp::HRESULT ServerHandler(void* ctx, dp::DWORD id, void* msg) {
    auto* e = static_cast<Echo*>(ctx);
    if (id == dp::DPN_MSGID_RECEIVE) {
        auto* m = static_cast<dp::MsgReceive*>(msg);
        dp::BufferDesc b{m->dwReceiveDataSize, m->pReceiveData};
        dp::DPNHANDLE h;
        e->server->SendTo(m->dpnidSender, &b, 1, 0, nullptr, &h, dp::DPNSEND_GUARANTEED | dp::DPNSEND_NOCOMPLETE);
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

void SessionRoundTrip(benchmark::State& state) {
    using namespace dp;
    const GUID app{0xbe4c0001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    Echo srv, cli;
    Server server;
    srv.server = &server;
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
    if (client.Connect(&cd, &host, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, DPNCONNECT_SYNC) != S_OK) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<std::uint8_t> msg(static_cast<std::size_t>(state.range(0)), 1);
    BufferDesc b{static_cast<DWORD>(msg.size()), msg.data()};
    for (auto _ : state) {
        std::unique_lock lk(cli.mu);
        const int want = cli.received + 1;
        lk.unlock();
        DPNHANDLE h;
        client.Send(&b, 1, 0, nullptr, &h, DPNSEND_GUARANTEED | DPNSEND_NOCOMPLETE | DPNSEND_NOLOOPBACK);
        lk.lock();
        cli.cv.wait(lk, [&] { return cli.received >= want; });
    }
    client.Close(0);
    server.Close(0);
}
BENCHMARK(SessionRoundTrip)->Arg(32)->Arg(1024)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
