// Images: strip cutting, masking, handles, out-of-range frames, the pixel-overlap test, PNG decoding
// and loading by URL.
#include <png.h>

#include <cstring>

#include "platform/stream/stream.h"
#include "tests/platform_display/display_fixture.h"

namespace display_test {
namespace {

// A picture of cols x rows cells of cw x ch pixels; every pixel of cell n has red = n + 1.
d::Picture Cells(int cols, int rows, int cw, int ch, int extraW = 0, int extraH = 0) {
  // The spare columns and rows lie on the right and at the bottom and keep the value 250, so a
  // cell wrongly cut from them would not have a cell's number.
  d::Picture p = Filled(cols * cw + extraW, rows * ch + extraH, {250, 250, 250, 255});
  // Cells are numbered row by row: with 3 columns, row 1 and column 2 give 1 * 3 + 2 + 1 = 6.
  // Counting from 1 keeps red from being 0.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x)
          SetPixel(p, c * cw + x, r * ch + y, {static_cast<std::uint8_t>(r * cols + c + 1), 7, 7, 255});
  return p;
}

// A request for count cells starting at cell first. A valid request must give exactly count
// frames, and frames = 0 marks one that must be refused.
struct StripCase {
  const char* name;
  int cellW, cellH, first, count;
  int frames;  // 0: no image
};
inline void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }

class StripCutting : public DisplayTest, public ::testing::WithParamInterface<StripCase> {};

// A 3 x 2 grid of 4 x 2 cells, with 3 spare columns and 1 spare row that make no whole cell.
TEST_P(StripCutting, CutsRowByRowFromCellZero) {
  const StripCase& c = GetParam();
  // The picture is 15 x 5. Dividing by the 4 x 2 cell rounds down to 3 columns and 2 rows, and the
  // spare pixels must not shift the start of the second row.
  auto image = d::MakeAnimImage(Cells(3, 2, 4, 2, 3, 1), c.cellW, c.cellH, c.first, c.count, 0);
  if (c.frames == 0) {
    EXPECT_EQ(image, nullptr);
    return;
  }
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Frames(), c.frames);
  EXPECT_EQ(image->Width(), c.cellW);
  EXPECT_EQ(image->Height(), c.cellH);
  for (int f = 0; f < c.frames; ++f) {
    // The first and last pixel of each frame are read, so a cut that is off by one in either
    // direction picks up the neighbouring cell's number or the spare area.
    EXPECT_EQ(image->Pixel(f, 0, 0).r, c.first + f + 1) << "frame " << f;
    EXPECT_EQ(image->Pixel(f, c.cellW - 1, c.cellH - 1).r, c.first + f + 1) << "frame " << f;
  }
}

