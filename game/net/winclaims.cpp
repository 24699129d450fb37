/*
 * Keeps the times of waiting win claims on the host, and on a client brings the score into line
 * with the host's credit. NoteClaim starts a claim's time, ExpireClaims drops it when it is too
 * old, and OwnWorldEntry does the client's part for each broadcast. ForgetClaims clears the state
 * of both sides.
 */
#include "game/net/winclaims.h"

#include <optional>

#include "game/gamemode.h"
#include "game/gamestate.h"
#include "game/players.h"
#include "game/net/hosttick.h"
#include "platform/system/system.h"

namespace game {

namespace {

// The millisecond count at which each slot's waiting claim came.
std::optional<int32_t> ClaimTimes[kMaxPlayers];
// The millisecond count of the client's own latest pickup report.
std::optional<int32_t> OwnReportTime;
// Whether the client's own claim of a win waits for the game's end.
bool OwnClaimWaits = false;

bool InSlots(int slot) { return slot >= 0 && slot < kMaxPlayers; }
bool CollectMode(int mode) { return GameMode(mode).Family() == ModeFamily::kCollect; }

}  // namespace

bool HostCountsCredit() { return HostGameStarted == 1 && CollectMode(HostGameMode); }

// A second claim from the same slot restarts its time.
void NoteClaim(int slot) {
  if (InSlots(slot)) ClaimTimes[slot] = platform::sys::MilliSecs();
}

bool ClaimWaiting(int slot) { return InSlots(slot) && ClaimTimes[slot].has_value(); }

void ForgetClaim(int slot) {
  if (InSlots(slot)) ClaimTimes[slot].reset();
}

void ForgetClaims() {
  for (auto& t : ClaimTimes) t.reset();
  OwnReportTime.reset();
  OwnClaimWaits = false;
}

void ExpireClaims() {
  if (GameMode(HostGameMode).HasRaceTarget()) return;
  const int32_t now = platform::sys::MilliSecs();
  for (auto& t : ClaimTimes)
    if (t && now - *t >= kClaimSettleMs) t.reset();
}

void NoteOwnPickupReport() { OwnReportTime = platform::sys::MilliSecs(); }

void NoteOwnClaim() { OwnClaimWaits = true; }

void OwnWorldEntry(int32_t credited) {
  const int mode = GameState.gameMode;
  if (IsHost || GameState.gameStarted != 1 || OwnSlot >= kMaxPlayers) {
    OwnClaimWaits = false;
    return;
  }
  if (GameMode(mode).HasRaceTarget() && OwnClaimWaits) StateChanged = 1;
  if (!CollectMode(mode)) return;
  PlayerType& me = Players[OwnSlot];
  if (credited == me.score) return;
  // A credit that lags behind a fresh report would take back a pickup just counted, so the own
  // count stands for 750 ms.
  if (OwnReportTime && platform::sys::MilliSecs() - *OwnReportTime < kCreditWaitMs) return;
  const int32_t goal = GameMode(mode).PickupsToWin();
  // Must be worked out before the score is overwritten. With a goal of 10, score 9 and credit 10
  // claim the win; score 10 and credit 9 only lower the score to 9, and a later credit of 10 then
  // claims.
  const bool reached = me.score < goal && credited >= goal;
  me.score = credited;
  StateChanged = 1;
  if (reached) DeclareWin();
}

}  // namespace game
