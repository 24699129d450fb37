// Pickups: the collectable items of the world, read from the rooms' pickup tables, shown in the
// current room, collected by touch and, in multiplayer, kept in step by the host.
#pragma once

#include <array>
#include <cstdint>
#include <list>

#include "game/records.h"

namespace game {

// Reads every room's pickup table into Pickups (active in single player and on the host).
void LoadPickups();
// Rebuilds RoomPickups: the current room's active pickups (and the flags in capture the flag).
void SpawnRoomPickups();
// Counts every emptying or rebuilding of RoomPickups, so a walk over the list can tell that the list
// was replaced under it (a room change while it ran).
extern unsigned RoomPickupsReplaced;
// Collects or animates the room's objects the local player touches; once per game tick.
void CollectPickups();
// Takes the current room's pickup state from a list ("12#40#" ...): the listed pickups of the room
// become active and, while the room's state is awaited, its others inactive; then rebuilds the
// room's objects.
void ApplyPickupList(const Text& list);

// The pickups of the world, and the objects of the current room.
inline constexpr int kMaxPickups = 700;
extern std::array<PickupType, kMaxPickups> Pickups;
extern int32_t PickupLastIndex;
extern std::list<RoomObjectType> RoomPickups;

}  // namespace game
