// The 2D display layer: one back-buffered 640 x 480 screen in a window or in full screen, paced to
// 60 frames per second by Flip; a drawing state (colour, alpha, blend mode, rotation, scale); clear,
// filled rectangle, line and image frames; images and animation strips decoded from PNG with a mask
// colour; image handles; and a pixel-overlap test of two image frames.
//
// All drawing goes into a software back buffer of 32-bit pixels held by this layer. Flip hands that
// buffer to SDL2 (a streaming texture scaled to the window, letterboxed in full screen), pumps the
// keyboard's events (platform/input) and waits for the next 1/60 s tick. Because every picture lives in
// main memory, switching between window and full screen keeps every image, its handle and its mask.
//
// Headless mode: with Open({.headless = true}) no window is made and SDL's video is not started;
// drawing is exactly the same and the frame can be read back with GetPixel / ReadPixels. Under SDL's
// dummy or offscreen video driver (SDL_VIDEODRIVER=dummy, as in the tests) Open makes its window on that
// driver, so Flip still pumps SDL's events, and IsHeadless() is true; should SDL fail there, the display
// goes on without a window. Drawing before Open works too: it goes into a 640 x 480 headless buffer.
// Setting the environment variable VOBO_UNPACED to 1 turns pacing off (as SetPacing(false)).
//
// Every function is for the game's one thread. Nothing here throws; bad arguments (null images,
// frames out of range, odd sizes) draw nothing or return none / 0 / false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::display {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;
inline constexpr int kFrameRate = 60;

// One pixel, straight (not premultiplied) alpha. The back buffer is always opaque (a = 255).
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// ------------------------------------------------------------------------------ window and frames

struct OpenOptions {
  int width = kScreenWidth;  // size of the back buffer (1 to 4096); the game uses 640 x 480
  int height = kScreenHeight;
  int hz = kFrameRate;      // frames per second that Flip paces to (1 to 1000)
  bool fullscreen = false;  // open straight into full screen
  bool headless = false;    // no window and no SDL video at all
};

// The window title; may be set before Open (it is used when the window is made) or after.
void SetWindowTitle(std::string_view title);
std::string WindowTitle();

// Opens the display: a window of width x height (or headless, see the top of this file) with a fresh
// back buffer cleared to the clear colour. Opening again replaces the window; loaded images are kept.
// False, with a clear message on standard error, when SDL cannot make the window on a real video
// driver (no X display, say); the layer then stays headless so drawing still does no harm.
bool Open(const OpenOptions& options = {});
// Closes the window (images are kept; drawing goes on into the back buffer).
void Close();
bool IsOpen();
bool IsHeadless();

// Switches the open display between window and full screen. Full screen is SDL's desktop full screen
// with the 640 x 480 picture scaled up and letterboxed; the frame, every image, handle and mask are
// kept. Headless: only remembered. False when SDL refuses the switch.
bool SetFullscreen(bool on);
bool IsFullscreen();

// Shows or hides the mouse pointer over the window (the game hides it in full screen).
void ShowPointer(bool visible);
bool PointerVisible();

// Presents the back buffer (only where there is a screen: headless, the frame just stays in the back
// buffer for readback), pumps the keyboard's events (platform::input::PumpEvents) and paces the
// loop: each Flip returns at the next tick of a fixed 1/hz s grid (16.67 ms at 60 Hz) that does not
// drift; when the loop has fallen more than two frames behind, the grid restarts from now instead of
// racing to catch up. The back buffer keeps its content (the game clears it each frame itself).
void Flip();
// Pacing on (default) or off; off makes Flip return at once (tests, benchmarks).
void SetPacing(bool on);
bool Pacing();
// Number of Flip calls since the program started.
std::uint64_t FrameCount();
// Number of frames handed to a screen since the program started (none while headless).
std::uint64_t PresentedFrameCount();

int ScreenWidth();
int ScreenHeight();

// ------------------------------------------------------------------------------ drawing state

