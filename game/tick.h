// The local player's logic step, run once per frame but doing its work only when more than
// GameState.tickMs (40) milliseconds have passed since the end of the previous tick.
#pragma once

#include <cstdint>

namespace game {

void GameTick();

// The room where the local player restarts after losing the last life, and the place in it.
struct RestartPlace {
  int room;
  int x;
  int y;
};
RestartPlace LastLifeRestart();

// MilliSecs at the end of the last tick, and of the last state report.
extern int32_t LastTickTime, LastStateSendTime;

}  // namespace game
