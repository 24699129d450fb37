// Shared pieces of the drawing benchmarks: a headless screen, and a stand-in animation strip for a
// picture missing from the build (the given cell size and count, coloured, with some black, masked,
// pixels).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/catalogue.h"
#include "platform/display/display.h"

namespace benchgame {

// The 640 x 480 back buffer without a window, flipping without pacing, with top-left handles.
inline void OpenHeadlessScreen() {
  display::OpenOptions o;
  o.headless = true;
  display::Open(o);
  display::SetPacing(false);
  display::SetAutoMidHandle(false);
}

inline game::Image StandInStrip(int w, int h, int cells) {
  display::Picture p;
  p.width = w * 16;
  p.height = h * ((cells + 15) / 16);
  p.rgba.resize(static_cast<std::size_t>(p.width * p.height * 4));
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
    const std::size_t px = i / 4;
    p.rgba[i] = static_cast<std::uint8_t>(px * 7);
    p.rgba[i + 1] = static_cast<std::uint8_t>(px * 13);
    p.rgba[i + 2] = (px % 3 == 0) ? 0 : 200;
    p.rgba[i + 3] = 255;
  }
  return display::MakeAnimImage(p, w, h, 0, cells, display::kImageMasked);
}

}  // namespace benchgame