// A request is met in full or refused, with no shortened strip: PastTheEnd needs cells 3 to 6 but
// the last is 5. ZeroWidth would divide by zero when counting columns, and in HugeFirst the sum of
// first and count overflows an int, so the range check must not rely on that sum in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Display, StripCutting,
    ::testing::Values(StripCase{"AllCells", 4, 2, 0, 6, 6}, StripCase{"FromCellOne", 4, 2, 1, 4, 4},
                      StripCase{"SecondRowOnly", 4, 2, 3, 3, 3}, StripCase{"LastCell", 4, 2, 5, 1, 1},
                      StripCase{"OneTooMany", 4, 2, 0, 7, 0}, StripCase{"PastTheEnd", 4, 2, 3, 4, 0},
                      StripCase{"FirstBeyond", 4, 2, 6, 1, 0}, StripCase{"ZeroCount", 4, 2, 0, 0, 0},
                      StripCase{"NegativeFirst", 4, 2, -1, 2, 0}, StripCase{"ZeroWidth", 0, 2, 0, 1, 0},
                      StripCase{"CellWiderThanPicture", 100, 2, 0, 1, 0},
                      StripCase{"HugeCount", 4, 2, 0, 2147483647, 0},
                      StripCase{"HugeFirst", 4, 2, 2147483647, 2147483647, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayTest, WholePictureIsOneFrame) {
  auto image = d::MakeImage(Cells(3, 2, 4, 2), 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Frames(), 1);
  EXPECT_EQ(image->Width(), 12);
  EXPECT_EQ(image->Height(), 4);
  // The bottom-right pixel belongs to the sixth cell, which shows that the full 12 x 4 picture was
  // kept. The size helper below takes a null image and answers 0.
  EXPECT_EQ(image->Pixel(0, 11, 3).r, 6);
  EXPECT_EQ(d::ImageWidth(nullptr), 0);
  EXPECT_EQ(d::ImageFrames(image), 1);
}

TEST_F(DisplayTest, BrokenPictureBuffersGiveNoImage) {
  d::Picture p = Filled(4, 4, kRed);
  // One byte short of the 4 * 4 * 4 = 64 that the size demands. The buffer must be checked against
  // the dimensions, or the copy would read past its end.
  p.rgba.pop_back();
  EXPECT_EQ(d::MakeImage(p), nullptr);
  EXPECT_EQ(d::MakeImage(d::Picture{}), nullptr);
}

TEST_F(DisplayTest, MaskColourMakesPixelsTransparent) {
  // Black, almost black and magenta: the first and last are each used as the mask colour, and the
  // middle one shows that the match is exact.
  const d::Picture pic = Row({kBlack, {1, 1, 1, 255}, {255, 0, 255, 255}});
  auto masked = d::MakeImage(pic, d::kImageMasked);
  EXPECT_EQ(masked->Pixel(0, 0, 0).a, 0);
  EXPECT_EQ(masked->Pixel(0, 1, 0).a, 255) << "near-black stays visible";
  auto defaults = d::MakeImage(pic);  // default flags are masked and filtered
  EXPECT_TRUE(defaults->Masked());
  EXPECT_TRUE(defaults->Filtered());
  EXPECT_EQ(defaults->Pixel(0, 0, 0).a, 0);
  auto plain = d::MakeImage(pic, 0);
  EXPECT_EQ(plain->Pixel(0, 0, 0).a, 255);

  // Drawn masked over red: the black pixel lets the red through.
  Fill(kRed);
  // The reset state blends with Masked, which skips pixels below half alpha. The mask thus works
  // through the alpha of 0 stored in the image, not through a colour comparison while drawing.
  d::DrawImage(masked, 0, 0);
  EXPECT_EQ(d::GetPixel(0, 0), kRed);
  EXPECT_EQ(d::GetPixel(1, 0), (d::Rgba{1, 1, 1, 255}));
  d::DrawImage(plain, 0, 1);
  EXPECT_EQ(d::GetPixel(0, 1), kBlack);
  // Alpha blending of a masked picture leaves the background too.
  d::SetBlend(d::Blend::Alpha);
  d::DrawImage(masked, 0, 2);
  EXPECT_EQ(d::GetPixel(0, 2), kRed);

  // The mask colour applies to later loads only.
  d::SetMaskColour(255, 0, 255);
  // With magenta as the mask, black is now opaque. The image made earlier keeps its magenta pixel,
  // because the mask was turned into alpha when that image was made.
  auto magenta = d::MakeImage(pic, d::kImageMasked);
  EXPECT_EQ(magenta->Pixel(0, 0, 0).a, 255);
  EXPECT_EQ(magenta->Pixel(0, 2, 0).a, 0);
  EXPECT_EQ(masked->Pixel(0, 2, 0).a, 255);
}

TEST_F(DisplayTest, HandleIsSharedByEveryHolderAndPlacesThePicture) {
  auto image = d::MakeImage(Filled(4, 6, kGreen), 0);
  EXPECT_EQ(image->HandleX(), 0);
  // Copying the pointer shares one image, handle included, so a change through either pointer is
  // seen by both.
  d::ImagePtr other = image;  // a second sprite on the same picture
  d::MidHandleImage(other);
  EXPECT_EQ(image->HandleX(), 2);
  EXPECT_EQ(image->HandleY(), 3);
  // The handle (2, 3) is placed at (10, 10), so the 4 x 6 picture covers x 8 to 11 and y 7 to 12.
  // The black probes lie one column outside on each side.
  d::DrawImage(image, 10, 10);
  EXPECT_EQ(d::GetPixel(8, 7), kGreen);
  EXPECT_EQ(d::GetPixel(7, 7), kBlack);
  EXPECT_EQ(d::GetPixel(11, 12), kGreen);
  EXPECT_EQ(d::GetPixel(12, 12), kBlack);
  d::SetImageHandle(other, 0, 0);
  EXPECT_EQ(image->HandleY(), 0);
  // A null image is ignored, so callers may pass the result of a failed load.
  d::SetImageHandle(nullptr, 1, 1);  // harmless
  d::MidHandleImage(nullptr);
}

TEST_F(DisplayTest, AutoMidHandleAppliesToLaterLoads) {
  d::SetAutoMidHandle(true);
  // The centre is that of one 5 x 5 frame, not of the 10-pixel strip, and 5 / 2 rounds down to 2.
  // Turning the setting off afterwards must not move the handle of an image already made.
  auto centred = d::MakeAnimImage(Filled(10, 5, kRed), 5, 5, 0, 2, 0);
  d::SetAutoMidHandle(false);
  auto cornered = d::MakeAnimImage(Filled(10, 5, kRed), 5, 5, 0, 2, 0);
  EXPECT_EQ(centred->HandleX(), 2);
  EXPECT_EQ(centred->HandleY(), 2);
  EXPECT_EQ(cornered->HandleX(), 0);
}

TEST_F(DisplayTest, FramesOutOfRangeAreNotDrawn) {
  auto strip = d::MakeAnimImage(Filled(8, 4, kRed), 4, 4, 0, 2, 0);
  const auto before = d::ReadPixels();
  // The valid frames are 0 and 1, so -1 and 2 are the nearest wrong ones and the int limits would
  // overflow a careless offset. The smallest int is written as a subtraction because 2147483648
  // alone does not fit an int.
  for (int frame : {-1, 2, 3, 1000, -2147483647 - 1, 2147483647}) {
    d::DrawImage(strip, 0, 0, frame);
    EXPECT_EQ(strip->FramePixels(frame), nullptr);
    EXPECT_EQ(strip->Pixel(frame, 0, 0), (d::Rgba{}));
  }
  d::DrawImage(nullptr, 0, 0, 0);
  EXPECT_EQ(d::ReadPixels(), before);
  // A valid frame is drawn last, to show that the unchanged screen above came from the range check
  // and not from an image that could not be drawn.
  d::DrawImage(strip, 0, 0, 1);
  EXPECT_EQ(d::GetPixel(3, 3), kRed);
}

// ---------------------------------------------------------------------------- overlap

// A 4 x 4 picture with an opaque 2 x 2 core at (1, 1) in a ring of masked black.
d::ImagePtr Core() {
  d::Picture p = Filled(4, 4, kBlack);
  for (int y = 1; y <= 2; ++y)
    for (int x = 1; x <= 2; ++x) SetPixel(p, x, y, kWhite);
  // The mask gives the black ring an alpha of 0, so two pictures can overlap by their rectangles
  // while their visible cores stay apart.
  return d::MakeImage(p, d::kImageMasked);
}

struct OverlapCase {
  const char* name;
  int bx, by;  // position of the second picture; the first is at (10, 10)
  bool overlap;
};
inline void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }

