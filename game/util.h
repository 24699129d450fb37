// The small utility toolkit: UtilType and its one instance Util, the rectangle test and the
// numeric helpers.
#pragma once

#include <cstdint>

#include "game/records.h"
#include "game/sprite.h"
#include "platform/stream/stream.h"

namespace game {

// The little utility holder.
class UtilType {
 public:
  float fadeAlpha = 0.0f;
  int32_t fadingIn = 0;
  int32_t fadingOut = 0;
  float fadeStep = 0.01f;

  // The display's loaders, passed through unchanged; they give an empty image when the picture is
  // missing, broken or has too few cells.
  static Image LoadAnimImage(const Text& url, int cellWidth, int cellHeight, int firstCell, int cellCount,
                             int flags);
  static Image LoadImage(const Text& url, int flags);
  // Loads a whole url into a byte bank; when the url cannot be opened the program ends with
  // "Can not find " + url on standard error and exit status -1.
  static platform::stream::Bank LoadBankChecked(const Text& url);
  // 1 when the rectangles overlap or only touch, else 0.
  static int RectsOverlap(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2);
  // Draws the black full-screen fade overlay at fadeAlpha and moves it one step.
  void DrawFade();
};

inline int RectsOverlap(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2) {
  return UtilType::RectsOverlap(x1, y1, w1, h1, x2, y2, w2, h2);
}

// current + (target - current) / divisor, snapped to 0 inside (-0.01, 0.01).
float Approach(float current, float target, float divisor);
// Moves an angle (degrees) by 1/divisor of the shorter way round towards target.
float ApproachAngle(float current, float target, float divisor);
// Euclidean distance truncated toward zero.
int Distance(float x1, float y1, float x2, float y2);

// The one utility holder.
extern UtilType Util;

}  // namespace game
