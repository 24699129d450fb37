// Terrain probes: ground under the feet, a ceiling over the head, a wall ahead, ramps to climb,
// descend or stand on. They read the tile attributes of the current room and the ramp pixel mask
// at fixed offsets from the local player's sprite; several also move the player (a ramp step, a
// conveyor, one step onto a ledge), as noted with each.
#pragma once

#include "game/tileattributes.h"

namespace game {

// 1 when the player is supported. Lands the player on conveyors and runs the fall-death test.
int OnGround();
// 1 when a solid tile is directly over the head (only at tile-aligned heights).
int HeadBlocked();
// 1 when a step of 4 pixels is allowed; a ramp step moves y by 4 and skips the wall test.
int CanMoveRight();
int CanMoveLeft();
// 1 when on a ramp or sinking onto one (moves the player down 4 pixels toward it).
int FollowRamp();
// Ramp mask probes at screen pixels; outside the mask they give 0.
int MaskPixel(int x, int y);
int MaskAny8(int x, int y);

}  // namespace game
