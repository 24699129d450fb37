// Internal to the display layer: the back buffer and the drawing state shared by its source files.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/display/display.h"

namespace platform::display::detail {

// Pixels are 0xAARRGGBB words, the layout SDL calls ARGB8888, so a frame goes to SDL unconverted.
inline constexpr std::uint32_t PackArgb(int r, int g, int b, int a) {
  return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(r) << 16) |
         (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
}
inline constexpr Rgba UnpackArgb(std::uint32_t p) {
  return Rgba{static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
              static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 24)};
}

struct DrawState {
  int r = 255, g = 255, b = 255;
  float alpha = 1.0f;
  Blend blend = Blend::Masked;
  float rotation = 0.0f;
  float scaleX = 1.0f, scaleY = 1.0f;
};

struct Surface {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// The back buffer; made 640 x 480 on first use when Open has not been called.
Surface& BackBuffer();
// Replaces the back buffer with a new one of the given size, filled with `fill`.
void ResizeBackBuffer(int width, int height, std::uint32_t fill);
DrawState& State();
std::uint32_t ClearPixel();

}  // namespace platform::display::detail
