// The whole pictures: the title screen, the character-select menu background and the loading panel.
// They are composed from the same tiles, characters, enemies and pickups as the game, with the big
// lettering drawn from the enlarged font. screens.txt holds their texts and colours.
#include <cmath>
#include <stdexcept>
#include <string>

#include "tools/artc/art.h"
#include "tools/artc/source.h"

namespace artc {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Fills rows y0 up to but not including y1. Dividing by one less than the row count makes the last
// row exactly `bottom`: for 0 to 400, row 399 gives 399 / 399. The max keeps a single-row gradient
// from dividing by zero.
void Gradient(Canvas& c, int y0, int y1, Rgb top, Rgb bottom) {
  for (int y = y0; y < y1; ++y) {
    const Rgb col = Mix(top, bottom, static_cast<double>(y - y0) / std::max(1, y1 - y0 - 1));
    for (int x = 0; x < c.W(); ++x) c.Set(x, y, col);
  }
}

// The shaded ellipse goes down first and reaches y + 16 * s, while the white shapes end by y + 12
// * s, so the shade shows as a strip along the underside.
void Cloud(Canvas& c, double x, double y, double s) {
  const Rgb w{250, 250, 255}, sh{215, 225, 245};
  c.Ellipse(x, y + 6 * s, 30 * s, 10 * s, sh);
  c.Circle(x - 14 * s, y, 11 * s, w);
  c.Circle(x + 2 * s, y - 6 * s, 15 * s, w);
  c.Circle(x + 18 * s, y + 1 * s, 10 * s, w);
  c.Ellipse(x, y + 4 * s, 28 * s, 8 * s, w);
}

// The second argument of Hash separates the draws for x, y and colour, so one seed gives the same
// sky on each run. Stars start above y1, and every ninth one gets four arms.
void Stars(Canvas& c, int y1, int seed) {
  for (int i = 0; i < 140; ++i) {
    const int x = static_cast<int>(Hash(i, 1, seed) * c.W()), y = static_cast<int>(Hash(i, 2, seed) * y1);
    const Rgb col = Mix(Rgb{255, 255, 255}, Rgb{150, 170, 255}, Hash(i, 3, seed));
    c.Set(x, y, col);
    if (i % 9 == 0) {
      c.Set(x + 1, y, col);
      c.Set(x - 1, y, col);
      c.Set(x, y + 1, col);
      c.Set(x, y - 1, col);
    }
  }
}

// A strip of ground tiles from x 0 to the width: a grass top row, then earth.
void Ground(Canvas& c, const std::vector<Canvas>& tiles, int y, int rows, int family) {
  // Cell 0 is skipped and each family takes 16 cells, so family 1 has its earth at 17 and its
  // grass top at 18.
  const int first = 1 + 16 * family;
  for (int r = 0; r < rows; ++r)
    for (int x = 0; x < c.W(); x += 16) c.Paste(tiles[r == 0 ? first + 1 : first], x, y + 16 * r);
}

void Hills(Canvas& c, int baseY, Rgb col, double amp, double freq, double phase) {
  for (int x = 0; x < c.W(); ++x) {
    // The two sine factors stay within 0.2 to 1 and 0.4 to 1, so a hill is between 0.08 and 1
    // times amp high and does not dip below baseY. The unrelated second frequency keeps the ridge
    // from looking regular.
    const int top = baseY - static_cast<int>(amp * (0.6 + 0.4 * std::sin(x * freq + phase)) *
                                             (0.7 + 0.3 * std::sin(x * freq * 2.3 + phase * 1.7)));
    for (int y = top; y < baseY; ++y) c.Set(x, y, y == top ? Shade(col, 1.2) : col);
  }
}

// The three overlapping rectangles leave three pixels untouched at each corner, which rounds it.
// The four single border pixels at the end close the frame diagonally across those corners.
void Panel(Canvas& c, int x, int y, int w, int h, Rgb fill, Rgb border) {
  c.Rect(x + 2, y, w - 4, h, fill);
  c.Rect(x, y + 2, w, h - 4, fill);
  c.Rect(x + 1, y + 1, w - 2, h - 2, fill);
  for (int i = x + 2; i < x + w - 2; ++i) {
    c.Set(i, y, border);
    c.Set(i, y + h - 1, border);
  }
  for (int j = y + 2; j < y + h - 2; ++j) {
    c.Set(x, j, border);
    c.Set(x + w - 1, j, border);
  }
  c.Set(x + 1, y + 1, border);
  c.Set(x + w - 2, y + 1, border);
  c.Set(x + 1, y + h - 2, border);
  c.Set(x + w - 2, y + h - 2, border);
}

// The pointer is never null, because a missing line throws, so callers dereference it at once. It
// points into `list`, which must outlive it and stay unchanged.
const Params* Find(const std::vector<Params>& list, const std::string& head) {
  for (const Params& p : list)
    if (p.head == head) return &p;
  throw std::runtime_error("screens.txt: no line " + head);
}

}  // namespace

