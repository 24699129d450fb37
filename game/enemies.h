// Enemies: patrolling and fixed monsters, carriers (kind 'H') the player can ride, and arrows
// (kinds 'I' and 'J') that fly across the room at fixed intervals.
#pragma once

#include <array>
#include <cstdint>
#include <list>

#include "game/records.h"

namespace game {

inline constexpr int kCarrierKind = 'H', kArrowKindI = 'I', kArrowKindJ = 'J';

// The arrow cycle counters of the room shown and the length of their cycle (150 or 300).
extern int32_t EnemyCycleI, EnemyCycleJ, EnemyCycleLength;

// Reads every room's enemy table into Enemies.
void LoadEnemies();
// Makes the enemy objects of the current room, in table order.
void SpawnRoomEnemies();
// Tests the local player against the room's enemies (death or riding) and animates them.
void EnemyCollision();
// One movement step of every enemy of the room.
void MoveEnemies();

// The enemies of the world, and those shown in the current room.
inline constexpr int kMaxEnemies = 800;
extern std::array<EnemyType, kMaxEnemies> Enemies;
extern int32_t EnemyLastIndex;
extern std::list<EnemySpriteType> RoomEnemies;

}  // namespace game
