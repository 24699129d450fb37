// The chat lines at the top left, the player list on the right, and the loading screen.
#pragma once

#include <array>

#include "game/records.h"

namespace game {

// Draws the 14 visible chat lines, the separators and the player list (game rooms, then the lobby).
void DrawChatAndPlayerList();
// Clears the screen, draws the loading picture and shows it at once.
void LoadingScreen();
// Whether the player list shows a slot under "In Lobby" (room 180) rather than among the game rooms.
bool ListedInLobby(int slot);

// The chat lines.
inline constexpr int kChatLines = 15;
extern std::array<ChatMessagesType, kChatLines> ChatLines;

}  // namespace game
