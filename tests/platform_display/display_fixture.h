// Shared fixture of the display tests: a headless, unpaced 640 x 480 display with the default state,
// and small helpers that build pictures pixel by pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/display/display.h"

namespace display_test {

namespace d = platform::display;

inline constexpr d::Rgba kBlack{0, 0, 0, 255};
inline constexpr d::Rgba kRed{255, 0, 0, 255};
inline constexpr d::Rgba kGreen{0, 255, 0, 255};
inline constexpr d::Rgba kBlue{0, 0, 255, 255};
inline constexpr d::Rgba kWhite{255, 255, 255, 255};

// A w x h picture filled with one colour.
inline d::Picture Filled(int w, int h, d::Rgba c) {
  d::Picture p;
  p.width = w;
  p.height = h;
  p.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
    p.rgba[i] = c.r;
    p.rgba[i + 1] = c.g;
    p.rgba[i + 2] = c.b;
    p.rgba[i + 3] = c.a;
  }
  return p;
}

inline void SetPixel(d::Picture& p, int x, int y, d::Rgba c) {
  const std::size_t i = (static_cast<std::size_t>(y) * p.width + x) * 4;
  p.rgba[i] = c.r;
  p.rgba[i + 1] = c.g;
  p.rgba[i + 2] = c.b;
  p.rgba[i + 3] = c.a;
}

// One row of pixels.
inline d::Picture Row(std::initializer_list<d::Rgba> pixels) {
  d::Picture p = Filled(static_cast<int>(pixels.size()), 1, kBlack);
  int x = 0;
  for (const d::Rgba& c : pixels) SetPixel(p, x++, 0, c);
  return p;
}

inline std::string Show(d::Rgba c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
         std::to_string(c.a) + ")";
}

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(d::Open({.headless = true}));
    d::SetPacing(false);
    d::ResetState();
    d::SetClearColour(0, 0, 0);
    d::SetMaskColour(0, 0, 0);
    d::SetAutoMidHandle(false);
    d::Clear();
  }
  void TearDown() override { d::ResetState(); }

  // Fills the whole screen with c, ignoring the drawing state.
  static void Fill(d::Rgba c) {
    d::SetClearColour(c.r, c.g, c.b);
    d::Clear();
    d::SetClearColour(0, 0, 0);
  }
};

}  // namespace display_test
