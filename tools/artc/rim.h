// A light rim drawn inside a shape, so that dark pictures stand out on a dark backdrop while their
// dark outline keeps them apart from a light one.
#pragma once

#include "tools/artc/canvas.h"

namespace artc {

// Every visible pixel with a clear pixel beside it (left, right, above or below) is mixed toward
// `light` by `amount` (0..1), and a dark pixel further, up to halfway from `amount` to 1 for black,
// so that the rim of a dark shape is as clear as that of a bright one. Only colours change: the set
// of visible pixels stays exactly the same, so what the game's pixel-overlap test can hit does not
// grow. Call it before Outline.
inline void LightRim(Canvas& c, double amount, Rgb light = Rgb{255, 255, 255}) {
  const Canvas copy = c;
  for (int y = 0; y < c.H(); ++y)
    for (int x = 0; x < c.W(); ++x) {
      if (!copy.Solid(x, y)) continue;
      const bool edge =
          !copy.Solid(x - 1, y) || !copy.Solid(x + 1, y) || !copy.Solid(x, y - 1) || !copy.Solid(x, y + 1);
      if (!edge) continue;
      const Rgb p = copy.Get(x, y);
      const double darkness = 1.0 - (0.299 * p.r + 0.587 * p.g + 0.114 * p.b) / 255.0;
      c.Set(x, y, Mix(p, light, amount + (1.0 - amount) * darkness * 0.5));
    }
}

}  // namespace artc
