// A fixture with a headless display: every test draws into the 640 x 480 back buffer and reads it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/sprite.h"
#include "platform/display/display.h"

namespace game::testing {

// The display and its settings are global, so SetUp puts them back before each test. A derived
// fixture with its own SetUp must call this one first.
class HeadlessDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display::OpenOptions o;
    o.headless = true;
    display::Open(o);
    display::SetPacing(false);
    display::SetAutoMidHandle(false);
    display::ResetState();
    display::SetClearColour(0, 0, 0);
    display::Clear();
    // Sprites are freed here as well as in TearDown, so those left by a test without this fixture
    // cannot show up in the picture.
    sprite::FreeAll();
  }
  void TearDown() override { sprite::FreeAll(); }

  // A strip of `cells` cells of w x h, each filled with colour(cell).
  template <typename ColourOf>
  static Image SolidStrip(int w, int h, int cells, ColourOf colourOf) {
    display::Picture p;
    p.width = w * cells;
    p.height = h;
    p.rgba.resize(static_cast<std::size_t>(p.width * p.height * 4));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < p.width; ++x) {
        // The division picks the cell: with w = 16, columns 0 to 15 are cell 0 and column 16
        // starts cell 1. The colour's own alpha is ignored, as the pixels are written opaque.
        const display::Rgba c = colourOf(x / w);
        std::uint8_t* px = &p.rgba[static_cast<std::size_t>((y * p.width + x) * 4)];
        px[0] = c.r;
        px[1] = c.g;
        px[2] = c.b;
        px[3] = 255;
      }
    return display::MakeAnimImage(p, w, h, 0, cells, display::kImageMasked);
  }
  static Image Solid(int w, int h, display::Rgba c) {
    return SolidStrip(w, h, 1, [c](int) { return c; });
  }
  static display::Rgba At(int x, int y) {
    // Alpha is forced to 255 to match the constants below, so comparisons depend on red, green and
    // blue alone.
    display::Rgba p = display::GetPixel(x, y);
    p.a = 255;
    return p;
  }
};

inline constexpr display::Rgba kBlack{0, 0, 0, 255};
inline constexpr display::Rgba kRed{255, 0, 0, 255};
inline constexpr display::Rgba kGreen{0, 255, 0, 255};
inline constexpr display::Rgba kBlue{0, 0, 255, 255};
inline constexpr display::Rgba kWhite{255, 255, 255, 255};

}  // namespace game::testing
