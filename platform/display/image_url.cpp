// Loading pictures by URL: the bytes come from the stream layer ("incbin::" embedded files, file
// paths), the decoding from the in-memory loaders.
#include <cstdio>
#include <string>

#include "platform/display/display.h"
#include "platform/stream/stream.h"

namespace platform::display {
namespace {

// Pictures are small; a larger source is refused rather than read whole.
constexpr std::size_t kMaxPictureBytes = 64u << 20;

stream::BankPtr Fetch(std::string_view url) {
  auto bank = stream::LoadBank(url, kMaxPictureBytes);
  if (!bank) {
    std::fprintf(stderr, "Unable to load image: %.*s: cannot open\n", static_cast<int>(url.size()),
                 url.data());
  }
  return bank;
}

}  // namespace

ImagePtr LoadImage(std::string_view url, int flags) {
  auto bank = Fetch(url);
  if (!bank) return nullptr;
  return LoadImageFromMemory(bank->Data(), bank->Size(), flags, url);
}

ImagePtr LoadAnimImage(std::string_view url, int cellWidth, int cellHeight, int firstCell, int cellCount,
                       int flags) {
  auto bank = Fetch(url);
  if (!bank) return nullptr;
  return LoadAnimImageFromMemory(bank->Data(), bank->Size(), cellWidth, cellHeight, firstCell, cellCount,
                                 flags, url);
}

}  // namespace platform::display
