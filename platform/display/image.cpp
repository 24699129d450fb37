// Images and animation strips: cutting decoded pictures into cells, masking, handles, and the
// pixel-overlap test.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/display/display.h"
#include "platform/display/surface.h"

namespace platform::display {
namespace {

// At most this many pixels in all the cells of one image (256 MB of pixels).
constexpr long long kMaxImagePixels = 64LL * 1024 * 1024;

// These values are read while an image is being cut, so a change affects images made afterwards
// and leaves existing ones as they are. The mask colour starts as black.
struct LoadSettings {
  int maskR = 0, maskG = 0, maskB = 0;
  bool autoMidHandle = false;
};

// The object is built on the first call, so the settings are ready even if something asks for them
// during static initialisation.
LoadSettings& Settings() {
  static LoadSettings settings;
  return settings;
}

int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The product is taken in 64 bits because two large int sides could overflow. The exact size
// match, four bytes per pixel, is what lets Cut walk the buffer with raw pointers and no further
// checks.
bool PictureValid(const Picture& picture) {
  if (picture.width < 1 || picture.height < 1) return false;
  const long long pixels = 1LL * picture.width * picture.height;
  if (pixels > kMaxImagePixels) return false;
  return picture.rgba.size() == static_cast<std::size_t>(pixels) * 4;
}

// Cells are numbered left to right, then top to bottom, and leftover columns or rows at the right
// and bottom edges are ignored. A 100 x 64 picture with 32 x 32 cells has perRow 3 and 6 available
// cells; cell 4 starts at left 32, top 32. A range that does not fit gives null, not a shorter
// strip.
ImagePtr Cut(const Picture& picture, int cellWidth, int cellHeight, int firstCell, int cellCount, int flags) {
  if (!PictureValid(picture)) return nullptr;
  if (cellWidth < 1 || cellHeight < 1 || firstCell < 0 || cellCount < 1) return nullptr;
  if (cellWidth > picture.width || cellHeight > picture.height) return nullptr;
  const int perRow = picture.width / cellWidth;
  const long long available = 1LL * perRow * (picture.height / cellHeight);
  // Widened before adding, so a huge firstCell plus cellCount cannot wrap around and pass the
  // test.
  if (1LL * firstCell + cellCount > available) return nullptr;
  if (1LL * cellCount * cellWidth * cellHeight > kMaxImagePixels) return nullptr;

  // A negative value asks for the defaults, masked and filtered. Zero is a real choice that turns
  // both off.
  if (flags < 0) flags = kImageMasked | kImageFiltered;
  const bool masked = (flags & kImageMasked) != 0;
  const bool filtered = (flags & kImageFiltered) != 0;
  const LoadSettings& settings = Settings();

  const std::size_t cellPixels = static_cast<std::size_t>(cellWidth) * cellHeight;
  std::vector<std::uint32_t> argb(cellPixels * static_cast<std::size_t>(cellCount));
  // The write pointer runs on across rows and cells without a reset, which gives the
  // frame-after-frame layout that FramePixels indexes.
  std::uint32_t* out = argb.data();
  for (int n = 0; n < cellCount; ++n) {
    const int cell = firstCell + n;
    const int left = (cell % perRow) * cellWidth;
    const int top = (cell / perRow) * cellHeight;
    for (int y = 0; y < cellHeight; ++y) {
      const std::uint8_t* in =
          picture.rgba.data() + (static_cast<std::size_t>(top + y) * picture.width + left) * 4;
      for (int x = 0; x < cellWidth; ++x, in += 4) {
        int a = in[3];
        // The match is exact and ignores the alpha in the picture. The colour channels are kept
        // and just the alpha becomes 0, so Solid blending, which ignores alpha, still paints the
        // mask colour.
        if (masked && in[0] == settings.maskR && in[1] == settings.maskG && in[2] == settings.maskB) a = 0;
        *out++ = detail::PackArgb(in[0], in[1], in[2], a);
      }
    }
  }
  auto image = std::make_shared<Image>(cellWidth, cellHeight, cellCount, std::move(argb), masked, filtered);
  if (settings.autoMidHandle) image->MidHandle();
  return image;
}

void ReportFailure(std::string_view what, std::string_view reason) {
  std::fprintf(stderr, "Unable to load image: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(reason.size()), reason.data());
}

}  // namespace

// The buffer must hold exactly width * height * frames pixels, with the frames one after another.
Image::Image(int width, int height, int frames, std::vector<std::uint32_t> argb, bool masked, bool filtered)
    : width_(width),
      height_(height),
      frames_(frames),
      masked_(masked),
      filtered_(filtered),
      argb_(std::move(argb)) {
  // A mismatched buffer would let FramePixels hand out memory past its end: keep no cells then.
  if (width_ < 1 || height_ < 1 || frames_ < 1 ||
      argb_.size() != static_cast<std::size_t>(width_) * height_ * frames_) {
    // With frames_ at 0, FramePixels returns null for every index, so drawing and overlap tests
    // skip such an image. Negative sides become 0, while valid ones are kept and still reported.
    width_ = std::max(width_, 0);
    height_ = std::max(height_, 0);
    frames_ = 0;
    argb_.clear();
  }
}

// Frame n starts n * width * height pixels into the buffer: with 32 x 32 cells, frame 2 starts at
// pixel 2048. The pointer refers to the image's own storage, so the image must outlive its use.
const std::uint32_t* Image::FramePixels(int frame) const {
  if (frame < 0 || frame >= frames_) return nullptr;
  return argb_.data() + static_cast<std::size_t>(frame) * width_ * height_;
}

// A bad frame or a position outside the cell gives a default Rgba instead of an error.
Rgba Image::Pixel(int frame, int x, int y) const {
  const std::uint32_t* cell = FramePixels(frame);
  if (cell == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) return Rgba{};
  return detail::UnpackArgb(cell[static_cast<std::size_t>(y) * width_ + x]);
}

// Cut compares these values with bytes, so a channel outside 0 to 255 could not match any pixel;
// clamping turns 300 into 255.
void SetMaskColour(int r, int g, int b) {
  Settings().maskR = Clamp255(r);
  Settings().maskG = Clamp255(g);
  Settings().maskB = Clamp255(b);
}

void SetAutoMidHandle(bool on) { Settings().autoMidHandle = on; }
bool AutoMidHandle() { return Settings().autoMidHandle; }

// The whole picture becomes a single cell. An empty picture has sides below 1 and is refused in
// Cut before any division by the cell size.
ImagePtr MakeImage(const Picture& picture, int flags) {
  return Cut(picture, picture.width, picture.height, 0, 1, flags);
}

ImagePtr MakeAnimImage(const Picture& picture, int cellWidth, int cellHeight, int firstCell, int cellCount,
                       int flags) {
  return Cut(picture, cellWidth, cellHeight, firstCell, cellCount, flags);
}

// A decoding failure is reported on stderr under the given name. A refusal inside Cut returns null
// without a message, so callers must test the result in both cases.
ImagePtr LoadImageFromMemory(const void* data, std::size_t size, int flags, std::string_view name) {
  std::string error;
  auto picture = DecodePng(data, size, &error);
  if (!picture) {
    ReportFailure(name, error);
    return nullptr;
  }
  return MakeImage(*picture, flags);
}

ImagePtr LoadAnimImageFromMemory(const void* data, std::size_t size, int cellWidth, int cellHeight,
                                 int firstCell, int cellCount, int flags, std::string_view name) {
  std::string error;
  auto picture = DecodePng(data, size, &error);
  if (!picture) {
    ReportFailure(name, error);
    return nullptr;
  }
  // The cell layout is checked here, after decoding, so a bad cell size or range still costs a
  // full decode and returns null without a message.
  return MakeAnimImage(*picture, cellWidth, cellHeight, firstCell, cellCount, flags);
}

// A null image measures 0 here and in the two functions below, so callers can query the result of
// a failed load.
int ImageWidth(const ImagePtr& image) { return image ? image->Width() : 0; }
int ImageHeight(const ImagePtr& image) { return image ? image->Height() : 0; }
int ImageFrames(const ImagePtr& image) { return image ? image->Frames() : 0; }

void SetImageHandle(const ImagePtr& image, int x, int y) {
  if (image) image->SetHandle(x, y);
}

void MidHandleImage(const ImagePtr& image) {
  if (image) image->MidHandle();
}

// Both images are tested as they lie unrotated and unscaled; the drawing state plays no part. Two
// pixels collide when both have alpha of at least 128, the same threshold Masked blending uses to
// draw a pixel.
bool ImagesOverlap(const ImagePtr& imageA, int xA, int yA, int frameA, const ImagePtr& imageB, int xB, int yB,
                   int frameB) {
  if (!imageA || !imageB) return false;
  const std::uint32_t* a = imageA->FramePixels(frameA);
  const std::uint32_t* b = imageB->FramePixels(frameB);
  if (a == nullptr || b == nullptr) return false;
  // Top-left corners on screen, in 64 bits so far-away positions cannot overflow.
  const long long leftA = 0LL + xA - imageA->HandleX(), topA = 0LL + yA - imageA->HandleY();
  const long long leftB = 0LL + xB - imageB->HandleX(), topB = 0LL + yB - imageB->HandleY();
  // The ranges are half-open. If A covers columns 0 to 9 and B starts at 8 with the same width, x0
  // is 8 and x1 is 10, so A's columns 8 and 9 meet B's columns 0 and 1. Images that merely touch
  // give x0 == x1 and do not overlap.
  const long long x0 = std::max(leftA, leftB),
                  x1 = std::min(leftA + imageA->Width(), leftB + imageB->Width());
  const long long y0 = std::max(topA, topB), y1 = std::min(topA + imageA->Height(), topB + imageB->Height());
  if (x0 >= x1 || y0 >= y1) return false;
  const int wA = imageA->Width(), wB = imageB->Width();
  for (long long y = y0; y < y1; ++y) {
    // y starts at the larger of the two tops, so neither difference is negative and the cast to an
    // unsigned type keeps its value.
    const std::uint32_t* rowA = a + static_cast<std::size_t>(y - topA) * wA;
    const std::uint32_t* rowB = b + static_cast<std::size_t>(y - topB) * wB;
    for (long long x = x0; x < x1; ++x) {
      if ((rowA[x - leftA] >> 24) >= 128 && (rowB[x - leftB] >> 24) >= 128) return true;
    }
  }
  return false;
}

}  // namespace platform::display
