// Drawing into the back buffer: blend modes, tint, rectangles, lines, transforms, readback.
#include <cstdlib>

#include "tests/platform_display/display_fixture.h"

namespace display_test {
namespace {

using d::Blend;

// Holds one pixel and the screen colour it must give, so the expected values are worked out by
// hand and not taken from the display code. The background is the same grey in each case, which
// leaves mode, pixel alpha and global alpha as the only variables.
struct BlendCase {
  const char* name;
  Blend mode;
  d::Rgba source;    // the one pixel of the image drawn
  float alpha;       // global alpha
  d::Rgba expected;  // over a (100, 100, 100) background
};
// GoogleTest finds this overload through the argument's namespace and prints the case name in
// failure messages; without it the struct would be shown as raw bytes.
inline void PrintTo(const BlendCase& c, std::ostream* os) { *os << c.name; }

class BlendModes : public DisplayTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(BlendModes, ImagePixelOverGreyGivesExpectedColour) {
  const BlendCase& c = GetParam();
  Fill({100, 100, 100, 255});
  // Flags 0 leave the mask colour out, so the alpha written in the case is the alpha the blend
  // sees, even when it is 0.
  auto image = d::MakeImage(Row({c.source}), 0);
  ASSERT_TRUE(image);
  d::SetBlend(c.mode);
  d::SetAlpha(c.alpha);
  d::DrawImage(image, 5, 7);
  const d::Rgba got = d::GetPixel(5, 7);
  // Blending rounds once per channel; one step of difference is rounding, more is a fault.
  EXPECT_NEAR(got.r, c.expected.r, 1) << Show(got);
  EXPECT_NEAR(got.g, c.expected.g, 1) << Show(got);
  EXPECT_NEAR(got.b, c.expected.b, 1) << Show(got);
  // The buffer stays opaque whatever alpha the source had. This is exact, because no rounding is
  // involved.
  EXPECT_EQ(got.a, 255);
  EXPECT_EQ(d::GetPixel(6, 7), (d::Rgba{100, 100, 100, 255})) << "drew outside its one pixel";
}

// Worked rows: AlphaHalfGlobal is 200 * 0.5 + 100 * 0.5 = 150. LightHalf adds 200 * 0.5 to 100,
// giving 200, while LightAddsAndClamps reaches 300 and stops at 255. ShadeMultiplies is 200 * 100
// / 255 = 78, and ShadeHalf lies halfway between 100 and 78, so 89. Masked ignores the global
// alpha and decides by pixel alpha alone: 127 is skipped, 128 is drawn at full strength.
INSTANTIATE_TEST_SUITE_P(
    Display, BlendModes,
    ::testing::Values(
        BlendCase{"MaskedOpaque", Blend::Masked, {200, 50, 0, 200}, 0.3f, {200, 50, 0, 255}},
        BlendCase{
            "MaskedBelowHalfAlphaSkipped", Blend::Masked, {200, 50, 0, 127}, 1.0f, {100, 100, 100, 255}},
        BlendCase{"MaskedAtHalfAlphaDrawn", Blend::Masked, {200, 50, 0, 128}, 1.0f, {200, 50, 0, 255}},
        BlendCase{"SolidIgnoresAlpha", Blend::Solid, {200, 50, 0, 0}, 0.2f, {200, 50, 0, 255}},
        BlendCase{"AlphaFull", Blend::Alpha, {200, 50, 0, 255}, 1.0f, {200, 50, 0, 255}},
        BlendCase{"AlphaHalfGlobal", Blend::Alpha, {200, 50, 0, 255}, 0.5f, {150, 75, 50, 255}},
        BlendCase{"AlphaHalfPixel", Blend::Alpha, {200, 50, 0, 128}, 1.0f, {150, 75, 50, 255}},
        BlendCase{"AlphaZeroGlobal", Blend::Alpha, {200, 50, 0, 255}, 0.0f, {100, 100, 100, 255}},
        BlendCase{"LightAddsAndClamps", Blend::Light, {200, 50, 0, 255}, 1.0f, {255, 150, 100, 255}},
        BlendCase{"LightHalf", Blend::Light, {200, 50, 0, 255}, 0.5f, {200, 125, 100, 255}},
        BlendCase{"ShadeMultiplies", Blend::Shade, {200, 50, 0, 255}, 1.0f, {78, 20, 0, 255}},
        BlendCase{"ShadeHalf", Blend::Shade, {200, 50, 0, 255}, 0.5f, {89, 60, 50, 255}},
        BlendCase{"ShadeWhiteKeeps", Blend::Shade, {255, 255, 255, 255}, 1.0f, {100, 100, 100, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

// Out-of-range values are clamped, not rejected: colour channels to 0 to 255, alpha to 0 to 1.
TEST_F(DisplayTest, StateSettersClampAndMapGameNumbers) {
  d::SetColour(-5, 300, 128);
  EXPECT_EQ(d::GetColour(), (d::Rgba{0, 255, 128, 255}));
  d::SetAlpha(2.0f);
  EXPECT_EQ(d::GetAlpha(), 1.0f);
  d::SetAlpha(-1.0f);
  EXPECT_EQ(d::GetAlpha(), 0.0f);
  // Numbers 1 to 5 are the valid modes and must equal the enum values, because callers pass plain
  // integers.
  for (int mode = 1; mode <= 5; ++mode) {
    d::SetBlend(mode);
    EXPECT_EQ(static_cast<int>(d::GetBlend()), mode);
  }
  // An unknown number selects Alpha, which differs from the Masked mode that ResetState restores.
  // Both sides of the range are tried, 0 and 9.
  d::SetBlend(0);
  EXPECT_EQ(d::GetBlend(), Blend::Alpha);
  d::SetBlend(9);
  EXPECT_EQ(d::GetBlend(), Blend::Alpha);
  d::ResetState();
  EXPECT_EQ(d::GetBlend(), Blend::Masked);
  EXPECT_EQ(d::GetColour(), kWhite);
  EXPECT_EQ(d::GetScaleX(), 1.0f);
  EXPECT_EQ(d::GetRotation(), 0.0f);
}

// Tinting multiplies each channel by colour / 255. White therefore takes on the draw colour
// exactly, while 200 at tint 128 gives 200 * 128 / 255 = 100 after rounding, hence the tolerance
// in the second half.
TEST_F(DisplayTest, ColourTintsImagePixels) {
  auto image = d::MakeImage(Row({kWhite, {200, 100, 50, 255}}), 0);
  d::SetColour(255, 0, 128);
  d::DrawImage(image, 0, 0);
  EXPECT_EQ(d::GetPixel(0, 0), (d::Rgba{255, 0, 128, 255}));
  d::SetColour(128, 128, 128);
  d::DrawImage(image, 0, 1);
  const d::Rgba got = d::GetPixel(1, 1);
  EXPECT_NEAR(got.r, 100, 1);
  EXPECT_NEAR(got.g, 50, 1);
  EXPECT_NEAR(got.b, 25, 1);
}

TEST_F(DisplayTest, ClearFillsWithClearColour) {
  d::SetClearColour(10, 20, 30);
  d::Clear();
  // Opposite corners are probed, so a clear that stopped a row or column short would show.
  EXPECT_EQ(d::GetPixel(0, 0), (d::Rgba{10, 20, 30, 255}));
  EXPECT_EQ(d::GetPixel(639, 479), (d::Rgba{10, 20, 30, 255}));
  d::SetClearColour(0, 0, 0);
  d::Clear();
  EXPECT_EQ(d::GetPixel(320, 240), kBlack);
}

TEST_F(DisplayTest, RectangleCoversExactlyItsPixelsAndClips) {
  d::SetColour(0, 255, 0);
  // Covers x 10 to 12 and y 20 to 21: the right and bottom edges are exclusive, so (12, 21) is the
  // last pixel set and (13, 21) stays black.
  d::DrawRect(10, 20, 3, 2);
  // Counting over a wider area catches stray pixels that single probes would miss; 3 * 2 gives 6.
  int count = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) count += d::GetPixel(x, y) == kGreen;
  EXPECT_EQ(count, 6);
  EXPECT_EQ(d::GetPixel(12, 21), kGreen);
  EXPECT_EQ(d::GetPixel(13, 21), kBlack);

  // Starts at -5 and is 10 wide, so it ends at 4. Clipping must cut the off-screen part and not
  // shift the rectangle, which is why (5, 5) has to stay black.
  d::DrawRect(-5, -5, 10, 10);  // partly off the top-left
  EXPECT_EQ(d::GetPixel(0, 0), kGreen);
  EXPECT_EQ(d::GetPixel(4, 4), kGreen);
  EXPECT_EQ(d::GetPixel(5, 5), kBlack);
  d::DrawRect(630, 470, 1000000, 1000000);  // off the bottom-right
  EXPECT_EQ(d::GetPixel(639, 479), kGreen);
  // Zero and negative sizes draw nothing. The pixel (5, 5) works as the probe because the
  // rectangle clipped at the top-left ended at (4, 4).
  d::DrawRect(5, 5, 0, 10);  // empty
  d::DrawRect(5, 5, -3, -3);
  EXPECT_EQ(d::GetPixel(5, 5), kBlack);
}

// A black rectangle at half alpha leaves 200 * 0.5 = 100. Rectangles thus follow the blend mode
// and global alpha just as images do.
TEST_F(DisplayTest, FadeRectangleDarkensWholeScreen) {
  Fill({200, 200, 200, 255});
  d::SetBlend(Blend::Alpha);
  d::SetAlpha(0.5f);
  d::SetColour(0, 0, 0);
  d::DrawRect(0, 0, 640, 480);
  EXPECT_NEAR(d::GetPixel(0, 0).r, 100, 1);
  EXPECT_NEAR(d::GetPixel(639, 479).g, 100, 1);
}

// The expected count is the longer of the two axis distances plus one, since both ends are drawn:
// (20, 9) to (2, 2) spans 18 columns and 7 rows, so 19 pixels.
struct LineCase {
  int x1, y1, x2, y2;
  int pixels;  // how many pixels the line sets
};
// These cases have no name field, so the end points identify a failing one.
inline void PrintTo(const LineCase& c, std::ostream* os) {
  *os << "(" << c.x1 << ", " << c.y1 << ") to (" << c.x2 << ", " << c.y2 << ")";
}

class Lines : public DisplayTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Lines, IncludeBothEndsAndNothingElse) {
  const LineCase& c = GetParam();
  d::SetColour(255, 0, 0);
  d::DrawLine(c.x1, c.y1, c.x2, c.y2);
  EXPECT_EQ(d::GetPixel(c.x1, c.y1), kRed);
  EXPECT_EQ(d::GetPixel(c.x2, c.y2), kRed);
  // Scans the whole screen, because a count near the line alone would not prove that nothing else
  // was touched.
  int count = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) count += d::GetPixel(x, y) == kRed;
  EXPECT_EQ(count, c.pixels);
}

// The rows cover a long horizontal line, a single point, a vertical line, a diagonal drawn
// backwards and shallow slopes in both directions, so neither the order of the ends nor the sign
// of the step may matter.
INSTANTIATE_TEST_SUITE_P(Display, Lines,
                         ::testing::Values(LineCase{0, 126, 520, 126, 521},  // chat separator
                                           LineCase{5, 5, 5, 5, 1}, LineCase{10, 10, 0, 0, 11},
                                           LineCase{3, 4, 3, 10, 7}, LineCase{0, 0, 9, 3, 10},
                                           LineCase{20, 9, 2, 2, 19}));

TEST_F(DisplayTest, LinesOffScreenAreClippedWithoutCrash) {
  d::SetColour(255, 0, 0);
  // The ends are 4000000000 apart, more than a 32-bit int can hold, so the difference has to be
  // taken in a wider type. Stepping along the full length would also be far too slow; only the 640
  // visible pixels count.
  d::DrawLine(-2000000000, 5, 2000000000, 5);
  EXPECT_EQ(d::GetPixel(0, 5), kRed);
  EXPECT_EQ(d::GetPixel(639, 5), kRed);
  // This line lies wholly outside and the plot after it is one column off the left edge. Neither
  // may write to the buffer's memory, and the valid corner plot must still work afterwards.
  d::DrawLine(-100, -100, -50, -20);
  d::Plot(-1, 3);
  d::Plot(639, 479);
  EXPECT_EQ(d::GetPixel(639, 479), kRed);
}

TEST_F(DisplayTest, ReadPixelsIsRgbaRowsFromTheTop) {
  d::SetColour(1, 2, 3);
  d::Plot(0, 0);
  d::SetColour(7, 8, 9);
  d::Plot(639, 1);
  const auto bytes = d::ReadPixels();
  ASSERT_EQ(bytes.size(), 640u * 480u * 4u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 2);
  EXPECT_EQ(bytes[2], 3);
  EXPECT_EQ(bytes[3], 255);
  // A pixel's byte offset is (y * 640 + x) * 4, here (640 + 639) * 4 = 5116. The last pixel of the
  // second row would be misread if the rows ran from the bottom or had padding.
  const std::size_t at = (1 * 640 + 639) * 4;
  EXPECT_EQ(bytes[at], 7);
  EXPECT_EQ(bytes[at + 2], 9);
  // Reading outside the screen gives a default Rgba. Both a negative column and the first row past
  // the bottom are tried.
  EXPECT_EQ(d::GetPixel(-1, 0), (d::Rgba{}));
  EXPECT_EQ(d::GetPixel(0, 480), (d::Rgba{}));
}

// ---------------------------------------------------------------------------- transforms

TEST_F(DisplayTest, MirroredDrawCoversSameColumnsReversed) {
  // Three different colours make the order visible; a symmetric picture would look the same
  // mirrored.
  auto image = d::MakeImage(Row({kRed, kGreen, kBlue}), 0);
  d::DrawImage(image, 10, 5);
  EXPECT_EQ(d::GetPixel(10, 5), kRed);
  EXPECT_EQ(d::GetPixel(12, 5), kBlue);
  // The sprite layer draws a mirrored sprite at x + width with scale (-1, 1).
  d::SetScale(-1, 1);
  // The mirror axis is x = 23, so the picture covers x 20 to 22 with its first pixel at 22. The
  // black probes at 19 and 23 catch a shift by one in either direction.
  d::DrawImage(image, 20 + 3, 6);
  EXPECT_EQ(d::GetPixel(19, 6), kBlack);
  EXPECT_EQ(d::GetPixel(20, 6), kBlue);
  EXPECT_EQ(d::GetPixel(21, 6), kGreen);
  EXPECT_EQ(d::GetPixel(22, 6), kRed);
  EXPECT_EQ(d::GetPixel(23, 6), kBlack);
}

TEST_F(DisplayTest, MirroredDrawHonoursHandleAndClipsAtEdge) {
  auto image = d::MakeImage(Row({kRed, kGreen, kBlue}), 0);
  // With the handle in column 1 and the axis at x = 1, picture column i lands on screen column 1 -
  // i: red on 1, green on 0, blue on -1.
  image->SetHandle(1, 0);
  d::SetScale(-1, 1);
  // Unmirrored, the handle pixel (G) would cover x 1; mirrored about x = 1 it covers x 0, R moves to
  // x 1 and B off the screen.
  d::DrawImage(image, 1, 0);
  EXPECT_EQ(d::GetPixel(0, 0), kGreen);
  EXPECT_EQ(d::GetPixel(1, 0), kRed);
  EXPECT_EQ(d::GetPixel(2, 0), kBlack);
}

// The general path (any rotation or scale) must agree with the straight copies where both apply.
struct TransformCase {
  const char* name;
  float rotation, sx, sy;
  // Settings of the first draw, whose pixels serve as the reference for the draw made with the
  // fields above.
  float refRotation, refSx, refSy;
};
inline void PrintTo(const TransformCase& c, std::ostream* os) { *os << c.name; }

class TransformAgreement : public DisplayTest, public ::testing::WithParamInterface<TransformCase> {};

TEST_P(TransformAgreement, GivesSamePixelsAsReference) {
  const TransformCase& c = GetParam();
  // Red depends on x and green on y, so each of the 15 pixels has its own colour and one that is
  // flipped or misplaced changes the result.
  d::Picture pic = Filled(5, 3, kBlack);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      SetPixel(pic, x, y,
               {static_cast<std::uint8_t>(40 * x + 1), static_cast<std::uint8_t>(60 * y + 1), 9, 255});
  auto image = d::MakeImage(pic, 0);
  // The handle is the centre pixel of the 5 x 3 picture, so rotation and mirroring have to treat
  // an offset from the corner alike.
  image->SetHandle(2, 1);
  d::SetRotation(c.refRotation);
  d::SetScale(c.refSx, c.refSy);
  d::DrawImage(image, 50, 40);
  const auto reference = d::ReadPixels();
  // Without this clear the first draw would stay on the screen and hide pixels that the second one
  // fails to set.
  d::Clear();
  d::SetRotation(c.rotation);
  d::SetScale(c.sx, c.sy);
  d::DrawImage(image, 50, 40);
  // Compares the full buffers with no tolerance, so one pixel off by a column or a single colour
  // step fails.
  EXPECT_EQ(d::ReadPixels(), reference);
}

// A half turn maps (x, y) to (-x, -y), which is what a scale of (-1, -1) does. Full turns in
// either direction must change nothing, including when combined with a mirror.
INSTANTIATE_TEST_SUITE_P(Display, TransformAgreement,
                         ::testing::Values(TransformCase{"FullTurn", 360, 1, 1, 0, 1, 1},
                                           TransformCase{"FullTurnMirrored", 360, -1, 1, 0, -1, 1},
                                           TransformCase{"HalfTurnIsBothFlips", 180, 1, 1, 0, -1, -1},
                                           TransformCase{"NegativeTurn", -360, -1, 1, 0, -1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayTest, RotationIsClockwiseAboutHandle) {
  auto image = d::MakeImage(Row({kRed, kGreen, kBlue}), 0);
  // Angles are in degrees. A quarter turn clockwise sends (x, y) to (-y, x), so the one-pixel-high
  // row falls to the left of the handle, in column 19, and runs from y 20 to 22.
  d::SetRotation(90);
  d::DrawImage(image, 20, 20);
  // The picture's x axis now points down the screen.
  EXPECT_EQ(d::GetPixel(19, 20), kRed);
  EXPECT_EQ(d::GetPixel(19, 21), kGreen);
  EXPECT_EQ(d::GetPixel(19, 22), kBlue);
  EXPECT_EQ(d::GetPixel(20, 20), kBlack);
}

TEST_F(DisplayTest, ScaleEnlargesAboutHandleAndZeroDrawsNothing) {
  auto image = d::MakeImage(Row({kRed}), 0);
  // One pixel grows to 2 x 3, covering x 5 to 6 and y 5 to 7: six pixels, of which (6, 7) is the
  // last.
  d::SetScale(2, 3);
  d::DrawImage(image, 5, 5);
  int count = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) count += d::GetPixel(x, y) == kRed;
  EXPECT_EQ(count, 6);
  EXPECT_EQ(d::GetPixel(6, 7), kRed);
  d::Clear();
  // A scale of 0 has no inverse, so it must draw nothing instead of dividing by it. The clear
  // above is needed because the earlier draw covered the probe.
  d::SetScale(0, 1);
  d::DrawImage(image, 5, 5);
  EXPECT_EQ(d::GetPixel(5, 5), kBlack);
}

TEST_F(DisplayTest, ScaledRectangleGrowsFromItsCorner) {
  d::SetColour(0, 0, 255);
  d::SetScale(2, 2);
  // The 2 x 2 size doubles to 4 x 4 while the position is not scaled, so it covers 10 to 13 on
  // both axes.
  d::DrawRect(10, 10, 2, 2);
  EXPECT_EQ(d::GetPixel(13, 13), kBlue);
  EXPECT_EQ(d::GetPixel(14, 14), kBlack);
  EXPECT_EQ(d::GetPixel(9, 10), kBlack);
}

TEST_F(DisplayTest, FractionalPositionsTruncateTowardZero) {
  auto image = d::MakeImage(Row({kRed}), 0);
  d::DrawImage(image, 10.9f, 3.99f);
  EXPECT_EQ(d::GetPixel(10, 3), kRed);
  // Rounding down would put this pixel at -1, off the screen, and leave (0, 0) black.
  d::DrawImage(image, -0.9f, 0.0f);  // truncates to 0, not -1
  EXPECT_EQ(d::GetPixel(0, 0), kRed);
  // Converting a float that does not fit an int is undefined in C++, so positions like these have
  // to be sorted out before the cast.
  d::DrawImage(image, 1e30f, -1e30f);  // far away: nothing, no overflow
}

}  // namespace
}  // namespace display_test
