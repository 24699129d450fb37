// The 16 player slots: every machine's players, the host's roster of them, and the local slot.
#pragma once

#include <array>
#include <cstdint>

#include "game/records.h"

namespace game {

inline constexpr int kMaxPlayers = 16;
extern std::array<PlayerType, kMaxPlayers> Players;
// The host's record of every slot (network play keeps it).
extern std::array<PlayersDetails, kMaxPlayers> Roster;
extern uint8_t OwnSlot;  // 255 until a session assigns a slot

// A fresh roster: every entry new with netId -1, room 180, x and y 999, followed slot 99; the host
// tick's due time and a new rope with it (start-up step 10; the host's roster starts this way too).
void CreateRoster();

}  // namespace game
