// A small RGB canvas with the drawing operations the picture builders need.
// Pure black (0, 0, 0) is the game's mask colour, so it means "transparent" here: every visible
// colour is lifted to at least (1, 1, 1) when it is set.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace artc {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
  bool Clear() const { return r == 0 && g == 0 && b == 0; }
};

constexpr Rgb kClear{0, 0, 0};
constexpr Rgb kInk{22, 18, 30};  // outline colour: dark, never the mask colour

inline std::uint8_t Clamp8(double v) {
  return static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(v)), 0, 255));
}
inline Rgb Make(double r, double g, double b) { return Rgb{Clamp8(r), Clamp8(g), Clamp8(b)}; }
// Brighter (f > 1) or darker (f < 1) version of a colour.
inline Rgb Shade(Rgb c, double f) {
  if (f <= 1) return Make(c.r * f, c.g * f, c.b * f);
  const double t = std::min(1.0, f - 1);
  return Make(c.r + (255 - c.r) * t, c.g + (255 - c.g) * t, c.b + (255 - c.b) * t);
}
inline Rgb Mix(Rgb a, Rgb b, double t) {
  return Make(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t);
}

class Canvas {
 public:
  Canvas() = default;
  Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<std::size_t>(w) * h) {}
  int W() const { return w_; }
  int H() const { return h_; }
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }
  Rgb Get(int x, int y) const { return Inside(x, y) ? px_[Index(x, y)] : kClear; }
  bool Solid(int x, int y) const { return !Get(x, y).Clear(); }
  void Set(int x, int y, Rgb c) {
    if (!Inside(x, y)) return;
    if (c.Clear()) c = Rgb{1, 1, 1};
    px_[Index(x, y)] = c;
  }
  void Erase(int x, int y) {
    if (Inside(x, y)) px_[Index(x, y)] = kClear;
  }
  void Fill(Rgb c) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) Set(x, y, c);
  }
  void Rect(int x, int y, int w, int h, Rgb c) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) Set(i, j, c);
  }
  void Frame(int x, int y, int w, int h, Rgb c) {
    for (int i = x; i < x + w; ++i) {
      Set(i, y, c);
      Set(i, y + h - 1, c);
    }
    for (int j = y; j < y + h; ++j) {
      Set(x, j, c);
      Set(x + w - 1, j, c);
    }
  }
  void Ellipse(double cx, double cy, double rx, double ry, Rgb c) {
    for (int y = static_cast<int>(std::floor(cy - ry)); y <= static_cast<int>(std::ceil(cy + ry)); ++y)
      for (int x = static_cast<int>(std::floor(cx - rx)); x <= static_cast<int>(std::ceil(cx + rx)); ++x) {
        const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
        if (dx * dx + dy * dy <= 1.0) Set(x, y, c);
      }
  }
  void Circle(double cx, double cy, double r, Rgb c) { Ellipse(cx, cy, r, r, c); }
  void Line(double x0, double y0, double x1, double y1, Rgb c) {
    const int n = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
    for (int i = 0; i <= n; ++i) {
      const double t = n == 0 ? 0 : static_cast<double>(i) / n;
      Set(static_cast<int>(std::floor(x0 + (x1 - x0) * t)), static_cast<int>(std::floor(y0 + (y1 - y0) * t)),
          c);
    }
  }
  // Filled polygon by the even-odd rule, sampled at pixel centres.
  void Poly(const std::vector<std::pair<double, double>>& pts, Rgb c) {
    if (pts.size() < 3) return;
    double minY = pts[0].second, maxY = minY;
    for (auto& p : pts) {
      minY = std::min(minY, p.second);
      maxY = std::max(maxY, p.second);
    }
    for (int y = static_cast<int>(std::floor(minY)); y <= static_cast<int>(std::ceil(maxY)); ++y) {
      const double sy = y + 0.5;
      std::vector<double> xs;
      for (std::size_t i = 0; i < pts.size(); ++i) {
        auto a = pts[i], b = pts[(i + 1) % pts.size()];
        if ((a.second <= sy && b.second > sy) || (b.second <= sy && a.second > sy))
          xs.push_back(a.first + (sy - a.second) / (b.second - a.second) * (b.first - a.first));
      }
      std::sort(xs.begin(), xs.end());
      for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
        for (int x = static_cast<int>(std::ceil(xs[i] - 0.5)); x + 0.5 < xs[i + 1]; ++x) Set(x, y, c);
    }
  }
  // Draws a dark line around every shape: each clear pixel next to a visible one gets the colour.
  void Outline(Rgb c = kInk, bool diagonals = false) {
    Canvas copy = *this;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        if (copy.Solid(x, y)) continue;
        bool near =
            copy.Solid(x - 1, y) || copy.Solid(x + 1, y) || copy.Solid(x, y - 1) || copy.Solid(x, y + 1);
        if (diagonals)
          near = near || copy.Solid(x - 1, y - 1) || copy.Solid(x + 1, y - 1) || copy.Solid(x - 1, y + 1) ||
                 copy.Solid(x + 1, y + 1);
        if (near) Set(x, y, c);
      }
  }
  // Copies the visible pixels of src with its top-left corner at (x, y).
  void Blit(const Canvas& src, int x, int y) {
    for (int j = 0; j < src.H(); ++j)
      for (int i = 0; i < src.W(); ++i)
        if (src.Solid(i, j)) Set(x + i, y + j, src.Get(i, j));
  }
  // Copies every pixel (clear ones too).
  void Paste(const Canvas& src, int x, int y) {
    for (int j = 0; j < src.H(); ++j)
      for (int i = 0; i < src.W(); ++i)
        if (Inside(x + i, y + j)) px_[Index(x + i, y + j)] = src.Get(i, j);
  }
  Canvas Mirrored() const {
    Canvas out(w_, h_);
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) out.px_[Index(w_ - 1 - x, y)] = px_[Index(x, y)];
    return out;
  }
  // Nearest-neighbour scale by a whole factor.
  Canvas Scaled(int f) const {
    Canvas out(w_ * f, h_ * f);
    for (int y = 0; y < out.h_; ++y)
      for (int x = 0; x < out.w_; ++x) out.px_[out.Index(x, y)] = px_[Index(x / f, y / f)];
    return out;
  }
  const std::vector<Rgb>& Pixels() const { return px_; }

 private:
  std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * w_ + x; }
  int w_ = 0, h_ = 0;
  std::vector<Rgb> px_;
};

// An animation strip: cells of one size laid out row by row, `columns` cells per row.
class Strip {
 public:
  Strip(int cellW, int cellH, int columns, int cells)
      : cellW_(cellW),
        cellH_(cellH),
        cols_(columns),
        cells_(cells),
        image_(cellW * columns, cellH * ((cells + columns - 1) / columns)) {}
  void Put(int cell, const Canvas& c) { image_.Paste(c, (cell % cols_) * cellW_, (cell / cols_) * cellH_); }
  int Cells() const { return cells_; }
  const Canvas& Image() const { return image_; }

 private:
  int cellW_, cellH_, cols_, cells_;
  Canvas image_;
};

}  // namespace artc
