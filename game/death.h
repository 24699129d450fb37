// The local player's death: what kills it wherever it happens (a long fall, a deadly tile, an
// enemy, a floor without a room below).
#pragma once

namespace game {

// Kills the local player: dead := 1 and the die sound.
void KillPlayer();
// Kills when the fall that just ended was longer than 80 pixels.
void FallDeath();

}  // namespace game
