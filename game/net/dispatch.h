// The chat lines of network play, added by the host's and the client's dispatchers alike.
#pragma once

#include "game/records.h"

namespace game {

// Adds a line to the chat panel: the oldest line scrolls out at the top.
void AddChatLine(const Text& line);

}  // namespace game
