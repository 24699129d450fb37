// Win claims of the pickup games. The host's credit decides who collected what: a pickup taken by
// two players in the same moment counts for the one whose report the host took first. A client's
// claim of a win waits a short time for the report that confirms it (a claim may overtake it on the
// way) and is refused after that; the client's own count follows the host's credit, carried by its
// score in the world broadcast, so a claim the host refused does not leave its screen at the goal.
#pragma once

#include <cstdint>

namespace game {

// How long the host keeps a claim it cannot confirm yet before it refuses it.
inline constexpr int32_t kClaimSettleMs = 1000;
// How long a client keeps its own count after its last pickup report before it takes the host's
// credit instead: the report and the credit it earns may still be on their way.
inline constexpr int32_t kCreditWaitMs = 750;

// Host: whether the running game counts the pickups the host credited (the collect games) rather
// than the scores the clients report.
bool HostCountsCredit();
// Host: a claim of the player in slot arrived now; whether one waits; forgetting it or all.
void NoteClaim(int slot);
bool ClaimWaiting(int slot);
void ForgetClaim(int slot);
void ForgetClaims();
// Host: refuses the claims of the pickup games that waited kClaimSettleMs without being confirmed.
// A race claim waits for the state report that puts the player in the target room.
void ExpireClaims();

// Client: its own pickup report, or its own claim of a win, just went to the host.
void NoteOwnPickupReport();
void NoteOwnClaim();
// Client: the own entry of the host's world broadcast, with the score the host gives it. In a
// running collect game the own count takes that score once no own report can still be on its way,
// and claims the win when the host's credit meets the goal that the own count did not. In a race
// the state report that confirms a claim is not sent as reliable, so while the game runs after the
// own claim, every broadcast has the own state reported again.
void OwnWorldEntry(int32_t credited);

}  // namespace game