class PixelOverlap : public DisplayTest, public ::testing::WithParamInterface<OverlapCase> {};

// Each pair is tested in both orders, because the answer must not depend on which picture comes
// first.
TEST_P(PixelOverlap, CountsOnlyOpaquePixels) {
  const OverlapCase& c = GetParam();
  auto a = Core(), b = Core();
  EXPECT_EQ(d::ImagesOverlap(a, 10, 10, 0, b, c.bx, c.by, 0), c.overlap);
  EXPECT_EQ(d::ImagesOverlap(b, c.bx, c.by, 0, a, 10, 10, 0), c.overlap) << "not symmetric";
}

// The first core covers 11 to 12 on both axes. Placed at (11, 11), the second covers 12 to 13, so
// they share just the pixel (12, 12). At (13, 10) the pictures share column 13, but only with ring
// pixels. FarNegative is 2147483657 away from 10, more than an int holds, so the distance needs a
// wider type.
INSTANTIATE_TEST_SUITE_P(Display, PixelOverlap,
                         ::testing::Values(OverlapCase{"SamePlace", 10, 10, true},
                                           OverlapCase{"OneCornerPixelShared", 11, 11, true},
                                           OverlapCase{"CoresSideBySide", 12, 10,
                                                       false},  // cores at x 11-12 and 13-14
                                           OverlapCase{"OnlyMaskedRingsOverlap", 13, 10, false},
                                           OverlapCase{"CoresJustTouchDiagonally", 12, 12, false},
                                           OverlapCase{"FarApart", 300, 300, false},
                                           OverlapCase{"FarNegative", -2147483647, -2147483647, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayTest, OverlapUsesHalfAlphaThresholdFramesAndHandles) {
  // An alpha of 128 counts as solid and 127 does not, the same limit as in the Masked blend, so
  // what is drawn in that mode is also what collides.
  auto half = d::MakeImage(Row({{9, 9, 9, 128}}), 0);
  auto under = d::MakeImage(Row({{9, 9, 9, 127}}), 0);
  auto solid = d::MakeImage(Row({kWhite}), 0);
  EXPECT_TRUE(d::ImagesOverlap(half, 0, 0, 0, solid, 0, 0, 0));
  EXPECT_FALSE(d::ImagesOverlap(under, 0, 0, 0, solid, 0, 0, 0));

  // Frame 1 of the strip is empty (all masked), frame 0 is opaque.
  d::Picture strip = Filled(8, 4, kBlack);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) SetPixel(strip, x, y, kWhite);
  auto frames = d::MakeAnimImage(strip, 4, 4, 0, 2, d::kImageMasked);
  // The single solid pixel at (3, 3) meets the last pixel of the 4 x 4 frame, so the edge is still
  // included.
  EXPECT_TRUE(d::ImagesOverlap(frames, 0, 0, 0, solid, 3, 3, 0));
  EXPECT_FALSE(d::ImagesOverlap(frames, 0, 0, 1, solid, 3, 3, 0));
  // Frames outside 0 to 1 and a null image mean no overlap, rather than an error.
  EXPECT_FALSE(d::ImagesOverlap(frames, 0, 0, 2, solid, 3, 3, 0));
  EXPECT_FALSE(d::ImagesOverlap(frames, 0, 0, -1, solid, 3, 3, 0));
  EXPECT_FALSE(d::ImagesOverlap(nullptr, 0, 0, 0, solid, 0, 0, 0));

  // With the handle at the centre the picture's corner moves up-left.
  frames->SetHandle(2, 2);
  EXPECT_FALSE(d::ImagesOverlap(frames, 0, 0, 0, solid, 3, 3, 0));
  EXPECT_TRUE(d::ImagesOverlap(frames, 0, 0, 0, solid, 1, 1, 0));
  EXPECT_TRUE(d::ImagesOverlap(frames, 0, 0, 0, solid, -2, -2, 0));
}

// ---------------------------------------------------------------------------- PNG and URLs

TEST_F(DisplayTest, PngRoundTripKeepsEveryPixel) {
  d::Picture pic = Cells(3, 2, 4, 2);
  // A partly transparent pixel shows that the colour is stored unchanged beside its alpha; scaling
  // it by alpha and back would lose precision, and the comparison below is exact.
  SetPixel(pic, 0, 0, {10, 20, 30, 40});
  const auto bytes = d::EncodePng(pic);
  ASSERT_FALSE(bytes.empty());
  auto decoded = d::DecodePng(bytes.data(), bytes.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, pic.width);
  EXPECT_EQ(decoded->height, pic.height);
  EXPECT_EQ(decoded->rgba, pic.rgba);
  // Starts at cell 2, so frame 3 is cell 5 and its red value is 6.
  auto strip = d::LoadAnimImageFromMemory(bytes.data(), bytes.size(), 4, 2, 2, 4, 0);
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->Pixel(3, 0, 0).r, 6);
}

