// The software rasterizer: clear, rectangles, lines, pixels and image frames into the back buffer,
// with the five blend modes, the colour tint, rotation and scale.
//
// Unrotated draws at scale (1, 1) or (-1, 1) -- tiles, text, sprites, mirrored sprites, everything the
// game draws -- go through straight row copies; any other rotation or scale maps every covered screen
// pixel back into the picture (nearest pixel).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "platform/display/display.h"
#include "platform/display/surface.h"

namespace platform::display {
namespace {

using detail::BackBuffer;
using detail::PackArgb;
using detail::State;
using detail::Surface;

// Positions far outside the screen are all alike; clamping keeps the integer arithmetic safe.
constexpr int kFarAway = 1 << 28;

int ToPixel(float v) {
  if (!(v == v)) return 0;  // NaN
  if (v > static_cast<float>(kFarAway)) return kFarAway;
  if (v < -static_cast<float>(kFarAway)) return -kFarAway;
  return static_cast<int>(v);  // truncation toward zero
}

int ClampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// x / 255 rounded to the nearest integer, for x in 0..255*255.
inline std::uint32_t Div255(std::uint32_t x) { return (x + 127) / 255; }

inline std::uint32_t Ch(std::uint32_t p, int shift) { return (p >> shift) & 0xFFu; }

// Each mode writes source pixel s (already tinted; its top byte is its alpha) onto d; ga is the
// global alpha 0-255.
template <Blend kMode>
struct Op;

template <>
struct Op<Blend::Masked> {
  static void Apply(std::uint32_t& d, std::uint32_t s, std::uint32_t) {
    if ((s >> 24) >= 128) d = s | 0xFF000000u;
  }
};

template <>
struct Op<Blend::Solid> {
  static void Apply(std::uint32_t& d, std::uint32_t s, std::uint32_t) { d = s | 0xFF000000u; }
};

template <>
struct Op<Blend::Alpha> {
  static void Apply(std::uint32_t& d, std::uint32_t s, std::uint32_t ga) {
    const std::uint32_t a = Div255((s >> 24) * ga);
    if (a == 0) return;
    if (a == 255) {
      d = s | 0xFF000000u;
      return;
    }
    const std::uint32_t na = 255 - a;
    const std::uint32_t r = Div255(Ch(s, 16) * a + Ch(d, 16) * na);
    const std::uint32_t g = Div255(Ch(s, 8) * a + Ch(d, 8) * na);
    const std::uint32_t b = Div255(Ch(s, 0) * a + Ch(d, 0) * na);
    d = 0xFF000000u | (r << 16) | (g << 8) | b;
  }
};

template <>
struct Op<Blend::Light> {
  static void Apply(std::uint32_t& d, std::uint32_t s, std::uint32_t ga) {
    const std::uint32_t a = Div255((s >> 24) * ga);
    if (a == 0) return;
    const std::uint32_t r = std::min<std::uint32_t>(255, Ch(d, 16) + Div255(Ch(s, 16) * a));
    const std::uint32_t g = std::min<std::uint32_t>(255, Ch(d, 8) + Div255(Ch(s, 8) * a));
    const std::uint32_t b = std::min<std::uint32_t>(255, Ch(d, 0) + Div255(Ch(s, 0) * a));
    d = 0xFF000000u | (r << 16) | (g << 8) | b;
  }
};

template <>
struct Op<Blend::Shade> {
  static void Apply(std::uint32_t& d, std::uint32_t s, std::uint32_t ga) {
    const std::uint32_t a = Div255((s >> 24) * ga);
    if (a == 0) return;
    const std::uint32_t na = 255 - a;
    const std::uint32_t r = Div255(Ch(d, 16) * (Div255(Ch(s, 16) * a) + na));
    const std::uint32_t g = Div255(Ch(d, 8) * (Div255(Ch(s, 8) * a) + na));
    const std::uint32_t b = Div255(Ch(d, 0) * (Div255(Ch(s, 0) * a) + na));
    d = 0xFF000000u | (r << 16) | (g << 8) | b;
  }
};

// Calls fn with the blend mode of the state as a compile-time constant.
template <typename Fn>
void WithMode(Blend mode, Fn&& fn) {
  switch (mode) {
    case Blend::Masked:
      fn(std::integral_constant<Blend, Blend::Masked>{});
      break;
    case Blend::Solid:
      fn(std::integral_constant<Blend, Blend::Solid>{});
      break;
    case Blend::Light:
      fn(std::integral_constant<Blend, Blend::Light>{});
      break;
    case Blend::Shade:
      fn(std::integral_constant<Blend, Blend::Shade>{});
      break;
    case Blend::Alpha:
    default:
      fn(std::integral_constant<Blend, Blend::Alpha>{});
      break;
  }
}

std::uint32_t GlobalAlpha255() { return static_cast<std::uint32_t>(std::lround(State().alpha * 255.0f)); }

// The tint: multiplies each colour channel of s by the state's colour; keeps its alpha.
struct Tint {
  std::uint32_t r, g, b;
  bool white;
  std::uint32_t operator()(std::uint32_t s) const {
    if (white) return s;
    return (s & 0xFF000000u) | (Div255(Ch(s, 16) * r) << 16) | (Div255(Ch(s, 8) * g) << 8) |
           Div255(Ch(s, 0) * b);
  }
};

Tint CurrentTint() {
  const auto& st = State();
  return Tint{static_cast<std::uint32_t>(st.r), static_cast<std::uint32_t>(st.g),
              static_cast<std::uint32_t>(st.b), st.r == 255 && st.g == 255 && st.b == 255};
}

bool IdentityTransform() {
  const auto& st = State();
  return st.rotation == 0.0f && st.scaleX == 1.0f && st.scaleY == 1.0f;
}

// Maps every screen pixel whose centre falls inside the transformed w x h area back into it and
// writes sample(u, v) there. The area's point (hx, hy) is placed at (ox, oy).
template <Blend kMode, typename Sample>
void TransformedDraw(int ox, int oy, int w, int h, int hx, int hy, Sample&& sample) {
  const auto& st = State();
  const double sx = st.scaleX, sy = st.scaleY;
  if (!(std::isfinite(sx) && std::isfinite(sy)) || sx == 0.0 || sy == 0.0) return;
  double rot = std::isfinite(st.rotation) ? std::fmod(static_cast<double>(st.rotation), 360.0) : 0;
  rot *= 3.14159265358979323846 / 180.0;
  const double c = std::cos(rot), s = std::sin(rot);
  // Forward map: screen = o + R * S * (local - handle), R rotating clockwise on a y-down screen.
  const double m00 = c * sx, m01 = -s * sy, m10 = s * sx, m11 = c * sy;
  double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
  const double cornersX[4] = {0.0 - hx, static_cast<double>(w - hx), 0.0 - hx, static_cast<double>(w - hx)};
  const double cornersY[4] = {0.0 - hy, 0.0 - hy, static_cast<double>(h - hy), static_cast<double>(h - hy)};
  for (int i = 0; i < 4; ++i) {
    const double px = ox + m00 * cornersX[i] + m01 * cornersY[i];
    const double py = oy + m10 * cornersX[i] + m11 * cornersY[i];
    minX = std::min(minX, px);
    maxX = std::max(maxX, px);
    minY = std::min(minY, py);
    maxY = std::max(maxY, py);
  }
  Surface& surf = BackBuffer();
  const int x0 = static_cast<int>(std::max(0.0, std::floor(minX)));
  const int y0 = static_cast<int>(std::max(0.0, std::floor(minY)));
  const int x1 = static_cast<int>(std::min<double>(surf.width, std::ceil(maxX)));
  const int y1 = static_cast<int>(std::min<double>(surf.height, std::ceil(maxY)));
  if (x0 >= x1 || y0 >= y1) return;
  // Inverse map: local = handle + S^-1 * R^T * (screen - o).
  const double i00 = c / sx, i01 = s / sx, i10 = -s / sy, i11 = c / sy;
  const std::uint32_t ga = GlobalAlpha255();
  for (int py = y0; py < y1; ++py) {
    std::uint32_t* row = surf.pixels.data() + static_cast<std::size_t>(py) * surf.width;
    const double dy = py + 0.5 - oy;
    for (int px = x0; px < x1; ++px) {
      const double dx = px + 0.5 - ox;
      const double lu = hx + i00 * dx + i01 * dy;
      const double lv = hy + i10 * dx + i11 * dy;
      if (lu < 0.0 || lv < 0.0 || lu >= w || lv >= h) continue;
      Op<kMode>::Apply(row[px], sample(static_cast<int>(lu), static_cast<int>(lv)), ga);
    }
  }
}

// Straight row copy of a w x h cell with its handle at (ox, oy), mirrored left to right when asked.
template <Blend kMode, bool kTinted, bool kMirror>
void DirectBlit(const std::uint32_t* src, int w, int h, int ox, int oy, int hx, int hy, const Tint& tint) {
  Surface& surf = BackBuffer();
  const int left = kMirror ? ox + hx - w : ox - hx;
  const int top = oy - hy;
  const int cx0 = std::max(0, left), cx1 = std::min(surf.width, left + w);
  const int cy0 = std::max(0, top), cy1 = std::min(surf.height, top + h);
  if (cx0 >= cx1 || cy0 >= cy1) return;
  const std::uint32_t ga = GlobalAlpha255();
  for (int py = cy0; py < cy1; ++py) {
    const std::uint32_t* srow = src + static_cast<std::size_t>(py - top) * w;
    std::uint32_t* drow = surf.pixels.data() + static_cast<std::size_t>(py) * surf.width;
    for (int px = cx0; px < cx1; ++px) {
      // Mirrored: screen column left + k shows picture column w - 1 - k.
      const int u = kMirror ? (w - 1 - (px - left)) : (px - left);
      std::uint32_t s = srow[u];
      if constexpr (kTinted) s = tint(s);
      Op<kMode>::Apply(drow[px], s, ga);
    }
  }
}

template <Blend kMode>
void PlotWith(Surface& surf, int x, int y, std::uint32_t s, std::uint32_t ga) {
  if (x < 0 || y < 0 || x >= surf.width || y >= surf.height) return;
  Op<kMode>::Apply(surf.pixels[static_cast<std::size_t>(y) * surf.width + x], s, ga);
}

std::uint32_t StateColourPixel() {
  const auto& st = State();
  return PackArgb(st.r, st.g, st.b, 255);
}

}  // namespace

void Clear() {
  Surface& surf = BackBuffer();
  std::fill(surf.pixels.begin(), surf.pixels.end(), detail::ClearPixel());
}

void DrawRect(int x, int y, int w, int h) {
  if (w < 1 || h < 1) return;
  x = ClampInt(x, -kFarAway, kFarAway);
  y = ClampInt(y, -kFarAway, kFarAway);
  w = std::min(w, kFarAway);
  h = std::min(h, kFarAway);
  const std::uint32_t colour = StateColourPixel();
  WithMode(State().blend, [&](auto mode) {
    constexpr Blend kMode = decltype(mode)::value;
    if (!IdentityTransform()) {
      TransformedDraw<kMode>(x, y, w, h, 0, 0, [colour](int, int) { return colour; });
      return;
    }
    Surface& surf = BackBuffer();
    const int cx0 = std::max(0, x), cx1 = static_cast<int>(std::min<long long>(surf.width, 0LL + x + w));
    const int cy0 = std::max(0, y), cy1 = static_cast<int>(std::min<long long>(surf.height, 0LL + y + h));
    const std::uint32_t ga = GlobalAlpha255();
    for (int py = cy0; py < cy1; ++py) {
      std::uint32_t* row = surf.pixels.data() + static_cast<std::size_t>(py) * surf.width;
      for (int px = cx0; px < cx1; ++px) Op<kMode>::Apply(row[px], colour, ga);
    }
  });
}

void DrawLine(int x1, int y1, int x2, int y2) {
  Surface& surf = BackBuffer();
  // The game's lines lie on the screen; absurd endpoints are clamped so the walk stays short.
  constexpr int kLineLimit = 1 << 16;
  x1 = ClampInt(x1, -kLineLimit, kLineLimit);
  x2 = ClampInt(x2, -kLineLimit, kLineLimit);
  y1 = ClampInt(y1, -kLineLimit, kLineLimit);
  y2 = ClampInt(y2, -kLineLimit, kLineLimit);
  const std::uint32_t colour = StateColourPixel();
  const std::uint32_t ga = GlobalAlpha255();
  WithMode(State().blend, [&](auto mode) {
    constexpr Blend kMode = decltype(mode)::value;
    const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    const int stepX = x1 < x2 ? 1 : -1, stepY = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    int x = x1, y = y1;
    for (;;) {
      PlotWith<kMode>(surf, x, y, colour, ga);
      if (x == x2 && y == y2) break;
      const int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x += stepX;
      }
      if (e2 <= dx) {
        err += dx;
        y += stepY;
      }
    }
  });
}

