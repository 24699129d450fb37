// The game's plain record types. Every record is shared (std::shared_ptr) between the tables and
// lists that hold it; object fields default to the shared null sprite and text fields to the empty
// text, never to a null pointer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/roomnumbers.h"

namespace game {

class sprite;
using SpritePtr = std::shared_ptr<sprite>;

// Game text: one byte per character, codes 0-255, the same 8-bit form that files and the library use.
using Text = std::string;

// The shared null sprite: never in the drawing list, never drawn; Free on it does nothing.
const SpritePtr& NullSprite();

// One player slot (table Players, 16 entries). The movement fields (walkDir, jumping .. grabDelay,
// onRamp .. carrier) are used only for the local player.
struct PlayerType {
  int32_t lastX = 0;
  uint8_t lives = 9;
  int32_t score = 0;
  int32_t skin = 0;
  uint8_t walkDir = 0;  // 0 standing, 1 left, 2 right
  Text name;            // 8 characters; empty = unused slot
  SpritePtr sprite;     // null sprite until start-up gives it one
  int32_t jumping = 0;
  float jumpStep = 0.0f;
  int32_t onConveyor = 0;
  int32_t falling = 0;
  int32_t onRope = 0;
  int32_t ropeSegment = 0;
  int32_t grabDelay = 0;
  int32_t colourR = 0, colourG = 0, colourB = 0;
  int32_t room = 0;
  int32_t onRamp = 0;
  int32_t rampDir = 0;  // 3 rises to the left, 4 rises to the right, others none
  int32_t riding = 0;
  SpritePtr carrier;         // shared with the enemy that owns it
  int32_t team = 0;          // 0 none, 1 red, 2 blue
  uint8_t followedSlot = 0;  // 99 = none (written by the code that uses it)
  PlayerType();
};

// The local session's state (one record, GameState).
struct GameStateType {
  int32_t itSince = 0;
  int32_t roomDataPending = 0;
  int32_t cheatFlag = 0;
  int32_t singlePlayer = 0;
  int32_t chatOpen = 0;
  int32_t showNames = 1;
  int32_t room = kStartRoom;
  int32_t tickMs = 40;
  int32_t sendIntervalMs = 40;
  int32_t hasRope = 0;
  int32_t deathCounter = 0;
  int32_t clock = 0;  // 14400 units per hour
  Text amPm = "am";
  int32_t dead = 0;
  int32_t checkpointX = 0, checkpointY = 0;
  int32_t checkpointFlip = 0;
  int32_t checkpointJumpRow = 0;
  int32_t fallDistance = -1;
  int32_t blink = 0;
  uint8_t gameMode = 0;
  int32_t gameTime = 0;
  Text modeTitle, modeText;
  Text message;
  int32_t checkpointJumpStep = 0;
  int32_t checkpointJumping = 0;
  int32_t checkpointWalkDir = 0;
  int32_t menuPage = 0;
  int32_t raceTargetReached = 0;
  int32_t gameStarted = 0;
  uint8_t followedSlot = 0;
  int32_t following = 0;
  int32_t savedRoom = 0;
};

// A visible object of the current room: pickup, golden pickup, flag or deadly tile.
struct RoomObjectType {
  SpritePtr sprite;   // owned by the record; freed explicitly when the object goes
  int32_t index = 0;  // pickup: index in Pickups; flag: 1 red, 2 blue; deadly tile: 0
  RoomObjectType();
};

// An enemy shown in the current room.
struct EnemySpriteType {
  SpritePtr sprite;
  int32_t kind = 0;  // character code of the record's kind ('H' = carrier)
  int32_t enemyIndex = 0;
  int32_t direction = 0;  // 0 up, 1 down, 2 left, 3 right
  int32_t animStep = 0;
  int32_t animDelay = 0;
  int32_t animRate = 0;
  EnemySpriteType();
};

// The swinging rope (one record, Rope).
struct RopeType {
  static constexpr int kSegments = 32;
  SpritePtr anchor;
  int32_t segmentCount = 0;
  SpritePtr segments[kSegments];
  int32_t amplitude = 0;
  int32_t position = 0;
  int32_t step = 0;
  RopeType();
};

// One chat panel line (table ChatLines, 15 entries).
struct ChatMessagesType {
  Text text;
  int32_t slot = 0;  // sender's slot; negative = not drawn
};

// One pickup of the world (table Pickups, 700 entries).
struct PickupType {
  uint8_t room = 0;      // 1 to 255
  int32_t x = 0, y = 0;  // play-area pixels as in the file
  uint8_t kind = 0;
  uint8_t active = 0;  // 1 present, 0 taken or not yet known
};

// One enemy record of the world (table Enemies, 800 entries).
struct EnemyType {
  int32_t room = 0;
  int32_t x = 0, y = 0;
  uint8_t kind = 0;
  int32_t minX = 0, minY = 0;  // minY: file value + 144
  int32_t maxX = 0, maxY = 0;  // maxY: file value + 144
  int32_t speed = 0;           // decoded pixels per tick
  uint8_t startDirection = 0;
  int32_t movement = 0;  // 1 horizontal, 2 vertical, 5 stationary
  int32_t red = 0, green = 0, blue = 0;
};

// The host's record of one player slot (table Roster, 16 entries). A new record has every number
// 0 and an empty name; start-up then gives the start values (netId -1, room 180, x/y 999, ...).
struct PlayersDetails {
  int32_t room = 0;
  int32_t netId = 0;  // -1 free entry, 0 the host's own entry
  int32_t x = 0, y = 0;
  int32_t flipped = 0;
  int32_t score = 0;
  Text name;
  int32_t skin = 0;
  uint8_t lives = 0;
  int32_t isIt = 0;
  int32_t team = 0;
  uint8_t followedSlot = 0;
};

}  // namespace game
