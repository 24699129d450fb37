// Rooms and tiles: reading a room file into the current-room tables, clearing the room's objects,
// drawing the tiles and answering which attribute the tile under a pixel has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>

#include "game/records.h"
#include "game/tileattributes.h"
#include "platform/stream/stream.h"

namespace game {

// Loads the room GameState.room: tiles, attributes, ramp mask, exits, name, deadly objects, rope,
// enemies, and in single player the pickups; in a multiplayer session it asks for the room's state.
void LoadRoom();
// Frees the current room's pickups, enemies, deadly objects and rope and hides all players.
void ClearRoom();
// LoadRoom, reset the movement, place the local player at its start place, save the checkpoint.
void EnterRoom();
// Draws the 32 x 16 tiles of the current room (conveyors animated).
void DrawTiles();
// Attribute of the tile under screen pixel (x, y); 0 outside the tables.
int TileAttributeAt(int x, int y);

// The start place of a slot in the lobby, the waiting rooms and room 32. Slot 15 would stand at
// x 512, beyond the right edge; every place is kept inside the play area.
int StartPlaceX(int slot);
inline constexpr int kStartPlaceY = 352;

// The race target room of a race mode (20 to 28), 0 for any other mode.
int RaceTargetRoom(int gameMode);

// The current room's tables.
inline constexpr int kMapColumns = 33, kMapRows = 18;
extern uint16_t TileMap[kMapColumns][kMapRows];        // [column][row]
extern uint8_t TileAttributes[kMapColumns][kMapRows];  // [column][row]
inline constexpr std::size_t kPixelMaskSize = 152000;
extern platform::stream::Bank PixelMask, PixelMaskCopy;  // kPixelMaskSize bytes each
extern uint8_t ExitUp, ExitRight, ExitDown, ExitLeft;
extern Text RoomName;
extern std::list<RoomObjectType> DeadlyObjects;

}  // namespace game
