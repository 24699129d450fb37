// The game's tables with their initial contents, built once at start-up.
#include "game/tables.h"

#include <algorithm>

#include "game/catalogue.h"
#include "game/chatpanel.h"
#include "game/enemies.h"
#include "game/gamestate.h"
#include "game/movement.h"
#include "game/pickups.h"
#include "game/playercolour.h"
#include "game/players.h"
#include "game/room.h"
#include "game/rope.h"
#include "game/sprite.h"
#include "game/tick.h"
#include "platform/system/system.h"

namespace game {

namespace {

// The fixed data table, read in order: 16 slot colours (red, green, blue), the four filled rows of
// JumpTable, then JumpRateTable.
constexpr int32_t kSlotColours[16][3] = {
    {255, 255, 255}, {255, 0, 0},     {255, 255, 0},   {0, 255, 0},   {0, 255, 255},   {0, 0, 255},
    {255, 0, 255},   {255, 128, 0},   {255, 200, 150}, {0, 128, 255}, {128, 200, 255}, {255, 255, 255},
    {128, 255, 128}, {255, 170, 200}, {160, 160, 160}, {50, 50, 255},
};
constexpr int32_t kJumpRowsFilled[4][kJumpSteps] = {
    {-8, -8, -6, -6, -4, -4, -2, -2, 0, 0, 2, 2, 4, 4, 6, 6, 8, 8},
    {-8, -6, -6, -6, -4, -2, -2, -2, 0, 0, 2, 2, 4, 4, 6, 6, 8, 8},
    {-6, -6, -6, -4, -4, -2, -2, -2, 0, 0, 2, 2, 4, 4, 6, 6, 8, 8},
    {-6, -6, -4, -4, -4, -2, -2, 0, 0, 0, 2, 2, 4, 4, 6, 6, 8, 8},
};
constexpr float kJumpRateValues[kJumpRates] = {1,    1,    1.2f, 1.2f, 1.4f, 1.4f, 1.8f, 1.8f, 2, 2,
                                               1.8f, 1.8f, 1.4f, 1.4f, 1.2f, 1.2f, 1,    1,    1};

}  // namespace

// Each slot colour is stored twice, in PlayerColours and in the three separate arrays, so a change
// to one form must be made in the other too.
void BuildFixedTables() {
  for (int s = 0; s < 16; ++s) {
    PlayerColours[s] = {kSlotColours[s][0], kSlotColours[s][1], kSlotColours[s][2]};
    SlotColourRed[s] = kSlotColours[s][0];
    SlotColourGreen[s] = kSlotColours[s][1];
    SlotColourBlue[s] = kSlotColours[s][2];
  }
  // Rows from 4 on have no data and are set to zero, which also keeps the read of kJumpRowsFilled
  // within its four rows.
  for (int r = 0; r < kJumpRows; ++r)
    for (int c = 0; c < kJumpSteps; ++c) JumpTable[r][c] = r < 4 ? kJumpRowsFilled[r][c] : 0;
  std::copy(std::begin(kJumpRateValues), std::end(kJumpRateValues), JumpRateTable);
}

// Needs PlayerColours filled and SkinImages loaded, since each new sprite takes its image and tint
// from them.
void CreatePlayers() {
  for (int s = 0; s < kMaxPlayers; ++s) {
    PlayerType& p = Players[s];
    p.sprite->Free();  // a sprite made before is taken off the drawing list
    // The drawing list holds its own reference to a sprite, so replacing the record without the
    // Free above would leave the old sprite being drawn.
    p = PlayerType();
    p.name.clear();
    p.sprite = sprite::CreateAtTopLeft(SkinImages[0]);
    p.sprite->SetPosition(999, 999);
    const Colour& c = PlayerColours[s];
    p.sprite->SetColour(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b));
    p.colourR = c.r;
    p.colourG = c.g;
    p.colourB = c.b;
  }
  // One clock reading serves both timers, so their intervals start from the same moment.
  const int32_t now = platform::sys::MilliSecs();
  LastTickTime = now;
  LastStateSendTime = now;
  DeadlyObjects.clear();
}

void CreateWorldTables() {
  RoomPickups.clear();
  Pickups.fill(PickupType());
  // -1 marks an empty table, because 0 would already name the first entry.
  PickupLastIndex = -1;
  RoomEnemies.clear();
  Enemies.fill(EnemyType());
  EnemyLastIndex = -1;
}

void CreatePlayTables() {
  for (auto& column : TileMap)
    for (auto& t : column) t = 0;
  for (auto& column : TileAttributes)
    for (auto& a : column) a = 0;
  PixelMask = platform::stream::Bank(kPixelMaskSize);
  PixelMaskCopy = platform::stream::Bank(kPixelMaskSize);
  RopeTableBank = platform::stream::Bank(256);
  // The embedded files must be registered before this load. If it fails, the 256-byte bank made
  // above stays in place; if it succeeds, the resize brings the loaded data to the same 256 bytes,
  // whatever its length.
  if (platform::stream::BankPtr rope = platform::stream::LoadBank("incbin::pictures/rope.bin")) {
    RopeTableBank = std::move(*rope);
    RopeTableBank.Resize(256);
  }
  GameState = GameStateType();
  for (auto& line : ChatLines) line = ChatMessagesType();
  // The order matters: CreatePlayers copies its colours out of the table filled here.
  BuildFixedTables();
  CreatePlayers();
}

}  // namespace game
