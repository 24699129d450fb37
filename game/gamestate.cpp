/*
 * Holds the shared session state, which starts as not hosting, with nothing awaited or changed.
 */
#include "game/gamestate.h"

namespace game {

GameStateType GameState;
int32_t IsHost = 0;
int32_t AwaitingRoomState = 0;
int32_t StateChanged = 0;
int32_t TileAnimCounter = 0, TileAnimFrame = 0, AnimDivider = 0, AnimStep = 0;
int32_t LastWorldUpdate = 0;
int32_t SessionEndedByHost = 0;

}  // namespace game
