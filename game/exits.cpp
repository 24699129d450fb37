#include "game/exits.h"

#include <cmath>

#include "game/death.h"
#include "game/gamemode.h"
#include "game/gamestate.h"
#include "game/playercolour.h"
#include "game/movement.h"
#include "game/net/play.h"
#include "game/players.h"
#include "game/room.h"
#include "game/roomnumbers.h"
#include "game/sound.h"
#include "game/sprite.h"
#include "game/util.h"

namespace game {

namespace {

PlayerType& Me() { return Players[OwnSlot]; }

// The first screen row below the play area (y 144 to 399).
constexpr float kBelowPlayArea = 400;

// Spreads the slots 32 pixels apart from first; slots that would stand beyond x 480 start again
// from first, so every place lies on the room's floor inside the play area.
int FoldedPlace(int first, int slot) {
  const int places = (480 - first) / 32 + 1;
  return first + 32 * (slot % places);
}

void JoinTeam(int team) {
  PlayerType& me = Me();
  Play().TeamChosen(team);
  ResetPlayerState();
  if (GameState.gameMode == kFlagMode) {
    const TeamStart start = FlagTeamStart(team, OwnSlot);
    GameState.room = start.room;
    me.sprite->SetPosition(static_cast<float>(start.x), static_cast<float>(start.y));
  } else {
    GameState.room = kStartRoom;
    me.sprite->SetPosition(static_cast<float>(StartPlaceX(OwnSlot)), kStartPlaceY);
  }
  SetTeamColour(OwnSlot, team);
  me.team = team;
  LoadRoom();
  SaveCheckpoint();
}

}  // namespace

TeamStart FlagTeamStart(int team, int slot) {
  if (team == 1) return {160, FoldedPlace(300, slot), 160};
  return {81, FoldedPlace(336, slot), 256};
}

void RoomExits() {
  PlayerType& me = Me();
  auto& s = *me.sprite;
  const bool teamRoom = GameMode(GameState.gameMode).IsTeam() && GameState.room == kTeamRoom;
  if (s.y < 148) {
    if (ExitUp != 0) {
      const int m = static_cast<int>(std::fmod(s.y, 16.0f));
      GameState.room = ExitUp;
      LoadRoom();
      s.y = 368;
      s.y -= me.jumping ? static_cast<float>(16 - m) : 16.0f;
      if (me.walkDir == 2)
        s.x += 16;
      else if (me.walkDir == 1)
        s.x -= 16;
      SaveCheckpoint();
    }
    return;
  }
  if (s.x > 494 && me.walkDir == 2) {
    if (ExitRight != 0) {
      if (teamRoom) {
        JoinTeam(2);
      } else {
        GameState.room = ExitRight;
        LoadRoom();
        s.x = 8;
        if (me.onRamp) s.y += (me.rampDir == 4) ? -8.0f : 8.0f;
        SaveCheckpoint();
      }
    }
    return;
  }
  if (s.y > 369) {
    if (ExitDown != 0) {
      GameState.room = ExitDown;
      LoadRoom();
      s.y = 148;
      me.jumping = 0;
      // A jump step left over from the room above would block walking left (the wall probe reads
      // it as the descending half of a jump), so the fall starts clean.
      me.jumpStep = 0;
      if (me.walkDir == 2)
        s.x += 16;
      else if (me.walkDir == 1)
        s.x -= 16;
      SaveCheckpoint();
    } else if (s.y >= kBelowPlayArea && !GameState.dead) {
      // A floor gap without a room below: the player would fall on for ever, out of sight and
      // unable to steer. Once wholly below the play area it dies and returns to the checkpoint.
      KillPlayer();
    }
    return;
  }
  if (s.x <= 4 && me.walkDir == 1) {
    if (ExitLeft != 0) {
      if (teamRoom) {
        JoinTeam(1);
      } else {
        GameState.room = ExitLeft;
        LoadRoom();
        s.x = 492;
        if (me.onRamp) {
          SnapToGrid4();
          s.y += (me.rampDir == 3) ? -8.0f : 8.0f;
        }
        SaveCheckpoint();
      }
    }
  }
}

void DeadlyObjectCollision() {
  const auto& p = *Me().sprite;
  const int px = static_cast<int>(p.x) + 2, py = static_cast<int>(p.y) + 2;
  for (const auto& o : DeadlyObjects) {
    const int ox = static_cast<int>(o.sprite->x), oy = static_cast<int>(o.sprite->y) + 4;
    if (RectsOverlap(px, py, 16, 30, ox, oy, 16, 12)) {
      KillPlayer();
      return;
    }
  }
}

void SaveCheckpoint() {
  PlayerType& me = Me();
  SnapToGrid4();
  GameState.checkpointJumpRow = JumpRow;
  GameState.checkpointX = static_cast<int>(me.sprite->x);
  GameState.checkpointY = static_cast<int>(me.sprite->y);
  GameState.checkpointFlip = me.sprite->flipped;
  GameState.checkpointJumping = me.jumping;
  GameState.checkpointJumpStep = static_cast<int>(me.jumpStep);
  GameState.checkpointWalkDir = me.walkDir;
}

void RespawnAtCheckpoint() {
  PlayerType& me = Me();
  ResetPlayerState();
  JumpRow = GameState.checkpointJumpRow;
  me.sprite->x = static_cast<float>(GameState.checkpointX);
  me.sprite->y = static_cast<float>(GameState.checkpointY);
  me.jumping = GameState.checkpointJumping;
  me.sprite->flipped = GameState.checkpointFlip;
  me.jumpStep = static_cast<float>(GameState.checkpointJumpStep);
  me.walkDir = static_cast<uint8_t>(GameState.checkpointWalkDir);
  SnapToGrid4();
  // The other players must see the respawn, so the new position is reported.
  StateChanged = 1;
}

}  // namespace game
