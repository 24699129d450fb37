// The decoration tiles: walls behind the rooms, signs, plants, machines and the like.
#include <cmath>
#include <string>
#include <vector>

#include "tools/artc/tile_parts.h"

namespace artc {

// ---------------------------------------------------------------- decoration

Canvas Decor(const Params& p, const std::vector<Family>& solids, int index) {
  // Each branch below paints one kind of tile from back to front on this canvas. Pixels that no
  // shape touches stay clear, which the moon's mask and the outlines rely on.
  Canvas c(16, 16);
  // The conditional yields a temporary string, which the const reference keeps alive until the
  // function returns. A line with another head, or with no words, gives an empty kind and ends in
  // the throw at the bottom.
  const std::string& k = p.head == "decor" && !p.words.empty() ? p.words[0] : "";
  const Rgb b = p.Colour("base", Rgb{160, 160, 160});
  const Rgb light = Shade(b, 1.35), dark = Shade(b, 0.6);
  if (k == "backwall") {
    // The wall behind the rooms: a dim version of a ground family (family=, or one by index).
    Family f = solids[index % solids.size()];
    // Without family= the choice goes round the list: with 5 families, index 7 takes number 2,
    // counting from 0. The list must not be empty, as the modulo would divide by zero.
    if (!p.Text("family").empty()) f = Named(solids, p.Text("family"), p.line);
    // f is a copy, so recolouring it leaves the ground family in `solids` as it was.
    f.base = b;
    f.extra = Shade(b, 0.7);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) c.Set(x, y, SolidTexture(f, x, y, 500 + index));
  } else if (k == "sky") {
    // The sky over open country: dark and plain, a faint star here and there.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        // About 0.6% of the pixels become bright stars and another 1% faint ones, which is some
        // one or two bright and two or three faint in the 256 pixels of a tile. The index changes
        // the pattern from tile to tile.
        const double h = Hash(x, y, 700 + index);
        c.Set(x, y, h > 0.994 ? Shade(b, 4.0) : (h > 0.984 ? Shade(b, 1.4) : b));
      }
  } else if (k == "tuft") {
    // Six blades stand two pixels apart. i % 3 leans the tip one pixel left, upright or one right,
    // while i % 2 alternates height and colour: blade 0 runs from 3,15 to 2,9 and blade 5 from
    // 13,15 to 14,11.
    for (int i = 0; i < 6; ++i)
      c.Line(3 + i * 2, 15, 2 + i * 2 + (i % 3), 9 + (i % 2) * 2, i % 2 ? b : light);
  } else if (k == "flower") {
    // Five petals follow the stem, 1.2566 radians or a fifth of a turn apart, and the yellow
    // centre covers the point where they meet.
    c.Line(8, 15, 8, 8, Rgb{60, 160, 60});
    c.Set(7, 12, Rgb{60, 160, 60});
    c.Set(6, 11, Rgb{60, 160, 60});
    for (int i = 0; i < 5; ++i)
      c.Circle(8 + 2.2 * std::cos(i * 1.2566), 6 + 2.2 * std::sin(i * 1.2566), 1.5, b);
    c.Circle(8, 6, 1.2, Rgb{255, 240, 120});
    // Outlining comes after the last shape so that it follows the whole silhouette; a part added
    // later would have no edge.
    c.Outline(kInk);
  } else if (k == "bush") {
    c.Circle(5, 10, 4.5, b);
    c.Circle(10.5, 9.5, 5, b);
    c.Circle(8, 6.5, 4, light);
    c.Rect(1, 13, 14, 3, dark);
    c.Set(5, 8, Rgb{220, 60, 60});
    c.Set(11, 11, Rgb{220, 60, 60});
    c.Outline(kInk);
  } else if (k == "toadstool") {
    c.Rect(6, 9, 4, 7, Rgb{240, 230, 210});
    c.Ellipse(8, 8, 6, 4, b);
    c.Rect(2, 8, 12, 2, b);
    c.Set(5, 6, Rgb{255, 255, 255});
    c.Set(10, 5, Rgb{255, 255, 255});
    c.Set(8, 7, Rgb{255, 255, 255});
    c.Outline(kInk);
  } else if (k == "rock") {
    c.Ellipse(8, 12, 6, 4, b);
    c.Ellipse(6.5, 11, 3, 2, light);
    c.Outline(kInk);
  } else if (k == "sign") {
    c.Rect(7, 8, 2, 8, dark);
    // The point at 15,6 makes the board an arrow to the right.
    c.Poly({{2, 3}, {12, 3}, {15, 6}, {12, 9}, {2, 9}}, b);
    c.Line(4, 6, 10, 6, dark);
    c.Outline(kInk);
  } else if (k == "window") {
    c.Rect(2, 2, 12, 12, Rgb{90, 70, 50});
    c.Rect(3, 3, 10, 10, b);
    c.Rect(3, 8, 10, 1, Rgb{90, 70, 50});
    c.Rect(8, 3, 1, 10, Rgb{90, 70, 50});
    c.Set(4, 4, Shade(b, 1.5));
  } else if (k == "torch") {
    c.Rect(7, 8, 2, 8, Rgb{120, 80, 40});
    c.Ellipse(8, 5, 3, 4.5, b);
    c.Ellipse(8, 6, 1.5, 2.5, Rgb{255, 240, 120});
    c.Outline(kInk);
  } else if (k == "lamp") {
    c.Line(8, 0, 8, 5, Rgb{80, 80, 90});
    c.Poly({{4, 6}, {12, 6}, {10, 11}, {6, 11}}, Rgb{70, 70, 80});
    c.Circle(8, 10, 2.5, b);
  } else if (k == "chain") {
    // A link of three rows and a joint of one repeat every four rows, which divides 16, so chains
    // stacked in a column join without a break.
    for (int y = 0; y < 16; y += 4) {
      c.Frame(6, y, 4, 3, b);
      c.Set(7, y + 3, dark);
      c.Set(8, y + 3, dark);
    }
  } else if (k == "ladder") {
    c.Rect(2, 0, 2, 16, b);
    c.Rect(12, 0, 2, 16, b);
    for (int y = 2; y < 16; y += 5) c.Rect(4, y, 8, 2, light);
  } else if (k == "fence") {
    for (int x = 1; x < 16; x += 5) {
      c.Rect(x, 5, 3, 11, b);
      c.Set(x + 1, 4, b);
    }
    // The rails span the full width while the posts stop short of the edges, so neighbouring tiles
    // read as one fence.
    c.Rect(0, 8, 16, 2, dark);
    c.Rect(0, 12, 16, 2, dark);
  } else if (k == "pipe_v") {
    // The shaft runs from edge to edge to meet the next tile, and the collar comes last so that it
    // covers the highlights.
    c.Rect(4, 0, 8, 16, b);
    c.Rect(5, 0, 2, 16, light);
    c.Rect(10, 0, 2, 16, dark);
    c.Rect(3, 6, 10, 3, dark);
  } else if (k == "pipe_h") {
    c.Rect(0, 4, 16, 8, b);
    c.Rect(0, 5, 16, 2, light);
    c.Rect(0, 10, 16, 2, dark);
    c.Rect(6, 3, 3, 10, dark);
  } else if (k == "cloud_l" || k == "cloud_m" || k == "cloud_r") {
    // All three parts draw the same 48-pixel cloud and shift it, so the seams always match.
    // cloud_m moves it by -16 and shows columns 16 to 31. A change to the cloud's shape therefore
    // alters the three tiles together.
    const int off = k == "cloud_l" ? 0 : (k == "cloud_m" ? -16 : -32);
    Canvas wide(48, 16);
    wide.Circle(10, 10, 6, b);
    wide.Circle(20, 7, 7, b);
    wide.Circle(30, 8, 6.5, b);
    wide.Circle(39, 10, 5.5, b);
    wide.Rect(8, 10, 32, 6, b);
    for (int x = 6; x < 44; ++x) wide.Set(x, 15, Shade(b, 0.82));
    c.Blit(wide, off, 0);
  } else if (k == "star") {
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < 10; ++i) {
      // Ten corners, 36 degrees apart, alternate between radius 6 and 2.5. Starting at minus a
      // quarter turn puts the first tip at 8,2, straight up, because y grows downward.
      const double a = -kTilePi / 2 + i * kTilePi / 5, r = i % 2 ? 2.5 : 6;
      pts.push_back({8 + r * std::cos(a), 8 + r * std::sin(a)});
    }
    c.Poly(pts, b);
    c.Set(7, 6, Rgb{255, 255, 255});
  } else if (k == "moon") {
    c.Circle(8, 8, 6, b);
    // The bite is only a mask: its solid pixels say which ones to erase, and its colour does not
    // matter. Erasing, rather than painting a sky colour, lets any background show through the
    // crescent.
    Canvas bite(16, 16);
    bite.Circle(11, 6, 5, b);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (bite.Solid(x, y)) c.Erase(x, y);
  } else if (k == "sun") {
    // The rays start at the centre, and the disc drawn over them hides their inner 4.5 pixels.
    for (int i = 0; i < 8; ++i)
      c.Line(8, 8, 8 + 7.5 * std::cos(i * kTilePi / 4), 8 + 7.5 * std::sin(i * kTilePi / 4), b);
    c.Circle(8, 8, 4.5, Shade(b, 1.2));
  } else if (k == "vine") {
    for (int y = 0; y < 16; ++y) {
      // The stem sways at most two pixels either side of 8, so it and its leaves stay within the
      // tile's width.
      const int x = 8 + static_cast<int>(std::lround(2 * std::sin(y * 0.7)));
      c.Set(x, y, b);
      c.Set(x + 1, y, dark);
      // Leaves fall on rows 2, 7 and 12, so y - 1 never leaves the tile.
      if (y % 5 == 2) {
        c.Set(x - 1, y, light);
        c.Set(x - 2, y, light);
        c.Set(x - 2, y - 1, light);
      }
    }
  } else if (k == "cobweb") {
    // The web hangs from the upper left corner, with threads at 0, 30, 60 and 90 degrees.
    for (int i = 0; i < 4; ++i)
      c.Line(0, 0, 15 * std::cos(i * kTilePi / 6), 15 * std::sin(i * kTilePi / 6), b);
    // Arcs of radius 4, 8 and 12 are plotted as dots 3.75 degrees apart. Even at radius 12 that is
    // under 0.8 of a pixel, so the arcs have no gaps.
    for (int r = 4; r < 16; r += 4)
      for (int i = 0; i < 24; ++i)
        c.Set(static_cast<int>(r * std::cos(i * kTilePi / 48)),
              static_cast<int>(r * std::sin(i * kTilePi / 48)), b);
  } else if (k == "column_t" || k == "column_m" || k == "column_b") {
    // The three column parts share this full-height shaft, so they stack; only the top and bottom
    // then add a wider slab over it. The pillar branch repeats the same shaft, so a change here
    // should be made there too.
    c.Rect(3, 0, 10, 16, b);
    for (int x = 5; x < 12; x += 3) c.Rect(x, 0, 1, 16, dark);
    c.Rect(3, 0, 1, 16, light);
    if (k == "column_t") {
      c.Rect(1, 0, 14, 4, light);
      c.Rect(1, 3, 14, 1, dark);
    }
    if (k == "column_b") {
      c.Rect(1, 12, 14, 4, light);
      c.Rect(1, 12, 14, 1, dark);
    }
  } else if (k == "bones") {
    c.Line(2, 13, 13, 10, b);
    c.Line(2, 14, 13, 11, b);
    c.Circle(2, 12, 1.5, b);
    c.Circle(13.5, 9.5, 1.5, b);
    c.Circle(2, 15, 1.2, b);
    c.Circle(14, 12, 1.2, b);
    c.Outline(kInk);
  } else if (k == "skulldec") {
    c = Skull(b, 0);
  } else if (k == "painting") {
    c.Rect(1, 2, 14, 11, b);
    c.Rect(3, 4, 10, 7, Rgb{120, 190, 240});
    c.Rect(3, 8, 10, 3, Rgb{80, 170, 80});
    c.Circle(10, 6, 1.5, Rgb{255, 230, 90});
  } else if (k == "clock") {
    c.Circle(8, 8, 6.5, b);
    c.Circle(8, 8, 5, Rgb{250, 245, 230});
    c.Line(8, 8, 8, 4, Rgb{40, 40, 40});
    c.Line(8, 8, 11, 8, Rgb{40, 40, 40});
    c.Outline(kInk);
  } else if (k == "water_t" || k == "water_m") {
    c = Liquid(b, Shade(b, 1.4), k == "water_t", false, 300 + index);
  } else if (k == "waterfall") {
    // The light streak is tested first and wins where both patterns meet. At 2,3 the sum is 21, a
    // multiple of 7, so the pixel is light; at 2,8 it is 46, but x + y is 10, so the pixel is
    // darker. Columns 0, 1, 14 and 15 stay clear.
    for (int y = 0; y < 16; ++y)
      for (int x = 2; x < 14; ++x)
        c.Set(x, y, (x * 3 + y * 5) % 7 == 0 ? Shade(b, 1.4) : ((x + y) % 5 == 0 ? Shade(b, 0.85) : b));
  } else if (k == "bubbles") {
    c.Circle(4, 11, 2.5, b);
    c.Circle(10, 5, 2, b);
    c.Circle(12, 12, 1.5, b);
    c.Circle(4, 11, 1.5, kClear);
    c.Circle(10, 5, 1, kClear);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (c.Get(x, y) == Rgb{1, 1, 1}) c.Erase(x, y);
  } else if (k == "stalactite") {
    c.Poly({{1, 0}, {15, 0}, {11, 5}, {9, 14}, {7, 5}, {4, 8}}, b);
    c.Line(8, 2, 9, 11, light);
    c.Outline(kInk);
  } else if (k == "crystals") {
    c.Poly({{3, 15}, {4, 6}, {6, 4}, {7, 15}}, b);
    c.Poly({{7, 15}, {8, 3}, {10, 1}, {11, 15}}, light);
    c.Poly({{11, 15}, {12, 8}, {14, 7}, {14, 15}}, b);
    c.Outline(kInk);
  } else if (k == "banner") {
    c.Rect(1, 0, 14, 2, Rgb{200, 170, 80});
    // The point at 8,11 lies above the corners at row 15, which cuts a notch in the lower hem.
    c.Poly({{3, 2}, {13, 2}, {13, 15}, {8, 11}, {3, 15}}, b);
    c.Rect(5, 5, 6, 2, Rgb{255, 230, 120});
  } else if (k == "pillar") {
    c.Rect(3, 0, 10, 16, b);
    for (int x = 5; x < 12; x += 3) c.Rect(x, 0, 1, 16, dark);
    c.Rect(3, 0, 1, 16, light);
  } else if (k == "tree_trunk") {
    c.Rect(4, 0, 8, 16, b);
    c.Rect(4, 0, 2, 16, light);
    c.Rect(10, 0, 2, 16, dark);
    c.Line(7, 3, 7, 7, dark);
    c.Line(8, 10, 8, 13, dark);
    c.Rect(2, 14, 12, 2, dark);
  } else if (k == "tree_top") {
    c.Circle(8, 8, 7.5, b);
    c.Circle(5, 6, 4, light);
    c.Circle(11, 10, 3.5, dark);
    c.Set(4, 9, Rgb{230, 60, 60});
    c.Set(11, 5, Rgb{230, 60, 60});
    c.Outline(kInk);
  } else if (k == "crates_bg") {
    // Two rows of two crates, each 8 pixels square; the left and right braces slope in opposite
    // directions.
    for (int i = 0; i < 2; ++i) {
      const int y0 = i * 8;
      c.Rect(0, y0, 16, 8, b);
      c.Frame(0, y0, 8, 8, dark);
      c.Frame(8, y0, 8, 8, dark);
      c.Line(1, y0 + 6, 6, y0 + 1, dark);
      c.Line(9, y0 + 1, 14, y0 + 6, dark);
    }
  } else if (k == "shelf") {
    c.Rect(0, 7, 16, 2, b);
    c.Rect(0, 15, 16, 1, b);
    c.Rect(0, 9, 16, 1, dark);
    const Rgb bottles[4] = {{80, 200, 90}, {230, 80, 70}, {90, 140, 240}, {240, 200, 80}};
    // Bottles are three wide on a pitch of four, from x 1 to 15, and their bodies end at row 6,
    // right on the board at row 7.
    for (int i = 0; i < 4; ++i) {
      c.Rect(1 + i * 4, 2, 3, 5, bottles[i]);
      c.Rect(2 + i * 4, 0, 1, 2, bottles[i]);
    }
    // Starting one colour further on keeps the jars from repeating the order of the bottles above.
    for (int i = 0; i < 3; ++i) c.Rect(2 + i * 5, 11, 4, 4, bottles[(i + 1) % 4]);
  } else if (k == "rocket") {
    c.Poly({{8, 0}, {12, 5}, {12, 12}, {4, 12}, {4, 5}}, b);
    c.Circle(8, 6, 1.8, Rgb{120, 200, 255});
    c.Poly({{4, 9}, {1, 14}, {4, 13}}, Rgb{230, 60, 60});
    c.Poly({{12, 9}, {15, 14}, {12, 13}}, Rgb{230, 60, 60});
    c.Poly({{6, 12}, {10, 12}, {8, 16}}, Rgb{255, 180, 40});
    c.Outline(kInk);
  } else if (k == "cage") {
    c.Rect(1, 1, 14, 2, b);
    c.Rect(1, 14, 14, 2, b);
    for (int x = 1; x < 16; x += 3) c.Rect(x, 3, 1, 11, b);
    c.Circle(8, 10, 2.5, Rgb{230, 170, 90});
    c.Set(7, 9, Rgb{40, 30, 30});
    c.Set(9, 9, Rgb{40, 30, 30});
  } else if (k == "banknotes") {
    // Each note lies one pixel right of and three above the one before and covers part of it, so
    // only the last is seen whole.
    for (int i = 0; i < 3; ++i) {
      c.Rect(1 + i, 9 - i * 3, 13, 6, i % 2 ? light : b);
      c.Frame(1 + i, 9 - i * 3, 13, 6, dark);
    }
    c.Circle(8, 6, 1.6, dark);
  } else if (k == "barsign") {
    c.Rect(0, 3, 16, 10, Rgb{60, 30, 40});
    c.Frame(0, 3, 16, 10, b);
    c.Rect(3, 6, 2, 4, b);
    c.Rect(7, 6, 2, 4, light);
    c.Rect(11, 6, 2, 4, b);
  } else if (k == "generator") {
    c.Rect(1, 3, 14, 12, b);
    c.Rect(1, 3, 14, 1, light);
    c.Rect(1, 14, 14, 1, dark);
    c.Rect(3, 5, 5, 4, Rgb{40, 50, 60});
    c.Set(4, 6, Rgb{80, 255, 100});
    c.Set(6, 7, Rgb{255, 80, 80});
    c.Poly({{11, 5}, {9, 9}, {11, 9}, {10, 13}, {13, 8}, {11, 8}, {12, 5}}, Rgb{255, 230, 60});
  } else if (k == "tv") {
    c.Rect(1, 2, 14, 11, b);
    // The screen stops at column 11 to leave room for the two knobs at column 13.
    c.Rect(2, 3, 10, 9, Rgb{120, 200, 230});
    c.Rect(3, 4, 3, 2, Rgb{220, 245, 255});
    c.Set(13, 5, dark);
    c.Set(13, 8, dark);
    c.Line(5, 0, 8, 2, dark);
    c.Line(11, 0, 8, 2, dark);
    c.Rect(3, 13, 2, 3, dark);
    c.Rect(11, 13, 2, 3, dark);
  } else if (k == "armchair") {
    c.Rect(3, 2, 10, 9, b);
    c.Rect(1, 7, 3, 7, dark);
    c.Rect(12, 7, 3, 7, dark);
    // The seat follows the arms and covers their inner columns, 3 and 12, so it appears to sit in
    // front of them.
    c.Rect(3, 10, 10, 4, light);
    c.Rect(2, 14, 2, 2, Rgb{90, 60, 40});
    c.Rect(12, 14, 2, 2, Rgb{90, 60, 40});
    c.Outline(kInk);
  } else {
    // p.line is the line number that ReadParams stored, so a misspelt kind can be found in the
    // file at once.
    throw std::runtime_error("tiles.txt line " + std::to_string(p.line) + ": unknown decor " + k);
  }
  return c;
}

}  // namespace artc
