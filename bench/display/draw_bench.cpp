// Drawing cost of one headless frame: a room of 512 tiles, 16 sprites and a screen of text, and the
// pieces on their own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "platform/display/display.h"

namespace {

namespace d = platform::display;

// A picture of `cells` cells of w x h in one row, with a masked black border in every cell.
d::ImagePtr Strip(int w, int h, int cells) {
  d::Picture p;
  p.width = w * cells;
  p.height = h;
  p.rgba.assign(static_cast<std::size_t>(p.width) * h * 4, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const int cx = x % w;
      const bool border = cx == 0 || y == 0 || cx == w - 1 || y == h - 1;
      std::uint8_t* px = &p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
      px[0] = border ? 0 : static_cast<std::uint8_t>(x * 7);
      px[1] = border ? 0 : static_cast<std::uint8_t>(y * 13);
      px[2] = border ? 0 : 90;
      px[3] = 255;
    }
  }
  return d::MakeAnimImage(p, w, h, 0, cells, d::kImageMasked);
}

struct Scene {
  d::ImagePtr tiles = Strip(16, 16, 64);
  d::ImagePtr sheet = Strip(20, 32, 4);
  d::ImagePtr font = Strip(8, 8, 96);
  Scene() {
    d::Open({.headless = true});
    d::SetPacing(false);
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void DrawRoom(const Scene& s) {
  d::ResetState();
  for (int row = 0; row < 16; ++row)
    for (int col = 0; col < 32; ++col) d::DrawImage(s.tiles, 16 * col, 144 + 16 * row, (row * 32 + col) % 64);
}

void DrawSprites(const Scene& s) {
  d::SetBlend(d::Blend::Alpha);
  for (int i = 0; i < 16; ++i) {
    d::SetColour(255, 40 * (i % 6), 255 - 10 * i);
    d::SetScale(i % 2 ? -1.0f : 1.0f, 1.0f);
    d::DrawImage(s.sheet, 30.0f * i + (i % 2 ? 20 : 0), 200.0f + 8 * i, i % 4);
  }
}

void DrawTextScreen(const Scene& s) {
  d::ResetState();
  d::SetColour(0, 255, 0);
  for (int row = 0; row < 60; ++row)
    for (int col = 0; col < 80; ++col) d::DrawImage(s.font, 8 * col, 8 * row, (row + col) % 96);
}

void BM_FullFrame(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) {
    d::Clear();
    DrawRoom(s);
    DrawSprites(s);
    DrawTextScreen(s);
    d::Flip();
  }
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMicrosecond);

// A frame in a program that opens its window on SDL's dummy video driver, as the game does under the
// tests and the test players, where there is no screen to present to: the full frame above (argument
// 1), a frame of the room and the sprites only (argument 0) and a cleared frame (argument -1), against
// the same frames headless.
void DummyDriverFrames(benchmark::State& state, bool dummyDriver) {
  Scene& s = TheScene();
  if (dummyDriver) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    d::Open({});
    d::SetPacing(false);
  }
  for (auto _ : state) {
    d::Clear();
    if (state.range(0) >= 0) {
      DrawRoom(s);
      DrawSprites(s);
    }
    if (state.range(0) == 1) DrawTextScreen(s);
    d::Flip();
  }
  if (dummyDriver) {
    d::Open({.headless = true});
    d::SetPacing(false);
  }
}
void BM_FrameHeadless(benchmark::State& state) { DummyDriverFrames(state, false); }
void BM_FrameOnDummyDriver(benchmark::State& state) { DummyDriverFrames(state, true); }
BENCHMARK(BM_FrameHeadless)->Arg(-1)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameOnDummyDriver)->Arg(-1)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Room(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) DrawRoom(s);
}
BENCHMARK(BM_Room)->Unit(benchmark::kMicrosecond);

void BM_TextScreen(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) DrawTextScreen(s);
}
BENCHMARK(BM_TextScreen)->Unit(benchmark::kMicrosecond);

void BM_Overlap(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) benchmark::DoNotOptimize(d::ImagesOverlap(s.sheet, 100, 100, 0, s.tiles, 110, 120, 3));
}
BENCHMARK(BM_Overlap);

}  // namespace

BENCHMARK_MAIN();
