// The host's roster of connected players and its dispatcher of the clients' messages.
#pragma once

#include <cstdint>
#include <optional>

namespace game {

// The host's network step of every frame: the clients' messages, then the host tick.
void HostMessages();

// Pickups collected by each team in the running team game.
extern int32_t BlueCollected, RedCollected;

// Applies a pickup collected by the player in collectorSlot: the host's world forgets it, the
// players concerned are told, and a team game may end.
void HostPickupCollected(int room, int pickupIndex, int collectorSlot);

// The roster slot (1-15) of a client's network id; the host never takes a slot from a message.
std::optional<int> SlotOfSender(int32_t netId);

// Asks the player in slot `asked` for the live state of room on behalf of `requester` (0 for the
// host itself); only that player's answer about that room is accepted afterwards.
void AskRoomState(int asked, int requester, int room);

// Starts a fresh roster for a new hosted session: every entry free, the host's own entry 0.
void ResetRoster();
// The roster as the host tells it to everybody after a player names itself.
void BroadcastRoster();

// Whether the player in slot has met the goal of the running mode as far as the host knows it
// (a client's claim of a win is checked against this before the game ends).
bool HostConfirmsWin(int slot);
// Forgets what players collected towards a win, at the start of every game.
void ResetWinProgress();

}  // namespace game
