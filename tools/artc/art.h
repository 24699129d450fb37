// The picture builders. Each reads its sources from the art source folder and writes its pictures
// below the output folder (e.g. <out>/pictures/tiles.png).
#pragma once

#include <string>
#include <vector>

#include "tools/artc/canvas.h"

namespace artc {

struct Folders {
  std::string src;  // assets/src/art
  std::string out;  // assets/data (or a test folder)
};

// Writes <out>/<name>, creating folders; throws on failure.
void Save(const Folders& f, const std::string& name, const Canvas& image);

void BuildFonts(const Folders& f);
void BuildTiles(const Folders& f);
void BuildCharacters(const Folders& f);
void BuildEnemies(const Folders& f);
void BuildPickups(const Folders& f);
void BuildScreens(const Folders& f);

// Shared with the screens: the glyph masks of the two fonts (ink only, no shadow), 96 each.
struct Glyph {
  int w = 0, h = 0;
  std::vector<bool> ink;
  bool At(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && ink[y * w + x]; }
};
std::vector<Glyph> LoadFont8(const Folders& f);
Glyph Enlarge(const Glyph& g);  // 2x, with smoothed diagonals
// Draws text with the 16-pixel glyphs scaled by `scale`, in `fill` with a dark outline.
void DrawBigText(Canvas& c, const std::vector<Glyph>& font16, const std::string& text, int x, int y,
                 int scale, Rgb top, Rgb bottom, bool outline = true);
// The cells of the tile picture (528), of the 32 x 32 enemy sheet (288; `tall` and `big` receive the
// 4 frames of the two large sheets) and of the pickups (100), for the screens to reuse.
std::vector<Canvas> DrawTileCells(const Folders& f);
std::vector<Canvas> DrawEnemyCells(const Folders& f, Canvas* tall, Canvas* big);
std::vector<Canvas> DrawPickupCells(const Folders& f);
// One frame of a character sheet (20 x 32), by the parameters of its line in characters.txt.
Canvas CharacterFrame(const struct Params& p, int frame);

}  // namespace artc
