// The tile picture: solid ground, ramps, platforms, deadly tiles, decoration (drawn in tile_decor.cpp) and
// conveyors with their moving phases, drawn from the families and colours of tiles.txt.
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tools/artc/art.h"
#include "tools/artc/source.h"
#include "tools/artc/tile_parts.h"

namespace artc {
namespace {

// Turns the lines of tiles.txt into 528 pictures of 16 by 16 pixels and saves them as one image,
// with the tile id as the position. BuildTiles calls DrawTileCells, which sorts the source lines
// by kind, checks their counts, fills each id range with the painter for that kind, and then lets
// "tile" lines replace single ids below 400. Painters share no state: each builds its own Canvas
// from a Family, a variant number and, in many cases, the id as noise seed, so the same source
// gives the same picture. Within a painter, later strokes cover earlier ones, so their order
// matters.
constexpr double kPi = kTilePi;

// Base is read first because the defaults for top and extra are shades of it; a line that gives
// only base= still gets a matching set. Without style= the entry kind itself, such as "solid",
// becomes the style, which SolidTexture then paints as flat base colour.
Family ToFamily(const Params& p) {
  Family f;
  f.name = p.words.empty() ? "" : p.words[0];
  f.style = p.Text("style", p.head);
  f.base = p.Colour("base", Rgb{128, 128, 128});
  f.top = p.Colour("top", Shade(f.base, 1.4));
  f.extra = p.Colour("mortar", Shade(f.base, 0.6));
  return f;
}

// ---------------------------------------------------------------- solid ground

}  // namespace

// Works out one pixel from its position alone, so callers may ask in any order. In each style the
// first matching test wins, which makes the order of the tests part of the pattern. A style
// without a branch here is no error: it gives the flat base colour.
Rgb SolidTexture(const Family& f, int x, int y, int seed) {
  const double h = Hash(x, y, seed);
  const Rgb b = f.base;
  if (f.style == "earth") {
    if (h < 0.10) return Shade(b, 0.72);
    if (h > 0.94) return Shade(b, 1.25);
    return ((x * 7 + y * 3) % 11 == 0) ? Shade(b, 0.88) : b;
  }
  if (f.style == "brick") {
    const int row = y / 4;
    // Odd rows shift by half a brick: upright joints fall at x = 7 and 15 in even rows and at x =
    // 3 and 11 in odd ones.
    const int off = (row % 2) * 4;
    if (y % 4 == 3 || (x + off) % 8 == 7) return f.extra;
    if (y % 4 == 0) return Shade(b, 1.18);
    return h < 0.08 ? Shade(b, 0.85) : b;
  }
  if (f.style == "stone") {
    const int bx = x % 8, by = y % 8;
    if (bx == 0 || by == 0) return Shade(b, 1.2);
    if (bx == 7 || by == 7) return Shade(b, 0.62);
    return h < 0.15 ? Shade(b, 0.9) : (h > 0.92 ? Shade(b, 1.08) : b);
  }
  if (f.style == "metal") {
    // Rivets come before the diagonal sheen because they can overlap it: pixel (3, 3) has the sum
    // 6, which the sheen test would also accept. The dark pixel one step down and right of each
    // rivet is its shadow.
    if ((x == 3 || x == 12) && (y == 3 || y == 12)) return Shade(b, 1.6);
    if ((x == 4 || x == 13) && (y == 4 || y == 13)) return Shade(b, 0.55);
    if ((x + y) % 16 == 5 || (x + y) % 16 == 6) return Shade(b, 1.15);
    return b;
  }
  if (f.style == "wood") {
    if (y % 5 == 4) return Shade(b, 0.6);
    // Boards are five pixels high with a dark gap in the last row; the butt joint alternates
    // between x = 4 and x = 11 so that neighbouring boards don't line up.
    const int seam = (y / 5) % 2 ? 11 : 4;
    if (x == seam) return Shade(b, 0.7);
    // Dividing x by 3 gives three neighbouring pixels the same noise, which stretches the grain
    // into short streaks along the board.
    return Hash(x / 3, y, seed) < 0.3 ? Shade(b, 0.88) : b;
  }
  if (f.style == "ice") {
    if ((x + 2 * y) % 13 == 0 || (x + 2 * y) % 13 == 1) return Shade(b, 1.35);
    return h < 0.1 ? Shade(b, 0.92) : b;
  }
  if (f.style == "sand") {
    if (h < 0.12) return Shade(b, 0.86);
    if (h > 0.95) return Shade(b, 1.2);
    // The sine is cut to a whole number, so a ripple line bends by at most one pixel up or down
    // from its row.
    return (y + static_cast<int>(2 * std::sin(x * 0.8))) % 6 == 0 ? Shade(b, 0.94) : b;
  }
  if (f.style == "crystal") {
    // Distance counted in steps along x and y, so equal values form a diamond around (7, 7): its
    // outline is at 7, the facets lie inside, and the darker corners outside.
    const int d = std::abs(x - 7) + std::abs(y - 7);
    if (d == 7) return Shade(b, 1.45);
    if (d < 7) return (x < 7) == (y < 7) ? Shade(b, 1.15) : b;
    return Shade(b, 0.75);
  }
  if (f.style == "tech") {
    if (y == 4 || x == 11 || (y == 11 && x < 11)) return Shade(b, 1.5);
    if ((x == 11 && y == 4) || (x == 3 && y == 11)) return f.top;
    if (x >= 3 && x <= 7 && y >= 6 && y <= 8) return Shade(b, 0.5);
    return Shade(b, 0.8);
  }
  if (f.style == "crate") {
    // Distance to the nearest tile side: 0 is the outer ring and 1 the ring inside it. The inner
    // ring is light at the left and top and dark at the right and bottom, which makes the frame
    // look raised.
    const int e = std::min(std::min(x, y), std::min(15 - x, 15 - y));
    if (e == 0) return Shade(b, 0.55);
    if (e == 1) return Shade(b, x == 1 || y == 1 ? 1.25 : 0.75);
    if (std::abs(x - y) <= 1 || std::abs(x + y - 15) <= 0) return Shade(b, std::abs(x - y) == 0 ? 1.15 : 0.8);
    return (x % 4 == 1) ? Shade(b, 0.85) : b;
  }
  if (f.style == "rock") {
    // Noise shared by blocks of 3 by 3 pixels weighs more than the noise of the single pixel, so
    // the rock shows lumps with a little grain instead of plain speckle.
    const double n = Hash(x / 3, y / 3, seed) * 0.6 + Hash(x, y, seed) * 0.4;
    if ((x * 5 + y * 9) % 23 == 0 || (x == 11 && y > 3 && y < 9) || (y == 9 && x > 4 && x < 11))
      return Shade(b, 0.6);
    return Shade(b, 0.8 + n * 0.35);
  }
  if (f.style == "castle") {
    const int row = y / 8, by = y % 8;
    // Blocks are 16 wide and 8 high. The lower row shifts by half a block, so its upright joint is
    // at x = 7 while the upper row has it at x = 15.
    const int bx = (x + (row % 2) * 8) % 16;
    if (by == 7 || bx == 15) return f.extra;
    if (by == 0 || bx == 0) return Shade(b, 1.2);
    if (by == 6 || bx == 14) return Shade(b, 0.8);
    return h < 0.12 ? Shade(b, 0.9) : b;
  }
  if (f.style == "gold") {
    const int e = std::min(std::min(x, y), std::min(15 - x, 15 - y));
    if (e == 0) return Shade(b, x == 0 || y == 0 ? 1.35 : 0.6);
    if (e == 1) return Shade(b, x <= 1 || y <= 1 ? 1.2 : 0.78);
    // A short slanted glint, two pixels wide, kept to the left part of the face by x < 9.
    if ((x - y == 2 || x - y == 3) && x < 9) return Shade(b, 1.45);
    return b;
  }
  return b;
}

namespace {

// Edge bits: 1 top, 2 right, 4 bottom, 8 left.
Canvas SolidTile(const Family& f, int edges, int seed) {
  // Texture goes down first, then the right, bottom and left edges, and the top last, so the top
  // layer covers the corners it shares with the sides. With edges = 9 (top and left), pixel (0, 0)
  // ends up in the top colour. With edges = 0 the bare texture remains.
  Canvas c(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) c.Set(x, y, SolidTexture(f, x, y, seed));
  const Rgb dark = Shade(f.base, 0.5);
  if (edges & 2)
    for (int y = 0; y < 16; ++y) {
      c.Set(15, y, dark);
      c.Set(14, y, Shade(c.Get(14, y), 0.8));
    }
  if (edges & 4)
    for (int x = 0; x < 16; ++x) {
      c.Set(x, 15, dark);
      c.Set(x, 14, Shade(c.Get(x, 14), 0.78));
    }
  if (edges & 8)
    for (int y = 0; y < 16; ++y) {
      c.Set(0, y, dark);
      c.Set(1, y, Shade(c.Get(1, y), 1.1));
    }
  if (edges & 1) {
    if (f.style == "earth") {
      for (int x = 0; x < 16; ++x) {
        // The turf hangs to an uneven depth, 3 to 5 rows while the noise lies between 0 and 1. A
        // noise value of 0.5 gives 3 + 1 = 4 rows: a light one, two plain ones and a dark one.
        const int depth = 3 + static_cast<int>(Hash(x, 0, seed) * 2.2);
        for (int y = 0; y < depth; ++y)
          c.Set(x, y, y == 0 ? Shade(f.top, 1.25) : (y == depth - 1 ? Shade(f.top, 0.7) : f.top));
      }
    } else if (f.style == "sand" || f.style == "ice") {
      for (int x = 0; x < 16; ++x) {
        c.Set(x, 0, Shade(f.top, 1.1));
        c.Set(x, 1, f.top);
        c.Set(x, 2, Mix(f.top, f.base, 0.5));
      }
    } else {
      for (int x = 0; x < 16; ++x) {
        c.Set(x, 0, f.top);
        // Blends with the pixel already there, so the joints and any side edge still show faintly
        // below the top line.
        c.Set(x, 1, Mix(f.top, c.Get(x, 1), 0.5));
      }
    }
  }
  return c;
}

// ---------------------------------------------------------------- ramps

Canvas RampTile(const Family& f, bool risesRight, bool surface, int seed) {
  // Edges are 0 because the square tile's borders would not follow the slope; the loop below cuts
  // the tile and draws its own border along the slant.
  Canvas c = SolidTile(f, 0, seed);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // Mirroring x lets one formula serve both directions. At x = 12 a ramp rising right has its
      // slope line at y = 3, one rising left at y = 12.
      const int xr = risesRight ? x : 15 - x;  // distance along the rise
      const int d = xr + y - 15;               // 0 on the slope line, more below it
      // Pixels above the slope become empty. A surface ramp then gets the same kind of top as flat
      // ground, four pixels deep for earth and two for other styles, while one without surface
      // only has its slope line darkened.
      if (d < 0)
        c.Erase(x, y);
      else if (surface && f.style == "earth" && d < 4)
        c.Set(x, y, d == 0 ? Shade(f.top, 1.25) : (d == 3 ? Shade(f.top, 0.7) : f.top));
      else if (surface && d < 2)
        c.Set(x, y, d == 0 ? f.top : Mix(f.top, f.base, 0.5));
      else if (!surface && d == 0)
        c.Set(x, y, Shade(f.base, 0.8));
    }
  return c;
}

// ---------------------------------------------------------------- platforms

Canvas PlatformTile(const Family& f, int v, int seed) {
  Canvas c(16, 16);
  const Rgb b = f.base, light = Shade(b, 1.3), dark = Shade(b, 0.6);
  // The variant v sets the shape: 1 is a left end, 2 a right end, 3 both ends, 4 a middle piece on
  // a post, 5 and 6 a left and a right end with a slanted brace, and 7 a thin deck. Other values
  // give a plain middle piece.
  const bool leftEnd = v == 1 || v == 3 || v == 5, rightEnd = v == 2 || v == 3 || v == 6;
  int thick = v == 7 ? 3 : 6;
  const std::string& s = f.style;
  // Posts and braces are painted before the deck, so the deck lies over their upper ends.
  if (v == 4) c.Rect(6, 4, 4, 12, Shade(b, 0.55)), c.Rect(6, 4, 1, 12, Shade(b, 0.75));
  if (v == 5)
    c.Line(4, 5, 12, 14, Shade(b, 0.55)), c.Line(5, 5, 13, 14, Shade(b, 0.5)),
        c.Rect(12, 13, 4, 3, Shade(b, 0.5));
  if (v == 6)
    c.Line(11, 5, 3, 14, Shade(b, 0.55)), c.Line(10, 5, 2, 14, Shade(b, 0.5)),
        c.Rect(0, 13, 4, 3, Shade(b, 0.5));
  if (s == "cloud") {
    for (int i = 0; i < 4; ++i) c.Circle(2 + i * 4, 4 + Hash(i, v, seed) * 2, 3.5, b);
    c.Rect(0, 3, 16, thick, b);
    for (int x = 0; x < 16; ++x) c.Set(x, 3 + thick, Shade(b, 0.8));
    for (int x = 1; x < 15; x += 3) c.Set(x, 1, Shade(b, 1.1));
  } else if (s == "mushroom") {
    c.Rect(0, 0, 16, thick + 1, b);
    for (int x = 0; x < 16; ++x) {
      c.Set(x, 0, light);
      c.Set(x, thick, dark);
    }
    c.Circle(4, 3, 1.6, Rgb{255, 250, 240});
    c.Circle(11, 2.5, 1.3, Rgb{255, 250, 240});
  } else if (s == "grassy") {
    c.Rect(0, 0, 16, 3, b);
    for (int x = 0; x < 16; ++x) c.Set(x, 0, Shade(b, 1.3));
    for (int x = 0; x < 16; ++x) {
      // Soil hangs down in clumps two pixels wide, as x / 2 gives both columns the same noise. The
      // bound thick + 2 stops it at row 8 under a normal deck and at row 5 under a thin one.
      const int depth = 3 + static_cast<int>(Hash(x / 2, v, seed) * 4);
      for (int y = 3; y < 3 + depth && y <= thick + 2; ++y) c.Set(x, y, Rgb{150, 96, 52});
    }
  } else if (s == "girder") {
    c.Rect(0, 0, 16, thick, b);
    for (int x = 0; x < 16; ++x) {
      c.Set(x, 0, light);
      c.Set(x, thick - 1, dark);
    }
    // Cuts dark triangles that widen downwards, repeating every 8 pixels: one pixel in row 2,
    // three in row 3 and five in row 4. A deck of 3 rows has no room for them between its edges.
    if (thick > 3)
      for (int x = 0; x < 16; ++x) {
        const int t = x % 8;
        for (int y = 2; y < thick - 1; ++y)
          if (std::abs(t - 4) < y - 1) c.Set(x, y, Shade(b, 0.35));
      }
  } else if (s == "log") {
    c.Rect(0, 0, 16, thick, b);
    for (int x = 0; x < 16; ++x) {
      c.Set(x, 0, light);
      c.Set(x, thick - 1, dark);
      if (Hash(x, 2, seed) < 0.3) c.Set(x, 2, dark);
    }
  } else if (s == "bridge") {
    // The light line spans the full width, but the planks below are 3 wide on a step of 4, so the
    // gaps between them stay open.
    for (int x = 0; x < 16; ++x) c.Set(x, 0, Rgb{210, 190, 150});
    for (int p = 0; p < 4; ++p)
      c.Rect(p * 4, 1, 3, thick - 2, p % 2 ? b : Shade(b, 0.9)), c.Rect(p * 4, thick - 2, 3, 1, dark);
  } else {  // plank and ledge
    c.Rect(0, 0, 16, thick, b);
    for (int x = 0; x < 16; ++x) {
      c.Set(x, 0, light);
      c.Set(x, thick - 1, dark);
    }
    if (s == "plank") {
      c.Set(7, 1, dark);
      c.Set(7, 2, dark);
      c.Set(2, 2, dark);
      c.Set(13, 2, dark);
    }
    if (s == "ledge")
      for (int x = 0; x < 16; ++x)
        if (Hash(x, 3, seed) < 0.2) c.Set(x, 2, Shade(b, 0.85));
  }
  // Ends: round off the corners and close the side with a dark line.
  auto trim = [&](int x0, int dir) {
    // Handles column x0, with dir pointing into the tile. The top corner and everything from the
    // deck's last row down are erased, the rest turns dark, and the top pixel one step inward is
    // darkened to carry the line round the corner.
    for (int y = 0; y < 16; ++y) {
      if (!c.Solid(x0, y)) continue;
      if (y == 0 || y >= thick - 1)
        c.Erase(x0, y);
      else
        c.Set(x0, y, dark);
      if (y == 0 && c.Solid(x0 + dir, y)) c.Set(x0 + dir, y, dark);
    }
  };
  if (leftEnd && s != "cloud") trim(0, 1);
  if (rightEnd && s != "cloud") trim(15, -1);
  // A cloud has no hard outline, so its ends just lose the outermost column and get no dark line.
  if (s == "cloud") {
    if (leftEnd)
      for (int y = 0; y < 16; ++y) c.Erase(0, y);
    if (rightEnd)
      for (int y = 0; y < 16; ++y) c.Erase(15, y);
  }
  return c;
}

// ---------------------------------------------------------------- deadly tiles

Canvas Spikes(Rgb b, int dir) {  // dir 0 up, 1 down, 2 left, 3 right
  // The upright picture is the only one drawn; the other directions are read out of it, so a
  // change to the spikes here reaches all four.
  Canvas up(16, 16);
  up.Rect(0, 13, 16, 3, Shade(b, 0.55));
  for (int x = 0; x < 16; ++x) up.Set(x, 13, Shade(b, 0.8));
  for (int s = 0; s < 4; ++s) {
    const double cx = s * 4 + 2;
    up.Poly({{cx - 2, 13}, {cx, 2}, {cx + 2, 13}}, b);
    up.Line(cx - 0.5, 4, cx - 1.5, 12, Shade(b, 1.35));
    up.Line(cx + 1, 6, cx + 1.5, 12, Shade(b, 0.7));
    up.Set(static_cast<int>(cx), 2, Rgb{255, 255, 255});
  }
  if (dir == 0) return up;
  Canvas out(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // Looks up the source for each target pixel, so turning leaves no holes. For dir 3 the tip
      // at (2, 2) lands at (13, 2), since sy = 15 - 13 = 2 and sx = 2.
      int sx = x, sy = y;
      if (dir == 1)
        sy = 15 - y;
      else if (dir == 2) {
        sx = y;
        sy = x;
      }  // tips to the left
      else if (dir == 3) {
        sx = y;
        sy = 15 - x;
      }  // tips to the right
      if (up.Solid(sx, sy)) out.Set(x, y, up.Get(sx, sy));
    }
  return out;
}

}  // namespace