TEST_F(DisplayTest, PaletteAndGreyPngsDecodeToRgba) {
  // A 2 x 1 grey picture written through libpng's own writer.
  png_image image;
  // libpng's simplified interface requires a zeroed structure with the version filled in before
  // the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 1;
  image.format = PNG_FORMAT_GRAY;
  const std::uint8_t grey[2] = {0, 200};
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed; the second call does the writing. The
  // row stride of 0 lets libpng work it out from the width.
  ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, grey, 0, nullptr));
  std::vector<std::uint8_t> bytes(size);
  ASSERT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, grey, 0, nullptr));
  auto decoded = d::DecodePng(bytes.data(), size);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->rgba.size(), 8u);
  // Byte 4 is the red of the second pixel: the grey value is copied into the colour channels. Byte
  // 7 is its alpha, which is 255 because the source has none.
  EXPECT_EQ(decoded->rgba[4], 200);
  EXPECT_EQ(decoded->rgba[7], 255);
  // Black grey pixels are masked like any black.
  auto masked = d::LoadImageFromMemory(bytes.data(), size, d::kImageMasked);
  ASSERT_TRUE(masked);
  EXPECT_EQ(masked->Pixel(0, 0, 0).a, 0);
  EXPECT_EQ(masked->Pixel(0, 1, 0).a, 255);
}

// Bytes that must be refused by the decoder as well as by the loader built on it.
struct BadPngCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
};
inline void PrintTo(const BadPngCase& c, std::ostream* os) { *os << c.name; }

class BrokenPictures : public DisplayTest, public ::testing::WithParamInterface<BadPngCase> {};

std::vector<std::uint8_t> ValidPng() { return d::EncodePng(Cells(3, 2, 4, 2)); }

