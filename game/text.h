// Bitmap text and text fitting.
// All text of the game is drawn from the two bitmap fonts: cell n holds character code n + 32.
#pragma once

#include <cstdint>

#include "game/records.h"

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

}  // namespace game