Canvas Liquid(Rgb body, Rgb top, bool surface, bool bubbles, int seed) {
  Canvas c(16, 16);
  for (int x = 0; x < 16; ++x) {
    // The wave has a period of exactly 16 pixels, so neighbouring surface tiles join without a
    // step. Rounding keeps the line in rows 3 to 5: x = 4 gives 5 and x = 12 gives 3. Without a
    // surface the liquid fills the tile from row 0.
    const int y0 = surface ? 4 + static_cast<int>(std::lround(1.2 * std::sin(x * kPi / 8))) : 0;
    for (int y = y0; y < 16; ++y) {
      // Fades from the top colour to the body colour over six rows, counted from the wave line:
      // halfway three rows down, pure body colour from the sixth on. The min stops the weight at 1
      // for deeper rows.
      Rgb col = Mix(top, body, std::min(1.0, (y - y0) / 6.0));
      if (Hash(x, y, seed) > 0.9) col = Shade(col, 1.2);
      if (Hash(x / 2, y / 2, seed + 7) < 0.08) col = Shade(col, 0.8);
      c.Set(x, y, col);
    }
    if (surface) c.Set(x, y0, Shade(top, 1.3));
  }
  if (bubbles) {
    c.Circle(4.5, 9.5, 2, Shade(top, 1.2));
    c.Circle(4.5, 9.5, 1, Mix(top, body, 0.5));
    c.Circle(11.5, 12.5, 1.5, Shade(top, 1.2));
    // This bubble sits on the surface, as the wave line is at row 3 for x = 10; a tile without a
    // surface leaves it out.
    if (surface) c.Circle(10, 3, 1.5, Shade(top, 1.1));
  }
  return c;
}

