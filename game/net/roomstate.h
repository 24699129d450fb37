// Entering a game room in a multiplayer session: the race target check, and the request for the
// room's live state (enemies, rope, pickups) from a player already there.
#pragma once

namespace game {

// The multiplayer part of entering a game room (not the lobby or a waiting room).
void EnterGameRoomOnline();

// Called every frame while a room's state is awaited: a request that got no answer is sent once
// more after 2 seconds, and after 5 seconds the player goes on without it, so a lost message never
// freezes the player.
void RoomStateWait();

inline constexpr int kRoomStateRetryMs = 2000, kRoomStateGiveUpMs = 5000;

}  // namespace game
