// The end of the program after a failure it cannot go on from.
#pragma once

#include "game/records.h"

namespace game {

// Ends the program after a fatal failure: the text to standard error, exit status -1.
[[noreturn]] void FatalError(const Text& text);

}  // namespace game
