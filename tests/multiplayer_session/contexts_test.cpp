// The context pools: numbers read through a context without the pools' lock, across the chunks the
// pools grow by, while other threads take and free cells.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "multiplayer/receive.h"

namespace {

// Far more cells than one chunk holds: every cell keeps its address, reads back its own number, and
// what is no number word of a cell (the other word of a cell, a byte inside one, a neighbour of a
// sentinel) reads as 0.
TEST(ZarvikContextPools, EveryCellReadsItsNumberAcrossChunksAndOtherAddressesReadZero) {
  zrv::ResetContextPools();
  std::vector<void*> cells;
  for (int i = 0; i < 1500; ++i) cells.push_back(zrv::NewPlayerContext());
  std::set<void*> distinct(cells.begin(), cells.end());
  ASSERT_EQ(distinct.size(), cells.size());
  ASSERT_EQ(distinct.count(nullptr), 0u);
  for (int i = 0; i < 1500; ++i) {
    EXPECT_EQ(zrv::ContextNumber(cells[i]), i + 1) << i;
    const auto* word = static_cast<const uint8_t*>(cells[i]);
    EXPECT_EQ(zrv::ContextNumber(word - 4), 0) << i;  // the in-use word
    EXPECT_EQ(zrv::ContextNumber(word + 1), 0) << i;
    EXPECT_EQ(zrv::ContextNumber(word + 2), 0) << i;
  }
  for (int k = 1; k <= 13; ++k) {
    const auto* word = static_cast<const uint8_t*>(zrv::SentinelContext(k));
    EXPECT_EQ(zrv::ContextNumber(word), -k);
    EXPECT_EQ(zrv::ContextNumber(word + 1), 0) << k;
  }
  EXPECT_EQ(zrv::ContextNumber(static_cast<const uint8_t*>(zrv::SentinelContext(13)) + 4), 0);
  // The pools are apart: a player cell is no send cell, and the send numbering starts on its own.
  EXPECT_EQ(zrv::ContextNumber(zrv::NewSendContext()), 1);
  // Freed cells are taken again first, in pool order, with fresh numbers.
  zrv::FreePlayerContext(700);
  zrv::FreePlayerContext(3);
  EXPECT_EQ(zrv::NewPlayerContext(), cells[2]);
  EXPECT_EQ(zrv::NewPlayerContext(), cells[699]);
  EXPECT_EQ(zrv::ContextNumber(cells[2]), 1501);
  EXPECT_EQ(zrv::ContextNumber(cells[699]), 1502);
  zrv::ResetContextPools();
  EXPECT_EQ(zrv::ContextNumber(cells[0]), 0);
  EXPECT_EQ(zrv::NewPlayerContext(), cells[0]);
}

// A reader of contexts (the receive path) runs beside threads that take and free cells and make the pool
// grow: every number it reads is one its cell was given, never a torn or foreign value.
TEST(ZarvikContextPools, NumbersReadWhileCellsAreTakenAndFreedStayWhole) {
  zrv::ResetContextPools();
  void* watched = zrv::NewPlayerContext();
  ASSERT_EQ(zrv::ContextNumber(watched), 1);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop.load()) {
      if (zrv::ContextNumber(watched) != 1) bad.fetch_add(1);
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 2; ++t) {
    writers.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        void* c = zrv::NewPlayerContext();
        const int32_t n = zrv::ContextNumber(c);
        if (n > 0 && i % 3 != 0) zrv::FreePlayerContext(n);
      }
    });
  }
  for (std::thread& w : writers) w.join();
  stop.store(true);
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  zrv::ResetContextPools();
}

}  // namespace