// Loads the shared art once, then paints each picture in its own block from back to front, since
// later drawing covers earlier. A missing line or an unknown character throws before that block
// saves its picture, but pictures from earlier blocks are already saved by then.
void BuildScreens(const Folders& fo) {
  const std::vector<Params> conf = ReadParams(fo.src + "/screens.txt");
  const std::vector<Glyph> small = LoadFont8(fo);
  std::vector<Glyph> big;
  for (const Glyph& g : small) big.push_back(Enlarge(g));
  const std::vector<Canvas> tiles = DrawTileCells(fo);
  Canvas tall[4], large[4];
  const std::vector<Canvas> enemies = DrawEnemyCells(fo, tall, large);
  const std::vector<Canvas> pickups = DrawPickupCells(fo);
  // Lines headed "register" are left out here, so that sheets[0], used by the loading panel, is a
  // character.
  std::vector<Params> sheets;
  for (const Params& p : ReadParams(fo.src + "/characters.txt"))
    if (p.head != "register") sheets.push_back(p);
  auto sheet = [&](const std::string& name) -> const Params& {
    for (const Params& p : sheets)
      if (p.head == name) return p;
    throw std::runtime_error("screens.txt: unknown character " + name);
  };

  // ---------------------------------------------------------------- title screen
  {
    const Params& t = *Find(conf, "title");
    Canvas c(640, 480);
    Gradient(c, 0, 400, t.Colour("sky", Rgb{80, 150, 250}), t.Colour("horizon", Rgb{200, 232, 255}));
    c.Circle(548, 78, 34, Rgb{255, 236, 120});
    c.Circle(548, 78, 28, Rgb{255, 250, 190});
    Cloud(c, 110, 210, 1.2);
    Cloud(c, 520, 180, 0.9);
    Cloud(c, 330, 250, 0.7);
    Hills(c, 400, Rgb{120, 200, 120}, 70, 0.012, 0.5);
    Hills(c, 400, Rgb{80, 170, 90}, 40, 0.021, 2.0);
    // Five rows of 16 pixels fill the picture from 400 to its bottom edge at 480.
    Ground(c, tiles, 400, 5, 0);
    // Floating platforms with pickups and a few enemies.
    for (int i = 0; i < 5; ++i) c.Blit(tiles[224 + (i == 0 ? 1 : (i == 4 ? 2 : 0))], 60 + 16 * i, 300);
    // Works out to cell 30 for the left end, 22 for the two middle pieces and 24 for the right
    // end.
    for (int i = 0; i < 4; ++i)
      c.Blit(tiles[1 + 16 * 1 + (i == 0 ? 9 : (i == 3 ? 3 : 1)) + 4], 470 + 16 * i, 310);
    // Pickup cells are addressed in groups of four, so this takes the first cell of groups 0, 3, 6
    // and 9.
    for (int i = 0; i < 4; ++i) c.Blit(pickups[4 * (i * 3 % 25)], 70 + 18 * i, 280);
    for (int i = 0; i < 3; ++i) c.Blit(pickups[4 * 4], 480 + 18 * i, 290);
    c.Blit(enemies[4 * 1 + 1], 200, 240);                                         // a bat
    c.Blit(enemies[4 * 12], 400, 200);                                            // a saucer
    c.Blit(enemies[4 * 0 + 1], 560, 368);                                         // a blob
    for (int i = 0; i < 6; ++i) c.Blit(tiles[360 + (i % 4)], 20 + i * 105, 384);  // flowers and tufts
    // The heroes standing on the grass, twice their size.
    const std::vector<std::string> cast = t.words;
    // The cast is the list of plain words on the title line. Each hero takes the next of four
    // frames and every second one is mirrored, so that neighbours differ.
    for (std::size_t i = 0; i < cast.size(); ++i) {
      Canvas fr = CharacterFrame(sheet(cast[i]), static_cast<int>(i % 4)).Scaled(2);
      if (i % 2) fr = fr.Mirrored();
      c.Blit(fr, 150 + static_cast<int>(i) * 56, 336);
    }
    // The name in big letters.
    const std::string name = t.Text("name", "VOBO");
    const std::string sub = t.Text("subtitle", "ONLINE");
    for (char& ch : const_cast<std::string&>(name))
      if (ch == '_') ch = ' ';
    const int scale = 6;
    // Centring allows 12 pixels a letter before scaling: "VOBO" is 4 * 12 * 6 = 288 wide and
    // starts at x 176.
    const int w = static_cast<int>(name.size()) * 12 * scale;
    DrawBigText(c, big, name, (640 - w) / 2, 40, scale, Rgb{255, 245, 120}, Rgb{255, 130, 40});
    // ReadParams splits a line at whitespace, so a value cannot hold a space; an underscore in
    // screens.txt stands for one.
    std::string subText = sub;
    for (char& ch : subText)
      if (ch == '_') ch = ' ';
    const int sw = static_cast<int>(subText.size()) * 12 * 3;
    DrawBigText(c, big, subText, (640 - sw) / 2, 150, 3, Rgb{255, 255, 255}, Rgb{150, 220, 255});
    // A darker band under the game's flashing "press space" line.
    for (int y = 440; y < 476; ++y)
      for (int x = 0; x < 640; ++x) c.Set(x, y, Shade(c.Get(x, y), 0.45));
    Save(fo, "pictures/title.png", c);
  }

  // ---------------------------------------------------------------- menu background
  {
    const Params& m = *Find(conf, "menu");
    Canvas c(640, 480);
    Gradient(c, 0, 416, m.Colour("sky", Rgb{20, 20, 60}), m.Colour("horizon", Rgb{70, 40, 110}));
    Stars(c, 330, 11);
    c.Circle(44, 52, 20, Rgb{250, 245, 210});
    // Covers part of the moon with the sky colour to leave a crescent. At y 46 the gradient over
    // 416 rows is about 0.11 of the way down, hence the 0.1; the two colours are the gradient's
    // fallbacks.
    c.Circle(52, 46, 17, Mix(Rgb{20, 20, 60}, Rgb{70, 40, 110}, 0.1));
    Hills(c, 416, Rgb{40, 50, 90}, 60, 0.015, 1.0);
    Ground(c, tiles, 416, 4, 1);
    // The panel behind the menu lines (x 90, y 96 to 326).
    Panel(c, 74, 84, 492, 246, m.Colour("panel", Rgb{16, 24, 40}), m.Colour("border", Rgb{110, 150, 220}));
    // The shelf behind the character strip (x 135 to 485, y 340 to 392).
    Panel(c, 124, 334, 372, 66, Rgb{30, 30, 56}, Rgb{220, 190, 90});
    std::string head = m.Text("heading", "SELECT_YOUR_MOPPLE");
    for (char& ch : head)
      if (ch == '_') ch = ' ';
    const int hw = static_cast<int>(head.size()) * 12 * 2;
    DrawBigText(c, big, head, (640 - hw) / 2, 30, 2, Rgb{255, 240, 120}, Rgb{255, 150, 60});
    // Arrows at both ends of the shelf.
    c.Poly({{110, 367}, {118, 359}, {118, 375}}, Rgb{255, 220, 90});
    c.Poly({{510, 367}, {502, 359}, {502, 375}}, Rgb{255, 220, 90});
    // Takes the first cell of enemy groups 5, 12 and 19.
    for (int i = 0; i < 3; ++i) c.Blit(enemies[4 * (5 + i * 7)], 40 + i * 250, 430 - 64 + 18);
    Save(fo, "pictures/selectmopple.png", c);
  }

  // ---------------------------------------------------------------- loading panel
  {
    const Params& l = *Find(conf, "loading");
    Canvas c(256, 256);
    Gradient(c, 0, 256, l.Colour("top", Rgb{40, 60, 130}), l.Colour("bottom", Rgb{20, 20, 50}));
    Stars(c, 256, 5);
    c.Frame(0, 0, 256, 256, Rgb{220, 190, 90});
    c.Frame(1, 1, 254, 254, Rgb{150, 120, 50});
    std::string text = l.Text("text", "LOADING");
    const int tw = static_cast<int>(text.size()) * 12 * 2;
    DrawBigText(c, big, text, (256 - tw) / 2, 40, 2, Rgb{255, 255, 255}, Rgb{150, 220, 255});
    // Uses the first character line in characters.txt, so that file must hold at least one.
    Canvas hero = CharacterFrame(sheets[0], 0).Scaled(4);
    c.Blit(hero, (256 - hero.W()) / 2, 96);
    for (int i = 0; i < 5; ++i) c.Blit(pickups[4 * 1 + (i % 4)], 72 + i * 24, 232);
    Save(fo, "pictures/loading.png", c);
  }
}

}  // namespace artc
