// The host's game state, its tick (world broadcast, game start, tag rules, timed ends) and the
// routines that end games for everybody.
#pragma once

#include <cstdint>

#include "game/records.h"

namespace game {

// The game the host announced or runs: mode (0 none), game times of the announcement and the
// start, whether it has started, and the end time of the last timed game.
extern int32_t HostGameMode, HostGameAnnounced, HostGameStart, HostGameStarted, HostGameEnd;
// The millisecond count at which the next world broadcast is due, and the time between two.
inline constexpr int32_t HostTickInterval = 40;
extern int32_t HostTickDue;

// The second half of the host's network step: once per frame.
void HostTick();
// Aborts the announced or running game for everybody, the host included.
int AbortGame();
// Ends the game on the host and on every client with a result text; a game ends once.
int EndGame(const Text& text);
// The local player has met the goal of the mode.
int DeclareWin();
// Every pickup of the world becomes active again.
void ActivateAllPickups();
// Starts a fresh host game state for a new session; the first world broadcast is due one interval on.
void ResetHostGame();

}  // namespace game
