/*
 * Moves a spectator's view from player to player and back to its own room. Both follow methods
 * search the slots through FollowStep, with IsEligibleToFollow as the filter, and end in
 * StopFollowing when nobody qualifies. StopFollowing returns to GameState.savedRoom, which must be
 * set before following begins.
 */
#include "game/net/spectate.h"

#include "game/gamemode.h"
#include "game/gamestate.h"
#include "game/players.h"
#include "game/room.h"
#include "game/roomnumbers.h"
#include "game/sprite.h"

namespace game {

namespace {

void FollowStep(int direction) {
  GameState.following = 0;
  int i = GameState.followedSlot;
  for (int n = 0; n < kMaxPlayers; ++n) {
    // Adding kMaxPlayers keeps the sum from going negative: backwards from slot 0, (0 - 1 + 16) %
    // 16 is 15. The last of the 16 steps lands on the starting slot again, so a sole candidate
    // stays followed without a reload.
    i = (i + direction + kMaxPlayers) % kMaxPlayers;
    if (IsEligibleToFollow(i)) {
      GameState.following = 1;
      break;
    }
  }
  if (!GameState.following) {
    StopFollowing();
    return;
  }
  if (i != GameState.followedSlot) {
    if (IsHost) Roster[0].followedSlot = static_cast<uint8_t>(i);
    GameState.followedSlot = static_cast<uint8_t>(i);
    GameState.room = Players[i].room;
    LoadRoom();
  }
}

}  // namespace

bool IsEligibleToFollow(int slot) {
  if (slot < 0 || slot >= kMaxPlayers || slot == OwnSlot) return false;
  const PlayerType& p = Players[slot];
  if (p.name.empty()) return false;
  if (p.room >= kWaitingRoom && p.room <= kLobbyRoom) return false;
  if (p.room < 1 || p.room > 255) return false;
  if (GameMode(GameState.gameMode).IsTeam() && p.team != Players[OwnSlot].team) return false;
  return true;
}

void FollowNextPlayer() { FollowStep(+1); }
void FollowPreviousPlayer() { FollowStep(-1); }

void StopFollowing() {
  // The roster marks "nobody followed" with 99, GameState with the own slot.
  if (IsHost) Roster[0].followedSlot = 99;
  GameState.followedSlot = OwnSlot;
  GameState.room = GameState.savedRoom;
  GameState.following = 0;
  Players[OwnSlot].sprite->Show();
  LoadRoom();
  StateChanged = 1;
}

}  // namespace game