namespace {

// Paints four outer flames, then a bright core in each. Position, height and lean use separate
// noise values, so they vary independently.
Canvas Fire(Rgb b, Rgb top, int seed) {
  Canvas c(16, 16);
  for (int i = 0; i < 4; ++i) {
    const double cx = 2 + i * 4 + Hash(i, 1, seed) * 1.5;
    const double h = 8 + Hash(i, 2, seed) * 6;
    c.Poly({{cx - 3, 16},
            {cx - 2.5, 16 - h * 0.5},
            {cx + Hash(i, 3, seed) * 2 - 1, 16 - h},
            {cx + 2.5, 16 - h * 0.45},
            {cx + 3, 16}},
           b);
  }
  Canvas core(16, 16);
  for (int i = 0; i < 4; ++i) {
    // Must stay the same expression as for the outer flames, or the cores drift out of them.
    const double cx = 2 + i * 4 + Hash(i, 1, seed) * 1.5;
    core.Ellipse(cx, 13, 1.6, 3 + Hash(i, 2, seed) * 2, top);
  }
  c.Blit(core, 0, 0);
  for (int x = 0; x < 16; ++x) c.Set(x, 15, Shade(b, 0.7));
  return c;
}

// The shape depends on v alone, as the noise seeds are fixed numbers. Each new height is taken
// around the middle row 8 and not from the previous point, so the bolt jumps but cannot wander off
// the tile.
Canvas Zap(Rgb b, Rgb top, int v) {
  Canvas c(16, 16);
  c.Rect(0, 6, 2, 4, Rgb{120, 120, 130});
  c.Rect(14, 6, 2, 4, Rgb{120, 120, 130});
  double y = 8;
  for (int x = 1; x < 15; ++x) {
    const double ny = 8 + (Hash(x, v, 99) - 0.5) * 10;
    c.Line(x, y, x + 1, ny, b);
    c.Line(x, y - 1, x + 1, ny - 1, Shade(b, 0.7));
    y = ny;
  }
  // The bright bolt starts again from the middle with its own noise and longer steps, and is drawn
  // last so that it lies over the wide one.
  y = 8;
  for (int x = 1; x < 15; x += 2) {
    const double ny = 8 + (Hash(x, v + 5, 17) - 0.5) * 8;
    c.Line(x, y, x + 2, ny, top);
    y = ny;
  }
  return c;
}

// Sixteen points with alternating radius make eight teeth, 45 degrees apart. Each v turns the
// blade by 11.25 degrees, so 0 to 3 run through one tooth pitch and 4 would give the outline of 0
// again. The highlight stays at the upper left while the blade turns.
Canvas Saw(Rgb b, int v) {
  Canvas c(16, 16);
  const double rot = v * kPi / 16;
  std::vector<std::pair<double, double>> pts;
  for (int i = 0; i < 16; ++i) {
    const double a = rot + i * kPi / 8, r = i % 2 ? 5.2 : 7.6;
    pts.push_back({7.5 + r * std::cos(a), 7.5 + r * std::sin(a)});
  }
  c.Poly(pts, b);
  c.Circle(7.5, 7.5, 4.5, Shade(b, 0.8));
  c.Circle(6.8, 6.8, 2.5, Shade(b, 1.25));
  c.Circle(7.5, 7.5, 1.5, Rgb{90, 60, 50});
  return c;
}

// Three wavy stems are drawn as chains of short lines, with px and py carrying the end of one
// piece to the start of the next. The loop goes to x = 16, one past the last pixel, so each stem
// reaches the right side.
Canvas Thorns(Rgb b, Rgb berry, int v) {
  Canvas c(16, 16);
  for (int k = 0; k < 3; ++k) {
    double px = 0, py = 10 + k * 2 - v % 2;
    for (int x = 0; x <= 16; x += 2) {
      const double ny = 9 + k * 2 + 3 * std::sin((x + k * 5 + v * 3) * 0.6);
      c.Line(px, py, x, ny, k == 1 ? Shade(b, 1.2) : b);
      if ((x + k) % 4 == 0) c.Set(x, static_cast<int>(ny) - 1, Rgb{230, 230, 200});
      px = x;
      py = ny;
    }
  }
  c.Circle(4, 8, 1.3, berry);
  c.Circle(12, 11, 1.3, berry);
  if (v >= 2) c.Circle(8, 6, 1.3, berry);
  return c;
}

Canvas Laser(Rgb b, Rgb core, int v) {
  Canvas c(16, 16);
  // Variant 1 is the upright beam; the others lie flat. Variant 2 adds an emitter at the left and
  // 3 one at the right, painted after the beam so that the housing covers it.
  if (v == 1) {
    c.Rect(6, 0, 4, 16, b);
    c.Rect(7, 0, 2, 16, core);
    return c;
  }
  c.Rect(0, 6, 16, 4, b);
  c.Rect(0, 7, 16, 2, core);
  if (v == 2) {
    c.Rect(0, 3, 5, 10, Rgb{110, 110, 125});
    c.Rect(0, 4, 4, 8, Rgb{160, 160, 175});
    c.Rect(4, 6, 2, 4, core);
  }
  if (v == 3) {
    c.Rect(11, 3, 5, 10, Rgb{110, 110, 125});
    c.Rect(12, 4, 4, 8, Rgb{160, 160, 175});
    c.Rect(10, 6, 2, 4, core);
  }
  return c;
}

}  // namespace

