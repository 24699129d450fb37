// The character sheets: strips of 4 walking frames of 20 x 32, facing left (the game mirrors them
// when the character faces right). Each line of characters.txt gives one character's body, colours,
// headgear, face and extra; "pictures/mopple.png" is the first line, the others go to "mopple/<name>.png".
#include <cmath>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>

#include "tools/artc/art.h"
#include "tools/artc/source.h"

namespace artc {
namespace {

// One character as the drawing code sees it: four words that choose shapes and eight colours that
// fill them. ToLook fills it from a Params line, Human paints it part by part on a 20 x 32 canvas
// for one walking frame, and BuildCharacters lays four such frames in a strip and saves it. Later
// parts paint over earlier ones, so the order of calls in Human decides what is in front. The
// frame number indexes tables of four entries without a check, so it must stay within 0 to 3.
struct Look {
  std::string body, hat, face, extra;
  Rgb skin, hair, shirt, pants, shoes, hatcol, extracol, eye;
};

// No word is checked here. An unknown hat makes Hat throw, while an unknown body is drawn as a
// human, an unknown face gets plain eyes and mouth, and an unknown extra draws nothing.
Look ToLook(const Params& p) {
  Look l;
  l.body = p.Text("body", "human");
  l.hat = p.Text("hat", "none");
  l.face = p.Text("face", "normal");
  l.extra = p.Text("extra", "none");
  l.skin = p.Colour("skin", Rgb{240, 200, 160});
  l.hair = p.Colour("hair", Rgb{110, 70, 40});
  l.shirt = p.Colour("shirt", Rgb{80, 140, 230});
  l.pants = p.Colour("pants", Rgb{60, 70, 120});
  l.shoes = p.Colour("shoes", Rgb{90, 60, 40});
  l.hatcol = p.Colour("hatcol", Rgb{220, 60, 60});
  l.extracol = p.Colour("extracol", Rgb{240, 220, 80});
  l.eye = p.Colour("eye", Rgb{30, 30, 50});
  return l;
}

const Rgb kWhite{255, 255, 255};

// Legs and feet for walking frame f: the front leg swings forward (left) and back.
void Legs(Canvas& c, const Look& l, int f, int top) {
  // Left column of each leg by frame: the legs are far apart in frames 0 (5 and 11) and 2 (11 and
  // 6) and pass each other in frames 1 and 3 (8 and 9).
  static const int front[4] = {5, 8, 11, 8};
  static const int back[4] = {11, 9, 6, 9};
  const Rgb pantsDark = Shade(l.pants, 0.75);
  // The back leg goes first, in darker colours, so that the front leg covers it where they cross.
  for (int pass = 0; pass < 2; ++pass) {
    const int x = pass == 0 ? back[f] : front[f];
    const Rgb col = pass == 0 ? pantsDark : l.pants;
    // The leg is stretched to end at row 29 whatever top is: 6 rows for top 24, 7 for top 23. So
    // the feet stay on the ground while the body bobs.
    c.Rect(x, top, 3, 30 - top, col);
    // The shoe starts one column before the leg, which makes the toe point left, the way the
    // figure faces.
    c.Rect(x - 1, 30, 4, 2, pass == 0 ? Shade(l.shoes, 0.8) : l.shoes);
  }
}

void Arm(Canvas& c, const Look& l, int f, int shoulderY, Rgb sleeve) {
  // The hand swings in step with the front leg. The "gloves" extra holds a copy of these columns,
  // so change both together.
  static const int handX[4] = {5, 8, 12, 8};
  const int hx = handX[f];
  // Two lines side by side make a sleeve two pixels thick.
  c.Line(9, shoulderY, hx, shoulderY + 6, sleeve);
  c.Line(10, shoulderY, hx + 1, shoulderY + 6, sleeve);
  c.Rect(hx, shoulderY + 6, 2, 2, l.body == "robot" ? Shade(l.shirt, 0.7) : l.skin);
}

// y is the top row of the eyes. The visor and the shades replace the eyes and return; the other
// faces draw plain eyes first and add their parts on top.
void Eyes(Canvas& c, const Look& l, int y) {
  if (l.face == "visor") {
    c.Rect(3, y, 10, 3, Rgb{80, 220, 255});
    c.Rect(4, y, 3, 1, kWhite);
    return;
  }
  if (l.face == "shades") {
    c.Rect(3, y, 9, 3, Rgb{40, 40, 60});
    c.Rect(4, y, 2, 1, Rgb{140, 140, 200});
    return;
  }
  c.Rect(4, y, 2, 3, kWhite);
  c.Rect(9, y, 2, 3, kWhite);
  // The pupil fills only the left column of the white, so the character looks where it walks.
  c.Rect(4, y + 1, 1, 2, l.eye);
  c.Rect(9, y + 1, 1, 2, l.eye);
  if (l.face == "eyepatch") {
    // Covers the whole eye at columns 9 and 10, so it has to come after the plain eyes.
    c.Rect(8, y - 1, 4, 4, Rgb{40, 30, 30});
    c.Line(8, y - 1, 15, y - 4, Rgb{40, 30, 30});
  }
  if (l.face == "glasses" || l.face == "goggles") {
    const Rgb g = l.face == "goggles" ? Rgb{200, 160, 60} : Rgb{60, 60, 80};
    c.Frame(3, y - 1, 4, 5, g);
    c.Frame(8, y - 1, 4, 5, g);
    c.Rect(7, y + 1, 1, 1, g);
    if (l.face == "goggles") c.Line(12, y + 1, 15, y, g);
  }
  // One band above the eyes and one below leave the three eye rows free. The lower band reaches
  // the row of the mouth, which Mouth then leaves out.
  if (l.face == "mask") c.Rect(2, y - 1, 14, 1, Rgb{50, 50, 64}), c.Rect(2, y + 3, 14, 3, Rgb{50, 50, 64});
  if (l.face == "angry") c.Line(3, y - 2, 6, y - 1, l.eye), c.Line(8, y - 1, 11, y - 2, l.eye);
}

// y is the mouth row, five below the top of the eyes. Each special mouth returns; faces that only
// change the eyes, such as "glasses" or "angry", fall through to the plain smile at the end.
void Mouth(Canvas& c, const Look& l, int y) {
  if (l.face == "mask" || l.face == "visor") return;
  if (l.face == "beard") {
    c.Ellipse(7, y + 1, 5, 3.5, l.hair);
    c.Rect(5, y, 3, 1, Rgb{150, 60, 60});
    return;
  }
  if (l.face == "mustache") {
    c.Rect(3, y - 1, 6, 2, l.hair);
    return;
  }
  if (l.face == "fangs") {
    c.Rect(4, y, 5, 1, Rgb{120, 30, 40});
    c.Set(5, y + 1, kWhite);
    c.Set(8, y + 1, kWhite);
    return;
  }
  if (l.face == "snout") {
    c.Ellipse(3.5, y - 1, 3, 2.2, Shade(l.skin, 0.85));
    c.Set(2, y - 1, Rgb{90, 50, 60});
    c.Set(4, y - 1, Rgb{90, 50, 60});
    return;
  }
  if (l.face == "beak") {
    // The tip lies half a pixel beyond the left edge; Canvas::Set ignores what falls outside.
    c.Poly({{5, y - 2}, {-0.5, y - 0.5}, {5, y + 1.5}}, Rgb{255, 170, 40});
    return;
  }
  if (l.face == "clown") {
    c.Circle(3, y - 2, 1.8, Rgb{255, 40, 40});
    c.Rect(3, y + 1, 6, 1, Rgb{200, 40, 60});
    return;
  }
  if (l.face == "skull") {
    for (int x = 4; x < 10; x += 2) c.Set(x, y, Rgb{60, 50, 50});
    return;
  }
  if (l.face == "stitches") {
    c.Line(3, y, 9, y, Rgb{80, 40, 40});
    for (int x = 4; x < 10; x += 2) c.Set(x, y - 1, Rgb{80, 40, 40});
    return;
  }
  c.Rect(4, y, 4, 1, Rgb{150, 60, 60});
  // A single raised pixel at the front corner turns the line into a smile.
  c.Set(3, y - 1, Rgb{150, 60, 60});
}

// headTop is the top row of the head, 4 or 3 for most bodies. Tall hats reach above row 0, where
// Canvas::Set drops the pixels: the top hat starts at headTop - 7, so with headTop 4 its first
// three rows are lost. Each branch must return, because falling out of the last one means the word
// is unknown.
void Hat(Canvas& c, const Look& l, int headTop) {
  const Rgb h = l.hatcol, hl = Shade(h, 1.3), hd = Shade(h, 0.7);
  const int t = headTop;
  const std::string& k = l.hat;
  if (k == "none") return;
  if (k == "hair") {
    c.Rect(3, t, 12, 3, l.hair);
    c.Rect(12, t, 4, 8, l.hair);
    return;
  }
  if (k == "long") {
    c.Rect(3, t, 12, 3, l.hair);
    c.Rect(11, t, 5, 14, l.hair);
    c.Rect(10, t + 12, 6, 3, l.hair);
    return;
  }
  if (k == "mohawk") {
    // Whole-number division shapes the comb: column 10 starts at t - 4, column 13 at t - 3 and
    // column 6 at t - 2. Odd and even columns alternate between the two shades.
    for (int x = 6; x < 14; ++x) c.Rect(x, t - 4 + std::abs(x - 10) / 2, 1, 5, (x % 2) ? h : hl);
    return;
  }
  if (k == "afro") {
    c.Ellipse(10, t + 3, 8, 6, l.hair);
    return;
  }
  if (k == "pigtails") {
    c.Rect(3, t, 12, 3, l.hair);
    c.Circle(16, t + 7, 2.5, l.hair);
    c.Rect(14, t + 2, 2, 3, h);
    return;
  }
  if (k == "cap") {
    c.Rect(4, t - 1, 11, 4, h);
    c.Rect(0, t + 2, 6, 2, hd);
    c.Rect(6, t - 1, 4, 1, hl);
    return;
  }
  if (k == "police") {
    c.Rect(4, t - 2, 11, 5, h);
    c.Rect(1, t + 2, 6, 2, Rgb{30, 30, 40});
    c.Rect(7, t - 1, 3, 2, Rgb{250, 220, 80});
    return;
  }
  if (k == "tophat") {
    c.Rect(2, t + 1, 15, 2, h);
    c.Rect(5, t - 7, 9, 9, h);
    c.Rect(5, t - 2, 9, 2, l.extracol);
    return;
  }
  if (k == "crown") {
    c.Rect(4, t - 1, 11, 3, h);
    for (int x = 4; x < 15; x += 5) c.Rect(x, t - 4, 2, 3, h);
    c.Set(9, t, Rgb{230, 40, 60});
    return;
  }
  if (k == "tiara") {
    c.Rect(4, t, 11, 1, h);
    c.Poly({{7, t}, {9.5, t - 4}, {12, t}}, h);
    c.Set(9, t - 1, Rgb{80, 200, 255});
    c.Rect(3, t + 1, 12, 2, l.hair);
    c.Rect(12, t + 1, 4, 12, l.hair);
    return;
  }
  if (k == "helmet") {
    c.Ellipse(9.5, t + 4, 7.5, 6, h);
    c.Rect(2, t + 5, 2, 8, h);
    c.Rect(2, t + 6, 12, 1, hd);
    c.Rect(13, t - 4, 3, 5, l.extracol);
    return;
  }
  if (k == "bandana") {
    c.Rect(3, t + 1, 13, 3, h);
    c.Line(15, t + 2, 18, t + 6, h);
    c.Line(15, t + 3, 19, t + 5, hd);
    return;
  }
  if (k == "wizard" || k == "witch" || k == "elf" || k == "party") {
    // These four share one cone; the elf's is 9 rows high instead of 12, and the witch's tip leans
    // two columns further back.
    const int height = k == "elf" ? 9 : 12;
    c.Poly({{3, t + 3}, {16, t + 3}, {10 + (k == "witch" ? 4 : 2), t - height}}, h);
    if (k == "witch") c.Rect(0, t + 2, 19, 2, h);
    if (k == "wizard") {
      c.Set(8, t - 3, l.extracol);
      c.Set(11, t - 6, l.extracol);
      c.Set(10, t, l.extracol);
    }
    if (k == "party")
      for (int y = t - 8; y < t + 3; y += 3) c.Line(5, y + 3, 14, y, l.extracol);
    if (k == "elf") c.Poly({{15, t + 6}, {19, t + 2}, {15, t + 9}}, l.skin);
    return;
  }
  if (k == "santa") {
    c.Poly({{3, t + 3}, {16, t + 3}, {16, t - 5}}, h);
    c.Rect(3, t + 2, 13, 2, kWhite);
    c.Circle(17, t - 4, 1.8, kWhite);
    return;
  }
  if (k == "horns") {
    c.Poly({{4, t + 2}, {3, t - 4}, {7, t + 1}}, h);
    c.Poly({{12, t + 1}, {15, t - 4}, {15, t + 2}}, h);
    return;
  }
  if (k == "viking") {
    c.Ellipse(9.5, t + 3, 7, 4, h);
    c.Poly({{3, t + 3}, {0, t - 3}, {5, t + 1}}, kWhite);
    c.Poly({{15, t + 1}, {19, t - 3}, {16, t + 4}}, kWhite);
    c.Rect(2, t + 4, 15, 1, hd);
    return;
  }
  if (k == "cowboy") {
    c.Rect(0, t + 2, 20, 2, h);
    c.Rect(4, t - 3, 11, 5, h);
    c.Rect(4, t, 11, 1, hd);
    return;
  }
  if (k == "chef") {
    c.Rect(4, t - 1, 11, 4, kWhite);
    c.Circle(6, t - 3, 3, kWhite);
    c.Circle(10, t - 4, 3.5, kWhite);
    c.Circle(13.5, t - 3, 3, kWhite);
    return;
  }
  if (k == "halo") {
    c.Ellipse(10, t - 3, 5, 1.6, h);
    c.Ellipse(10, t - 3, 3, 0.6, kClear);
    c.Rect(3, t, 12, 3, l.hair);
    return;
  }
  if (k == "beanie") {
    c.Ellipse(9.5, t + 3, 7, 5, h);
    c.Rect(2, t + 3, 15, 2, hd);
    c.Circle(10, t - 2, 2, hl);
    return;
  }
  if (k == "hood") {
    c.Ellipse(10, t + 6, 8.5, 8, h);
    return;
  }
  if (k == "bubble") {
    // Only the aerial is drawn here. Human paints the glass globe before the head, because at this
    // point it would cover the face.
    c.Rect(6, t - 3, 1, 2, Rgb{170, 170, 180});
    c.Set(6, t - 4, Rgb{255, 80, 80});
    return;
  }
  if (k == "pirate") {
    c.Poly({{1, t + 3}, {18, t + 3}, {15, t - 3}, {9.5, t - 5}, {4, t - 3}}, h);
    c.Rect(8, t - 2, 3, 2, kWhite);
    return;
  }
  if (k == "miner") {
    c.Ellipse(9.5, t + 3, 7.5, 4.5, h);
    c.Rect(1, t + 4, 17, 1, hd);
    c.Rect(3, t, 3, 3, Rgb{255, 250, 180});
    return;
  }
  if (k == "bandage") return;  // the wraps are drawn over the whole figure
  if (k == "antenna") {
    c.Line(10, t, 10, t - 4, Rgb{160, 160, 170});
    c.Circle(10, t - 5, 1.6, h);
    return;
  }
  if (k == "catears") {
    c.Poly({{4, t + 2}, {5, t - 4}, {9, t + 1}}, l.skin);
    c.Poly({{11, t + 1}, {15, t - 4}, {16, t + 2}}, l.skin);
    c.Set(6, t - 1, h);
    c.Set(14, t - 1, h);
    return;
  }
  if (k == "bunnyears") {
    c.Ellipse(7, t - 5, 1.8, 6, l.skin);
    c.Ellipse(12, t - 5, 1.8, 6, l.skin);
    c.Ellipse(7, t - 5, 0.7, 4, h);
    c.Ellipse(12, t - 5, 0.7, 4, h);
    return;
  }
  if (k == "bearears") {
    c.Circle(5, t + 1, 2.6, l.skin);
    c.Circle(14, t + 1, 2.6, l.skin);
    c.Circle(5, t + 1, 1.2, h);
    c.Circle(14, t + 1, 1.2, h);
    return;
  }
  if (k == "bow") {
    c.Rect(3, t, 12, 3, l.hair);
    c.Poly({{10, t - 3}, {14, t}, {10, t + 3}}, h);
    c.Poly({{18, t - 3}, {14, t}, {18, t + 3}}, h);
    return;
  }
  if (k == "crest") {
    c.Ellipse(9.5, t + 3, 7, 4, h);
    c.Rect(8, t - 4, 4, 5, l.extracol);
    return;
  }
  if (k == "headphones") {
    c.Rect(3, t, 12, 3, l.hair);
    c.Line(4, t - 1, 15, t - 1, h);
    c.Rect(11, t + 3, 4, 5, h);
    return;
  }
  // Stops the build on a misspelt hat. Sheets saved before this character stay on disk. The
  // snowman and the blob never pass their own hat word to this method, so a wrong one goes
  // unnoticed there.
  throw std::runtime_error("characters.txt: unknown hat " + k);
}

// Called twice per figure: with back set, before the body, for things that hang behind it, and
// without, after the body but before the arm, for things worn in front. A word that belongs to the
// other pass draws nothing.
void Extra(Canvas& c, const Look& l, int f, int bodyTop, bool back) {
  const Rgb e = l.extracol;
  const std::string& k = l.extra;
  if (back) {
    // Here and in the tail and wings, f % 2 shifts the free end on odd frames so that it flaps as
    // the character walks.
    if (k == "cape")
      c.Poly({{12, static_cast<double>(bodyTop)}, {19, bodyTop + 12.0 + (f % 2)}, {12, bodyTop + 12.0}}, e);
    if (k == "tail")
      c.Line(14, bodyTop + 8, 18, bodyTop + 4 + (f % 2), e),
          c.Line(14, bodyTop + 9, 18, bodyTop + 5 + (f % 2), e);
    if (k == "wings")
      c.Poly({{13, bodyTop + 1.0}, {19, bodyTop - 3.0 + (f % 2) * 2}, {18, bodyTop + 6.0}}, e);
    if (k == "pack") c.Rect(13, bodyTop + 1, 4, 7, e), c.Rect(13, bodyTop + 1, 4, 1, Shade(e, 1.3));
    if (k == "sword")
      c.Line(16, bodyTop - 3, 12, bodyTop + 8, Rgb{220, 220, 235}),
          c.Rect(14, bodyTop + 1, 3, 1, Rgb{150, 100, 40});
    if (k == "guitar")
      c.Ellipse(15, bodyTop + 7, 3, 3.5, e), c.Line(14, bodyTop + 4, 18, bodyTop - 4, Rgb{120, 80, 40});
    if (k == "board")
      c.Ellipse(16, bodyTop + 4, 2, 10, e), c.Line(16, bodyTop - 5, 16, bodyTop + 13, Shade(e, 0.7));
    return;
  }
  if (k == "belt") c.Rect(6, bodyTop + 7, 8, 2, e);
  if (k == "sash") c.Line(6, bodyTop, 13, bodyTop + 8, e), c.Line(6, bodyTop + 1, 13, bodyTop + 9, e);
  if (k == "tie") c.Rect(7, bodyTop, 2, 7, e);
  if (k == "bowtie") c.Rect(6, bodyTop, 4, 2, e);
  if (k == "scarf") c.Rect(5, bodyTop - 1, 10, 2, e), c.Rect(12, bodyTop, 3, 5, e);
  if (k == "stripes")
    for (int y = bodyTop + 1; y < bodyTop + 9; y += 3) c.Rect(6, y, 8, 1, e);
  if (k == "apron") c.Rect(6, bodyTop + 2, 6, 9, e);
  if (k == "cross") c.Rect(8, bodyTop + 2, 3, 1, e), c.Rect(9, bodyTop + 1, 1, 3, e);
  if (k == "badge") c.Rect(7, bodyTop + 2, 2, 2, e);
  if (k == "gloves") {
    // The same columns as handX in Arm. The arm is painted afterwards, so its 2 x 2 hand lies in
    // the middle of this 4 x 4 block.
    static const int hx[4] = {5, 8, 12, 8};
    c.Rect(hx[f] - 1, bodyTop + 6, 4, 4, e);
  }
  // The remainders scatter five dots that jump with each frame yet stay on the shirt, in columns 6
  // to 13 and rows bodyTop + 1 to bodyTop + 8. For i = 2 and f = 1 the dot is at column 6 + 7 = 13
  // and row bodyTop + 1 + 5.
  if (k == "sparkle")
    for (int i = 0; i < 5; ++i) c.Set(6 + (i * 3 + f) % 8, bodyTop + 1 + (i * 5 + f * 3) % 8, kWhite);
  if (k == "buttons")
    for (int y = bodyTop + 2; y < bodyTop + 9; y += 3) c.Set(8, y, e);
  if (k == "skirt")
    c.Poly({{5, bodyTop + 7.0}, {15, bodyTop + 7.0}, {17, bodyTop + 13.0}, {3, bodyTop + 13.0}}, e);
}

// Paints from back to front: back extra, globe, body, front extra, arm, face, wraps, hat, outline.
// The snowman and the blob finish inside their own branches, so they skip the front extras, the
// face word and the arm.
Canvas Human(const Look& l, int f) {
  Canvas c(20, 32);
  // Odd frames, where the legs pass each other, lift the head and body by one row.
  const int bob = (f % 2 == 1) ? -1 : 0;
  const int headTop = 4 + bob, bodyTop = 16 + bob;
  Extra(c, l, f, bodyTop, true);
  if (l.hat == "bubble")
    c.Ellipse(9.5, headTop + 6, 8.5, 8.5, Rgb{190, 225, 255}), c.Set(5, headTop + 1, kWhite),
        c.Set(4, headTop + 2, kWhite);
  if (l.body == "snowman") {
    // Two snowballs, coal eyes, a carrot nose, twig arms that wave, and a top hat.
    c.Circle(10, 24.5, 7.2, l.skin);
    // Only the head ball bobs; the lower ball stays on the ground.
    c.Circle(10, 13 + bob, 5.6, l.skin);
    for (int x = 4; x < 17; ++x) c.Set(x, 31, Shade(l.skin, 0.8));
    c.Set(7, 11 + bob, l.eye);
    c.Set(10, 11 + bob, l.eye);
    c.Poly({{7, 13.0 + bob}, {1, 14.0 + bob}, {7, 15.0 + bob}}, Rgb{255, 140, 40});
    c.Set(9, 21, l.eye);
    c.Set(9, 24, l.eye);
    c.Set(9, 27, l.eye);
    // The two twigs swing against each other: over the four frames this tip sinks from row 13 to
    // 19 while the other rises from 19 to 13.
    c.Line(4, 19, 0, 13 + f * 2, Rgb{130, 90, 50});
    c.Line(16, 19, 19, 19 - f * 2, Rgb{130, 90, 50});
    c.Rect(5, 18, 10, 2, l.extracol);
    // The look is const, so a copy carries the forced top hat. Its band takes extracol, the same
    // colour as the scarf.
    Look hatted = l;
    hatted.hat = "tophat";
    // The snowman's head sits lower than the others. With the bob the hat's top row is 8 - 1 - 7 =
    // 0, so it just fits on the canvas.
    Hat(c, hatted, 8 + bob);
    c.Outline(kInk);
    return c;
  }
  if (l.body == "ghost") {
    // A floating sheet: wavy hem that ripples from frame to frame.
    c.Ellipse(10, headTop + 7, 7, 7.5, l.skin);
    c.Rect(3, headTop + 7, 14, 16, l.skin);
    for (int x = 3; x < 17; ++x) {
      // The wave moves two columns left with each frame. Column 3 in frame 0 gives 1.6 * sin(2.7)
      // = 0.68, rounded to 1, so the hem ends at row 28. Where the wave goes higher, the rectangle
      // above still fills down to row 26 + bob.
      const int hem = 27 + bob + static_cast<int>(std::lround(1.6 * std::sin((x + f * 2) * 0.9)));
      for (int y = headTop + 20; y <= hem; ++y) c.Set(x, y, l.skin);
    }
    c.Rect(0, bodyTop + 2, 4, 3, l.skin);
  } else if (l.body == "robot") {
    Legs(c, l, f, 24 + bob);
    c.Rect(5, bodyTop, 10, 9, l.shirt);
    c.Rect(6, bodyTop + 2, 4, 3, Shade(l.shirt, 0.7));
    c.Set(7, bodyTop + 3, Rgb{255, 80, 80});
    c.Rect(4, headTop, 12, 11, l.skin);
    c.Rect(4, headTop, 12, 1, Shade(l.skin, 1.3));
    c.Rect(15, headTop + 2, 2, 6, Shade(l.skin, 0.7));
  } else if (l.body == "blob") {
    // The mopple: a round furry body with big eyes, rosy cheeks and little feet.
    static const int footX[4] = {3, 6, 10, 6};
    const Rgb fur = l.skin, furDark = Shade(l.skin, 0.8), furShade = Shade(l.skin, 0.9);
    // The far foot uses the entry half a cycle away, so one foot is forward when the other is
    // back: in frame 0 they start at columns 13 and 3.
    c.Rect(footX[(f + 2) % 4] + 3, 28, 5, 4, Shade(furDark, 0.9));
    c.Rect(footX[f], 28, 5, 4, furDark);
    c.Ellipse(10, 18 + bob, 8.5, 10.5, fur);
    // Shading on the back and the bottom gives the body some roundness.
    for (int y = 8; y < 30; ++y)
      for (int x = 0; x < 20; ++x) {
        // Clear pixels stay clear, and rows from 28 down are left alone because the feet are
        // there.
        if (!c.Solid(x, y + bob) || y + bob >= 28) continue;
        // The position within the body ellipse, about -1 to 1 each way. The bob cancels out in dy,
        // so the shading moves with the body.
        const double dx = (x + 0.5 - 10) / 8.5, dy = (y + bob + 0.5 - 18 - bob) / 10.5;
        // Darkens the side away from the face, lower right. On row 18 of an unbobbed frame, column
        // 17 gives 0.73 and is shaded, while column 16 gives 0.64 and keeps the plain fur.
        if (dx * 0.8 + dy * 0.6 > 0.72) c.Set(x, y + bob, furShade);
      }
    c.Poly({{4, 10.0 + bob}, {5, 4.0 + bob}, {9, 8.0 + bob}}, fur);
    c.Poly({{12, 8.0 + bob}, {16, 4.0 + bob}, {16, 11.0 + bob}}, furShade);
    c.Line(9, 8 + bob, 10, 5 + bob, fur);
    c.Line(11, 8 + bob, 12, 6 + bob, fur);
    c.Ellipse(5, 15 + bob, 2.6, 3.4, kWhite);
    c.Ellipse(11, 15 + bob, 2.6, 3.4, kWhite);
    c.Rect(3, 15 + bob, 3, 3, l.eye);
    c.Rect(9, 15 + bob, 3, 3, l.eye);
    c.Set(4, 15 + bob, kWhite);
    c.Set(10, 15 + bob, kWhite);
    c.Rect(2, 19 + bob, 2, 1, Rgb{255, 150, 170});
    c.Rect(13, 19 + bob, 2, 1, Rgb{255, 150, 170});
    c.Set(6, 20 + bob, Rgb{170, 70, 80});
    c.Rect(7, 21 + bob, 3, 1, Rgb{170, 70, 80});
    c.Set(10, 20 + bob, Rgb{170, 70, 80});
    static const int handY[4] = {22, 24, 22, 20};
    c.Line(4, 21 + bob, 1, handY[f] + bob, furDark);
    c.Line(4, 22 + bob, 1, handY[f] + 1 + bob, furDark);
    c.Outline(kInk);
    return c;
  } else {
    // Taken by "human" and by any body word not matched above.
    Legs(c, l, f, 24 + bob);
    c.Rect(5, bodyTop, 10, 9, l.shirt);
    c.Rect(5, bodyTop, 10, 1, Shade(l.shirt, 1.2));
    c.Ellipse(9.5, headTop + 6, 6.5, 6.5, l.skin);
    c.Rect(11, headTop + 8, 2, 2, Shade(l.skin, 0.85));  // the ear
  }
  Extra(c, l, f, bodyTop, false);
  // Drawn over the front extras, in a darker sleeve colour so that the arm stands out from the
  // shirt.
  if (l.body != "ghost") Arm(c, l, f, bodyTop + 1, Shade(l.shirt, 0.85));
  if (l.body == "ghost") {
    c.Ellipse(5, headTop + 6, 1.5, 2.2, l.eye);
    c.Ellipse(10, headTop + 6, 1.5, 2.2, l.eye);
    c.Ellipse(7, headTop + 11, 1.5, 1.5 + (f % 2) * 0.5, l.eye);
  } else {
    Eyes(c, l, headTop + 5);
    Mouth(c, l, headTop + 10);
  }
  if (l.hat == "bandage") {
    // Wraps every third row, skipping each fifth pixel so the bands look ragged: row 4 leaves
    // columns 1, 6, 11 and 16 as they were. It needs the finished figure, since only visible
    // pixels are tinted, and it stops above the shoes.
    for (int y = 4 + bob; y < 30; y += 3)
      for (int x = 0; x < 20; ++x)
        if (c.Solid(x, y) && (x + y) % 5 != 0) c.Set(x, y, Shade(l.skin, 0.82));
    c.Rect(4, headTop + 5, 2, 2, Rgb{255, 60, 40});
  }
  Hat(c, l, headTop);
  // Must come last: it colours the clear pixels next to visible ones, so anything painted later
  // would have no line around it.
  c.Outline(kInk);
  return c;
}

}  // namespace

Canvas CharacterFrame(const Params& p, int frame) { return Human(ToLook(p), frame); }

void BuildCharacters(const Folders& fo) {
  const std::vector<Params> all = ReadParams(fo.src + "/characters.txt");
  std::vector<Params> lines;
  std::vector<std::string> order;
  for (const Params& p : all) {
    // A "register" line describes no character and gets no sheet.
    if (p.head == "register")
      order = p.words;
    else
      lines.push_back(p);
  }
  if (lines.empty()) throw std::runtime_error("characters.txt: no characters");
  std::set<std::string> names;
  // Six sheets per row, each in a field of 84 x 34: four frames of 20 plus a gap of 4, and 32 rows
  // plus a gap of 2. The row count rounds up, so 7 characters need (7 + 5) / 6 = 2 rows.
  Canvas contact(6 * 84, static_cast<int>((lines.size() + 5) / 6) * 34);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Params& p = lines[i];
    // The name becomes the file name, so a second character with the same name would overwrite the
    // first one's sheet.
    if (!names.insert(p.head).second) throw std::runtime_error("characters.txt: " + p.head + " twice");
    Strip s(20, 32, 4, 4);
    for (int f = 0; f < 4; ++f) s.Put(f, CharacterFrame(p, f));
    // The first character is chosen by its place in the file, not by its name, so moving lines
    // changes who becomes mopple.png.
    Save(fo, i == 0 ? "pictures/mopple.png" : "mopple/" + p.head + ".png", s.Image());
    contact.Blit(s.Image(), static_cast<int>(i % 6) * 84, static_cast<int>(i / 6) * 34);
  }
  // An overview of every sheet, only for looking at them while drawing.
  if (const char* preview = std::getenv("ARTC_PREVIEW")) {
    // Same sources but another output folder, so the preview is saved below the folder that
    // ARTC_PREVIEW names.
    Folders look{fo.src, preview};
    Save(look, "all_characters.png", contact.Scaled(2));
  }
}

}  // namespace artc
