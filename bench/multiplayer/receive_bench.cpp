// The library's own cost per received state message: CRC check, parse, event build, queue, read
// of its fields and clear, in one process (no network).
#include <benchmark/benchmark.h>

#include <vector>

#include "multiplayer/include/zarvik.h"
#include "multiplayer/receive.h"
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

}  // namespace

BENCHMARK_MAIN();