void Plot(int x, int y) {
  Surface& surf = BackBuffer();
  const std::uint32_t colour = StateColourPixel();
  const std::uint32_t ga = GlobalAlpha255();
  WithMode(State().blend, [&](auto mode) { PlotWith<decltype(mode)::value>(surf, x, y, colour, ga); });
}

void DrawImage(const ImagePtr& image, float x, float y, int frame) {
  if (!image) return;
  const std::uint32_t* src = image->FramePixels(frame);
  if (src == nullptr) return;
  const int ox = ToPixel(x), oy = ToPixel(y);
  const int w = image->Width(), h = image->Height();
  const int hx = ClampInt(image->HandleX(), -kFarAway, kFarAway);
  const int hy = ClampInt(image->HandleY(), -kFarAway, kFarAway);
  const Tint tint = CurrentTint();
  const auto& st = State();
  const bool direct = st.rotation == 0.0f && st.scaleY == 1.0f && (st.scaleX == 1.0f || st.scaleX == -1.0f);
  const bool mirror = st.scaleX == -1.0f;
  WithMode(st.blend, [&](auto mode) {
    constexpr Blend kMode = decltype(mode)::value;
    if (direct) {
      if (tint.white) {
        if (mirror)
          DirectBlit<kMode, false, true>(src, w, h, ox, oy, hx, hy, tint);
        else
          DirectBlit<kMode, false, false>(src, w, h, ox, oy, hx, hy, tint);
      } else {
        if (mirror)
          DirectBlit<kMode, true, true>(src, w, h, ox, oy, hx, hy, tint);
        else
          DirectBlit<kMode, true, false>(src, w, h, ox, oy, hx, hy, tint);
      }
      return;
    }
    TransformedDraw<kMode>(ox, oy, w, h, hx, hy,
                           [&](int u, int v) { return tint(src[static_cast<std::size_t>(v) * w + u]); });
  });
}

Rgba GetPixel(int x, int y) {
  const Surface& surf = BackBuffer();
  if (x < 0 || y < 0 || x >= surf.width || y >= surf.height) return Rgba{};
  return detail::UnpackArgb(surf.pixels[static_cast<std::size_t>(y) * surf.width + x]);
}

std::vector<std::uint8_t> ReadPixels() {
  const Surface& surf = BackBuffer();
  std::vector<std::uint8_t> out(surf.pixels.size() * 4);
  for (std::size_t i = 0; i < surf.pixels.size(); ++i) {
    const Rgba p = detail::UnpackArgb(surf.pixels[i]);
    out[4 * i] = p.r;
    out[4 * i + 1] = p.g;
    out[4 * i + 2] = p.b;
    out[4 * i + 3] = p.a;
  }
  return out;
}

}  // namespace platform::display
