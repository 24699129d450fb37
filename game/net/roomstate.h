// Entering a game room in a multiplayer session: the race target check, and the request for the
// room's live state (enemies, rope, pickups) from a player already there.
#pragma once

namespace game {

// Entering a game room (not the lobby or a waiting room) in a multiplayer session. Whether the
// entry won a race: then the win is declared and nothing else of the entry happens.
bool RaceWonOnEntry();
// The host: asks a client already in the room for its live state. Whether nobody else is there, so
// the host places the room's pickups from its own table at once.
bool HostEntersGameRoom();
// A client: asks the host for the room's state, and waits for it.
void ClientEntersGameRoom();

// Called every frame while a room's state is awaited: a request that got no answer is sent once
// more after 2 seconds, and after 5 seconds the player goes on without it, so a lost message never
// freezes the player.
void RoomStateWait();

inline constexpr int kRoomStateRetryMs = 2000, kRoomStateGiveUpMs = 5000;

}  // namespace game
