// The two bitmap fonts: "pictures/font2.png" (8 x 8 cells) from the hand-drawn glyphs, and
// "pictures/font.png" (16 x 16 cells) enlarged from the same glyphs with smoothed diagonals.
// Cell n holds character code 32 + n; glyphs are white so the game can tint them.
#include <stdexcept>
#include <string>

#include "tools/artc/art.h"
#include "tools/artc/source.h"

namespace artc {

std::vector<Glyph> LoadFont8(const Folders& f) {
  const std::vector<std::string> lines = ReadLines(f.src + "/font8.txt");
  std::vector<Glyph> glyphs(96);
  std::vector<bool> seen(96, false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("glyph ", 0) != 0) continue;
    const int code = std::atoi(lines[i].c_str() + 6);
    if (code < 32 || code > 127 || i + 8 >= lines.size())
      throw std::runtime_error("font8.txt: bad glyph line " + std::to_string(i + 1));
    Glyph g;
    g.w = g.h = 8;
    g.ink.assign(64, false);
    for (int y = 0; y < 8; ++y) {
      const std::string& row = lines.at(i + 1 + y);
      if (row.size() != 8)
        throw std::runtime_error("font8.txt: glyph " + std::to_string(code) + " row is not 8 wide");
      for (int x = 0; x < 8; ++x) g.ink[y * 8 + x] = row[x] == '#';
    }
    glyphs[code - 32] = g;
    seen[code - 32] = true;
  }
  for (int i = 0; i < 96; ++i)
    if (!seen[i]) throw std::runtime_error("font8.txt: glyph " + std::to_string(i + 32) + " missing");
  return glyphs;
}

// Scale2x: each pixel becomes four, and a corner takes the neighbours' value where two agree,
// which rounds off diagonal strokes instead of leaving stairs.
Glyph Enlarge(const Glyph& g) {
  Glyph out;
  out.w = g.w * 2;
  out.h = g.h * 2;
  out.ink.assign(out.w * out.h, false);
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) {
      const bool p = g.At(x, y), a = g.At(x, y - 1), b = g.At(x + 1, y), c = g.At(x - 1, y),
                 d = g.At(x, y + 1);
      bool e0 = p, e1 = p, e2 = p, e3 = p;
      if (c == a && c != d && a != b) e0 = a;
      if (a == b && a != c && b != d) e1 = b;
      if (d == c && d != b && c != a) e2 = c;
      if (b == d && b != a && d != c) e3 = d;
      out.ink[(2 * y) * out.w + 2 * x] = e0;
      out.ink[(2 * y) * out.w + 2 * x + 1] = e1;
      out.ink[(2 * y + 1) * out.w + 2 * x] = e2;
      out.ink[(2 * y + 1) * out.w + 2 * x + 1] = e3;
    }
  return out;
}

void DrawBigText(Canvas& c, const std::vector<Glyph>& font16, const std::string& text, int x, int y,
                 int scale, Rgb top, Rgb bottom, bool outline) {
  Canvas layer(c.W(), c.H());
  int cx = x;
  for (char ch : text) {
    const int code = static_cast<unsigned char>(ch);
    if (code >= 32 && code <= 127) {
      const Glyph& g = font16[code - 32];
      for (int j = 0; j < g.h * scale; ++j)
        for (int i = 0; i < g.w * scale; ++i)
          if (g.At(i / scale, j / scale))
            layer.Set(cx + i, y + j, Mix(top, bottom, static_cast<double>(j) / (g.h * scale)));
    }
    cx += 12 * scale;
  }
  if (outline) {
    for (int k = 0; k < std::max(1, scale / 2); ++k) layer.Outline(kInk, true);
  }
  c.Blit(layer, 0, 0);
}

void BuildFonts(const Folders& f) {
  const std::vector<Glyph> small = LoadFont8(f);
  const Rgb white{255, 255, 255};
  const Rgb shadow{40, 36, 52};

  Strip font2(8, 8, 16, 96);
  for (int n = 0; n < 96; ++n) {
    Canvas cell(8, 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        if (small[n].At(x, y))
          cell.Set(x, y, white);
        else if (small[n].At(x - 1, y - 1))
          cell.Set(x, y, shadow);
      }
    font2.Put(n, cell);
  }
  Save(f, "pictures/font2.png", font2.Image());

  // 16 x 16: the enlarged glyph, shaded from white at the top to a light grey at the bottom,
  // made bold by
  // doubling each stroke one pixel to the right, with a dark outline around it.
  Strip font(16, 16, 16, 96);
  for (int n = 0; n < 96; ++n) {
    const Glyph big = Enlarge(small[n]);
    Canvas cell(16, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (big.At(x - 1, y) || big.At(x - 2, y)) cell.Set(x, y, Mix(white, Rgb{200, 200, 210}, y / 15.0));
    cell.Outline(kInk, false);
    font.Put(n, cell);
  }
  Save(f, "pictures/font.png", font.Image());
}

}  // namespace artc
