// Byte layout of the world's data files: "maps/N.dat" rooms, "maps/N_ENEMY.dat"
// enemy tables, "maps/N_pickups.dat" pickup tables and "pictures/rope.bin".
// All multi-byte numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/tileattributes.h"

namespace roomc {

inline constexpr int kRoomCount = 255;  // rooms 1..255
inline constexpr int kColumns = 32;
inline constexpr int kRows = 16;
inline constexpr int kTileSize = 16;
inline constexpr int kPlayAreaTop = 144;  // screen y of play-area row 0

// Room file.
inline constexpr std::size_t kRoomTilesOffset = 2;     // 512 u16 ids, row 0 first
inline constexpr std::size_t kRoomExitsOffset = 1026;  // up, right, down, left
inline constexpr std::size_t kRoomNameOffset = 1030;
inline constexpr std::size_t kRoomNameLength = 33;
inline constexpr std::size_t kRoomRopeFlagOffset = 1063;  // version "04" only
inline constexpr std::size_t kRoomSizeV03 = 1064;
inline constexpr std::size_t kRoomSizeV04 = 1065;

enum Exit { kExitUp = 0, kExitRight = 1, kExitDown = 2, kExitLeft = 3 };

// Tile ids and their attributes: the game's own table.
using game::kDecorFirst;
using game::kDecorLast;
using game::kTileIdLimit;

// Enemy table "maps/N_ENEMY.dat": "10", u16 last index, 19-byte records.
inline constexpr std::size_t kEnemyHeaderSize = 4;
inline constexpr std::size_t kEnemyRecordSize = 19;
inline constexpr std::size_t kEnemyPadding = 16;  // spaces after the last record
inline constexpr int kEnemyKindLimit = 75;        // kinds 0..74
inline constexpr int kKindTall = 70;              // 'F', 32 x 64
inline constexpr int kKindBig = 71;               // 'G', 64 x 64
inline constexpr int kKindCarrier = 72;           // 'H'
inline constexpr int kKindArrowI = 73;            // 'I'
inline constexpr int kKindArrowJ = 74;            // 'J'
enum Direction { kDirUp = 0, kDirDown = 1, kDirLeft = 2, kDirRight = 3 };
enum Movement { kMoveHorizontal = 1, kMoveVertical = 2 };

// Pickup table "maps/N_pickups.dat": "03", u16 last index, 5-byte records,
// then 16 bytes of padding (zeros).
inline constexpr std::size_t kPickupHeaderSize = 4;
inline constexpr std::size_t kPickupRecordSize = 5;
inline constexpr std::size_t kPickupPadding = 16;
inline constexpr int kPickupKindLimit = 25;  // kinds 0..24

// World limits of the game's global tables.
inline constexpr int kMaxPickupsPerRoom = 50;
inline constexpr int kMaxPickups = 700;
inline constexpr int kMaxEnemies = 800;

// Rope table "pictures/rope.bin".
inline constexpr std::size_t kRopeTableSize = 256;

}  // namespace roomc
