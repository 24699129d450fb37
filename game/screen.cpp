/*
 * Presents each frame and then advances any running key script by one item, and saves the back
 * buffer as a PNG file.
 */
#include "game/screen.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "game/script.h"
#include "platform/display/display.h"
#include "platform/stream/stream.h"

namespace game {

void Flip() {
  display::Flip();
  FeedScriptedKey();
}

bool SaveScreenshot(const std::string& path) {
  display::Picture frame;
  frame.width = display::ScreenWidth();
  frame.height = display::ScreenHeight();
  frame.rgba = display::ReadPixels();
  const std::vector<std::uint8_t> png = display::EncodePng(frame);
  // An empty encoding counts as failure, so nothing is written at the path.
  if (png.empty()) return false;
  return platform::stream::AtomicWriteFile(
      path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

}  // namespace game
