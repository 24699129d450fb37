// Pickups: the collectable items of the world, read from the rooms' pickup tables, shown in the
// current room, collected by touch and, in multiplayer, kept in step by the host.
#pragma once

#include "game/records.h"

namespace game {

// Reads every room's pickup table into Pickups (active in single player and on the host).
void LoadPickups();
// Appends the current room's active pickups (and the flags in capture the flag) to RoomPickups.
void SpawnRoomPickups();
// Collects or animates the room's objects the local player touches; once per game tick.
void CollectPickups();
// Makes the pickups of a list from the host active ("12#40#" ...), then rebuilds the room's objects.
void ApplyPickupList(const Text& list);

}  // namespace game
