// Bitmap text, text fitting and the small utility toolkit (UtilType and its one instance Util).
// All text of the game is drawn from the two bitmap fonts: cell n holds character code n + 32.
#pragma once

#include <cstdint>
#include <vector>

#include "game/records.h"
#include "game/sprite.h"
#include "platform/stream/stream.h"

namespace game {

// Text drawing. Each sets the display's state to scale (1, 1), alpha 1, masked blending, rotation 0
// and the given colour, then draws character i (from 1) at (x + (i - 1) * advance, y), where the
// advance is 16 for DrawText16 (FontImage) and 8 for DrawText8 and DrawPlayerText (SmallFontImage).
// Codes outside 32-127 have no cell: they are skipped and the following characters keep their place.
// The drawing state is left as set.
void DrawText16(const Text& text, int x, int y, int red, int green, int blue);
void DrawText8(const Text& text, int x, int y, int red, int green, int blue);
// As DrawText8 in the colour of Players[slot]; a slot outside 0-15 draws in white.
void DrawPlayerText(int slot, const Text& text, int x, int y);

// Trims characters with codes below 33 from both ends.
Text TrimText(const Text& text);
// The first width characters of text, trimmed, padded to exactly width characters: align "C"
// centres (the odd blank goes to the right), "L" pads on the right, "R" on the left (the first
// letter of align counts, in any case); any other align returns the trimmed text unpadded.
Text Justify(const Text& text, int width, const Text& align);
// The first width characters of text, trimmed, with "0" put in front until it is width long.
Text ZeroPad(const Text& text, int width);

// Reads an integer as the settings file holds it: leading blanks skipped, an optional sign, then
// decimal digits up to the first other character; no digits gives 0. A value that does not fit in
// 32 bits gives 0 (never overflows).
int32_t ParseDecimal(const Text& text);

// The little utility holder.
class UtilType {
 public:
  float fadeAlpha = 0.0f;
  int32_t fadingIn = 0;
  int32_t fadingOut = 0;
  float fadeStep = 0.01f;

  // The display's loaders, passed through unchanged; they give an empty image when the picture is
  // missing, broken or has too few cells.
  static Image LoadAnimImage(const Text& url, int cellWidth, int cellHeight, int firstCell,
                             int cellCount, int flags);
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

}  // namespace game
