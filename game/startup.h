// GameMain: the body of the game program, and the start-up sequence it runs before the outer
// cycle of menu and session.
#pragma once

#include <string>
#include <vector>

namespace game {

// Entered once by the program entry; never returns (a second entry returns 0 at once).
int GameMain(int argc, char** argv);

// The steps of the start-up that are its own, for GameMain and for tests; the tables it builds are
// in game/tables, the settings it reads in game/settings.
void ReadCommandLine(const std::vector<std::string>& args);  // args[0] is the program
void AskFullScreen();
// The start-up's steps for programs that run the game without a player (test players, benchmarks):
// the embedded files, a headless screen that flips without pacing, the utility holder, the drawing
// list, the game-mode menu, the pictures and the world tables; no window, sound or questions.
void StartUpHeadless();
void SeedRandom();

// The outer cycle of menu and session; the program leaves it only by ending (quit in the menu).
[[noreturn]] void OuterCycle();

}  // namespace game
