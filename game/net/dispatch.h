// The network step of each frame: the host's dispatcher and host tick, or the client's dispatcher.
// Each drains the library's receive queue.
#pragma once

#include <cstdint>

#include "game/net/messages.h"
#include "game/records.h"

namespace game {

// Game time of the last world broadcast a client received.
extern int32_t LastWorldUpdate;
// Set when the host ended the session; the frame loop then goes back to the menu.
extern int32_t SessionEndedByHost;

void HostMessages();
void ClientMessages();
// Adds a line to the chat panel: the oldest line scrolls out at the top.
void AddChatLine(const Text& line);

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
