/*
 * Decides on entering a room online whether a race is won, and otherwise where the room's live
 * state comes from. EnterGameRoomOnline asks for it and starts the wait; RoomStateWait then
 * retries or gives up by the same clock. WaitStarted and Retried tie the two together, so
 * StartWaiting must run with each new entry that waits.
 */
#include "game/net/roomstate.h"

#include <string>

#include "game/gamemode.h"
#include "game/gamestate.h"
#include "game/net/host.h"
#include "game/net/hosttick.h"
#include "game/net/protocol.h"
#include "game/pickups.h"
#include "game/players.h"
#include "game/room.h"
#include "game/settings.h"
#include "platform/system/system.h"

namespace game {

namespace {

int32_t WaitStarted = 0;
bool Retried = false;

void StartWaiting() {
  WaitStarted = platform::sys::MilliSecs();
  Retried = false;
}

}  // namespace

void RoomStateWait() {
  if (GameState.roomDataPending != 1 || AwaitingRoomState == 0) return;
  const int32_t waited = platform::sys::MilliSecs() - WaitStarted;
  // Retried keeps this to one attempt: at 2001 ms a client asks again, while the host sends
  // nothing and waits on.
  if (!Retried && waited > kRoomStateRetryMs) {
    Retried = true;
    if (!IsHost) SendRoomStateRequest(GameState.room);
  }
  if (waited > kRoomStateGiveUpMs) {
    AwaitingRoomState = 0;
    // Without an answer the host falls back on its own pickup table.
    if (IsHost) SpawnRoomPickups();
  }
}

void EnterGameRoomOnline() {
  const int room = GameState.room;
  // Only the player's own arrival wins a race: a spectator's view following the leader into the
  // target room is no arrival.
  if (!GameState.following && GameMode(GameState.gameMode).Family() == ModeFamily::kRace &&
      RaceTargetRoom(GameState.gameMode) == room)
    GameState.raceTargetReached = 1;
  if (GameState.raceTargetReached) {
    DeclareWin();
    GameState.raceTargetReached = 0;
    return;
  }
  if (IsHost) {
    // Slot 0 is the host itself. Only the first client found in the room is asked, with 0 as the
    // requester.
    for (int slot = 1; slot < kMaxPlayers; ++slot) {
      if (!Roster[slot].name.empty() && Roster[slot].room == room) {
        AskRoomState(slot, 0, room);
        GameState.roomDataPending = 1;
        StartWaiting();
        return;
      }
    }
    AwaitingRoomState = 0;
    SpawnRoomPickups();
    return;
  }
  GameState.roomDataPending = 1;
  StartWaiting();
  AppendLog("CLIENT::: Room = " + std::to_string(room));
  SendRoomStateRequest(room);
}

}  // namespace game
