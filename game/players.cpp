/*
 * Holds the player tables and resets the roster; OwnSlot starts at 255, outside both tables, so it
 * needs a range check before it indexes them.
 */
#include "game/players.h"

#include "game/roomnumbers.h"
#include "game/rope.h"

namespace game {

std::array<PlayerType, kMaxPlayers> Players;
std::array<PlayersDetails, kMaxPlayers> Roster;
uint8_t OwnSlot = 255;

void CreateRoster() {
  for (auto& entry : Roster) {
    entry = PlayersDetails();
    entry.netId = -1;
    entry.name.clear();
    entry.room = kLobbyRoom;
    entry.x = 999;
    entry.y = 999;
    entry.isIt = 0;
    entry.followedSlot = 99;
  }
  Rope = RopeType();
}

}  // namespace game
