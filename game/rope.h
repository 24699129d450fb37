// The swinging rope of a room and the carriers the player rides.
#pragma once

#include "game/records.h"
#include "platform/stream/stream.h"

namespace game {

// Makes the rope's anchor and 32 segment sprites and sets its swing state.
void BuildRope();
// One swing step: places the segments and carries a hanging player. Does nothing without a rope.
void SwingRope();
// Attaches the player to the lowest segment it touches, once the grab delay has run out.
void GrabRope();
// Keeps a riding player on top of its carrier.
void RideCarrier();

// The rope of the current room, and the rope table (256 bytes, "pictures/rope.bin").
extern RopeType Rope;
extern platform::stream::Bank RopeTableBank;

}  // namespace game