// Half the file is enough for the signature and header, so the failure comes later, when the data
// runs out.
std::vector<std::uint8_t> Truncated() {
  auto b = ValidPng();
  b.resize(b.size() / 2);
  return b;
}

std::vector<std::uint8_t> CorruptData() {
  auto b = ValidPng();
  // The signature and header end at byte 32 and stay intact, as do the last 12 bytes, the closing
  // IEND chunk. The damage therefore sits in the middle, and XOR with a non-zero value is sure to
  // change each byte it touches.
  for (std::size_t i = 40; i < b.size() - 12; ++i) b[i] ^= 0x5A;
  return b;
}

// A header that claims 100000 x 100000 pixels (with a correct CRC, so only the size check stops it).
std::vector<std::uint8_t> Oversized() {
  auto b = ValidPng();
  // 100000 as four big-endian bytes, the order PNG uses. Width is stored at byte 16 and height at
  // byte 20.
  const std::uint8_t side[4] = {0x00, 0x01, 0x86, 0xA0};
  std::memcpy(&b[16], side, 4);
  std::memcpy(&b[20], side, 4);
  // Recompute the IHDR chunk's CRC over its type and 13 data bytes.
  std::uint32_t crc = 0xFFFFFFFFu;
  // Covers bytes 12 to 28: the 4-byte chunk type and the 13 data bytes. The length field before
  // them is not part of a PNG checksum.
  for (int i = 12; i < 12 + 17; ++i) {
    crc ^= b[i];
    // The subtraction gives all ones when the lowest bit is set and zero otherwise, so the
    // polynomial is applied only when needed, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xFFFFFFFFu;
  // The checksum follows the data at bytes 29 to 32, highest byte first.
  b[29] = static_cast<std::uint8_t>(crc >> 24);
  b[30] = static_cast<std::uint8_t>(crc >> 16);
  b[31] = static_cast<std::uint8_t>(crc >> 8);
  b[32] = static_cast<std::uint8_t>(crc);
  return b;
}

TEST_P(BrokenPictures, GiveNoImageAndAClearMessage) {
  const auto& bytes = GetParam().bytes;
  std::string error;
  // The decoder reports its reason through the optional string. It is called before the capture
  // starts, so the text checked below comes from the loader alone.
  EXPECT_FALSE(d::DecodePng(bytes.data(), bytes.size(), &error));
  EXPECT_FALSE(error.empty());
  ::testing::internal::CaptureStderr();
  // The last argument is only a label for the message, so that a failed load from memory can still
  // be traced to its picture.
  auto image = d::LoadAnimImageFromMemory(bytes.data(), bytes.size(), 4, 2, 0, 1, 0, "pictures/x.png");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(image, nullptr);
  EXPECT_NE(err.find("Unable to load image: pictures/x.png: "), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Display, BrokenPictures,
    ::testing::Values(BadPngCase{"Empty", {}}, BadPngCase{"NotPng", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0}},
                      BadPngCase{"SignatureOnly", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}},
                      BadPngCase{"Truncated", Truncated()}, BadPngCase{"CorruptData", CorruptData()},
                      BadPngCase{"Oversized", Oversized()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayTest, LoadsEmbeddedPictureByUrl) {
  // Static, because the registration is given a bare pointer and a size and remains after the test
  // has returned.
  static const std::vector<std::uint8_t> png = d::EncodePng(Cells(3, 2, 4, 2));
  platform::stream::RegisterEmbedded("display_test/cells.png", png.data(), png.size());
  // All six cells are requested, so frame 5 is the last one and its red value is 6.
  auto strip = d::LoadAnimImage("incbin::display_test/cells.png", 4, 2, 0, 6, d::kImageMasked);
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->Frames(), 6);
  EXPECT_EQ(strip->Pixel(5, 0, 0).r, 6);
  auto whole = d::LoadImage("incbin::display_test/cells.png");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->Width(), 12);
  // Seven cells from a picture that has six: the refusal seen with pictures in memory must also
  // reach callers that load by URL.
  EXPECT_EQ(d::LoadAnimImage("incbin::display_test/cells.png", 4, 2, 0, 7), nullptr) << "too few cells";

  ::testing::internal::CaptureStderr();
  // A missing resource gives a null image and a message that names the full URL, so the caller can
  // carry on while the cause can still be found.
  EXPECT_EQ(d::LoadImage("incbin::display_test/missing.png"), nullptr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Unable to load image: incbin::display_test/missing.png"), std::string::npos) << err;
}

}  // namespace
}  // namespace display_test
