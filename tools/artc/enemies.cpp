// The enemy sheets: "pictures/32x32.png" (70 monsters of 4 frames, then the carrier and the arrow),
// "pictures/32x64.png" (a tall monster) and "pictures/64x64.png" (a big one), all facing left.
// The shapes are drawn by type; enemies.txt lists each kind's type and colours.
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tools/artc/art.h"
#include "tools/artc/rim.h"
#include "tools/artc/source.h"

namespace artc {
namespace {

// Paints the enemy frames from parameters and packs them into sheets. BuildEnemies calls
// DrawEnemyCells, which reads enemies.txt, sorts its entries by head word and passes each one with
// a frame number from 0 to 3 to the matching draw function. Every draw function paints flat shapes
// from back to front on a fresh Canvas, then adds the light rim and last the ink outline, so new
// shapes belong before those two calls. Cell numbers are fixed: monsters take 0 to 279, the
// carrier 280 to 283 and the arrow 284 to 287. The entry checks finish before the first Save.
constexpr double kPi = 3.14159265358979323846;
const Rgb kWhite{255, 255, 255};
const Rgb kPupil{30, 24, 40};
// How far the rim inside every enemy is lightened toward white: enough to show the shape of a dark
// enemy on a black backdrop.
constexpr double kRim = 0.6;

// The pupil sits left of centre, so the eye looks the way the sheets face, and look moves it by
// 0.4 pixel per unit. With x 22, y 34, r 6 and look -1 the pupil has radius 3 and its centre at
// 19.5, 34.6. The angry brow is drawn last because it crosses the white.
void Eye(Canvas& c, double x, double y, double r, bool angry, int look = 0) {
  c.Circle(x, y, r, kWhite);
  c.Circle(x - r * 0.35 + look * 0.4, y + r * 0.1, r * 0.5, kPupil);
  if (angry) c.Line(x - r, y - r - 0.5, x + r, y - r * 0.3, kPupil);
}

// One 32 x 32 monster frame. s scales the body (1 normal, smaller or larger by the variant).
Canvas Monster(const Params& p, int f) {
  Canvas c(32, 32);
  // An entry without a type word is drawn as a blob; a word that matches no branch below ends in
  // the exception.
  const std::string type = p.words.empty() ? "blob" : p.words[0];
  const Rgb b = p.Colour("base", Rgb{120, 200, 80});
  // The accent falls back to a lighter shade of the base, so an entry may give the base alone.
  const Rgb a = p.Colour("accent", Shade(b, 1.4));
  const Rgb d = Shade(b, 0.7);
  const bool angry = p.Text("mood", "") == "angry";
  const double s = p.Num("size", 1.0);
  // Gives 0, 1, 0, -1 for frames 0 to 3. Branches that use it swing out and back through the
  // middle, and frame 3 leads smoothly into frame 0.
  const double wob = std::sin(f * kPi / 2);  // -1..1 over the 4 frames
  // Lifts the body one pixel on the odd frames, as y grows downward. Parts that should stay on the
  // ground or in place leave bob out.
  const int bob = (f == 1 || f == 3) ? -1 : 0;
  if (type == "blob") {
    // Squash and stretch: the blob is wide when low and narrow when tall. At size 1 the radii are
    // 11.6 by 8.2 on even frames and 10 by 10.2 on odd ones. The centre is placed at 31 - ry, so
    // the bottom stays at 31 while the top moves.
    const double ry = 9 * s + (f % 2 ? 1.2 : -0.8), rx = 11 * s - (f % 2 ? 1 : -0.6);
    c.Ellipse(16, 31 - ry, rx, ry, b);
    c.Rect(5, 29, 22, 3, b);
    c.Ellipse(12, 31 - ry * 1.5, 3, 2, a);
    Eye(c, 10, 31 - ry * 1.1, 3, angry);
    Eye(c, 18, 31 - ry * 1.1, 3, angry);
    c.Rect(9, 28 - static_cast<int>(ry * 0.4), 6, 1, d);
  } else if (type == "bat") {
    // The wing tips reach y 10, 17, 10 and 3 over the frames while the roots near the body stay
    // put. The wings come before the body, which covers their roots.
    const double wy = 10 + wob * 7;
    c.Poly({{16, 14}, {1, wy}, {4, wy + 4}, {8, wy + 2}, {12, 18}}, d);
    c.Poly({{16, 14}, {31, wy}, {28, wy + 4}, {24, wy + 2}, {20, 18}}, d);
    c.Ellipse(16, 16 + bob, 6 * s, 7 * s, b);
    c.Poly({{11, 10.0 + bob}, {12, 5.0 + bob}, {15, 10.0 + bob}}, b);
    c.Poly({{17, 10.0 + bob}, {20, 5.0 + bob}, {21, 10.0 + bob}}, b);
    Eye(c, 13.5, 14 + bob, 2, true);
    Eye(c, 18.5, 14 + bob, 2, true);
    c.Set(14, 19 + bob, kWhite);
    c.Set(17, 19 + bob, kWhite);
  } else if (type == "bird") {
    c.Ellipse(17, 17 + bob, 9 * s, 7 * s, b);
    c.Circle(10, 12 + bob, 5 * s, b);
    c.Poly({{6, 11.0 + bob}, {0, 13.0 + bob}, {6, 15.0 + bob}}, Rgb{255, 180, 40});
    Eye(c, 9, 11 + bob, 2, angry);
    c.Poly({{25, 16.0}, {31, 12.0}, {31, 20.0}}, d);
    // The height of the wing tip, going through 14, 22, 14 and 6. It is painted after the body,
    // since the near wing lies on top of it.
    const double wy = 14 + wob * 8;
    c.Poly({{14, 15.0 + bob}, {22, wy}, {26, 16.0 + bob}}, a);
    c.Line(15, 24, 14, 29, Rgb{255, 180, 40});
    c.Line(19, 24, 20, 29, Rgb{255, 180, 40});
  } else if (type == "spider") {
    // The thread runs from the top of the cell to the head. This branch does not use bob, so
    // thread and head stay joined.
    c.Line(16, 0, 16, 10, Rgb{220, 220, 230});
    for (int i = 0; i < 4; ++i) {
      // k moves the knee of leg pair i. Neighbouring pairs move in opposite directions, and the
      // right side subtracts what the left side adds. For i 0 in frame 1, k is -4.5 - 1.5 = -6,
      // which puts the left knee at y 8 and the right one at 20. The feet do not use k and stay
      // planted.
      const double k = (i - 1.5) * 3 + wob * ((i % 2) ? 1.5 : -1.5);
      c.Line(16, 18, 3, 14 + k + i * 2, d);
      c.Line(3, 14 + k + i * 2, 1, 24 + i * 2, d);
      c.Line(16, 18, 29, 14 - k + i * 2, d);
      c.Line(29, 14 - k + i * 2, 31, 24 + i * 2, d);
    }
    c.Ellipse(16, 18, 8 * s, 7 * s, b);
    c.Circle(16, 11, 4.5, b);
    c.Circle(14, 11, 1.3, Rgb{255, 60, 60});
    c.Circle(18, 11, 1.3, Rgb{255, 60, 60});
    c.Ellipse(16, 19, 3, 3, a);
  } else if (type == "robot") {
    c.Rect(7, 8 + bob, 18, 16, b);
    c.Rect(7, 8 + bob, 18, 2, a);
    c.Rect(9, 12 + bob, 10, 5, Rgb{50, 60, 80});
    // The red light jumps between x 10 and 14; being 3 wide, it stays inside the visor, which
    // covers x 9 to 18.
    c.Rect(10 + (f % 2) * 4, 13 + bob, 3, 3, Rgb{255, 70, 70});
    c.Line(16, 8 + bob, 16, 3 + bob, d);
    c.Circle(16, 3 + bob, 1.5, f % 2 ? Rgb{255, 240, 80} : a);
    for (int w = 0; w < 2; ++w) {
      const double cx = 11 + w * 10, cy = 27;
      c.Circle(cx, cy, 4, Rgb{70, 70, 80});
      // The spoke turns 45 degrees per frame, and the minus sign makes it roll to the left. A
      // spoke drawn through the hub looks the same after half a turn, so four frames are enough
      // for a seamless loop.
      const double ang = f * kPi / 4 * -1;
      c.Line(cx - 3 * std::cos(ang), cy - 3 * std::sin(ang), cx + 3 * std::cos(ang), cy + 3 * std::sin(ang),
             Rgb{170, 170, 180});
    }
  } else if (type == "ghost") {
    c.Ellipse(16, 13 + bob, 11 * s, 10, b);
    c.Rect(5, 13 + bob, 22, 12, b);
    for (int x = 5; x < 27; ++x) {
      // The wavy hem moves three pixels sideways per frame. Its highest row is 24 + bob, which is
      // also the last row of the rectangle above, so the square bottom edge does not show below
      // the wave.
      const int hem = 26 + bob + static_cast<int>(std::lround(2 * std::sin((x + f * 3) * 0.8)));
      for (int y = 20; y <= hem; ++y) c.Set(x, y, b);
    }
    c.Ellipse(11, 12 + bob, 2.2, 3, kPupil);
    c.Ellipse(19, 12 + bob, 2.2, 3, kPupil);
    c.Ellipse(14, 19 + bob, 2.5, 1.5 + (f % 2), kPupil);
    c.Rect(1, 15 + bob, 5, 3, b);
  } else if (type == "eyeball") {
    c.Circle(16, 15 + bob * 2, 11 * s, kWhite);
    for (int i = 0; i < 5; ++i)
      c.Line(16 + 11 * std::cos(i * 1.3), 15 + 11 * std::sin(i * 1.3), 16 + 7 * std::cos(i * 1.3 + 0.3),
             15 + 7 * std::sin(i * 1.3 + 0.3), Rgb{230, 80, 80});
    // The iris moves through x 12, 14, 12 and 10, and pupil and highlight use the same lx to move
    // with it.
    const double lx = 12 + wob * 2;
    c.Circle(lx, 15 + bob * 2, 5.5, b);
    c.Circle(lx, 15 + bob * 2, 2.8, kPupil);
    c.Set(static_cast<int>(lx) - 2, 12 + bob * 2, kWhite);
    if (angry) c.Rect(5, 4 + bob * 2, 22, 3, d);
  } else if (type == "fish") {
    c.Ellipse(14, 16, 10 * s, 7 * s, b);
    // Only the rear points of the tail use ty, so the fin swings up to 4 pixels while its joint at
    // 22, 16 stays on the body.
    const double ty = wob * 4;
    c.Poly({{22, 16}, {31, 8 + ty}, {31, 24 + ty}}, d);
    c.Poly({{11, 10}, {17, 4}, {19, 10}}, a);
    Eye(c, 8, 14, 2.5, angry);
    c.Rect(4, 19, 4, 1, d);
    for (int i = 0; i < 3; ++i) c.Line(12 + i * 3, 12, 12 + i * 3, 20, Shade(b, 0.85));
  } else if (type == "snake") {
    for (int x = 4; x < 30; ++x) {
      // The phase grows by a quarter turn per frame, so after four frames the wave is back where
      // it began.
      const double y = 24 + 3 * std::sin(x * 0.45 + f * kPi / 2);
      // The body thins toward the tail: at size 1 the radius falls from 3.2 at x 4 to about 1.9 at
      // x 29. The integer division x / 3 changes the stripe colour every three columns.
      c.Circle(x, y, 3.2 * s * (1 - (x - 4) / 60.0), ((x / 3) % 2) ? b : a);
    }
    c.Ellipse(6, 20, 5, 4, b);
    Eye(c, 5, 18, 1.8, true);
    if (f % 2 == 0)
      c.Line(1, 22, -2, 22, Rgb{255, 60, 80}), c.Set(0, 22, Rgb{255, 60, 80}), c.Set(1, 22, Rgb{255, 60, 80});
  } else if (type == "skull") {
    // The flames are painted first so that the skull covers their inner parts. Frame number and
    // flame index both go into Hash, with a different last argument for position and for height.
    for (int i = 0; i < 5; ++i)
      c.Ellipse(10 + i * 3, 24 + Hash(i, f, 3) * 3, 2, 5 + Hash(i, f, 4) * 3, i % 2 ? a : Rgb{255, 220, 80});
    c.Circle(16, 13 + bob, 9 * s, b);
    // The jaw is one row taller on odd frames, which cancels the lift of the head: its last row is
    // 22 in every frame. The teeth below add the same f % 2 and so stay on row 21.
    c.Rect(10, 18 + bob, 12, 5 + (f % 2), b);
    c.Circle(12, 13 + bob, 2.6, kPupil);
    c.Circle(20, 13 + bob, 2.6, kPupil);
    c.Circle(12, 13 + bob, 0.8, Rgb{255, 80, 60});
    c.Circle(20, 13 + bob, 0.8, Rgb{255, 80, 60});
    for (int x = 11; x < 22; x += 3) c.Set(x, 21 + bob + (f % 2), kPupil);
  } else if (type == "bee") {
    // The wings jump between two heights on alternate frames, and being painted before the body
    // they appear behind it.
    const int wy = f % 2 ? 4 : 7;
    c.Ellipse(18, wy + 3.0, 4, 5, Rgb{220, 240, 255});
    c.Ellipse(23, wy + 4.0, 3.5, 4.5, Rgb{200, 225, 255});
    c.Ellipse(17, 17 + bob, 10 * s, 7 * s, b);
    for (int x = 14; x < 27; x += 5) c.Rect(x, 10 + bob, 2, 14, a);
    c.Poly({{27, 16.0 + bob}, {31, 18.0 + bob}, {27, 20.0 + bob}}, kPupil);
    Eye(c, 10, 15 + bob, 2.5, angry);
    c.Line(8, 10 + bob, 5, 5 + bob, kPupil);
  } else if (type == "crab") {
    const double open = f % 2 ? 3 : 0;
    c.Ellipse(16, 21, 11 * s, 6 * s, b);
    c.Circle(4, 12, 4, b);
    c.Circle(28, 12, 4, b);
    // Cuts the notch of the left claw, 3 pixels further up on odd frames. It has to follow the
    // claw's circle, which would otherwise paint over it.
    c.Poly({{1, 10 - open}, {4, 12}, {7, 9 - open}}, kClear);
    c.Line(7, 16, 8, 19, b);
    c.Line(25, 16, 24, 19, b);
    for (int i = 0; i < 3; ++i) {
      // Neighbouring legs are lifted by 2 pixels in turn: in frame 0 the middle leg of each side
      // is up, in frame 1 the outer two are.
      const int lift = ((i + f) % 2) * 2;
      c.Line(9 + i * 3, 25, 7 + i * 3, 31 - lift, d);
      c.Line(23 - i * 3, 25, 25 - i * 3, 31 - lift, d);
    }
    c.Line(12, 15, 12, 11, d);
    c.Line(20, 15, 20, 11, d);
    Eye(c, 12, 10, 2, angry);
    Eye(c, 20, 10, 2, angry);
    // Erases the pixels that are exactly Rgb{1, 1, 1}. This happens before the rim and the
    // outline, so both work on the shape with these pixels already gone; no visible part may use
    // that colour.
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        if (c.Get(x, y) == Rgb{1, 1, 1}) c.Erase(x, y);
  } else if (type == "ufo") {
    c.Ellipse(16, 12 + bob, 7, 6, Rgb{180, 230, 255});
    c.Ellipse(14, 10 + bob, 2, 2, kWhite);
    c.Ellipse(16, 18 + bob, 15 * s, 5, b);
    c.Rect(3, 18 + bob, 26, 1, d);
    // Lamp i is lit in frame i, so the light runs once along the hull in four frames. More frames
    // would need more lamps.
    for (int i = 0; i < 4; ++i) c.Circle(6 + i * 6.5, 19 + bob, 1.4, (i == f) ? Rgb{255, 255, 120} : a);
    // The beam pulses by taking a 0.25 share of the base colour on even frames and 0.45 on odd
    // ones.
    c.Poly({{10, 23.0 + bob}, {22, 23.0 + bob}, {26, 31}, {6, 31}},
           Mix(Rgb{255, 255, 180}, b, 0.25 + 0.2 * (f % 2)));
  } else if (type == "jelly") {
    c.Ellipse(16, 11 + bob, 11 * s, 8, b);
    c.Rect(5, 11 + bob, 22, 3, b);
    // Each tentacle is a column of single pixels on a sine. Adding i to the phase keeps the five
    // out of step, and the quarter turn per frame closes the loop.
    for (int i = 0; i < 5; ++i)
      for (int y = 14; y < 30; ++y)
        c.Set(static_cast<int>(7 + i * 4.5 + 1.5 * std::sin(y * 0.5 + f * kPi / 2 + i)), y + bob,
              i % 2 ? a : d);
    Eye(c, 12, 9 + bob, 2, angry);
    Eye(c, 19, 9 + bob, 2, angry);
  } else if (type == "mushroom") {
    // The second foot reads the table two frames ahead, half a cycle apart from the first. In
    // frame 0 the feet are at x 9 and 18, in frame 2 at 17 and 10, so they swap front and back.
    // They leave out bob to stay on the ground.
    static const int foot[4] = {9, 13, 17, 13};
    c.Rect(foot[f], 28, 5, 4, Rgb{120, 80, 50});
    c.Rect(foot[(f + 2) % 4] + 1, 28, 5, 4, Rgb{100, 65, 40});
    c.Rect(10, 16 + bob, 12, 13, Rgb{250, 235, 210});
    c.Ellipse(16, 13 + bob, 14 * s, 9, b);
    c.Rect(2, 13 + bob, 28, 3, b);
    c.Circle(10, 9 + bob, 2.5, a);
    c.Circle(20, 7 + bob, 2, a);
    c.Circle(24, 12 + bob, 1.8, a);
    Eye(c, 12, 20 + bob, 2, angry);
    Eye(c, 18, 20 + bob, 2, angry);
  } else if (type == "fireball") {
    // The flame tongues trail to the right, behind a monster that faces left. The head is painted
    // over their left ends.
    for (int i = 0; i < 4; ++i) {
      const double tx = 18 + i * 3.5 + Hash(i, f, 9) * 2;
      c.Poly({{14, 9.0 + i * 2}, {tx + 8, 6.0 + i * 5 + Hash(i, f, 8) * 4}, {14, 24.0}}, i % 2 ? b : a);
    }
    c.Circle(13, 16, 9 * s, b);
    c.Circle(12, 16, 6 * s, a);
    c.Circle(11, 16, 3.5 * s, Rgb{255, 255, 200});
    Eye(c, 9, 14, 1.8, true);
    Eye(c, 15, 14, 1.8, true);
  } else if (type == "cactus") {
    const int sway = f % 2;
    // The height grows by the pixel that the top rises, so the trunk ends at the cell's bottom in
    // every frame: 6 + 26 and 5 + 27 are both 32.
    c.Rect(12, 6 + bob, 9, 26 - bob, b);
    c.Ellipse(16.5, 6 + bob, 4.5, 3, b);
    c.Rect(4, 12 - sway, 4, 9, b);
    c.Rect(4, 19 - sway, 8, 4, b);
    c.Rect(25, 10 + sway, 4, 9, b);
    c.Rect(21, 17 + sway, 8, 4, b);
    for (int y = 8; y < 30; y += 4) {
      c.Set(14, y, a);
      c.Set(18, y + 2, a);
    }
    Eye(c, 14, 12 + bob, 1.8, angry);
    Eye(c, 19, 12 + bob, 1.8, angry);
    c.Rect(14, 17 + bob, 5, 1, d);
    c.Circle(16.5, 4 + bob, 1.8, Rgb{255, 100, 160});
  } else if (type == "chomper") {
    // Opens the mouth in the order half, wide, half, nearly shut. At the left edge the gap reaches
    // 14 * open from the middle, that is 7.7, 12.6, 7.7 and 2.8 pixels.
    const double open = (f == 0 || f == 2) ? 0.55 : (f == 1 ? 0.9 : 0.2);
    c.Circle(16, 17, 12 * s, b);
    c.Poly({{16, 17}, {1, 17 - 14 * open}, {1, 17 + 14 * open}}, kClear);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        if (c.Get(x, y) == Rgb{1, 1, 1}) c.Erase(x, y);
    // The teeth come after the mouth is cut, as the cut would paint over them, and their height
    // follows open.
    for (int i = 0; i < 3; ++i) c.Set(12 - i * 3, static_cast<int>(17 - (5 - i * 1.5) * open) - 1, kWhite);
    Eye(c, 16, 9, 2.5, angry);
    c.Ellipse(22, 12, 3, 2, a);
  } else if (type == "hedgehog") {
    for (int i = 0; i < 9; ++i) {
      // The nine spines fan from 0.95 to 1.99 times pi. With y growing downward this is the upper
      // half of the circle, from left to right across the back. The body is painted afterwards and
      // hides their roots.
      const double ang = kPi * (0.95 + i * 0.13);
      c.Poly({{16 + 6 * std::cos(ang), 20 + 6 * std::sin(ang)},
              {16 + 14 * std::cos(ang + 0.1), 20 + 14 * std::sin(ang + 0.1)},
              {16 + 6 * std::cos(ang + 0.3), 20 + 6 * std::sin(ang + 0.3)}},
             d);
    }
    c.Ellipse(17, 21, 11 * s, 8, b);
    c.Ellipse(7, 22, 5, 4, a);
    c.Circle(2.5, 22, 1.5, kPupil);
    Eye(c, 8, 19, 1.6, angry);
    static const int foot[4] = {9, 12, 15, 12};
    c.Rect(foot[f], 28, 4, 3, Rgb{120, 80, 50});
    c.Rect(foot[(f + 2) % 4] + 6, 28, 4, 3, Rgb{100, 65, 40});
  } else if (type == "snail") {
    // On odd frames the foot lengthens to the left and the head and feelers move with it, while
    // the shell stays at x 18.
    const double stretch = f % 2 ? 2 : 0;
    c.Ellipse(14 - stretch / 2, 27, 12 + stretch, 4, a);
    c.Rect(2 - static_cast<int>(stretch), 20, 5, 10, a);
    c.Line(3 - stretch, 20, 1 - stretch, 14, a);
    c.Line(6 - stretch, 20, 7 - stretch, 14, a);
    c.Circle(1 - stretch, 13, 1.5, kPupil);
    c.Circle(7 - stretch, 13, 1.5, kPupil);
    c.Circle(18, 17, 9 * s, b);
    // Forty dots wind inward from radius 7.5 to about 0.85 in some two and a half turns, which
    // draws the spiral of the shell.
    for (int i = 0; i < 40; ++i) {
      const double r = 7.5 * (1 - i / 44.0), ang = i * 0.4;
      c.Set(static_cast<int>(18 + r * std::cos(ang)), static_cast<int>(17 + r * std::sin(ang)), d);
    }
  } else if (type == "golem") {
    c.Rect(8, 6 + bob, 16, 18, b);
    c.Rect(8, 6 + bob, 16, 2, a);
    // The f % 2 here cancels bob, so this arm stays at row 10; the other arm has the opposite term
    // and moves between rows 11 and 9.
    c.Rect(3, 10 + bob + (f % 2), 5, 10, d);
    c.Rect(24, 10 + bob + ((f + 1) % 2), 5, 10, d);
    static const int foot[4] = {8, 11, 14, 11};
    c.Rect(foot[f], 24, 6, 8, d);
    c.Rect(foot[(f + 2) % 4] + 4, 24, 6, 8, Shade(d, 0.85));
    c.Rect(10, 11 + bob, 4, 3, Rgb{255, 200, 60});
    c.Rect(17, 11 + bob, 4, 3, Rgb{255, 200, 60});
    c.Line(11, 18 + bob, 20, 18 + bob, Shade(b, 0.5));
    c.Line(12, 8 + bob, 15, 12 + bob, Shade(b, 0.6));
  } else if (type == "cloud") {
    c.Circle(10, 13 + bob, 7, b);
    c.Circle(18, 10 + bob, 8, b);
    c.Circle(24, 14 + bob, 6, b);
    c.Rect(6, 14 + bob, 22, 6, b);
    Eye(c, 12, 14 + bob, 2.2, true);
    Eye(c, 19, 14 + bob, 2.2, true);
    // The bolt flashes between pale yellow and the accent colour on alternate frames.
    c.Poly({{14, 21.0}, {10, 27.0}, {13, 27.0}, {9, 32.0}, {17, 25.0}, {14, 25.0}, {17, 21.0}},
           f % 2 ? Rgb{255, 250, 120} : a);
  } else {
    throw std::runtime_error("enemies.txt line " + std::to_string(p.line) + ": unknown type " + type);
  }
  // The rim comes before the outline so that it follows the edge of the body and not that of the
  // ink.
  LightRim(c, kRim);
  c.Outline(kInk);
  return c;
}

// The carrier: a small flying platform with a propeller, its deck at the top of the cell.
Canvas Carrier(const Params& p, int f) {
  Canvas c(32, 32);
  const Rgb b = p.Colour("base", Rgb{200, 140, 70}), a = p.Colour("accent", Rgb{240, 240, 250});
  c.Rect(0, 0, 32, 6, b);
  for (int x = 0; x < 32; ++x) {
    c.Set(x, 0, Shade(b, 1.3));
    c.Set(x, 5, Shade(b, 0.6));
  }
  for (int x = 3; x < 32; x += 7) c.Rect(x, 1, 1, 4, Shade(b, 0.75));
  c.Rect(14, 6, 4, 6, Rgb{120, 120, 135});
  c.Ellipse(16, 13, 5, 3, Rgb{150, 150, 165});
  // The half width of the propeller seen from the side as it turns 45 degrees per frame: 13, about
  // 9.2, 0 and 9.2. The blade is therefore 27, 19, 1 and 19 pixels wide, and the hub painted after
  // it covers it when it is seen end on.
  const double w = 13 * std::fabs(std::cos(f * kPi / 4));
  c.Rect(static_cast<int>(16 - w), 17, static_cast<int>(2 * w) + 1, 2, a);
  c.Rect(15, 16, 2, 4, Rgb{100, 100, 115});
  LightRim(c, kRim);
  c.Outline(kInk);
  return c;
}

// The arrow, pointing left (the game mirrors it for arrows that fly to the right).
Canvas Arrow(const Params& p, int f) {
  Canvas c(32, 32);
  const Rgb b = p.Colour("base", Rgb{190, 140, 80}), a = p.Colour("accent", Rgb{240, 60, 60});
  c.Rect(6, 15, 22, 2, b);
  c.Poly({{0, 16}, {7, 12}, {7, 20}}, Rgb{210, 215, 230});
  // The feather tips move toward the shaft by the same amount above and below, from y 10 and 22 to
  // 11 and 21, which keeps the arrow symmetrical.
  const int flap = f % 2;
  c.Poly({{22, 15.0}, {31, 10.0 + flap}, {28, 15.0}}, a);
  c.Poly({{22, 17.0}, {31, 22.0 - flap}, {28, 17.0}}, a);
  for (int i = 0; i < 3; ++i) c.Rect(29 - f, 12 + i * 4, 3, 1, Rgb{230, 230, 240});
  LightRim(c, kRim);
  c.Outline(kInk);
  return c;
}

// The tall monster (32 x 64): a totem of three grumpy faces that sway.
Canvas Tall(const Params& p, int f) {
  Canvas c(32, 64);
  const Rgb b = p.Colour("base", Rgb{180, 120, 70});
  const Rgb a = p.Colour("accent", Rgb{240, 80, 60});
  for (int i = 0; i < 3; ++i) {
    // Each block follows the one below it a frame later: the offsets are 0, 2, 0 in frame 0 and 2,
    // 0, -2 in frame 1. Rounding keeps a sine that is a hair off zero from shifting a block.
    const int off = static_cast<int>(std::lround(2 * std::sin((f + i) * kPi / 2)));
    const int y = 4 + i * 20;
    const Rgb col = i % 2 ? Shade(b, 0.85) : b;
    c.Rect(5 + off, y, 22, 19, col);
    c.Rect(5 + off, y, 22, 2, Shade(col, 1.3));
    Eye(c, 11 + off, y + 7, 3, true);
    Eye(c, 21 + off, y + 7, 3, true);
    c.Rect(10 + off, y + 13, 12, 3, a);
    c.Rect(1 + off, y + 6, 4, 6, Shade(col, 0.8));
  }
  c.Poly({{4, 4}, {16, -4 + (f % 2) * 2.0}, {28, 4}}, a);
  LightRim(c, kRim);
  c.Outline(kInk);
  return c;
}

// The big monster (64 x 64): a grinning giant blob with a crown.
Canvas Big(const Params& p, int f) {
  Canvas c(64, 64);
  const Rgb b = p.Colour("base", Rgb{150, 90, 220});
  const Rgb a = p.Colour("accent", Rgb{255, 220, 70});
  // Even frames are tall, odd ones wide and low: the radii are 27 by 23 and 30 by 20. The crown
  // adds squash to its y and so drops 3 pixels with the head, while the rectangle below the
  // ellipse keeps the base filled down to the floor.
  const double squash = (f % 2) ? 2 : -1;
  c.Ellipse(32, 40 - squash / 2, 28 + squash, 22 - squash, b);
  c.Rect(6, 56, 52, 8, b);
  c.Ellipse(22, 26, 8, 5, Shade(b, 1.3));
  c.Rect(18, 10 + static_cast<int>(squash), 28, 7, a);
  for (int i = 0; i < 4; ++i)
    c.Poly({{18.0 + i * 9, 11 + squash}, {20.5 + i * 9, 2 + squash}, {23.0 + i * 9, 11 + squash}}, a);
  c.Circle(32, 13 + squash, 2, Rgb{230, 40, 70});
  Eye(c, 22, 34, 6, true, f % 2 ? 1 : -1);
  Eye(c, 40, 34, 6, true, f % 2 ? 1 : -1);
  c.Ellipse(30, 50, 14, 4 + (f % 2) * 2, Rgb{90, 20, 40});
  for (int x = 19; x < 42; x += 5) c.Poly({{x + 0.0, 47}, {x + 2.5, 51}, {x + 5.0, 47}}, kWhite);
  LightRim(c, kRim);
  c.Outline(kInk);
  return c;
}

}  // namespace

// tall and big must each point to at least four canvases, which are overwritten with the four
// frames. The returned vector holds the 32 x 32 cells in sheet order.
std::vector<Canvas> DrawEnemyCells(const Folders& fo, Canvas* tall, Canvas* big) {
  std::vector<Params> monsters;
  Params carrier, arrow, tallP, bigP;
  // Only monster lines are collected; of the other kinds one entry is kept, and a later line
  // replaces an earlier one.
  for (const Params& p : ReadParams(fo.src + "/enemies.txt")) {
    if (p.head == "monster")
      monsters.push_back(p);
    else if (p.head == "carrier")
      carrier = p;
    else if (p.head == "arrow")
      arrow = p;
    else if (p.head == "tall")
      tallP = p;
    else if (p.head == "big")
      bigP = p;
    else
      throw std::runtime_error("enemies.txt line " + std::to_string(p.line) + ": unknown entry " + p.head);
  }
  if (monsters.size() != 70)
    throw std::runtime_error("enemies.txt: expected 70 monster lines, found " +
                             std::to_string(monsters.size()));
  std::vector<Canvas> cells(288 + 8);
  // The order of the monster lines decides the cells: line k, counted from 0, fills 4k to 4k + 3,
  // so the last one takes 276 to 279. Swapping two lines in enemies.txt swaps their places in the
  // sheet.
  for (int k = 0; k < 70; ++k)
    for (int f = 0; f < 4; ++f) cells[4 * k + f] = Monster(monsters[k], f);
  for (int f = 0; f < 4; ++f) {
    cells[280 + f] = Carrier(carrier, f);
    cells[284 + f] = Arrow(arrow, f);
    tall[f] = Tall(tallP, f);
    big[f] = Big(bigP, f);
  }
  return cells;
}

void BuildEnemies(const Folders& fo) {
  Canvas tall[4], big[4];
  const std::vector<Canvas> cells = DrawEnemyCells(fo, tall, big);
  // Sixteen cells in a row give 18 rows. Monster 5 starts at cell 20, which is row 1, column 4.
  Strip s32(32, 32, 16, 288);
  for (int i = 0; i < 288; ++i) s32.Put(i, cells[i]);
  Save(fo, "pictures/32x32.png", s32.Image());
  Strip s3264(32, 64, 4, 4), s64(64, 64, 4, 4);
  for (int f = 0; f < 4; ++f) {
    s3264.Put(f, tall[f]);
    s64.Put(f, big[f]);
  }
  Save(fo, "pictures/32x64.png", s3264.Image());
  Save(fo, "pictures/64x64.png", s64.Image());
  // "pictures/baddys2.png": an unused extra sheet of the first eight monsters.
  Canvas extra(128, 64);
  // Takes frame 0 of each monster, four in a row; monster 5 lands at x 32, y 32.
  for (int k = 0; k < 8; ++k) extra.Blit(cells[4 * k], (k % 4) * 32, (k / 4) * 32);
  Save(fo, "pictures/baddys2.png", extra);
}

}  // namespace artc
