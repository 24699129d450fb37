// The host's play: what happens to the host's own player is applied the way the same news from a
// client is applied, and the others are told as they would be of a client's.
#pragma once

#include "game/net/play.h"

namespace game {

NetPlay& HostPlay();

}  // namespace game
