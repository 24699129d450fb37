// The lobby's texts, the host's two-level game-mode menu, the waiting rooms' countdowns, and the
// two lines of text that describe a game mode.
#pragma once

#include "game/records.h"

namespace game {

// The texts of the host's game-mode menu pages, [row][column], built once at start-up.
extern Text ModeMenuText[10][10];
void FillModeMenuText();

// Draws the lobby and game-status texts of the frame and reads the lobby keys.
void LobbyScreen();
// Announces the game of menu choice c (the host's mode pages).
void StartGame(int choice);
// Sets GameState.modeTitle and modeText for a mode.
void DescribeMode(int mode);

}  // namespace game