Canvas Skull(Rgb b, int v) {
  Canvas c(16, 16);
  // Odd variants get crossed bones, painted first so that the head lies in front of them.
  if (v == 1 || v == 3) {
    c.Line(1, 14, 14, 3, Shade(b, 0.85));
    c.Line(1, 3, 14, 14, Shade(b, 0.85));
    c.Line(2, 14, 15, 3, Shade(b, 0.7));
  }
  // Variants from 2 on sit two pixels lower to make room for the band in rows 0 and 1. Jaw, nose
  // and teeth are placed relative to cy and move along.
  const double cy = v >= 2 ? 9 : 7;
  c.Circle(7.5, cy, 5.5, b);
  c.Rect(5, static_cast<int>(cy) + 3, 6, 4, b);
  const Rgb hole{60, 30, 40};
  c.Circle(5.5, cy, 1.6, hole);
  c.Circle(9.5, cy, 1.6, hole);
  c.Set(7, static_cast<int>(cy) + 2, hole);
  c.Set(8, static_cast<int>(cy) + 2, hole);
  for (int x = 5; x < 11; x += 2) c.Set(x, static_cast<int>(cy) + 5, hole);
  if (v >= 2) c.Rect(4, 0, 8, 2, Rgb{230, 60, 60});  // a warning band
  // Comes last so that the outline takes in the bones, the head and the band together.
  c.Outline(kInk);
  return c;
}

