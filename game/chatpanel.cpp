#include "game/chatpanel.h"

#include <string>

#include "game/catalogue.h"
#include "game/gamestate.h"
#include "game/players.h"
#include "game/roomnumbers.h"
#include "game/screen.h"
#include "game/text.h"
#include "platform/display/display.h"

namespace game {

std::array<ChatMessagesType, kChatLines> ChatLines;

void DrawChatAndPlayerList() {
  for (int i = 0; i <= 13; ++i) {
    if (ChatLines[i].slot >= 0) DrawPlayerText(ChatLines[i].slot, ChatLines[i].text, 0, 9 * i);
  }
  display::SetColour(192, 192, 192);
  display::DrawLine(0, 126, 520, 126);
  display::DrawLine(0, 136, 520, 136);
  display::DrawLine(520, 0, 520, 480);
  DrawPlayerText(0, "In Lobby", 520, 180);
  int gameRows = 0, lobbyRows = 0;
  for (int slot = 0; slot < kMaxPlayers; ++slot) {
    const PlayerType& p = Players[slot];
    if (p.name.empty()) continue;
    const int y = ListedInLobby(slot) ? 189 + 9 * lobbyRows++ : 9 * gameRows++;
    DrawPlayerText(slot, p.name + " " + std::to_string(p.score), 520, y);
    DrawPlayerText(slot, std::to_string(p.lives), 632, y);
  }
}

bool ListedInLobby(int slot) {
  if (slot < 0 || slot >= kMaxPlayers) return false;
  // The local player's own record carries no room of its own (only the other slots are filled from
  // the network, and that one may still hold a room from a session in which this slot stood for
  // another player), so the local player is listed by the room it is in, or left to follow somebody.
  if (slot == OwnSlot) return (GameState.following ? GameState.savedRoom : GameState.room) == kLobbyRoom;
  return Players[slot].room == kLobbyRoom;
}

void LoadingScreen() {
  display::Clear();
  display::SetScale(1, 1);
  display::SetAlpha(1.0f);
  display::SetRotation(0);
  display::SetColour(255, 255, 255);
  display::DrawImage(LoadingImage, 192, 112, 0);
  Flip();
}

}  // namespace game
