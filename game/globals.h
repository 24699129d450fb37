// Every table and value of the game, through the headers of the modules that own them. Nothing in
// game/ includes this; it serves code written before the tables moved beside their owners and goes
// once that code includes the owners' headers itself.
#pragma once

#include "game/catalogue.h"
#include "game/chatpanel.h"
#include "game/enemies.h"
#include "game/gamestate.h"
#include "game/menu.h"
#include "game/movement.h"
#include "game/pickups.h"
#include "game/playercolour.h"
#include "game/players.h"
#include "game/records.h"
#include "game/room.h"
#include "game/rope.h"
#include "game/screen.h"
#include "game/settings.h"
#include "game/sound.h"
#include "game/sprite.h"
#include "game/tables.h"
#include "game/text.h"
#include "game/tick.h"
#include "game/util.h"
