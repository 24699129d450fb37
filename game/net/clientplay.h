// A client's play: what happens to the local player is sent to the host, which keeps the world.
#pragma once

#include "game/net/play.h"

namespace game {

NetPlay& ClientPlay();

}  // namespace game
