#include "game/room.h"

#include <cstdio>
#include <string>

#include "game/catalogue.h"
#include "game/enemies.h"
#include "game/exits.h"
#include "game/gamemode.h"
#include "game/gamestate.h"
#include "game/movement.h"
#include "game/net/play.h"
#include "game/pickups.h"
#include "game/players.h"
#include "game/roomnumbers.h"
#include "game/rope.h"
#include "game/sprite.h"
#include "game/text.h"
#include "platform/display/display.h"
#include "platform/stream/stream.h"

namespace game {

uint16_t TileMap[kMapColumns][kMapRows] = {};
uint8_t TileAttributes[kMapColumns][kMapRows] = {};
platform::stream::Bank PixelMask(kPixelMaskSize), PixelMaskCopy(kPixelMaskSize);
uint8_t ExitUp = 0, ExitRight = 0, ExitDown = 0, ExitLeft = 0;
Text RoomName;
std::list<RoomObjectType> DeadlyObjects;

namespace {

constexpr int kColumns = 32, kRows = 16;
constexpr std::size_t kTileOffset = 2, kExitOffset = 1026, kNameOffset = 1030, kRopeFlagOffset = 1063;
constexpr int kNameBytes = 34;

// Marks the 64 ramp pixels of one tile: four 4 x 4 blocks on the tile's diagonal.
void MarkRamp(int column, int row, bool risesRight) {
  for (int b = 0; b < 4; ++b) {
    const int firstColumn = risesRight ? 12 - 4 * b : 4 * b;
    for (int ty = 4 * b; ty < 4 * b + 4; ++ty) {
      for (int tx = firstColumn; tx < firstColumn + 4; ++tx) {
        PixelMask.PokeU8(static_cast<int64_t>(16 * row + ty) * 512 + (16 * column + tx), 255);
      }
    }
  }
}

}  // namespace

int RaceTargetRoom(int gameMode) {
  static constexpr int kTargets[kRaceTargetCount] = {1, 81, 120, 85, 79, 133, 38, 159, 212};
  if (!GameMode(gameMode).HasRaceTarget()) return 0;
  return kTargets[GameMode(gameMode).Target() - 1];
}

int StartPlaceX(int slot) {
  // 32 pixels apart from x 32, folded back into the room past x 480 so that every slot stands on
  // the floor of the play area.
  const int x = 32 * slot + 32;
  return x <= 480 ? x : x - 464;
}

void ClearRoom() {
  for (auto& o : RoomPickups) o.sprite->Free();
  RoomPickups.clear();
  ++RoomPickupsReplaced;
  for (auto& e : RoomEnemies) e.sprite->Free();
  RoomEnemies.clear();
  for (auto& d : DeadlyObjects) d.sprite->Free();
  DeadlyObjects.clear();
  if (!Rope.anchor->IsNull()) {
    Rope.anchor->Free();
    for (auto& s : Rope.segments) s->Free();
  }
  for (auto& p : Players) p.sprite->Hide();
}

void LoadRoom() {
  const int room = GameState.room;
  platform::stream::BankPtr file =
      platform::stream::LoadBank("incbin::maps/" + std::to_string(room) + ".dat");
  if (!file || file->Size() < 1064) {
    // Every room of the world is embedded; a missing one is shown empty rather than read past.
    std::fprintf(stderr, "Room %d is missing or damaged; it is shown empty.\n", room);
    file = platform::stream::CreateBank(1065);
  }
  const platform::stream::Bank& bank = *file;
  PlayerType& me = Players[OwnSlot];

  TileAnimCounter = TileAnimFrame = AnimDivider = AnimStep = 0;
  me.onRope = 0;
  me.ropeSegment = 0;
  // The carrier belongs to the room being left and is freed with it. A rider kept riding would be
  // held at the old carrier's height in the new room: above the top edge it would leave through
  // the top exit again in every tick.
  me.riding = 0;
  me.carrier = NullSprite();
  EnemyCycleI = 0;
  EnemyCycleJ = -150;
  StateChanged = 1;

  ClearRoom();
  me.sprite->Show();
  StateChanged = 1;

  PixelMask = PixelMaskCopy;

  GameState.hasRope = 0;
  if (bank.PeekU8(1) >= '4' && bank.PeekU8(kRopeFlagOffset) == 'Y') {
    GameState.hasRope = 1;
    BuildRope();
  }

  std::size_t offset = kTileOffset;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column, offset += 2) {
      const int id = bank.PeekU16(static_cast<int64_t>(offset));
      TileMap[column][row] = static_cast<uint16_t>(id);
      const int attribute = TileAttributeOf(id);
      TileAttributes[column][row] = static_cast<uint8_t>(attribute);
      if (attribute == kAttrRampRight || attribute == kAttrRampLeft) {
        MarkRamp(column, row, attribute == kAttrRampRight);
      } else if (IsDeadlyTile(id)) {
        RoomObjectType deadly;
        deadly.sprite = sprite::CreateAtTopLeft(TileImages);
        deadly.sprite->frame = id;
        deadly.sprite->SetPosition(16.0f * column, 144.0f + 16.0f * row);
        DeadlyObjects.push_back(deadly);
      }
    }
  }
  // The spare column and rows stay empty.
  for (int row = 0; row < kMapRows; ++row) {
    TileMap[kColumns][row] = 0;
    TileAttributes[kColumns][row] = 0;
  }
  for (int row = kRows; row < kMapRows; ++row) {
    for (int column = 0; column < kMapColumns; ++column) {
      TileMap[column][row] = 0;
      TileAttributes[column][row] = 0;
    }
  }

  ExitUp = bank.PeekU8(kExitOffset);
  ExitRight = bank.PeekU8(kExitOffset + 1);
  ExitDown = bank.PeekU8(kExitOffset + 2);
  ExitLeft = bank.PeekU8(kExitOffset + 3);
  Text name;
  for (int i = 0; i < kNameBytes; ++i)
    name += static_cast<char>(bank.PeekU8(static_cast<int64_t>(kNameOffset) + i));
  RoomName = Justify(name, 33, "C");

  SpawnRoomEnemies();
  GameState.roomDataPending = 0;

  if (room == kLobbyRoom || room == kWaitingRoom || room == kTeamRoom) {
    ResetPlayerState();
    me.sprite->SetPosition(static_cast<float>(StartPlaceX(OwnSlot)), kStartPlaceY);
    Play().MeetingRoomEntered();
    if (room == kTeamRoom && GameState.gameStarted) {
      // The team room opens its two side exits once a game has started.
      for (int row = 12; row <= 14; ++row) {
        for (int column : {0, 31}) {
          TileMap[column][row] = 0;
          TileAttributes[column][row] = 0;
        }
      }
    }
    return;
  }
  // The room's pickups are placed here when this machine knows them; otherwise they come with the
  // room's state from another player.
  if (Play().GameRoomEntered()) SpawnRoomPickups();
}

void EnterRoom() {
  LoadRoom();
  ResetPlayerState();
  Players[OwnSlot].sprite->SetPosition(static_cast<float>(StartPlaceX(OwnSlot)), kStartPlaceY);
  SaveCheckpoint();
}

void DrawTiles() {
  display::SetScale(1, 1);
  display::SetAlpha(1.0f);
  display::SetBlend(display::Blend::Masked);
  display::SetRotation(0);
  display::SetColour(255, 255, 255);
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      int frame = TileMap[column][row];
      const int attribute = TileAttributes[column][row];
      if (attribute == kAttrConveyorRight || attribute == kAttrConveyorLeft) frame += 32 * TileAnimFrame;
      display::DrawImage(TileImages, 16 * column, 144 + 16 * row, frame);
    }
  }
}

int TileAttributeAt(int x, int y) {
  const int column = x / 16;  // truncation toward zero, as the room probes expect
  const int row = (y - 144) / 16;
  if (column < 0 || row < 0 || column > 32 || row > 16) return 0;
  return TileAttributes[column][row];
}

}  // namespace game
