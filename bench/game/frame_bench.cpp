// One frame of the game's drawing in the headless renderer: a full room of 512 tiles, 16 player
// sprites and a screen of text in both fonts.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "game/catalogue.h"
#include "game/records.h"
#include "game/sprite.h"
#include "game/text.h"
#include "platform/display/display.h"
#include "stand_in_picture.h"

namespace {

void SetUpWorld() {
  // The benchmark library may call BM_FullFrame several times while it settles on an iteration
  // count; without this guard each call would create another 16 sprites.
  static bool done = false;
  if (done) return;
  done = true;
  // The final 0 keeps a video driver already set in the environment.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  benchgame::OpenHeadlessScreen();
  game::RegisterEmbeddedFiles();
  game::LoadPictures();
  if (!game::TileImages) game::TileImages = benchgame::StandInStrip(16, 16, 528);
  if (!game::FontImage) game::FontImage = benchgame::StandInStrip(16, 16, 96);
  if (!game::SmallFontImage) game::SmallFontImage = benchgame::StandInStrip(8, 8, 96);
  for (int s = 0; s < 16; ++s)
    if (!game::SkinImages[static_cast<std::size_t>(s)])
      game::SkinImages[static_cast<std::size_t>(s)] = benchgame::StandInStrip(20, 32, 4);
  // The sprites stand 32 pixels apart, from x = 0 to 480, every second one flipped.
  for (int s = 0; s < 16; ++s) {
    game::SpritePtr p = game::sprite::CreateAtTopLeft(game::SkinImages[static_cast<std::size_t>(s)]);
    p->SetPosition(static_cast<float>(32 * s), 352);
    p->SetColour(255, 128, 64);
    p->flipped = s % 2;
  }
}

void BM_FullFrame(benchmark::State& state) {
  SetUpWorld();
  const game::Text line16 = "Items collected     Time  012345";
  const game::Text line8 = "The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLMNOPQ";
  for (auto _ : state) {
    display::Clear();
    display::ResetState();
    // The cell index ends at 15 * 32 + 31 = 511, so the modulo by 528 never wraps.
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 32; ++c)
        display::DrawImage(game::TileImages, static_cast<float>(16 * c), static_cast<float>(144 + 16 * r),
                           (r * 32 + c) % 528);
    game::sprite::DrawAll();
    for (int row = 0; row < 8; ++row) game::DrawText16(line16, 0, 16 * row, 255, 255, 0);
    for (int row = 0; row < 16; ++row) game::DrawText8(line8, 0, 400 + 5 * row, 0, 255, 0);
    // The loop has no Flip: the frame ends with this read, whose result DoNotOptimize keeps from
    // being discarded.
    benchmark::DoNotOptimize(display::GetPixel(0, 0));
  }
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