// Blend modes of every drawing call.
//   Masked: pixels with alpha >= 128 are written opaque, the others not at all (global alpha unused)
//   Solid:  every pixel written opaque, its alpha ignored
//   Alpha:  src * a + dst * (1 - a), a = pixel alpha * global alpha
//   Light:  dst + src * a, clamped to 255 (additive)
//   Shade:  dst * (src * a + 255 * (1 - a)) / 255 (modulate, darkens)
enum class Blend : int { Masked = 1, Solid = 2, Alpha = 3, Light = 4, Shade = 5 };

// Colour (r, g, b), each clamped to 0-255: the colour of rectangles and lines, and the tint that
// multiplies every image pixel (255, 255, 255 = the picture as it is). Default white.
void SetColour(int r, int g, int b);
Rgba GetColour();  // a is 255
// Global opacity 0.0-1.0 (clamped; NaN counts as 0) for the Alpha, Light and Shade modes. Default 1.
void SetAlpha(float alpha);
float GetAlpha();
// Default Masked. The int form takes the game's numbers 1-5; any other number is taken as Alpha.
void SetBlend(Blend mode);
void SetBlend(int mode);
Blend GetBlend();
// Rotation in degrees, clockwise on screen, about the image's handle. Default 0.
void SetRotation(float degrees);
float GetRotation();
// Scale factors about the image's handle; a negative x scale mirrors left to right, a negative y scale
// upside down; a factor of 0 draws nothing. Default (1, 1).
void SetScale(float sx, float sy);
float GetScaleX();
float GetScaleY();
// Colour white, alpha 1, Masked, rotation 0, scale (1, 1).
void ResetState();

// The colour Clear fills with. Default black.
void SetClearColour(int r, int g, int b);

// ------------------------------------------------------------------------------ drawing

// Fills the whole back buffer with the clear colour (no blending).
void Clear();

// Filled rectangle of w x h pixels with its top-left corner at (x, y), in the colour, alpha and blend
// mode of the state (Masked and Solid fill opaque). Scale and rotation apply about (x, y). Nothing for
// w or h below 1.
void DrawRect(int x, int y, int w, int h);

// Line from (x1, y1) to (x2, y2), both end pixels included, one pixel wide, in the colour, alpha and
// blend of the state (scale and rotation do not apply).
void DrawLine(int x1, int y1, int x2, int y2);

// One pixel in the colour, alpha and blend of the state.
void Plot(int x, int y);

class Image;
using ImagePtr = std::shared_ptr<Image>;

// Draws cell `frame` of `image` with the image's handle at (x, y) (positions truncated toward zero),
// tinted by the colour and drawn with the alpha, blend, rotation and scale of the state. Nothing when
// the image is null or the frame is below 0 or past the last cell.
void DrawImage(const ImagePtr& image, float x, float y, int frame = 0);

// ------------------------------------------------------------------------------ readback

// Pixel (x, y) of the back buffer; {0, 0, 0, 0} outside it.
Rgba GetPixel(int x, int y);
// The whole back buffer, row by row from the top, 4 bytes per pixel in the order r, g, b, a
// (ScreenWidth() * ScreenHeight() * 4 bytes).
std::vector<std::uint8_t> ReadPixels();

// ------------------------------------------------------------------------------ images

// Load flags. kImageDefault (any negative value) means masked and filtered.
inline constexpr int kImageMasked = 1;    // pixels of the mask colour become transparent (alpha 0)
inline constexpr int kImageFiltered = 2;  // smoothed when scaled (accepted; drawing samples nearest)
inline constexpr int kImageDefault = -1;

// The colour that masked loads make transparent; applies to later loads. Default black.
void SetMaskColour(int r, int g, int b);
// When on, every later load puts the image's handle at its centre (integer halves of the cell size);
// when off (the default) at (0, 0).
void SetAutoMidHandle(bool on);
bool AutoMidHandle();

// A picture or an animation strip: `Frames()` cells of `Width()` x `Height()` pixels, each cut from the
// source picture, with one handle shared by every user of the image.
class Image {
 public:
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Frames() const { return frames_; }
  bool Masked() const { return masked_; }
  bool Filtered() const { return filtered_; }

