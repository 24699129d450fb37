// The library's own cost per received state message: CRC check, parse, event build, queue, read
// of its fields and clear, in one process (no network).
#include <benchmark/benchmark.h>

#include <vector>

#include "multiplayer/include/zarvik.h"
#include "multiplayer/receive.h"
#include "multiplayer/session_frame.h"
#include "multiplayer/stream.h"

namespace {

std::vector<uint8_t> StatePacket() {
  const std::vector<uint8_t> body = {0,    2, 5, 2, 1, 8, 100, 0, 0, 0, 8, 200, 0, 0, 0, 8, 1, 0, 0,
                                     0,    8, 32, 0, 0, 0, 8, 0, 0, 0, 0, 2, 3, 2, 255};
  return zrv::MakeWirePacket(body.data(), body.size());
}

void BM_ReceiveReadClearStateMessage(benchmark::State& state) {
  const std::vector<uint8_t> packet = StatePacket();
  for (auto _ : state) {
    zrv::FeedPacketForTest(packet.data(), packet.size(), 5);
    benchmark::DoNotOptimize(ZRV_GetByte(0));
    benchmark::DoNotOptimize(ZRV_GetInteger(2));
    benchmark::DoNotOptimize(ZRV_FieldGetInteger("SenderID"));
    ZRV_ClearMessage();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReceiveReadClearStateMessage);

void BM_ParseStateMessageItems(benchmark::State& state) {
  const std::vector<uint8_t> packet = StatePacket();
  std::vector<zrv::EventField> fields;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zrv::ParseAppItems(packet.data() + 5, packet.size() - 5, fields));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseStateMessageItems);

// Building the game's state message item by item and making its WirePacket (the library's share
// of a send; the session layer's is not included).
void BM_BuildStateMessagePacket(benchmark::State& state) {
  zrv::net::SetInitialized(true);
  for (auto _ : state) {
    ZRV_SendByte(5);
    ZRV_SendByte(1);
    for (int32_t v : {100, 200, 1, 32, 0}) ZRV_SendInteger(v);
    ZRV_SendByte(3);
    ZRV_SendByte(255);
    const std::vector<uint8_t> s = zrv::StreamSnapshot();
    benchmark::DoNotOptimize(zrv::MakeWirePacket(s.data(), s.size()));
    zrv::ClearStream();
  }
  zrv::net::SetInitialized(false);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildStateMessagePacket);

}  // namespace

BENCHMARK_MAIN();
