// PNG decoding and encoding in memory with libpng's simplified interface, which converts every colour
// type and bit depth to 8-bit RGBA and reports errors as return values instead of jumps.
#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/display/display.h"

namespace platform::display {
namespace {

// Both limits apply: a picture 16384 wide may be at most 4096 high, since 16384 * 4096 is exactly
// kMaxPixels.
constexpr png_uint_32 kMaxSide = 16384;
constexpr unsigned long long kMaxPixels = 64ULL * 1024 * 1024;

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

// libpng leaves its error text in the message field; the fallback covers a failure that left it
// empty.
std::string PngMessage(const png_image& image, const char* fallback) {
  return image.message[0] != '\0' ? std::string(image.message) : std::string(fallback);
}

}  // namespace

// Checks run from cheap to costly: signature, header, dimensions, then pixels. On failure the
// reason goes to error, which may be null, and no partial picture is returned.
std::optional<Picture> DecodePng(const void* data, std::size_t size, std::string* error) {
  if (data == nullptr || size == 0) {
    SetError(error, "no data");
    return std::nullopt;
  }
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0) {
    SetError(error, "not a PNG picture");
    return std::nullopt;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // This step reads the header, which makes the dimensions known before any pixel memory is
  // allocated.
  if (!png_image_begin_read_from_memory(&image, data, size)) {
    SetError(error, PngMessage(image, "unreadable PNG header"));
    png_image_free(&image);
    return std::nullopt;
  }
  if (image.width < 1 || image.height < 1 || image.width > kMaxSide || image.height > kMaxSide ||
      1ULL * image.width * image.height > kMaxPixels) {
    SetError(error, "picture too large (" + std::to_string(image.width) + " x " +
                        std::to_string(image.height) + ")");
    png_image_free(&image);
    return std::nullopt;
  }
  // The format must be set before PNG_IMAGE_SIZE, which derives the byte count from it: four bytes
  // per pixel here, so 10 x 10 needs 400.
  image.format = PNG_FORMAT_RGBA;
  Picture picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, the layout that Cut and EncodePng expect.
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
    SetError(error, PngMessage(image, "broken PNG data"));
    png_image_free(&image);
    return std::nullopt;
  }
  png_image_free(&image);
  return picture;
}

// Returns an empty vector for a picture whose buffer does not match its sides, and when libpng
// fails.
std::vector<std::uint8_t> EncodePng(const Picture& picture) {
  if (picture.width < 1 || picture.height < 1 ||
      picture.rgba.size() != static_cast<std::size_t>(picture.width) * picture.height * 4) {
    return {};
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t bytes = 0;
  // With a null buffer libpng writes nothing and just reports the size needed, which lets the
  // second call fill a vector of that size.
  if (!png_image_write_to_memory(&image, nullptr, &bytes, 0, picture.rgba.data(), 0, nullptr)) {
    return {};
  }
  std::vector<std::uint8_t> out(bytes);
  if (!png_image_write_to_memory(&image, out.data(), &bytes, 0, picture.rgba.data(), 0, nullptr)) {
    return {};
  }
  // The second call updates bytes to the length actually written, so the vector is cut to match.
  out.resize(bytes);
  return out;
}

}  // namespace platform::display
