// The line editor and its two drivers, and the name prompt.
#include "game/lineinput.h"

#include "game/players.h"
#include "game/quit.h"
#include "game/screen.h"
#include "game/settings.h"
#include "game/text.h"
#include "platform/display/display.h"
#include "platform/input/input.h"

namespace game {

Text LineInputBuffer;

Text TextInputType::Step(const Text& prompt, int x, int y, int maxLen) {
  const int c = input::GetChar();
  switch (c) {
    case 13:
    case 27: {
      // Esc gives the line like Enter; it does not cancel.
      Text result = LineInputBuffer.empty() ? Text(" ") : LineInputBuffer;
      LineInputBuffer.clear();
      input::FlushKeys();
      return result;
    }
    case 8:
    case 4:
      if (!LineInputBuffer.empty()) LineInputBuffer.pop_back();
      break;
    default:
      if (c >= 32 && c <= 122 && static_cast<int>(LineInputBuffer.size()) < maxLen)
        LineInputBuffer.push_back(static_cast<char>(c));
      break;
  }
  if (OwnSlot != 255)
    DrawPlayerText(OwnSlot, prompt + LineInputBuffer, x, y);
  else
    DrawText8(prompt + LineInputBuffer, x, y, 255, 255, 255);
  return Text();
}

Text InputLineModal(const Text& prompt, int x, int y, int maxLen) {
  for (;;) {
    Text line = TextInputType::Step(prompt, x, y, maxLen);
    if (!line.empty()) return line;
    // The modal prompts come before any session (full screen, name, host address): the window's
    // close button ends the program there; the line typed so far is dropped.
    if (input::CloseRequested()) EndProgram();
    Flip();
    display::Clear();
  }
}

Text InputLineStep(const Text& prompt, int x, int y, int maxLen) {
  return TextInputType::Step(prompt, x, y, maxLen);
}

void AskPlayerName() {
  LineInputBuffer = ReadIpLine(1);
  const Text answer = InputLineModal("Name: ", 140, 140, 8);
  Text name = TrimText(answer.substr(0, 8));
  if (name.empty()) name = "Guest";
  PlayerName = Justify(name, 8, "C");
}

}  // namespace game
