// The screen: the flip that every loop of the game goes through, and pictures of the back buffer.
#pragma once

#include <string>

namespace game {

// The display's flip (which pumps the keyboard and paces to 60 frames per second), then, when a key
// script is running, the script's next key. Every loop of the game flips through this.
void Flip();

// Writes the back buffer as a PNG file; false when it cannot be written.
bool SaveScreenshot(const std::string& path);

// The window's title, also the title of the game's message boxes.
inline constexpr const char* kWindowTitle = "VOBO ROVUVE v 1.5";

}  // namespace game
