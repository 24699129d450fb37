// The client's side of network play: its dispatcher of the host's messages, and what the host's
// side shares with it (applying a room state, the way back to the lobby, the team room's exits).
#pragma once

#include <cstdint>

#include "game/net/messages.h"

namespace game {

void ClientMessages();

// Applies a room state (rope, arrow cycles, enemies, optionally the pickup list) to the room shown,
// and catches the room up to the time the message was built.
void ApplyRoomState(const RoomStateMsg& m, bool withPickupList);
// The end of a game on every machine: back to the lobby with the slots' own colours.
void BackToLobby();
// Ends following without reloading a room (the caller loads the room it wants).
void StopFollowingState();
// Opens the team room's side exits (rows 12 to 14 of columns 0 and 31).
void OpenTeamRoomExits();

}  // namespace game
