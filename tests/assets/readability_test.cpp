// Enemies and pickups must be easy to see on every backdrop, and making them so must not change
// where an enemy can be hit: the game's overlap test counts the pixels with alpha 128 or more (black
// is the mask colour, so it never counts), and hit_masks/ holds the enemy sheets as they were before
// their light rims were drawn.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/embedded.h"

namespace {

struct Rgba {
  int w = 0, h = 0;
  std::vector<unsigned char> px;  // 4 bytes per pixel
  const unsigned char* At(int x, int y) const { return &px[(static_cast<std::size_t>(y) * w + x) * 4]; }
  // What the game's pixel-overlap test counts after a masked load.
  bool Hittable(int x, int y) const {
    const unsigned char* p = At(x, y);
    return p[3] >= 128 && (p[0] != 0 || p[1] != 0 || p[2] != 0);
  }
  double Luma(int x, int y) const {
    const unsigned char* p = At(x, y);
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  }
};

bool DecodeRgba(const void* data, std::size_t size, Rgba* out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  image.format = PNG_FORMAT_RGBA;
  out->w = static_cast<int>(image.width);
  out->h = static_cast<int>(image.height);
  out->px.resize(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, out->px.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

Rgba Embedded(const std::string& name) {
  Rgba p;
  const assets::EmbeddedFile* f = assets::FindEmbedded(name.c_str());
  EXPECT_NE(f, nullptr) << name;
  if (f != nullptr) {
    EXPECT_TRUE(DecodeRgba(f->data, f->size, &p)) << name;
  }
  return p;
}

Rgba Reference(const std::string& file) {
  Rgba p;
  std::ifstream in(std::string(HIT_MASKS_DIR) + "/" + file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(DecodeRgba(bytes.data(), bytes.size(), &p)) << file;
  return p;
}

struct Sheet {
  const char* file;  // in pictures/ and in hit_masks/
  int cellW, cellH, cells;
};
const Sheet kEnemySheets[] = {{"32x32.png", 32, 32, 288}, {"32x64.png", 32, 64, 4}, {"64x64.png", 64, 64, 4}};

TEST(Readability, EnemyCellsCanBeHitNowhereTheyCouldNotBeBefore) {
  for (const Sheet& s : kEnemySheets) {
    SCOPED_TRACE(s.file);
    const Rgba now = Embedded(std::string("pictures/") + s.file);
    const Rgba before = Reference(s.file);
    ASSERT_EQ(now.w, before.w);
    ASSERT_EQ(now.h, before.h);
    const int cols = now.w / s.cellW;
    for (int cell = 0; cell < s.cells; ++cell) {
      const int x0 = (cell % cols) * s.cellW, y0 = (cell / cols) * s.cellH;
      int grown = 0;
      for (int y = y0; y < y0 + s.cellH; ++y)
        for (int x = x0; x < x0 + s.cellW; ++x) grown += now.Hittable(x, y) && !before.Hittable(x, y);
      EXPECT_EQ(grown, 0) << "cell " << cell << " can be hit on " << grown << " more pixels";
    }
  }
}

// The light rim: the visible pixels just inside a cell's outermost ring of pixels (the dark outline).
// Returns their mean brightness, 0 to 255, or -1 for a cell with no such pixels.
double InnerRimBrightness(const Rgba& p, int x0, int y0, int w, int h) {
  auto in = [&](int x, int y) { return x >= x0 && y >= y0 && x < x0 + w && y < y0 + h && p.Hittable(x, y); };
  auto onOutside = [&](int x, int y) {
    return in(x, y) && (!in(x - 1, y) || !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1));
  };
  double sum = 0;
  int n = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      if (!in(x, y) || onOutside(x, y)) continue;
      if (onOutside(x - 1, y) || onOutside(x + 1, y) || onOutside(x, y - 1) || onOutside(x, y + 1)) {
        sum += p.Luma(x, y);
        ++n;
      }
    }
  return n == 0 ? -1 : sum / n;
}

// Every enemy (and every pickup) shows its shape on a black play area: the pixels along the inside of
// its outline are light on average (0 to 255). With their rims the enemies average 175 or more and
// the pickups 155 or more; before the rims, the dark enemies (the dark spider, the grey bat, the navy
// hedgehog) averaged 67 to 99.
TEST(Readability, EnemiesAndPickupsHaveALightRimInsideTheirOutline) {
  struct Case {
    const char* name;
    int cellW, cellH, cells;
    double least;
  };
  const Case cases[] = {
      {"pictures/32x32.png", 32, 32, 288, 150},
      {"pictures/32x64.png", 32, 64, 4, 150},
      {"pictures/64x64.png", 64, 64, 4, 150},
      {"pictures/pickups.png", 16, 16, 100, 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rgba p = Embedded(c.name);
    const int cols = p.w / c.cellW;
    for (int cell = 0; cell < c.cells; ++cell) {
      const double rim =
          InnerRimBrightness(p, (cell % cols) * c.cellW, (cell / cols) * c.cellH, c.cellW, c.cellH);
      EXPECT_GE(rim, c.least) << "cell " << cell << " (kind " << cell / 4 << ") is hard to see on black";
    }
  }
}

}  // namespace
