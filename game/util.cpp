/*
 * Provides picture and bank loading, a full-screen fade and small numeric helpers for rectangles,
 * angles and distances. The picture loaders hand straight on to the display, while the bank loader
 * ends the program on failure. The fade is the part that keeps state: a direction flag in the
 * UtilType object starts it, and each DrawFade call then draws and moves the alpha until the flag
 * is cleared at the end of the range.
 */
#include "game/util.h"

#include <cmath>
#include <cstdint>

#include "game/fatal.h"
#include "game/sprite.h"
#include "platform/display/display.h"

namespace game {

UtilType Util;

Image UtilType::LoadAnimImage(const Text& url, int cellWidth, int cellHeight, int firstCell, int cellCount,
                              int flags) {
  return display::LoadAnimImage(url, cellWidth, cellHeight, firstCell, cellCount, flags);
}

Image UtilType::LoadImage(const Text& url, int flags) { return display::LoadImage(url, flags); }

platform::stream::Bank UtilType::LoadBankChecked(const Text& url) {
  // This call only tests that the url opens; loading can still fail after it, so the bank is
  // tested as well.
  if (!platform::stream::OpenUrl(url)) FatalError("Can not find " + url);
  platform::stream::BankPtr bank = platform::stream::LoadBank(url);
  if (!bank) FatalError("Can not find " + url);
  return std::move(*bank);
}

// Draws before it steps, so a fade out from 0 draws nothing in its first call. With the default
// step of 0.01 it takes about 100 calls, and the overlay stays black afterwards because fadeAlpha
// is kept at 1.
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
      // From -170 to 170 with divisor 10, d is 340, so r = -170 - 20 / 10 = -172, the short way
      // through -180.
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
