// Quitting the program outside a session.
#pragma once

namespace game {

// Ends the program as quitting from the menu does: the settings file is written, the tune released,
// exit status 0. The window's close button ends the program this way outside a session.
[[noreturn]] void EndProgram();

}  // namespace game
