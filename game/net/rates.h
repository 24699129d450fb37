// On the host: how often one client may make the host act on a message of each form. The rates of
// the forms are in messages.h; this is each slot's allowance against them. They keep one client from
// making the host relay or broadcast without end, and lie far above what a player can type or do.
#pragma once

#include <cstdint>

#include "game/net/messages.h"

namespace game {

// Whether the client in slot (with that network id) may have one more message of this form handled
// now; takes it from the client's allowance when it may. A slot taken by another player starts with
// a full allowance. A form without a rate is always heard.
bool WithinRate(int slot, int32_t netId, const msg::FormInfo& form);
// Every slot's allowance full again (a new session).
void ResetRates();

}  // namespace game
