/*
 * Advances the local player by one logic step when enough time has passed, and reports the result
 * to the network session. A tick first updates the respawn blink and the tile animation, then runs
 * either the death countdown or the player's input, movement, collisions and exits. Pickups,
 * enemies, the rope and carriers are handled after that, also while the player is dead or
 * following someone. The steps share GameState, the entry of Players at OwnSlot, and StateChanged,
 * which a tick clears once it has passed on a report.
 */
#include "game/tick.h"

#include "game/enemies.h"
#include "game/exits.h"
#include "platform/input/input.h"
#include "game/gamemode.h"
#include "game/gamestate.h"
#include "game/movement.h"
#include "game/net/play.h"
#include "game/pickups.h"
#include "game/players.h"
#include "game/room.h"
#include "game/roomnumbers.h"
#include "game/rope.h"
#include "game/spectate.h"
#include "game/sprite.h"
#include "game/text.h"
#include "platform/system/system.h"

namespace game {

int32_t LastTickTime = 0, LastStateSendTime = 0;

namespace {

constexpr int kDeathTicks = 25, kBlinkTicks = 100, kFullLives = 9, kItMessageMs = 5000;
// How long a client standing still goes without reporting its state.
constexpr int32_t kStateRefreshMs = 500;

int32_t Now() { return platform::sys::MilliSecs(); }

void DeathSequence(PlayerType& me) {
  GameState.deathCounter += 1;
  // Ticks 1 to 25 only wait; the 26th takes the life and restarts the player.
  if (GameState.deathCounter > kDeathTicks) {
    GameState.deathCounter = 0;
    me.lives = static_cast<uint8_t>(me.lives - 1);
    // lives is unsigned, so taking one from 0 wraps to 255: a player with 0 lives left still had
    // the current one to lose.
    if (me.lives == 255) {
      me.lives = kFullLives;
      const RestartPlace place = LastLifeRestart();
      GameState.room = place.room;
      StateChanged = 1;
      LoadRoom();
      ResetPlayerState();
      me.sprite->SetPosition(static_cast<float>(place.x), static_cast<float>(place.y));
      // Saved last, so the checkpoint is taken with the player already in the restart room and
      // place.
      SaveCheckpoint();
    } else {
      RespawnAtCheckpoint();
    }
    GameState.blink = kBlinkTicks;
  }
}

}  // namespace

RestartPlace LastLifeRestart() {
  if (GameState.gameMode == kFlagMode) {
    const TeamStart start = FlagTeamStart(Players[OwnSlot].team == 1 ? 1 : 2, OwnSlot);
    return {start.room, start.x, start.y};
  }
  return {kStartRoom, StartPlaceX(OwnSlot), kStartPlaceY};
}

void GameTick() {
  // LastTickTime is set at the end of a tick, so a long pause is followed by one tick and not by
  // several to catch up.
  if (Now() - LastTickTime <= GameState.tickMs) return;
  PlayerType& me = Players[OwnSlot];

  if (GameState.blink != 0) {
    GameState.blink -= 1;
    // Shown in one tick of five: 99 % 5 is 4 and shows, 98 to 95 hide. At 0 the remainder hides
    // too, so the last line of the block shows the sprite again.
    if (GameState.blink % 5 == 4)
      me.sprite->Show();
    else
      me.sprite->Hide();
    if (GameState.blink == 0) me.sprite->Show();
  }

  AnimStep = 0;
  AnimDivider -= 1;
  if (AnimDivider <= 0) {
    AnimDivider = 5;
    AnimStep = 1;
    TileAnimCounter += 1;
    TileAnimFrame += 1;
    if (TileAnimFrame >= 4) TileAnimFrame = 0;
  }

  if (GameState.dead) {
    DeathSequence(me);
  } else {
    bool moving = true;
    if (GameState.itSince != 0) {
      if (Now() - GameState.itSince > kItMessageMs) {
        GameState.itSince = 0;
      } else {
        DrawText16("!!!! YOU ARE IT !!!!", 90, 272, 0, platform::sys::Rand(192, 255), 0);
      }
    }
    if (!GameState.chatOpen && input::KeyHit(input::Key::S)) {
      if (GameState.following) {
        StopFollowing();
      } else if (GameState.room != kWaitingRoom && GameState.room != kTeamRoom) {
        GameState.followedSlot = OwnSlot;
        // The report at the end of the tick sends this room while following, in place of
        // GameState.room.
        GameState.savedRoom = GameState.room;
        FollowNextPlayer();
      }
    }
    if (GameState.following) {
      if (input::KeyHit(input::Key::Down)) FollowNextPlayer();
      if (input::KeyHit(input::Key::Up)) FollowPreviousPlayer();
      moving = false;
    }
    if (moving) {
      // While the respawn blink runs the blink alone shows and hides the sprite.
      if (GameState.blink == 0) me.sprite->Show();
      if (!GameState.chatOpen) PlayerInput();
      if (!me.falling) {
        if (me.walkDir == 2) MoveRight();
        if (me.walkDir == 1) MoveLeft();
      }
      JumpStep();
      GrabRope();
      FallStep();
      DeadlyObjectCollision();
      RoomExits();
    }
  }

  CollectPickups();
  EnemyCollision();
  MoveEnemies();
  SwingRope();
  RideCarrier();

  // A client's report is not sent as reliable, so one that stands still reports again now and then:
  // a lost report would leave the host with a stale room for as long as the player does not move.
  NetPlay& play = Play();
  const bool refresh = play.ReportsMayBeLost() && Now() - LastStateSendTime > kStateRefreshMs;
  // While dead nothing is sent and this block leaves StateChanged set, so a pending change can go
  // out after the respawn.
  if (!GameState.dead && play.ReportsOwnState() && Now() - LastStateSendTime > GameState.sendIntervalMs &&
      (StateChanged || refresh)) {
    OwnState state;
    state.x = static_cast<int>(me.sprite->x);
    state.y = static_cast<int>(me.sprite->y);
    state.flipped = me.sprite->flipped;
    state.room = GameState.following ? GameState.savedRoom : GameState.room;
    state.score = me.score;
    state.lives = me.lives;
    state.followedSlot = GameState.following ? GameState.followedSlot : 99;
    play.OwnStateChanged(state);
    StateChanged = 0;
    LastStateSendTime = Now();
  }
  LastTickTime = Now();
}

}  // namespace game