namespace {

// ---------------------------------------------------------------- conveyors

Canvas Conveyor(const Family& f, int v, bool toLeft, int phase) {
  Canvas c(16, 16);
  const bool leftEnd = v == 1 || v == 3, rightEnd = v == 2 || v == 3;
  const Rgb frame{150, 150, 160}, dark{80, 80, 92};
  c.Rect(0, 0, 16, 10, f.base);
  for (int x = 0; x < 16; ++x) {
    c.Set(x, 0, Shade(f.base, 1.4));
    c.Set(x, 3, Shade(f.base, 0.6));
    c.Set(x, 9, dark);
  }
  // Chevrons on the belt move one step of 2 pixels per phase in the carrying direction.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 16; ++x) {
      // The pattern repeats every 8 pixels and moves 2 per phase, so four phases close the loop
      // without a jump. Moving right can make the remainder negative, and adding 8 repairs that: x
      // = 0 in phase 1 gives -2, then 6.
      const int s = toLeft ? ((x + 2 * phase) % 8) : (((x - 2 * phase) % 8) + 8) % 8;
      // The middle row leads by one pixel, to the left or to the right, which makes the mark an
      // arrow in the direction of travel.
      const int tip = toLeft ? 1 + std::abs(y - 1) : 4 - std::abs(y - 1);
      if (s == tip || s == tip + 1) c.Set(x, y + 0, f.top);
    }
  // The frame below with rollers whose spokes turn.
  c.Rect(0, 4, 16, 5, frame);
  for (int r = 0; r < 2; ++r) {
    const double cx = 4 + r * 8, cy = 6.5;
    c.Circle(cx, cy, 2.5, dark);
    // A step of 45 degrees per phase. The spoke runs through the centre to both sides, so half a
    // turn looks like none and phase 3 leads smoothly back to phase 0. As y grows downwards, a
    // positive angle turns clockwise, which matches a belt moving right.
    const double a = (toLeft ? -1 : 1) * phase * kPi / 4;
    c.Line(cx - 2 * std::cos(a), cy - 2 * std::sin(a), cx + 2 * std::cos(a), cy + 2 * std::sin(a), frame);
  }
  if (leftEnd)
    for (int y = 0; y < 10; ++y) {
      c.Set(0, y, dark);
      if (y == 0 || y == 9) c.Erase(0, y);
    }
  if (rightEnd)
    for (int y = 0; y < 10; ++y) {
      c.Set(15, y, dark);
      if (y == 0 || y == 9) c.Erase(15, y);
    }
  return c;
}

}  // namespace

