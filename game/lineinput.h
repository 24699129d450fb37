// Typed line input: the line editor, its two drivers and the main menu's name prompt.
#pragma once

#include "game/records.h"

namespace game {

// The one line being typed. A caller may fill it before the first step to offer a default.
extern Text LineInputBuffer;

// The line editor. Step handles at most one typed character, draws the prompt and the buffer at
// (x, y) in the 8-pixel font (white while OwnSlot is 255, else in that slot's colour) and returns
// the empty text while the line is being typed. Enter or Esc ends the line: the buffer (or " "
// when it is empty) is returned, the buffer emptied and the keyboard flushed, and nothing is drawn.
// Backspace (8) and 4 delete the last character; codes 32-122 are appended below maxLen.
class TextInputType {
 public:
  static Text Step(const Text& prompt, int x, int y, int maxLen);
};

// Repeats the editor's step with a flip and a clear after each step until a line is given.
Text InputLineModal(const Text& prompt, int x, int y, int maxLen);
// Exactly one step; the caller draws the rest of the frame and flips.
Text InputLineStep(const Text& prompt, int x, int y, int maxLen);

// The main menu's name prompt: offers the saved name, then PlayerName := the answer cut to 8
// characters and trimmed ("Guest" when empty), centred to 8 characters.
void AskPlayerName();

}  // namespace game
