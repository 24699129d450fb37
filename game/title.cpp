#include "game/title.h"

#include <cstdlib>

#include "game/catalogue.h"
#include "game/quit.h"
#include "game/screen.h"
#include "game/script.h"
#include "game/text.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/system/system.h"

namespace game {

void TitleScreen() {
  bool first = true;
  for (;;) {
    display::Clear();
    display::SetScale(1, 1);
    display::SetAlpha(1.0f);
    display::SetRotation(0);
    display::SetColour(255, 255, 255);
    display::DrawImage(TitleImage, 0, 0, 0);
    DrawText16(" ** PRESS SPACE TO START **", 90, 450, platform::sys::Rand(100, 255), 0, 0);
    // Esc's hit count is read only when Space was not hit.
    if (input::KeyHit(input::Key::Space) > 0 || input::KeyHit(input::Key::Esc) > 0) return;
    // The window's close button ends the program here, as quitting from the menu would.
    if (input::CloseRequested()) EndProgram();
    Flip();
    if (first && !CurrentStartupOptions().screenshot.empty())
      SaveScreenshot(CurrentStartupOptions().screenshot);
    first = false;
    if (CurrentStartupOptions().exitAfterFirstTitleFrame) std::exit(0);
  }
}

}  // namespace game