namespace {

Canvas DeadlyPicture(const Family& f, int v, int seed);

// A deadly tile gets a light rim just inside its silhouette, so it stands out on every backing
// and on black alike.
Canvas DeadlyTile(const Family& f, int v, int seed) {
  const Canvas plain = DeadlyPicture(f, v, seed);
  Canvas c = plain;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      if (!plain.Solid(x, y)) continue;
      // Only empty neighbours inside the tile count, so a shape that runs to the tile's side gets
      // no rim there and continues into the next tile. A lava tile without a surface is solid
      // throughout and gets no rim at all.
      const bool rim = (x > 0 && !plain.Solid(x - 1, y)) || (x < 15 && !plain.Solid(x + 1, y)) ||
                       (y > 0 && !plain.Solid(x, y - 1)) || (y < 15 && !plain.Solid(x, y + 1));
      if (rim) c.Set(x, y, Mix(plain.Get(x, y), Rgb{255, 255, 255}, 0.55));
    }
  return c;
}

// What v means depends on the style: a direction for spikes, a turn for the saw, a set of parts
// for laser and skull. Unlike solid ground, an unknown style stops the build, though only once a
// tile of that family is drawn.
Canvas DeadlyPicture(const Family& f, int v, int seed) {
  if (f.style == "spikes") return Spikes(f.base, v);
  // Even variants have a wavy surface, and those from 2 on have bubbles; acid bubbles in each
  // variant. Lava with v = 1 is thus a plain filled tile to put below v = 0.
  if (f.style == "lava" || f.style == "acid")
    return Liquid(f.base, f.top, v % 2 == 0, v >= 2 || f.style == "acid", seed);
  // Fire ignores v, so its variants differ only through the seed.
  if (f.style == "fire") return Fire(f.base, f.top, seed);
  if (f.style == "zap") return Zap(f.base, f.top, v);
  if (f.style == "saw") return Saw(f.base, v);
  if (f.style == "thorns") return Thorns(f.base, f.top, v);
  if (f.style == "laser") return Laser(f.base, f.top, v);
  if (f.style == "skull") return Skull(f.base, v);
  throw std::runtime_error("tiles.txt: unknown deadly style " + f.style);
}

