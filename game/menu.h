// The main menu: player name, the character-sheet strip, sound and music, the external address
// query, and the choice of single player, hosting, joining or quitting.
#pragma once

#include <array>
#include <cstdint>

#include "game/records.h"

namespace game {

// The strip of character sheets: 49 sprites on a ring 25 pixels apart from x 135.
inline constexpr int kCarouselSlots = 50;
extern std::array<SpritePtr, kCarouselSlots> SkinCarousel;

// Runs the menu until the player chooses a session or quits (QuitRequested), including the menu's
// entering and leaving steps.
void MainMenu();

// The pieces of the menu, for tests.
void EnterMenu();
// One menu frame; returns false when the menu is left.
bool MenuFrame();
void LeaveMenu();
void CarouselRight();  // Right arrow: the strip moves left, the next sheet is selected
void CarouselLeft();   // Left arrow: the strip moves right, the previous sheet is selected

// The external address query: "http::" + host + "/ip.php". The host is the setting
// VOBO_IP_HOST (environment), with a default of our own.
Text ExternalIpUrl();
void QueryExternalIp();

// The external address shown in the menu ("unknown" until asked), and the menu's quit choice.
extern Text ExternalIp;
extern int32_t QuitRequested;

}  // namespace game
