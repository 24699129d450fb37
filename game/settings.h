// Typed line input and the two settings files of the working folder: "ip.txt" (player name, host
// address, character sheet) and "log.txt" (appended lines).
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

// Writes PlayerName, HostIp and SelectedSkin (decimal) as the three CR LF lines of "ip.txt". The
// file is written beside it under a temporary name and renamed over it, so a failed write leaves
// the old file as it was. Returns false (and the game goes on) when it could not be written.
bool SaveIpFile();

// Line n (from 1) of "ip.txt", trimmed; the empty text when the file is missing or unreadable, or
// past its end. A read-only file is read like any other.
Text ReadIpLine(int n);

// Appends text as one CR LF line to "log.txt" (created when missing, never truncated). Returns
// false when the line could not be written; the game goes on.
bool AppendLog(const Text& text);

// The settings file's name, and the log's, in the working folder.
inline constexpr const char* kIpFileName = "ip.txt";
inline constexpr const char* kLogFileName = "log.txt";

}  // namespace game
