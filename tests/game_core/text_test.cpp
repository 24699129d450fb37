#include "assets/embedded.h"
#include "game/catalogue.h"
#include "game/players.h"
#include "game/sprite.h"
#include "game/text.h"
#include "headless_fixture.h"

namespace game {
namespace {

// A font whose cell n is black except for one white pixel at (n % size, n / size % size): in the
// 16-pixel font every cell can be told from every other by where its pixel lands.
Image MarkerFont(int cellSize) {
  display::Picture p;
  p.width = cellSize * 16;
  p.height = cellSize * 6;
  p.rgba.assign(static_cast<std::size_t>(p.width * p.height * 4), 0);
  for (int n = 0; n < 96; ++n) {
    const int cx = (n % 16) * cellSize, cy = (n / 16) * cellSize;
    const int mx = n % cellSize, my = (n / cellSize) % cellSize;
    auto* px = &p.rgba[static_cast<std::size_t>(((cy + my) * p.width + cx + mx) * 4)];
    px[0] = px[1] = px[2] = 255;
    px[3] = 255;
  }
  return display::MakeAnimImage(p, cellSize, cellSize, 0, 96, display::kImageMasked);
}

class BitmapText : public testing::HeadlessDisplayTest {
 protected:
  void SetUp() override {
    HeadlessDisplayTest::SetUp();
    FontImage = MarkerFont(16);
    SmallFontImage = MarkerFont(8);
  }
  // Where the marker of character code c lands when the character's cell is at (x, y).
  static bool MarkerAt(int cellSize, int code, int x, int y, display::Rgba colour) {
    const int n = code - 32;
    return At(x + n % cellSize, y + (n / cellSize) % cellSize) == colour;
  }
  static int LitPixels() {
    int lit = 0;
    const auto px = display::ReadPixels();
    for (std::size_t i = 0; i < px.size(); i += 4) lit += (px[i] | px[i + 1] | px[i + 2]) != 0;
    return lit;
  }
};

TEST_F(BitmapText, DrawText16PutsEachCellAtItsPlace) {
  DrawText16("AB ", 10, 20, 255, 255, 255);
  EXPECT_TRUE(MarkerAt(16, 'A', 10, 20, testing::kWhite));  // cell 33 at (10, 20)
  EXPECT_TRUE(MarkerAt(16, 'B', 26, 20, testing::kWhite));  // cell 34 at (26, 20)
  EXPECT_TRUE(MarkerAt(16, ' ', 42, 20, testing::kWhite));  // a space draws cell 0
  EXPECT_EQ(LitPixels(), 3);
}

TEST_F(BitmapText, CodesWithoutCellsAreSkippedButKeepTheirPlace) {
  const Text text = std::string("a") + '\x01' + '\xC9' + "~";
  DrawText16(text, 100, 200, 255, 255, 255);
  EXPECT_TRUE(MarkerAt(16, 'a', 100, 200, testing::kWhite));
  EXPECT_TRUE(MarkerAt(16, '~', 148, 200, testing::kWhite));  // fourth place
  EXPECT_EQ(LitPixels(), 2);
}

TEST_F(BitmapText, TextIsTintedAndSmallFontAdvancesEight) {
  DrawText8("xy", 0, 0, 255, 0, 0);
  EXPECT_TRUE(MarkerAt(8, 'x', 0, 0, testing::kRed));
  EXPECT_TRUE(MarkerAt(8, 'y', 8, 0, testing::kRed));
  EXPECT_EQ(display::GetBlend(), display::Blend::Masked);  // the state is left as set
}

TEST_F(BitmapText, PlayerTextUsesTheSlotColourAndWhiteOutsideTheTable) {
  Players[5].colourR = 0;
  Players[5].colourG = 0;
  Players[5].colourB = 255;
  DrawPlayerText(5, "k", 300, 300);
  EXPECT_TRUE(MarkerAt(8, 'k', 300, 300, testing::kBlue));
  DrawPlayerText(42, "k", 400, 300);  // a slot read from a peer's text, past the table
  EXPECT_TRUE(MarkerAt(8, 'k', 400, 300, testing::kWhite));
  DrawPlayerText(-3, "k", 500, 300);
  EXPECT_TRUE(MarkerAt(8, 'k', 500, 300, testing::kWhite));
}

TEST_F(BitmapText, MissingFontDrawsNothing) {
  FontImage.reset();
  DrawText16("HELLO", 0, 0, 255, 255, 255);
  EXPECT_EQ(LitPixels(), 0);
}

}  // namespace
}  // namespace game

namespace game {
namespace {

// The font the program carries, drawn cell by cell: every pixel of the frame is the cell's pixel
// where the cell is opaque, and the cleared screen elsewhere.
TEST_F(BitmapText, EmbeddedFontCellsLandAtTheirPlaces) {
  const assets::EmbeddedFile* file = assets::FindEmbedded("pictures/font.png");
  if (!file) GTEST_SKIP() << "the font is not embedded in this build";
  FontImage = display::LoadAnimImageFromMemory(file->data, file->size, 16, 16, 0, 96, display::kImageMasked);
  ASSERT_TRUE(FontImage);
  const Text text = "Az 9~";
  DrawText16(text, 10, 20, 255, 255, 255);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int cell = static_cast<unsigned char>(text[i]) - 32;
    const int left = 10 + static_cast<int>(i) * 16;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const display::Rgba source = FontImage->Pixel(cell, x, y);
        const display::Rgba expected =
            source.a >= 128 ? display::Rgba{source.r, source.g, source.b, 255} : testing::kBlack;
        ASSERT_EQ(At(left + x, 20 + y), expected) << "character " << i << " at " << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace game