  // The point of the image that is placed at the drawing position.
  int HandleX() const { return handleX_; }
  int HandleY() const { return handleY_; }
  void SetHandle(int x, int y) {
    handleX_ = x;
    handleY_ = y;
  }
  void MidHandle() {
    handleX_ = width_ / 2;
    handleY_ = height_ / 2;
  }

  // Pixel (x, y) of cell `frame`, after masking; {0, 0, 0, 0} outside the cell or the frame range.
  Rgba Pixel(int frame, int x, int y) const;
  // The pixels of cell `frame` (Width() * Height() words, rows from the top, 0xAARRGGBB), or
  // nullptr when frame is out of range.
  const std::uint32_t* FramePixels(int frame) const;

  // Builds an image from cells already cut; use the Make / Load functions below instead.
  Image(int width, int height, int frames, std::vector<std::uint32_t> argb, bool masked, bool filtered);

 private:
  int width_, height_, frames_;
  bool masked_, filtered_;
  int handleX_ = 0, handleY_ = 0;
  std::vector<std::uint32_t> argb_;  // frames_ cells one after the other
};

// A decoded picture: width x height pixels, 4 bytes each in the order r, g, b, a, rows from the top.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// Decodes PNG bytes (any PNG colour type and depth) into 8-bit RGBA. None on a broken, truncated or
// oversized picture (more than 16384 pixels a side or 64 million pixels), with the reason in *error.
std::optional<Picture> DecodePng(const void* data, std::size_t size, std::string* error = nullptr);
// Encodes a picture as an RGBA PNG. Empty on failure (a size that does not match the pixels).
std::vector<std::uint8_t> EncodePng(const Picture& picture);

// An image of the whole picture (one cell), or an animation strip of `cellCount` cells of
// cellWidth x cellHeight pixels starting at cell `firstCell`, cut row by row from the top-left
// (cell n lies in column n % (width / cellWidth), row n / (width / cellWidth)); partial cells at the
// right and bottom edges do not count. None when the picture has fewer than firstCell + cellCount
// cells, or for sizes or counts below 1 or a negative first cell. Mask colour, auto mid-handle and
// flags apply as for the loaders.
ImagePtr MakeImage(const Picture& picture, int flags = kImageDefault);
ImagePtr MakeAnimImage(const Picture& picture, int cellWidth, int cellHeight, int firstCell, int cellCount,
                       int flags = kImageDefault);

// The same from PNG bytes. A picture that fails to decode gives none and the message
// "Unable to load image: <what>: <reason>" on standard error, where <what> is `name`.
ImagePtr LoadImageFromMemory(const void* data, std::size_t size, int flags = kImageDefault,
                             std::string_view name = "memory");
ImagePtr LoadAnimImageFromMemory(const void* data, std::size_t size, int cellWidth, int cellHeight,
                                 int firstCell, int cellCount, int flags = kImageDefault,
                                 std::string_view name = "memory");

// The same by URL through the stream layer ("incbin::pictures/title.png", a file path, ...). A URL that
// cannot be opened gives none and "Unable to load image: <url>: cannot open" on standard error.
ImagePtr LoadImage(std::string_view url, int flags = kImageDefault);
ImagePtr LoadAnimImage(std::string_view url, int cellWidth, int cellHeight, int firstCell, int cellCount,
                       int flags = kImageDefault);

// Null-safe helpers: 0 / nothing for a null image.
int ImageWidth(const ImagePtr& image);
int ImageHeight(const ImagePtr& image);
int ImageFrames(const ImagePtr& image);
void SetImageHandle(const ImagePtr& image, int x, int y);
void MidHandleImage(const ImagePtr& image);

// True when some pixel with alpha >= 128 of cell frameA of imageA, drawn with its handle at (xA, yA),
// lies on a pixel with alpha >= 128 of cell frameB of imageB drawn with its handle at (xB, yB)
// (unscaled, unrotated). Masked pixels have alpha 0 and never count. False for a null image or a
// frame out of range.
bool ImagesOverlap(const ImagePtr& imageA, int xA, int yA, int frameA, const ImagePtr& imageB, int xB, int yB,
                   int frameB);

}  // namespace platform::display

// Short name used by the game's code.
namespace display = platform::display;
