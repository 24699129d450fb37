// The game's global tables and values: one home for everything start-up builds and the play code
// shares. Start-up (game/startup) gives each its initial contents.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <vector>

#include "game/records.h"
#include "game/sprite.h"
#include "game/text.h"
#include "platform/stream/stream.h"

namespace game {

// ---- Pictures (loaded at start-up; an entry stays empty when its picture failed to load) ----
extern Image TitleImage, MenuImage, LoadingImage;
extern Image TileImages;          // 16 x 16, 528 cells
extern Image FontImage;           // 16 x 16, 96 cells
extern Image SmallFontImage;      // 8 x 8, 96 cells
extern Image RopeImage;
extern Image PickupImages;        // 16 x 16, 100 cells
extern Image EnemyImages32;       // 32 x 32, 288 cells
extern Image EnemyImages64;       // 64 x 64, 4 cells
extern Image EnemyImages32x64;    // 32 x 64, 4 cells
extern Image WaitingImage;        // 32 x 32, 12 cells
extern Image GoldenImage;         // 10 x 16, 4 cells
extern Image BlueFlagImage, RedFlagImage;  // 32 x 32, 7 cells
inline constexpr int kSkinSlots = 50;
extern std::array<Image, kSkinSlots> SkinImages;  // 0..48 filled, 49 empty
extern int32_t SkinCount;         // 48: the highest valid character-sheet index

// ---- The utility holder ----
extern UtilType Util;

// ---- Fixed data tables ----
struct Colour { int32_t r, g, b; };
extern std::array<Colour, 16> PlayerColours;
extern std::array<int32_t, 16> SlotColourRed, SlotColourGreen, SlotColourBlue;
inline constexpr int kJumpRows = 5, kJumpSteps = 18;
extern int32_t JumpTable[kJumpRows][kJumpSteps];   // rows 0-3 filled, row 4 all 0
inline constexpr int kJumpRates = 19;
extern float JumpRateTable[kJumpRates];
extern Text ModeMenuText[10][10];                  // [row][column]

// ---- Settings and names ----
extern Text PlayerName;       // always 8 characters, centred
extern Text HostIp;
extern int32_t SelectedSkin;
extern int32_t SoundOn;
extern int32_t MusicIndex;    // 0 random tune, else an index into TuneList
extern Text ExternalIp;       // "unknown" until asked
extern uint8_t OwnSlot;       // 255 until a session assigns a slot
inline constexpr const char* kWindowTitle = "VOBO ROVUVE v 1.5";

// ---- Tune list ----
inline constexpr int kTuneSlots = 100;
inline constexpr int kMaxTunes = 99;
extern std::array<Text, kTuneSlots> TuneList;   // entry 0 "RANDOM", 1..TuneCount the names
extern int32_t TuneCount;

// ---- World tables ----
inline constexpr int kMaxPickups = 700;
inline constexpr int kMaxEnemies = 800;
extern std::array<PickupType, kMaxPickups> Pickups;
extern int32_t PickupLastIndex;
extern std::array<EnemyType, kMaxEnemies> Enemies;
extern int32_t EnemyLastIndex;
extern std::list<RoomObjectType> RoomPickups;
extern std::list<RoomObjectType> DeadlyObjects;
extern std::list<EnemySpriteType> RoomEnemies;

// ---- Players, roster, chat, state ----
inline constexpr int kMaxPlayers = 16;
extern std::array<PlayerType, kMaxPlayers> Players;
extern std::array<PlayersDetails, kMaxPlayers> Roster;
inline constexpr int kChatLines = 15;
extern std::array<ChatMessagesType, kChatLines> ChatLines;
extern GameStateType GameState;
extern RopeType Rope;
inline constexpr int32_t HostTickInterval = 40;
extern int32_t HostTickDue;
extern int32_t LastTickTime, LastStateSendTime;

// ---- Room state (the current room) ----
inline constexpr int kMapColumns = 33, kMapRows = 18;
extern uint16_t TileMap[kMapColumns][kMapRows];        // [column][row]
extern uint8_t TileAttributes[kMapColumns][kMapRows];  // [column][row]
inline constexpr std::size_t kPixelMaskSize = 152000;
extern platform::stream::Bank PixelMask, PixelMaskCopy;  // kPixelMaskSize bytes each
extern platform::stream::Bank RopeTableBank;             // 256 bytes ("pictures/rope.bin")
extern int32_t JumpRow;
extern uint8_t ExitUp, ExitRight, ExitDown, ExitLeft;
extern Text RoomName;
extern int32_t StateChanged;

// ---- Session and frame state shared by the loop, the tick and the network code ----
extern int32_t IsHost;
extern int32_t AwaitingRoomState;
extern int32_t QuitRequested;
extern int32_t TileAnimCounter, TileAnimFrame, AnimDivider, AnimStep;

}  // namespace game
