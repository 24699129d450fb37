// The game's frame flip, and the scripted keyboard that tests and benchmarks use to drive the game
// without a player.
#pragma once

#include <string>

namespace game {

// The display's flip (which pumps the keyboard and paces to 60 frames per second), then, when a key
// script is running, the script's next key. Every loop of the game flips through this.
void Flip();

// Starts a key script: printable characters are typed (and their keys pressed); <Name> presses the
// named key (<Space>, <Esc>, <Enter>, <Backspace>, <F1>, <Left>, ...; any name the keyboard layer
// knows); <wait> lets one frame pass; <close> is the window's close button. One item is fed per flip.
// Unknown names are skipped.
void StartKeyScript(const std::string& script);
// True while items of the script are left.
bool KeyScriptRunning();
// Feeds the next item at once (Flip calls it).
void FeedScriptedKey();

}  // namespace game
