// The library's own cost per received state message: CRC check, parse, event build, queue, read
// of its fields and clear, in one process (no network); with the heap allocations each costs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "multiplayer/datablock.h"
#include "multiplayer/include/zarvik.h"
#include "multiplayer/receive.h"
#include "multiplayer/session_frame.h"
#include "multiplayer/stream.h"

namespace {
std::atomic<long> gAllocations{0};
}  // namespace

// Every heap allocation of the process is counted. The replaced operators pair malloc with free, which
// the compiler cannot see once it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Reports the allocations per iteration made since `before`.
void CountAllocations(benchmark::State& state, long before) {
  state.counters["allocs"] =
      benchmark::Counter(double(gAllocations.load() - before), benchmark::Counter::kAvgIterations);
}

std::vector<uint8_t> StatePacket() {
  const std::vector<uint8_t> body = {0, 2, 5, 2, 1,  8, 100, 0, 0, 0, 8, 200, 0, 0, 0, 8, 1,
                                     0, 0, 0, 8, 32, 0, 0,   0, 8, 0, 0, 0,   0, 2, 3, 2, 255};
  return zrv::MakeWirePacket(body.data(), body.size());
}

void BM_ReceiveReadClearStateMessage(benchmark::State& state) {
  const std::vector<uint8_t> packet = StatePacket();
  const long before = gAllocations.load();
  for (auto _ : state) {
    zrv::FeedPacketForTest(packet.data(), packet.size(), 5);
    benchmark::DoNotOptimize(ZRV_GetByte(0));
    benchmark::DoNotOptimize(ZRV_GetInteger(2));
    benchmark::DoNotOptimize(ZRV_FieldGetInteger("SenderID"));
    ZRV_ClearMessage();
  }
  CountAllocations(state, before);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReceiveReadClearStateMessage);

// The same in bursts, as a round of the session layer hands them on: 256 messages received, then the
// application reads and clears them all.
void BM_ReceiveBurstThenReadClear(benchmark::State& state) {
  const std::vector<uint8_t> packet = StatePacket();
  ZRV_SetReceiveQueueLimit(1024);
  const long before = gAllocations.load();
  for (auto _ : state) {
    for (int i = 0; i < 256; ++i) zrv::FeedPacketForTest(packet.data(), packet.size(), 5);
    while (ZRV_CheckMessages()) {
      benchmark::DoNotOptimize(ZRV_GetMessageID());
      benchmark::DoNotOptimize(ZRV_GetInteger(2));
      ZRV_ClearMessage();
    }
  }
  state.counters["allocs"] =
      benchmark::Counter(double(gAllocations.load() - before) / 256, benchmark::Counter::kAvgIterations);
  ZRV_SetReceiveQueueLimit(100);
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_ReceiveBurstThenReadClear);

// The event of a state message built from its packet and freed.
void BM_BuildStateMessageEvent(benchmark::State& state) {
  const std::vector<uint8_t> packet = StatePacket();
  zrv::ReceivedPacket p;
  p.sender = 5;
  p.data = packet.data();
  p.size = packet.size();
  const long before = gAllocations.load();
  for (auto _ : state) {
    zrv::DataBlock* block = zrv::BuildAppMessageBlock(p);
    benchmark::DoNotOptimize(block);
    block->Free();
  }
  CountAllocations(state, before);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildStateMessageEvent);

// Building the game's state message item by item in the DataStream and discarding it (the
// library's share of a send before the session layer; the stream's buffer is kept).
void BM_AppendStateMessage(benchmark::State& state) {
  zrv::net::SetInitialized(true);
  const long before = gAllocations.load();
  for (auto _ : state) {
    ZRV_SendByte(5);
    ZRV_SendByte(1);
    for (int32_t v : {100, 200, 1, 32, 0}) ZRV_SendInteger(v);
    ZRV_SendByte(3);
    ZRV_SendByte(255);
    benchmark::DoNotOptimize(zrv::StreamLength());
    zrv::ClearStream();
  }
  CountAllocations(state, before);
  zrv::net::SetInitialized(false);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendStateMessage);

}  // namespace

BENCHMARK_MAIN();
