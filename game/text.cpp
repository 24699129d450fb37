// Bitmap text drawing, text fitting, and the loaders and numeric helpers of the toolkit.
#include "game/text.h"

#include <cctype>
#include <cmath>
#include <cstdint>

#include "game/fatal.h"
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

Text TrimText(const Text& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) < 33) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) < 33) --end;
  return text.substr(begin, end - begin);
}

namespace {
Text CutAndTrim(const Text& text, int width) {
  if (width <= 0) return Text();
  return TrimText(text.substr(0, static_cast<std::size_t>(width)));
}
}  // namespace

Text Justify(const Text& text, int width, const Text& align) {
  Text t = CutAndTrim(text, width);
  if (width <= 0) return t;
  const std::size_t w = static_cast<std::size_t>(width);
  if (t.size() == w) return t;
  const char a = align.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(align[0])));
  switch (a) {
    case 'C': {
      const std::size_t left = (w - t.size()) / 2;
      t = Text(left, ' ') + t;
      t.append(w - t.size(), ' ');
      return t;
    }
    case 'L':
      t.append(w - t.size(), ' ');
      return t;
    case 'R':
      return Text(w - t.size(), ' ') + t;
    default:
      return t;
  }
}

Text ZeroPad(const Text& text, int width) {
  Text t = CutAndTrim(text, width);
  while (static_cast<int>(t.size()) < width) t = CutAndTrim("0" + t, width);
  return t;
}

int32_t ParseDecimal(const Text& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    any = true;
    value = value * 10 + (text[i] - '0');
    if (value > int64_t{1} << 31) return 0;  // cannot fit: taken as 0 rather than overflowing
  }
  if (!any) return 0;
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return 0;
  return static_cast<int32_t>(value);
}

int UtilType::RectsOverlap(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2) {
  // 64-bit sums so that extreme coordinates cannot overflow.
  const int64_t ax = x1, ay = y1, bx = x2, by = y2;
  if (ax > bx + w2 || ax + w1 < bx || ay > by + h2 || ay + h1 < by) return 0;
  return 1;
}

float Approach(float current, float target, float divisor) {
  float r = current + (target - current) / divisor;
  if (r > -0.01f && r < 0.01f) r = 0;
  return r;
}

float ApproachAngle(float current, float target, float divisor) {
  const float d = std::fabs(target - current);
  float r;
  if (target > current) {
    if (d <= 180) {
      r = current + d / divisor;
      if (r > 180) r -= 360;
    } else {
      r = current - (360 - d) / divisor;
      if (r < -180) r += 360;
    }
  } else {
    if (d <= 180) {
      r = current - d / divisor;
      if (r < -180) r += 360;
    } else {
      r = current + (360 - d) / divisor;
      if (r > 180) r -= 360;
    }
  }
  return r;
}

int Distance(float x1, float y1, float x2, float y2) {
  const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
  return static_cast<int>(std::sqrt(dx * dx + dy * dy));
}

}  // namespace game
