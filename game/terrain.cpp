/*
 * Tests the own player's surroundings for ground, ceilings, walls and ramps. Tiles are probed
 * through TileAttributeAt, and ramps through the bytes of PixelMask. The tests are not pure
 * queries: they update the ramp, conveyor and falling fields and may shift the sprite vertically,
 * so an extra call can change the movement. OwnSlot must name a valid player.
 */
#include "game/terrain.h"

#include <cmath>

#include "game/death.h"
#include "game/movement.h"
#include "game/players.h"
#include "game/room.h"
#include "game/sprite.h"

namespace game {

namespace {

PlayerType& Me() { return Players[OwnSlot]; }
int X() { return static_cast<int>(Me().sprite->x); }
int Y() { return static_cast<int>(Me().sprite->y); }

}  // namespace

// The mask begins at room row 144 with 512 bytes a row, so (10, 146) reads byte 2 * 512 + 10 =
// 1034. Only 255 counts here, whereas MaskAny8 accepts any non-zero byte.
int MaskPixel(int x, int y) {
  return PixelMask.PeekU8(static_cast<int64_t>(y - 144) * 512 + x) == 255 ? 1 : 0;
}

int MaskAny8(int x, int y) {
  const int64_t first = static_cast<int64_t>(y - 144) * 512 + x;
  for (int64_t at = first; at < first + 8; ++at) {
    if (PixelMask.PeekU8(at) != 0) return 1;
  }
  return 0;
}

int OnGround() {
  PlayerType& me = Me();
  me.onConveyor = 0;
  if (me.onRope) return 0;
  if (me.onRamp) {
    FallDeath();
    return 1;
  }
  const int x = X(), y = Y();
  // Feet can rest on a tile only when y lies on a 16-pixel row.
  if (y % 16 != 0) return 0;
  int result = 0;
  int a = TileAttributeAt(x, y + 32);
  if (IsGround(a)) {
    result = 1;
  } else {
    a = TileAttributeAt(x + 18, y + 32);
    if (IsGround(a)) {
      result = 1;
    } else if (me.jumpStep >= 16 && me.walkDir == 2) {
      // At the end of a jump to the right the player is pulled one step onto a ledge it would
      // just miss.
      a = TileAttributeAt(x + 32, y + 32);
      if (IsGround(a)) {
        MoveRight();
        result = 1;
      }
    }
  }
  // a still holds the last tile probed, so the belt under the supporting foot decides. A belt sets
  // walkDir unless the player is walking against it.
  if (a == kAttrConveyorLeft && me.walkDir != 2) {
    me.walkDir = 1;
    me.onConveyor = 1;
  } else if (a == kAttrConveyorRight && me.walkDir != 1) {
    me.walkDir = 2;
    me.onConveyor = 1;
  }
  if (result == 1) FallDeath();
  return result;
}

int HeadBlocked() {
  const int x = X(), y = Y();
  if (y % 16 == 0 &&
      (TileAttributeAt(x, y - 16) == kAttrSolid || TileAttributeAt(x + 16, y - 16) == kAttrSolid))
    return 1;
  return 0;
}

// Returns 1 when the step is free, and also moves y by 4 along a ramp. rampDir 4 is a slope rising
// to the right, 3 one falling to the right, 6 none. Getting onto a ramp takes two mask pixels
// along the slope; staying on it takes one.
int CanMoveRight() {
  PlayerType& me = Me();
  auto& s = *me.sprite;
  if (!me.jumping) {
    int x = X(), y = Y();
    if (me.rampDir != 3 && MaskPixel(x + 16, y + 30)) {
      if (me.onRamp) {
        me.rampDir = 4;
        s.y -= 4;
        return 1;
      }
      if (MaskPixel(x + 20, y + 26)) {
        me.onRamp = 1;
        me.rampDir = 4;
        s.y -= 4;
        return 1;
      }
    }
    x = X(), y = Y();
    if (me.rampDir != 4 && MaskPixel(x + 8, y + 34)) {
      if (me.onRamp) {
        me.rampDir = 3;
        s.y += 4;
        return 1;
      }
      if (MaskPixel(x + 12, y + 38)) {
        me.onRamp = 1;
        me.rampDir = 3;
        s.y += 4;
        return 1;
      }
    }
    if (me.onRamp && me.rampDir == 4) s.y -= 4;  // the last step up at the top of a ramp
  }
  me.onRamp = 0;
  me.rampDir = 6;
  // Read again because the last ramp step may have changed y; the wall tests must use the new
  // height.
  const int x = X(), y = Y();
  if (TileAttributeAt(x + 20, y) == kAttrSolid || TileAttributeAt(x + 20, y + 16) == kAttrSolid) return 0;
  // Off the 16-pixel grid the 32-pixel body reaches a third tile row: at y 164 it covers 164 to
  // 195, and y + 32 probes the row starting at 192.
  if (me.jumpStep != 0 && y % 16 != 0 && TileAttributeAt(x + 20, y + 32) == kAttrSolid) return 0;
  return 1;
}

// Mirrors CanMoveRight with the same rampDir values, so slope 4 now leads down and slope 3 up.
int CanMoveLeft() {
  PlayerType& me = Me();
  auto& s = *me.sprite;
  if (!me.jumping) {
    int x = X(), y = Y();
    if (me.rampDir != 3 && MaskPixel(x + 14, y + 34)) {
      if (me.onRamp) {
        me.rampDir = 4;
        s.y += 4;
        return 1;
      }
      if (MaskPixel(x + 10, y + 38)) {
        me.onRamp = 1;
        me.rampDir = 4;
        s.y += 4;
        return 1;
      }
    }
    x = X(), y = Y();
    if (me.rampDir != 4 && MaskPixel(x + 4, y + 30)) {
      if (me.onRamp) {
        me.rampDir = 3;
        s.y -= 4;
        return 1;
      }
      if (MaskPixel(x, y + 26)) {
        me.onRamp = 1;
        me.rampDir = 3;
        s.y -= 4;
        return 1;
      }
    }
  }
  me.onRamp = 0;
  me.rampDir = 6;
  const int x = X(), y = Y();
  if (TileAttributeAt(x - 4, y) == kAttrSolid || TileAttributeAt(x - 4, y + 16) == kAttrSolid) return 0;
  if (me.jumpStep > 9 && TileAttributeAt(x - 4, y + 32) == kAttrSolid) return 0;
  return 1;
}

// Looks for the nearest mask pixels at 0, 4, 8 and 12 below the feet. A gap closes by 4 per call:
// found at 8, the player drops twice, and the third call sets onRamp.
int FollowRamp() {
  PlayerType& me = Me();
  if (me.onRope) return 0;
  const int x = X(), y = Y();
  for (int d = 0; d <= 12; d += 4) {
    if (MaskAny8(x + 8, y + 32 + d)) {
      if (d == 0) {
        me.onRamp = 1;
      } else {
        me.sprite->y += 4;
        me.onRamp = 0;
        me.falling = 1;
      }
      return 1;
    }
  }
  return 0;
}

}  // namespace game
