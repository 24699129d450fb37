/*
 * Marks the local player dead, on request or after a fall of over 80 pixels.
 */
#include "game/death.h"

#include "game/gamestate.h"
#include "game/sound.h"

namespace game {

void KillPlayer() {
  GameState.dead = 1;
  if (SoundOn && DieSound) DieSound->Play(-1.0f, 1.0f);
}

void FallDeath() {
  // Exactly 80 is survived; -1 means no fall is measured.
  if (GameState.fallDistance != -1 && GameState.fallDistance > 80) KillPlayer();
}

}  // namespace game
