// The game's tables with their initial contents, built at start-up.
#pragma once

#include "game/records.h"

namespace game {

void BuildFixedTables();  // PlayerColours, slot colours, JumpTable, JumpRateTable
void CreatePlayers();     // the 16 players with their sprites (after BuildFixedTables)
// The pickup and enemy tables, empty (step 7).
void CreateWorldTables();
// The room tables, the rope table, the game state, the chat lines, the fixed tables and the players
// (step 12).
void CreatePlayTables();

}  // namespace game
