// Bitmap text drawing and the image and bank loaders of the toolkit.
#include "game/text.h"

#include "game/globals.h"

namespace game {

namespace {

void DrawWithFont(const Image& font, int advance, const Text& text, int x, int y, int r, int g, int b) {
  display::SetScale(1, 1);
  display::SetAlpha(1.0f);
  display::SetBlend(display::Blend::Masked);
  display::SetRotation(0);
  display::SetColour(r, g, b);
  if (!font) return;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int code = static_cast<unsigned char>(text[i]);
    if (code < 32 || code > 127) continue;  // no cell: skipped, the next characters keep their place
    display::DrawImage(font, static_cast<float>(x + static_cast<int>(i) * advance), static_cast<float>(y),
                       code - 32);
  }
}

}  // namespace

void DrawText16(const Text& text, int x, int y, int red, int green, int blue) {
  DrawWithFont(FontImage, 16, text, x, y, red, green, blue);
}

void DrawText8(const Text& text, int x, int y, int red, int green, int blue) {
  DrawWithFont(SmallFontImage, 8, text, x, y, red, green, blue);
}

void DrawPlayerText(int slot, const Text& text, int x, int y) {
  // The slot may come from a peer's text: outside the table it draws in white.
  if (slot < 0 || slot >= kMaxPlayers) {
    DrawText8(text, x, y, 255, 255, 255);
    return;
  }
  const PlayerType& p = Players[static_cast<std::size_t>(slot)];
  DrawText8(text, x, y, p.colourR, p.colourG, p.colourB);
}

Image UtilType::LoadAnimImage(const Text& url, int cellWidth, int cellHeight, int firstCell, int cellCount,
                              int flags) {
  return display::LoadAnimImage(url, cellWidth, cellHeight, firstCell, cellCount, flags);
}

Image UtilType::LoadImage(const Text& url, int flags) { return display::LoadImage(url, flags); }

platform::stream::Bank UtilType::LoadBankChecked(const Text& url) {
  if (!platform::stream::OpenUrl(url)) FatalError("Can not find " + url);
  platform::stream::BankPtr bank = platform::stream::LoadBank(url);
  if (!bank) FatalError("Can not find " + url);
  return std::move(*bank);
}

void UtilType::DrawFade() {
  if (fadeAlpha != 0) {
    display::SetBlend(display::Blend::Alpha);
    display::SetScale(1, 1);
    display::SetAlpha(fadeAlpha);
    display::SetColour(0, 0, 0);
    display::DrawRect(0, 0, 640, 480);
  }
  if (fadingIn) {
    fadeAlpha -= fadeStep;
    if (!(fadeAlpha > 0)) {
      fadeAlpha = 0;
      fadingIn = 0;
    }
  }
  if (fadingOut) {
    fadeAlpha += fadeStep;
    if (!(fadeAlpha < 1)) {
      fadeAlpha = 1;
      fadingOut = 0;
    }
  }
}

}  // namespace game
