// The two lines of text that describe a game mode, as the lobby and the waiting rooms show them.
#pragma once

namespace game {

// Sets GameState.modeTitle and modeText for a mode.
void DescribeMode(int mode);

}  // namespace game