// Moss grows in patches from the top; cracks run across the face.
void Modify(Canvas& c, const std::string& mod, int seed) {
  // The chance of moss falls by 0.04 per row, from 0.55 in row 0 to 0.15 in row 10, and drops
  // below zero in row 14, so the lowest two rows stay bare.
  if (mod == "moss") {
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (Hash(x / 2, y / 2, seed) < 0.55 - y * 0.04)
          c.Set(x, y, Hash(x, y, seed) < 0.5 ? Rgb{70, 150, 60} : Rgb{100, 180, 70});
  } else if (mod == "cracks") {
    c.Line(3, 0, 6, 5, Rgb{60, 30, 25});
    c.Line(6, 5, 5, 9, Rgb{60, 30, 25});
    c.Line(6, 5, 11, 8, Rgb{60, 30, 25});
    c.Line(11, 8, 13, 15, Rgb{60, 30, 25});
  } else if (!mod.empty()) {
    throw std::runtime_error("tiles.txt: unknown mod " + mod);
  }
}

}  // namespace

const Family& Named(const std::vector<Family>& list, const std::string& name, int line) {
  // With duplicate names the first line wins. The result refers into the list, so the list must
  // not grow or go away while it is used.
  for (const Family& f : list)
    if (f.name == name) return f;
  throw std::runtime_error("tiles.txt line " + std::to_string(line) + ": no family " + name);
}

