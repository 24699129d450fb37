// The local player's movement: arrow keys and Space, walking in 4-pixel steps, the fixed jump arcs,
// falling 4 pixels per tick, the 4-pixel grid, and the reset after a death or a room change. All of
// it runs inside the game tick, so positions never change between ticks.
#pragma once

#include <cstdint>

namespace game {

void PlayerInput();
void MoveLeft();
void MoveRight();
void JumpStep();
void FallStep();
void SnapToGrid4();
void ResetPlayerState();

// The jump arcs: JumpTable rows of vertical steps, JumpRateTable the rate of each step; JumpRow is
// the row of the jump under way.
inline constexpr int kJumpRows = 5, kJumpSteps = 18;
extern int32_t JumpTable[kJumpRows][kJumpSteps];  // rows 0-3 filled, row 4 all 0
inline constexpr int kJumpRates = 19;
extern float JumpRateTable[kJumpRates];
extern int32_t JumpRow;

}  // namespace game
