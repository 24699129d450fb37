/*
 * Holds the images, tables and session values that the game's code shares, as they stand before
 * anything is loaded. The last-index values start at -1, so a loop up to and including them does
 * nothing while a table is empty.
 */
#include "game/globals.h"

namespace game {

Image TitleImage, MenuImage, LoadingImage;
Image TileImages, FontImage, SmallFontImage, RopeImage, PickupImages;
Image EnemyImages32, EnemyImages64, EnemyImages32x64;
Image WaitingImage, GoldenImage, BlueFlagImage, RedFlagImage;
std::array<Image, kSkinSlots> SkinImages;
// The highest skin index, not the number of skins: the menu steps from 48 to 0, so its ring has 49
// places.
int32_t SkinCount = 48;

UtilType Util;

std::array<Colour, 16> PlayerColours{};
std::array<int32_t, 16> SlotColourRed{}, SlotColourGreen{}, SlotColourBlue{};
int32_t JumpTable[kJumpRows][kJumpSteps] = {};
float JumpRateTable[kJumpRates] = {};
Text ModeMenuText[10][10];

Text PlayerName;
Text HostIp;
int32_t SelectedSkin = 0;
int32_t SoundOn = 0;
int32_t MusicIndex = 0;
Text ExternalIp = "unknown";
// 255 means no slot is held yet; the line editor then draws in white and the HUD reads slot 0.
uint8_t OwnSlot = 255;

std::array<Text, kTuneSlots> TuneList;
int32_t TuneCount = 0;

std::array<PickupType, kMaxPickups> Pickups;
int32_t PickupLastIndex = -1;
std::array<EnemyType, kMaxEnemies> Enemies;
int32_t EnemyLastIndex = -1;
std::list<RoomObjectType> RoomPickups;
std::list<RoomObjectType> DeadlyObjects;
std::list<EnemySpriteType> RoomEnemies;

std::array<PlayerType, kMaxPlayers> Players;
std::array<PlayersDetails, kMaxPlayers> Roster;
std::array<ChatMessagesType, kChatLines> ChatLines;
GameStateType GameState;
RopeType Rope;
int32_t HostTickDue = 0;
int32_t LastTickTime = 0, LastStateSendTime = 0;

uint16_t TileMap[kMapColumns][kMapRows] = {};
uint8_t TileAttributes[kMapColumns][kMapRows] = {};
platform::stream::Bank PixelMask(kPixelMaskSize), PixelMaskCopy(kPixelMaskSize);
platform::stream::Bank RopeTableBank(256);
int32_t JumpRow = 0;
uint8_t ExitUp = 0, ExitRight = 0, ExitDown = 0, ExitLeft = 0;
Text RoomName;
int32_t StateChanged = 0;

int32_t IsHost = 0;
int32_t AwaitingRoomState = 0;
int32_t QuitRequested = 0;
int32_t TileAnimCounter = 0, TileAnimFrame = 0, AnimDivider = 0, AnimStep = 0;

}  // namespace game
