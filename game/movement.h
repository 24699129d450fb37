// The local player's movement: arrow keys and Space, walking in 4-pixel steps, the fixed jump arcs,
// falling 4 pixels per tick, the 4-pixel grid, and the reset after a death or a room change. All of
// it runs inside the game tick, so positions never change between ticks.
#pragma once

namespace game {

void PlayerInput();
void MoveLeft();
void MoveRight();
void JumpStep();
void FallStep();
void SnapToGrid4();
void ResetPlayerState();

}  // namespace game
