// Runs without a player: the options and the scripted keyboard that tests and benchmarks use to
// drive the game.
#pragma once

#include <string>

namespace game {

// Options that tests and benchmarks use to run the start-up without a player; a player never
// sees them. They are read from the environment by GameMain:
//   VOBO_KEYS        keys fed to the keyboard, one by one in frames: printable characters as typed,
//                    and the names <SPACE> <ESC> <ENTER> <BACKSPACE> <Y>, e.g. "n<ENTER><SPACE>";
//                    <CLOSE> is the window's close button
//   VOBO_EXIT_AFTER  "title": end the program (status 0) when the title screen is left;
//                    "title-frame": end it right after the first title frame is shown
//   VOBO_NO_PACING   "1": flips do not wait for the next 60 Hz frame
//   VOBO_SCREENSHOT  a file name: the first title frame is also written there as a PNG
struct StartupOptions {
  std::string keys;
  std::string screenshot;
  bool exitAfterTitle = false;
  bool exitAfterFirstTitleFrame = false;
  bool noPacing = false;
  static StartupOptions FromEnvironment();
};
// The options GameMain runs with, and their setting (GameMain sets them once, at its start).
const StartupOptions& CurrentStartupOptions();
void SetStartupOptions(const StartupOptions& options);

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
