// The local session's state that the frame loop, the tick, the world and network play share.
#pragma once

#include <cstdint>

#include "game/records.h"

namespace game {

extern GameStateType GameState;
// Whether this machine hosts the session, whether a room's state is awaited from the network, and
// whether the local player's state changed since it was last reported.
extern int32_t IsHost;
extern int32_t AwaitingRoomState;
extern int32_t StateChanged;
// The animation counters the tick advances (conveyors, pickups, the HUD).
extern int32_t TileAnimCounter, TileAnimFrame, AnimDivider, AnimStep;
// Game time of the last world broadcast a client received (the lobby's waiting indicator).
extern int32_t LastWorldUpdate;
// Set when the host ended the session; the frame loop then goes back to the menu.
extern int32_t SessionEndedByHost;

}  // namespace game
