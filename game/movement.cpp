/*
 * Moves the local player's sprite in small steps and keeps the flags that say what it stands on or
 * hangs from. PlayerInput turns keys into a walk direction or starts a jump, JumpStep and FallStep
 * change the height, and MoveLeft and MoveRight shift the player along the floor, a carrier or a
 * rope. The jumping, riding and onRope flags choose the branch, and FallStep does nothing while
 * one of them is set. A fallDistance of -1 means that no fall is being measured.
 */
#include "game/movement.h"

#include <cmath>

#include "game/death.h"
#include "platform/input/input.h"
#include "game/gamestate.h"
#include "game/players.h"
#include "game/room.h"
#include "game/sound.h"
#include "game/sprite.h"
#include "game/terrain.h"

namespace game {

int32_t JumpTable[kJumpRows][kJumpSteps] = {};
float JumpRateTable[kJumpRates] = {};
int32_t JumpRow = 0;

namespace {

PlayerType& Me() { return Players[OwnSlot]; }

// Remainder as floating-point modulo gives it: the sign follows the value.
float Mod(float v, float m) { return std::fmod(v, m); }

}  // namespace

void PlayerInput() {
  PlayerType& me = Me();
  // During a jump walkDir keeps the value it had at take-off, because the arrow keys are not read
  // again until the jump ends.
  if (GameState.itSince != 0 || me.jumping) return;
  if (!me.onConveyor) {
    if (input::KeyDown(input::Key::Left))
      me.walkDir = 1;
    else if (input::KeyDown(input::Key::Right))
      me.walkDir = 2;
    else
      me.walkDir = 0;
  }
  if (me.falling) return;
  if (input::KeyDown(input::Key::Space)) {
    const auto& s = *me.sprite;
    // A solid tile 16 pixels above stops a jump from the floor, but not one from a rope or
    // carrier.
    if (TileAttributeAt(static_cast<int>(s.x), static_cast<int>(s.y - 16)) != kAttrSolid || me.onRope ||
        me.riding) {
      SnapToGrid4();
      StateChanged = 1;
      me.jumping = 1;
      me.onRope = 0;
      me.riding = 0;
      me.grabDelay = 10;
      me.jumpStep = 0;
      // The snap above comes first so that a whole y gives 0, 4, 8 or 12 here: y 203 becomes 204,
      // 204 mod 16 is 12, and row 1 is used.
      const float m = Mod(me.sprite->y, 16);
      JumpRow = (m == 12) ? 1 : (m == 8) ? 2 : (m == 4) ? 3 : 0;
    }
  }
}

void MoveRight() {
  PlayerType& me = Me();
  auto& s = *me.sprite;
  StateChanged = 1;
  if (me.riding) {
    s.x += 4;
    s.flipped = 1;
    GameState.fallDistance = -1;
    s.frame = (s.frame + 1) % 4;
    // With the carrier at x 200 the player still rides at 232 and steps off at 236.
    if (s.x > me.carrier->x + 32) {
      me.riding = 0;
      SnapToGrid4();
    }
    return;
  }
  if (me.onRope) {
    GameState.fallDistance = -1;
    s.flipped = 1;
    me.ropeSegment = me.ropeSegment > 0 ? me.ropeSegment - 1 : 0;
    return;
  }
  if (CanMoveRight()) {
    s.flipped = 1;
    s.x += 4;
    me.walkDir = 2;
    s.frame = (s.frame + 1) % 4;
  } else if (!me.jumping) {
    me.walkDir = 0;
  }
}

void MoveLeft() {
  PlayerType& me = Me();
  auto& s = *me.sprite;
  StateChanged = 1;
  if (me.riding) {
    s.x -= 4;
    s.flipped = 0;
    GameState.fallDistance = -1;
    s.frame = (s.frame + 1) % 4;
    if (s.x < me.carrier->x - 14) {
      me.riding = 0;
      SnapToGrid4();
    }
    return;
  }
  if (me.onRope) {
    GameState.fallDistance = -1;
    s.flipped = 0;
    me.ropeSegment += 1;
    // Moving left from segment 31 gives 32, which lets go of the rope, so FallStep acts on the
    // player again.
    if (me.ropeSegment >= 32) {
      SnapToGrid4();
      StateChanged = 1;
      me.jumping = 0;
      me.onRope = 0;
      me.riding = 0;
      me.grabDelay = 10;
    }
    return;
  }
  if (CanMoveLeft()) {
    s.flipped = 0;
    s.x -= 4;
    me.walkDir = 1;
    s.frame = (s.frame + 1) % 4;
  } else if (!me.jumping) {
    me.walkDir = 0;
  }
}

void JumpStep() {
  PlayerType& me = Me();
  if (!me.jumping) {
    // Only the jump's own sound stops: stopping every effect here, every tick, would cut off the
    // collect, arrow and die sounds as soon as they start.
    if (SoundOn && JumpSound) JumpSound->StopOwnEffects();
    return;
  }
  StateChanged = 1;
  me.onConveyor = 0;
  me.onRamp = 0;
  me.rampDir = 6;
  bool cutOff = false;
  // A blocked head in the first nine steps skips the rest of the arc: step 18 makes the last block
  // below end the jump in this same call.
  if (HeadBlocked() && me.jumpStep < 9) {
    me.jumpStep = 18;
    cutOff = true;
  }
  if (!cutOff) {
    const int row = (JumpRow >= 0 && JumpRow < kJumpRows) ? JumpRow : 0;
    int step = static_cast<int>(me.jumpStep);
    if (step < 0) step = 0;
    if (step >= kJumpSteps) step = kJumpSteps - 1;
    me.sprite->y += static_cast<float>(JumpTable[row][step]);
    StateChanged = 1;
    me.jumpStep += 1;
    GameState.fallDistance = -1;
    if (SoundOn && JumpSound) {
      // Read after the increment, so the first step uses rate 1 and the eighteenth rate 18, the
      // last entry.
      int rateIndex = static_cast<int>(me.jumpStep);
      if (rateIndex >= kJumpRates) rateIndex = kJumpRates - 1;
      JumpSound->Play(1.0f, JumpRateTable[rateIndex]);
    }
    // Landing is tested only once ten steps are done, so the ground just left cannot end the jump.
    if (me.jumpStep > 9) {
      if (OnGround()) {
        me.jumping = 0;
        me.jumpStep = 0;
        return;
      }
      if (Mod(me.sprite->y, 16) == 0 && FollowRamp()) {
        me.jumping = 0;
        me.jumpStep = 0;
        return;
      }
    }
  }
  if (me.jumpStep >= 18) {
    OnGround();  // for its conveyor and fall-death effects
    me.jumping = 0;
    me.jumpStep = 0;
  }
}

void FallStep() {
  PlayerType& me = Me();
  if (me.jumping || me.riding || me.onRope) return;
  if (OnGround()) {
    // FallDeath runs before fallDistance is reset, while the length of the fall is still stored.
    FallDeath();
    me.falling = 0;
    GameState.fallDistance = -1;
    return;
  }
  if (FollowRamp()) {
    FallDeath();
    GameState.fallDistance = -1;
    me.walkDir = 0;
    return;
  }
  me.falling = 0;
  if (me.onRamp) return;
  me.sprite->y += 4;
  GameState.fallDistance += 4;
  me.onRamp = 0;
  me.rampDir = 6;
  me.walkDir = 0;
  me.falling = 1;
  StateChanged = 1;
}

void SnapToGrid4() {
  PlayerType& me = Me();
  auto snap = [](float& v) {
    const float r = Mod(v, 4);
    if (r == 1)
      v -= 1;
    else if (r == 2)
      v -= 2;
    else if (r == 3)
      v += 1;
  };
  // The height is left alone in mid-jump, so the arc is not disturbed. For x, 137 and 138 become
  // 136, and 139 becomes 140.
  if (me.jumpStep == 0) snap(me.sprite->y);
  snap(me.sprite->x);
}

void ResetPlayerState() {
  PlayerType& me = Me();
  GameState.dead = 0;
  me.riding = 0;
  me.carrier = NullSprite();
  me.onRope = 0;
  me.onConveyor = 0;
  me.onRamp = 0;
  me.jumping = 0;
  me.jumpStep = 0;
  me.falling = 0;
  me.sprite->flipped = GameState.checkpointFlip;
  me.walkDir = 0;
  GameState.blink = 0;
  if (SoundOn && JumpSound) JumpSound->rate = 1.0f;
  input::FlushKeys();
}

}  // namespace game
