// GameMain: the body of the game program, and the start-up sequence it runs before the outer
// cycle of menu and session.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "game/records.h"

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
// Writes the back buffer as a PNG file; false when it cannot be written.
bool SaveScreenshot(const std::string& path);
// The options GameMain runs with.
const StartupOptions& CurrentStartupOptions();

// Entered once by the program entry; never returns (a second entry returns 0 at once).
int GameMain(int argc, char** argv);

// The steps of the start-up, in their order, for GameMain and for tests.
void ReadCommandLine(const std::vector<std::string>& args);  // args[0] is the program
void FillModeMenuText();
void BuildFixedTables();          // PlayerColours, slot colours, JumpTable, JumpRateTable
void ReadSettings();              // PlayerName, HostIp, SelectedSkin from "ip.txt"
void CreateRoster();
void CreatePlayers();           // the 16 players with their sprites (after BuildFixedTables)
void AskFullScreen();
// The pickup and enemy tables, empty (step 7).
void CreateWorldTables();
// The room tables, the rope table, the game state, the chat lines, the fixed tables and the players
// (step 12).
void CreatePlayTables();
// The start-up's steps for programs that run the game without a player (test players, benchmarks):
// the embedded files, a headless screen that flips without pacing, the utility holder, the drawing
// list, the game-mode menu, the pictures and the world tables; no window, sound or questions.
void StartUpHeadless();
// Fills TuneList/TuneCount from the folder listing of path: entry 0 "RANDOM", names beginning
// with "." skipped, at most 99 names kept. A missing or unreadable folder gives TuneCount 0.
void BuildTuneList(const std::string& folder);
// The folder "8bit_tunes" beside the running program.
std::string TuneFolder();
void SeedRandom();

// The outer cycle of menu and session; the program leaves it only by ending (quit in the menu).
[[noreturn]] void OuterCycle();
// Ends the program as quitting from the menu does: the settings file is written, the tune released,
// exit status 0. The window's close button ends the program this way outside a session.
[[noreturn]] void EndProgram();

}  // namespace game
