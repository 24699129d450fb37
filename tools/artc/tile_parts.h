// The pieces of the tile pictures that the decoration pictures draw with too.
#pragma once

#include <string>
#include <vector>

#include "tools/artc/art.h"
#include "tools/artc/source.h"

namespace artc {

constexpr double kTilePi = 3.14159265358979323846;

// A family of ground tiles as the tile source names it: its drawing style and colours.
struct Family {
  std::string name, style;
  Rgb base, top, extra;
};

Rgb SolidTexture(const Family& f, int x, int y, int seed);
Canvas Liquid(Rgb body, Rgb top, bool surface, bool bubbles, int seed);
Canvas Skull(Rgb b, int v);
// The family of that name, or an error naming the source line.
const Family& Named(const std::vector<Family>& list, const std::string& name, int line);
// A decoration tile ("decor" lines of the tile source) drawn over the ground families.
Canvas Decor(const Params& p, const std::vector<Family>& solids, int index);

}  // namespace artc