std::vector<Canvas> DrawTileCells(const Folders& fo) {
  std::vector<Family> solids, platforms, deadly, conveyors;
  std::vector<Params> decor, overrides;
  for (const Params& p : ReadParams(fo.src + "/tiles.txt")) {
    // Lines of one kind keep their order from the source, and that order picks the ids below:
    // moving a solid line moves its whole block of tiles. Decor and tile lines stay as raw Params
    // because their other keys are read later.
    if (p.head == "solid")
      solids.push_back(ToFamily(p));
    else if (p.head == "platform")
      platforms.push_back(ToFamily(p));
    else if (p.head == "deadly")
      deadly.push_back(ToFamily(p));
    else if (p.head == "conveyor")
      conveyors.push_back(ToFamily(p));
    else if (p.head == "decor")
      decor.push_back(p);
    else if (p.head == "tile")
      overrides.push_back(p);
    else
      throw std::runtime_error("tiles.txt line " + std::to_string(p.line) + ": unknown entry " + p.head);
  }
  // These counts protect the indexing below, which reaches solids[9], platforms[9], deadly[11],
  // decor[47] and conveyors[3]. Additional solid, platform and deadly families are allowed; tile
  // lines can reach them by name.
  if (solids.size() < 10 || platforms.size() < 10 || deadly.size() < 12 || decor.size() != 48 ||
      conveyors.size() != 4)
    throw std::runtime_error(
        "tiles.txt: expected at least 10 solid, 10 platform and 12 deadly lines, 48 decor and 4 conveyor "
        "lines");

  std::vector<Canvas> cells(528, Canvas(16, 16));
  // Each family takes 16 ids, one for each mix of edge bits. Id 18 gives 17 / 16 = 1 and 17 % 16 =
  // 1: the second family with a top edge. Id 0 stays an empty picture, and as the range ends at
  // 159, the tenth family has no tile with all four edges.
  for (int id = 1; id < 160; ++id) cells[id] = SolidTile(solids[(id - 1) / 16], (id - 1) % 16, id);
  // Ids go in pairs, the even one rising right and the odd one left. Pairs 10 to 19 have no
  // surface. Id 183 gives k = 11: the second family, rising left, without surface.
  for (int id = 160; id < 224; ++id) {
    const int k = (id - 160) / 2;
    cells[id] = RampTile(solids[k % 10], id % 2 == 0, !(k >= 10 && k < 20), id);
  }
  for (int id = 224; id < 304; ++id) cells[id] = PlatformTile(platforms[(id - 224) / 8], (id - 224) % 8, id);
  for (int id = 304; id < 352; ++id) cells[id] = DeadlyTile(deadly[(id - 304) / 4], (id - 304) % 4, id);
  for (int i = 0; i < 48; ++i) cells[352 + i] = Decor(decor[i], solids, i);
  // A detail with on=<id> is drawn over that decoration (its theme's backing), so it sits on the
  // wall instead of a black square.
  for (int i = 0; i < 48; ++i) {
    const int on = decor[i].Int("on", 0);
    if (on == 0) continue;
    // A backing that has on= itself is refused, because whether it was already composed would
    // depend on its place in this loop.
    if (on < 352 || on >= 400 || on == 352 + i || decor[on - 352].Int("on", 0) != 0)
      throw std::runtime_error("tiles.txt line " + std::to_string(decor[i].line) +
                               ": on= names a decoration without on=");
    // Works on a copy, so the backing keeps its own picture and can serve several details.
    Canvas c = cells[on];
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (cells[352 + i].Solid(x, y)) c.Set(x, y, cells[352 + i].Get(x, y));
    cells[352 + i] = c;
  }
  // Named pictures for single ids: "tile <id> <solid|ramp|platform|deadly> <family> key=value".
  for (const Params& p : overrides) {
    // A missing or non-numeric id becomes 0 and fails the range check below. The upper limit of
    // 400 keeps tile lines away from the conveyors.
    const int id = std::atoi(p.words.empty() ? "" : p.words[0].c_str());
    if (p.words.size() < 3 || id < 1 || id >= 400)
      throw std::runtime_error("tiles.txt line " + std::to_string(p.line) +
                               ": expected tile <id below 400> <kind> <family>");
    const std::string& kind = p.words[1];
    const std::string& fam = p.words[2];
    if (kind == "solid") {
      cells[id] = SolidTile(Named(solids, fam, p.line), p.Int("edges", 0), id);
      Modify(cells[id], p.Text("mod"), id);
    } else if (kind == "ramp") {
      // The direction still follows the id, even for rising right, so a named ramp must be given
      // an id of the right parity.
      cells[id] = RampTile(Named(solids, fam, p.line), id % 2 == 0, p.Int("surface", 1) != 0, id);
    } else if (kind == "platform") {
      cells[id] = PlatformTile(Named(platforms, fam, p.line), p.Int("v", 0), id);
      // on=<backing id>: the platform in front of a theme's backing, so no black shows under it
      const int on = p.Int("on", 0);
      // All decorations are composed by now, so here the backing may be one that uses on= itself.
      // If an earlier tile line replaced that id, the replacement is used.
      if (on != 0) {
        if (on < 352 || on >= 400)
          throw std::runtime_error("tiles.txt line " + std::to_string(p.line) + ": on= names a decoration");
        Canvas c = cells[on];
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x)
            if (cells[id].Solid(x, y)) c.Set(x, y, cells[id].Get(x, y));
        cells[id] = c;
      }
    } else if (kind == "deadly") {
      cells[id] = DeadlyTile(Named(deadly, fam, p.line), p.Int("v", 0), id);
    } else {
      throw std::runtime_error("tiles.txt line " + std::to_string(p.line) + ": unknown tile kind " + kind);
    }
  }
  // Each phase is a block of 32 ids: 16 moving left, then 16 moving right, each with four colours
  // of four end variants. For i = 21 in phase 2 that is moving right, second colour, left end, at
  // id 400 + 21 + 64 = 485. The last id is 527.
  for (int phase = 0; phase < 4; ++phase)
    for (int i = 0; i < 32; ++i) {
      const bool toLeft = i < 16;
      const int v = i % 4, colour = (i % 16) / 4;
      cells[400 + i + 32 * phase] = Conveyor(conveyors[colour], v, toLeft, phase);
    }
  return cells;
}

void BuildTiles(const Folders& fo) {
  const std::vector<Canvas> cells = DrawTileCells(fo);
  // The count must match the number of cells DrawTileCells returns: 400 fixed tiles plus 4 phases
  // of 32 conveyors make 528.
  Strip strip(16, 16, 32, 528);
  for (int id = 0; id < 528; ++id) strip.Put(id, cells[id]);
  Save(fo, "pictures/tiles.png", strip.Image());
}

}  // namespace artc
