// The pickups ("pictures/pickups.png", 25 kinds of 4 frames of 16 x 16), the golden pickup, the two
// flags, the waiting indicator and the rope segment.
#include <cmath>
#include <stdexcept>
#include <string>

#include "tools/artc/art.h"
#include "tools/artc/rim.h"
#include "tools/artc/source.h"

namespace artc {
namespace {

// Paints the pickups and several small sprites and saves each set as a strip. DrawPickupCells
// turns every line of pickups.txt into four frames: Item paints the bare picture, and PickupFrame
// adds rim, outline, bobbing and glint around it. The golden pickup, flags, waiting indicator and
// rope need no parameters; their shapes and colours are set in the code. BuildPickups runs
// DrawPickupCells first, so a bad pickups.txt throws before any of these pictures is saved.
constexpr double kPi = 3.14159265358979323846;
const Rgb kWhite{255, 255, 255};
// How far the rim inside every pickup is lightened: a little, so that small items keep their colour
// and still show their shape on dark backdrops.
constexpr double kRim = 0.3;

// Returns ten corners, 36 degrees apart, that alternate between the outer radius r1 and the inner
// radius r2. The first is an outer one straight above the centre, as y grows downward: centre 8,
// 8.5 with r1 7.5 starts at 8, 1. The result goes straight into Poly.
std::vector<std::pair<double, double>> StarPoints(double cx, double cy, double r1, double r2,
                                                  double rot = 0) {
  std::vector<std::pair<double, double>> pts;
  for (int i = 0; i < 10; ++i) {
    const double a = -kPi / 2 + rot + i * kPi / 5, r = i % 2 ? r2 : r1;
    pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return pts;
}

// One pickup picture; f is the frame (used by the coin's spin).
Canvas Item(const Params& p, int f) {
  // Paints on a bare canvas with no rim or outline, because PickupFrame adds both for all kinds.
  // Shapes should leave a free pixel at the edge where an outline is wanted.
  Canvas c(16, 16);
  const std::string t = p.words.empty() ? "gem" : p.words[0];
  const Rgb b = p.Colour("base", Rgb{240, 60, 60});
  const Rgb a = p.Colour("accent", Shade(b, 1.4));
  // d and l are the shadow and highlight of the base colour; they ignore the accent.
  const Rgb d = Shade(b, 0.65), l = Shade(b, 1.35);
  if (t == "gem") {
    // Three layers make the facets: the full outline in the base colour, the lower part in shadow,
    // then a bright wedge in its middle.
    c.Poly({{3, 6}, {6, 2}, {10, 2}, {13, 6}, {8, 14}}, b);
    c.Poly({{3, 6}, {13, 6}, {8, 14}}, d);
    c.Poly({{6, 6}, {10, 6}, {8, 13}}, b);
    c.Line(6, 3, 4, 5, l);
  } else if (t == "coin") {
    // The coin turns 45 degrees per frame, giving half widths of 6.6, about 4.8, 0.6 and 4.8. The
    // added 0.6 keeps a thin edge visible in frame 2, when the cosine is practically zero.
    const double w = 6 * std::fabs(std::cos(f * kPi / 4)) + 0.6;
    c.Ellipse(8, 8, w, 6.5, d);
    c.Ellipse(8 - w * 0.15, 8, w * 0.8, 5.5, b);
    // The embossed bar is left out when the coin is too narrow for it, which happens in frame 2.
    if (w > 3) c.Rect(7, 5, 2, 6, l);
  } else if (t == "cherry") {
    c.Line(5, 9, 9, 2, Rgb{80, 160, 60});
    c.Line(11, 10, 9, 2, Rgb{80, 160, 60});
    c.Rect(9, 2, 3, 1, Rgb{80, 160, 60});
    c.Circle(5, 11, 3.2, b);
    c.Circle(11, 12, 3.2, b);
    c.Set(4, 10, l);
    c.Set(10, 11, l);
  } else if (t == "apple") {
    c.Circle(8, 9.5, 5.5, b);
    c.Circle(6, 9, 4.5, b);
    c.Line(8, 4, 9, 1, Rgb{110, 70, 40});
    c.Ellipse(11, 2.5, 2, 1, Rgb{80, 180, 60});
    c.Rect(5, 6, 2, 2, l);
  } else if (t == "star") {
    c.Poly(StarPoints(8, 8.5, 7.5, 3.2), b);
    c.Poly(StarPoints(8, 8.5, 4, 1.8), l);
    c.Set(6, 7, Shade(a, 1.2));
  } else if (t == "heart") {
    c.Circle(5, 6, 3.5, b);
    c.Circle(11, 6, 3.5, b);
    c.Poly({{1.6, 7}, {14.4, 7}, {8, 14.5}}, b);
    c.Rect(4, 4, 2, 2, l);
  } else if (t == "key") {
    c.Circle(4.5, 5.5, 3.5, b);
    // Painted after the disk of the bow, which would cover it in the other order.
    c.Circle(4.5, 5.5, 1.5, kClear);
    c.Rect(7, 5, 8, 2, b);
    c.Rect(12, 7, 2, 3, b);
    c.Rect(9, 7, 2, 2, b);
    c.Set(3, 3, l);
  } else if (t == "mushroom") {
    c.Rect(6, 9, 4, 6, Rgb{250, 235, 210});
    c.Ellipse(8, 8, 7, 5, b);
    c.Rect(1, 8, 14, 2, b);
    c.Circle(5, 6, 1.4, kWhite);
    c.Circle(10.5, 5, 1.4, kWhite);
  } else if (t == "bell") {
    c.Poly({{4, 12}, {5, 5}, {8, 2}, {11, 5}, {12, 12}}, b);
    c.Rect(2, 12, 12, 2, d);
    c.Circle(8, 14.5, 1.4, d);
    c.Line(6, 5, 5, 10, l);
  } else if (t == "cup") {
    c.Poly({{3, 2}, {13, 2}, {11, 8}, {5, 8}}, b);
    c.Rect(7, 8, 2, 4, b);
    c.Rect(4, 12, 8, 2, d);
    c.Frame(0, 3, 3, 4, b);
    c.Frame(13, 3, 3, 4, b);
    c.Line(5, 3, 6, 6, l);
  } else if (t == "potion") {
    c.Rect(6, 1, 4, 2, Rgb{180, 130, 80});
    c.Rect(7, 3, 2, 3, Rgb{210, 230, 250});
    c.Circle(8, 10, 5, Rgb{210, 230, 250});
    // The liquid is smaller than the glass around it, so a pale wall remains visible on all sides.
    c.Ellipse(8, 11, 4, 3.2, b);
    c.Set(6, 8, kWhite);
  } else if (t == "icecream") {
    c.Poly({{4, 7}, {12, 7}, {8, 15}}, Rgb{230, 170, 90});
    c.Line(6, 8, 9, 12, Rgb{190, 130, 60});
    c.Circle(8, 5, 4, b);
    c.Circle(6, 6.5, 2.5, b);
    c.Set(9, 1, Rgb{230, 40, 60});
    c.Set(9, 2, Rgb{230, 40, 60});
  } else if (t == "donut") {
    c.Circle(8, 8, 6.5, Rgb{210, 150, 80});
    c.Circle(8, 7.5, 5.5, b);
    // The centre comes after both the dough and the icing because it has to go through the two of
    // them.
    c.Circle(8, 8, 2, kClear);
    c.Set(5, 5, kWhite);
    c.Set(11, 6, Rgb{80, 200, 255});
    c.Set(6, 11, Rgb{255, 240, 80});
    c.Set(10, 10, kWhite);
  } else if (t == "note") {
    c.Ellipse(5, 12, 3, 2.2, b);
    c.Ellipse(12, 10, 3, 2.2, b);
    c.Rect(7, 3, 1, 9, b);
    c.Rect(14, 1, 1, 9, b);
    c.Poly({{7, 3}, {15, 1}, {15, 3}, {7, 5}}, b);
  } else if (t == "crown") {
    c.Poly({{2, 12}, {2, 4}, {5, 8}, {8, 3}, {11, 8}, {14, 4}, {14, 12}}, b);
    c.Rect(2, 12, 13, 2, d);
    c.Set(8, 9, Rgb{230, 40, 60});
    c.Set(5, 10, Rgb{60, 140, 255});
    c.Set(11, 10, Rgb{60, 200, 90});
  } else if (t == "ring") {
    c.Circle(8, 10, 5, b);
    c.Circle(8, 10, 3, kClear);
    c.Poly({{5, 4}, {8, 1}, {11, 4}, {8, 7}}, a);
  } else if (t == "diamond") {
    c.Poly({{8, 1}, {14, 8}, {8, 15}, {2, 8}}, b);
    c.Poly({{8, 1}, {8, 15}, {2, 8}}, l);
    c.Poly({{8, 4}, {11, 8}, {8, 12}, {5, 8}}, a);
  } else if (t == "lollipop") {
    c.Rect(7, 9, 2, 7, Rgb{240, 240, 240});
    c.Circle(8, 6, 5.5, b);
    // A spiral of twenty dots, whose radius grows from 0 to 4.75 and so stays inside the candy's
    // radius of 5.5.
    for (int i = 0; i < 20; ++i)
      c.Set(static_cast<int>(8 + (i / 4.0) * std::cos(i * 0.9)),
            static_cast<int>(6 + (i / 4.0) * std::sin(i * 0.9)), a);
  } else if (t == "cake") {
    c.Rect(2, 8, 12, 7, Rgb{240, 200, 150});
    c.Rect(2, 6, 12, 3, b);
    for (int x = 2; x < 14; x += 3) c.Set(x, 9, b);
    c.Rect(7, 2, 2, 4, Rgb{240, 240, 250});
    c.Set(7, 1, Rgb{255, 200, 40});
    c.Set(8, 0, Rgb{255, 120, 40});
  } else if (t == "bottle") {
    c.Rect(6, 1, 4, 5, b);
    c.Rect(4, 6, 8, 9, b);
    c.Rect(4, 8, 8, 4, a);
    c.Rect(5, 2, 1, 3, l);
  } else if (t == "disk") {
    c.Circle(8, 8, 7, b);
    c.Circle(8, 8, 2.2, Rgb{200, 200, 210});
    c.Circle(8, 8, 1, kClear);
    c.Line(4, 4, 6, 6, kWhite);
    c.Line(10, 10, 12, 12, l);
  } else if (t == "orb") {
    c.Circle(8, 8, 6.5, b);
    c.Circle(6.5, 6.5, 3.5, l);
    c.Circle(5.5, 5.5, 1.3, kWhite);
  } else if (t == "flower") {
    c.Line(8, 15, 8, 8, Rgb{70, 170, 60});
    // Six petals, 60 degrees apart around 8, 6. The middle is painted last to cover their inner
    // edges.
    for (int i = 0; i < 6; ++i)
      c.Circle(8 + 3.5 * std::cos(i * kPi / 3), 6 + 3.5 * std::sin(i * kPi / 3), 2.2, b);
    c.Circle(8, 6, 2, a);
  } else if (t == "bone") {
    c.Rect(4, 7, 8, 3, b);
    c.Circle(3, 6.5, 2, b);
    c.Circle(3, 10, 2, b);
    c.Circle(13, 6.5, 2, b);
    c.Circle(13, 10, 2, b);
  } else if (t == "mug") {
    c.Rect(3, 4, 9, 11, Rgb{230, 235, 240});
    // One pixel in from the mug at the sides and the bottom, which leaves the wall showing.
    c.Rect(4, 6, 7, 8, b);
    c.Frame(11, 6, 4, 6, Rgb{230, 235, 240});
    c.Circle(5, 4, 2, kWhite);
    c.Circle(8, 3.5, 2.2, kWhite);
    c.Circle(11, 4, 1.8, kWhite);
  } else {
    throw std::runtime_error("pickups.txt line " + std::to_string(p.line) + ": unknown type " + t);
  }
  return c;
}

// The four frames of a pickup: it bobs gently and a glint travels across it.
Canvas PickupFrame(const Params& p, int f) {
  static const int bob[4] = {0, -1, -1, 0};
  // The picture is finished with rim and outline on a canvas of its own and then moved as a whole,
  // so the bobbing cannot change its shape.
  Canvas art = Item(p, f);
  LightRim(art, kRim);
  art.Outline(kInk);
  Canvas c(16, 16);
  // The 1 added to bob gives offsets of 1, 0, 0 and 1, so the picture moves between its drawn
  // position and one pixel lower and is never pushed up past it.
  c.Blit(art, 0, bob[f] + 1);
  static const int gx[4] = {3, 6, 10, 12}, gy[4] = {4, 3, 5, 8};
  // The glint has fixed places in the cell and does not follow the bobbing. It is drawn only where
  // the picture is solid and not ink, so for narrow items some frames have none. Odd frames add
  // two more pixels for a larger sparkle.
  if (c.Solid(gx[f], gy[f]) && !(c.Get(gx[f], gy[f]) == kInk)) {
    c.Set(gx[f], gy[f], kWhite);
    if (f % 2) {
      c.Set(gx[f] + 1, gy[f], Rgb{255, 255, 220});
      c.Set(gx[f], gy[f] + 1, Rgb{255, 255, 220});
    }
  }
  return c;
}

// The golden pickup (10 x 16): a small golden mopple that shimmers.
Canvas Golden(int f) {
  Canvas c(10, 16);
  const Rgb gold{250, 200, 40}, light{255, 245, 150}, dark{200, 140, 20};
  c.Ellipse(5, 9, 4.5, 6.5, gold);
  c.Poly({{1, 5}, {2, 1}, {4, 4}}, gold);
  c.Poly({{6, 4}, {8, 1}, {9, 5}}, gold);
  c.Rect(1, 14, 3, 2, dark);
  c.Rect(6, 14, 3, 2, dark);
  c.Rect(2, 7, 2, 2, Rgb{120, 70, 10});
  c.Rect(6, 7, 2, 2, Rgb{120, 70, 10});
  for (int y = 0; y < 16; ++y) {
    // The light streak leans by one column per three rows, through integer division, and moves 3
    // pixels to the right per frame. In row 0 it is at x 3 in frame 0 and at 12 in frame 3; Solid
    // limits it to the body.
    const int x = f * 3 - 2 + (15 - y) / 3;
    if (c.Solid(x, y)) c.Set(x, y, light);
    if (c.Solid(x + 1, y)) c.Set(x + 1, y, Mix(light, gold, 0.5));
  }
  // Drawn after the streak, because the outline would otherwise count as solid and be lightened
  // too.
  c.Outline(kInk);
  if (f == 3) {
    c.Set(8, 1, Rgb{255, 255, 255});
  }
  return c;
}

// One frame of a waving flag on a pole (32 x 32), phase 0 to 6.
Canvas Flag(Rgb cloth, int phase) {
  Canvas c(32, 32);
  const Rgb pole{200, 200, 210};
  c.Rect(4, 3, 2, 29, pole);
  c.Rect(5, 3, 1, 29, Rgb{150, 150, 160});
  c.Circle(5, 2.5, 2, Rgb{255, 210, 60});
  // The cloth with a white star, each column shifted by the wave.
  Canvas star(32, 32);
  // This canvas is only a mask for the cloth; its white is not copied.
  star.Poly(StarPoints(16.5, 11.5, 6, 2.6), kWhite);
  Canvas cl(32, 32);
  for (int x = 6; x < 29; ++x) {
    // The wave grows from 0 at the pole to full strength at x 28, so the cloth stays attached at x
    // 6.
    const double amp = (x - 6) / 22.0;
    // One frame is a seventh of a full turn, which is why phases 0 to 6 loop without a jump. The
    // shift is at most 2.2 pixels.
    const double off = 2.2 * amp * std::sin(x * 0.35 - phase * 2 * kPi / 7);
    // The cosine of the same angle follows the slope of the wave, so the folds are lit between
    // 0.78 and 1.22 times the cloth colour and move along with it.
    const double shade = 1.0 + 0.22 * std::cos(x * 0.35 - phase * 2 * kPi / 7);
    for (int y = 4; y < 19; ++y)
      cl.Set(x, static_cast<int>(std::lround(y + off)),
             star.Solid(x, y) ? Rgb{250, 250, 250} : Shade(cloth, shade));
  }
  c.Blit(cl, 0, 0);
  // Drawn once pole and cloth are together, so that they share one outline.
  c.Outline(kInk);
  return c;
}

// Waiting indicator frame i of 12: a ring of dots with a bright head going round.
Canvas Waiting(int i) {
  Canvas c(32, 32);
  for (int k = 0; k < 12; ++k) {
    const double a = -kPi / 2 + k * kPi / 6;
    // How many steps ago the head passed dot k. Adding 12 keeps the remainder from going negative:
    // with i 2 and k 11 it gives 3, so this dot has radius 1.7 and is 0.6 of the way to the dark
    // colour. From age 5 on the colour no longer changes.
    const int age = (i - k + 12) % 12;  // 0 = the head
    const double r = age == 0 ? 3.2 : (age < 4 ? 2.6 - age * 0.3 : 1.6);
    const Rgb col = age == 0 ? kWhite : Mix(Rgb{200, 230, 255}, Rgb{70, 90, 130}, std::min(1.0, age / 5.0));
    c.Circle(16 + 11 * std::cos(a), 16 + 11 * std::sin(a), r, col);
  }
  return c;
}

}  // namespace

std::vector<Canvas> DrawPickupCells(const Folders& fo) {
  std::vector<Params> kinds;
  for (const Params& p : ReadParams(fo.src + "/pickups.txt")) {
    if (p.head != "pickup")
      throw std::runtime_error("pickups.txt line " + std::to_string(p.line) + ": unknown entry " + p.head);
    kinds.push_back(p);
  }
  // The sheet has room for exactly 25 kinds, and the order of the lines decides the cells: kind k
  // takes 4k to 4k + 3.
  if (kinds.size() != 25) throw std::runtime_error("pickups.txt: expected 25 pickup lines");
  std::vector<Canvas> cells(100);
  for (int k = 0; k < 25; ++k)
    for (int f = 0; f < 4; ++f) cells[4 * k + f] = PickupFrame(kinds[k], f);
  return cells;
}

void BuildPickups(const Folders& fo) {
  const std::vector<Canvas> cells = DrawPickupCells(fo);
  // Twenty cells in a row hold five kinds, so the 100 cells fill five rows. Kind 7 starts at cell
  // 28, which is row 1, column 8.
  Strip s(16, 16, 20, 100);
  for (int i = 0; i < 100; ++i) s.Put(i, cells[i]);
  Save(fo, "pictures/pickups.png", s.Image());

  Strip golden(10, 16, 4, 4);
  for (int f = 0; f < 4; ++f) golden.Put(f, Golden(f));
  Save(fo, "pictures/goldenmopple.png", golden.Image());

  Strip blue(32, 32, 7, 7), red(32, 32, 7, 7);
  // Both flags go through the same phases and differ in cloth colour alone.
  for (int f = 0; f < 7; ++f) {
    blue.Put(f, Flag(Rgb{60, 110, 250}, f));
    red.Put(f, Flag(Rgb{240, 50, 50}, f));
  }
  Save(fo, "pictures/flag_blue.png", blue.Image());
  Save(fo, "pictures/flag_red.png", red.Image());

  Strip wait(32, 32, 12, 12);
  for (int i = 0; i < 12; ++i) wait.Put(i, Waiting(i));
  Save(fo, "pictures/connect.png", wait.Image());

  // One rope segment (the rope is 32 of them, 6 pixels apart): a twisted strand.
  Canvas rope(4, 6);
  const Rgb strand{200, 150, 80}, twist{140, 95, 45};
  rope.Rect(0, 0, 4, 6, strand);
  // The dark strand moves one column to the right every two rows, through 0, 1 and 2. The light
  // strand stays two columns away and wraps around at the edge, through 2, 3 and 0, so the two
  // never meet.
  for (int y = 0; y < 6; ++y)
    rope.Set((y / 2) % 4, y, twist), rope.Set((y / 2 + 2) % 4, y, Shade(strand, 1.2));
  Save(fo, "pictures/rope.png", rope);
}

}  // namespace artc
