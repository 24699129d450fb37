// The title screen, shown once after start-up.
#pragma once

namespace game {

// Draws the title picture and the flickering " ** PRESS SPACE TO START **" each frame until Space,
// or else Esc, is hit.
void TitleScreen();

}  // namespace game
