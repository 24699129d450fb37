/*
 * Carries a game on the host from its announced start to its result and keeps the clients told.
 * HostTick drives it: it broadcasts the roster at an interval, starts an announced game once its
 * time has passed, then applies the tag rules or the time limit. HostGameMode is non-zero from
 * announcement to end, and HostGameStarted becomes 1 only when play begins. EndGame and AbortGame
 * both clear that state and take the host's player back to the lobby.
 */
#include "game/net/client.h"
#include "game/net/hosttick.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "game/gamemode.h"
#include "game/gamestate.h"
#include "game/pickups.h"
#include "game/playercolour.h"
#include "game/hud.h"
#include "game/net/binding.h"
#include "game/net/host.h"
#include "game/net/protocol.h"
#include "game/net/winclaims.h"
#include "game/players.h"
#include "game/room.h"
#include "game/roomnumbers.h"
#include "game/sprite.h"
#include "game/text.h"
#include "game/util.h"
#include "platform/system/system.h"

namespace game {

int32_t HostGameMode = 0, HostGameAnnounced = 0, HostGameStart = 0, HostGameStarted = 0, HostGameEnd = 0;
int32_t HostTickDue = 0;

namespace {

constexpr int32_t kTagGraceMs = 5000;
int32_t TagStartTime = 0;

// Two clocks are in use and their values must not be mixed: GameTimer measures the announced start
// and the end of timed games, Now measures the broadcast interval and the tag grace.
int32_t GameTimer() { return LibraryEntryPoints.ZRV_GetTimer(); }
int32_t Now() { return platform::sys::MilliSecs(); }

bool Named(int slot) { return !Roster[slot].name.empty(); }
// Any room but the lobby counts, so a named player who goes back to the lobby drops out of
// tagging, the IT count and the timed result.
bool Playing(int slot) { return Named(slot) && Roster[slot].room != kLobbyRoom; }

void ClearHostGame() {
  // HostGameEnd keeps its old value; that does no harm because HostTick looks at it only while
  // HostGameStarted is 1, and StartTheGame sets it anew for each timed mode.
  HostGameStarted = HostGameMode = HostGameAnnounced = HostGameStart = 0;
  ActivateAllPickups();
}

void WorldBroadcast() {
  std::vector<WorldEntry> entries;
  RedTeamScore = 0;
  BlueTeamScore = 0;
  for (int i = 0; i < kMaxPlayers; ++i) {
    if (!Named(i)) continue;
    const PlayersDetails& r = Roster[i];
    entries.push_back({i, r.x, r.y, r.flipped, r.room, r.score, r.lives, r.followedSlot});
    if (r.team == 1) RedTeamScore += Players[i].score;
    if (r.team == 2) BlueTeamScore += Players[i].score;
    // Slot 0 is the host's own player, so it is sent and scored but its Players record is not
    // overwritten from the roster.
    if (i == 0) continue;
    PlayerType& p = Players[i];
    p.sprite->x = static_cast<float>(r.x);
    p.sprite->y = static_cast<float>(r.y);
    p.sprite->flipped = r.flipped;
    p.room = r.room;
    p.score = r.score;
    p.lives = r.lives;
    p.followedSlot = r.followedSlot;
    // When the player being followed changes rooms the view goes along; if that player went to the
    // lobby, following stops before the room is loaded.
    if (GameState.following && GameState.followedSlot == i && p.room != GameState.room) {
      GameState.room = p.room;
      if (p.room == kLobbyRoom) StopFollowingState();
      LoadRoom();
    }
    if (p.room == GameState.room)
      p.sprite->Show();
    else
      p.sprite->Hide();
    // The walking frame advances only when x has changed since the last broadcast, cycling 0, 1,
    // 2, 3, 0, so a player standing still keeps one frame.
    if (r.x != p.lastX) p.sprite->frame = (p.sprite->frame + 1) % 4;
    p.lastX = r.x;
  }
  if (!entries.empty()) SendWorldState(entries);
}

// The first IT of a tag game: slots outside the lobby draw in turn until one draws above 90. With
// nobody outside the lobby there is nobody to draw, and after many passes the first candidate is
// taken, so the draw always ends.
std::optional<int> DrawFirstIt() {
  std::vector<int> candidates;
  for (int slot = 0; slot < kMaxPlayers; ++slot)
    if (Playing(slot)) candidates.push_back(slot);
  if (candidates.empty()) return std::nullopt;
  for (int pass = 0; pass < 100; ++pass) {
    for (int slot : candidates)
      if (platform::sys::Rand(0, 100) > 90) return slot;
  }
  return candidates.front();
}

void StartTheGame() {
  const int mode = HostGameMode;
  std::optional<int> itSlot;
  if (mode == kGoldenMode) {
    for (int i = 0; i <= PickupLastIndex && i < kMaxPickups; ++i) Pickups[i].active = 0;
    // Three draws that may hit the same pickup, so one to three end up active. Index 0 is never
    // drawn, and with PickupLastIndex below 1 none is activated.
    for (int n = 0; n < 3 && PickupLastIndex >= 1; ++n) {
      const int i = platform::sys::Rand(1, PickupLastIndex);
      Pickups[i].active = 1;
      std::printf("%d\n", Pickups[i].room);
    }
    std::fflush(stdout);
  }
  if (mode == kFlagMode) {
    for (int i = 0; i <= PickupLastIndex && i < kMaxPickups; ++i) Pickups[i].active = 0;
  }
  if (mode == kTagMode) {
    for (auto& r : Roster) r.isIt = 0;
    itSlot = DrawFirstIt();
    if (!itSlot) {
      // This must come before HostGameStarted is set: EndGame clears the mode and the start time,
      // so HostTick neither runs the tag rules nor tries this start again.
      EndGame("no winner");
      return;
    }
    Roster[*itSlot].isIt = 1;
    SetPlayerColour(*itSlot, kItColour);
  }
  SendGameStart(itSlot);
  SendGameAnnounce(HostGameMode, HostGameStart, HostGameStarted);
  if (GameMode(mode).IsTimed()) HostGameEnd = GameTimer() + GameMode(mode).DurationMs();
  StateChanged = 1;
  if (mode == kTagMode) {
    GameState.room = kTagStartRoom;
    TagStartTime = Now();
    if (*itSlot == 0) GameState.itSince = Now();
    LoadRoom();
  } else if (GameMode(mode).IsTeam()) {
    // A team game does not move the host to a start room; a host waiting in the team room gets its
    // exits opened instead.
    if (GameState.room == kTeamRoom) OpenTeamRoomExits();
    if (GameMode(mode).IsTimed()) GameState.gameTime = GameTimer() + GameMode(mode).DurationMs();
  } else {
    GameState.room = kStartRoom;
    EnterRoom();
    if (GameMode(mode).IsTimed()) GameState.gameTime = GameTimer() + GameMode(mode).DurationMs();
  }
  GameState.gameStarted = 1;
  HostGameStarted = 1;
}

void TagRules() {
  // For the first 5000 ms nobody is tagged, and the check for the end of the game is held back
  // too.
  if (Now() - TagStartTime <= kTagGraceMs) return;
  for (int i = 0; i < kMaxPlayers; ++i) {
    if (!Roster[i].isIt || !Playing(i)) continue;
    for (int j = 0; j < kMaxPlayers; ++j) {
      if (j == i || !Playing(j) || Roster[j].isIt || Roster[j].room != Roster[i].room) continue;
      if (RectsOverlap(Roster[i].x + 2, Roster[i].y, 16, 32, Roster[j].x + 2, Roster[j].y, 16, 32)) {
        // Takes effect within this same pass: if 0 is IT and touches 1, and 1 touches 2, all three
        // are IT after one tick. A newly tagged slot below i does its own tagging on the next
        // tick.
        Roster[j].isIt = 1;
        SendTagged(j);
        SetPlayerColour(j, kItColour);
      }
    }
  }
  // The game is decided by the players still in it: it ends when at most one of them is not IT.
  int playing = 0, it = 0;
  for (int slot = 0; slot < kMaxPlayers; ++slot) {
    if (!Playing(slot)) continue;
    ++playing;
    if (Roster[slot].isIt) ++it;
  }
  // With four playing the game goes on at two IT and ends at three, the remaining player winning.
  // A lone player who is not IT wins at once (0 >= 0); if everybody left is IT, or nobody is left,
  // there is no winner.
  if (it >= playing - 1) {
    for (int slot = 0; slot < kMaxPlayers; ++slot) {
      if (Playing(slot) && !Roster[slot].isIt) {
        EndGame(Roster[slot].name);
        return;
      }
    }
    EndGame("no winner");
  }
}

void TimedEnd() {
  if (HostGameEnd - GameTimer() > 0) return;
  if (GameMode(HostGameMode).Family() == ModeFamily::kTeamTimed) {
    // A team timed game is won by the team that collected more when the time is up.
    if (BlueCollected > RedCollected)
      EndGame("** BLUE WIN **");
    else if (RedCollected > BlueCollected)
      EndGame("** RED WIN **");
    else
      EndGame("no winner");
    return;
  }
  // Starting at -1 lets a score of 0 win, and the strict comparison gives a tie to the lowest
  // slot: scores 40, 70, 70 in slots 0 to 2 make slot 1 the winner.
  int winner = 0, best = -1;
  for (int slot = 0; slot < kMaxPlayers; ++slot) {
    if (Playing(slot) && Roster[slot].score > best) {
      best = Roster[slot].score;
      winner = slot;
    }
  }
  EndGame(Roster[winner].name);
}

}  // namespace

void ActivateAllPickups() {
  for (int i = 0; i <= PickupLastIndex && i < kMaxPickups; ++i) Pickups[i].active = 1;
}

void ResetHostGame() {
  HostGameMode = HostGameAnnounced = HostGameStart = HostGameStarted = HostGameEnd = 0;
  TagStartTime = 0;
  HostTickDue = Now() + HostTickInterval;
}

void HostTick() {
  ExpireClaims();
  if (Now() - HostTickDue > 0) {
    WorldBroadcast();
    // Counted from now and not from the missed due time, so a long frame is followed by one
    // broadcast instead of a burst to catch up.
    HostTickDue = Now() + HostTickInterval;
  }
  // A cleared game has HostGameStart 0 and can never start here. StartTheGame sets HostGameStarted
  // itself, so the rules below already run in the tick that starts the game.
  if (HostGameStarted == 0 && HostGameStart > 1 && GameTimer() > HostGameStart) StartTheGame();
  if (HostGameStarted == 1) {
    if (HostGameMode == kTagMode)
      TagRules();
    else if (GameMode(HostGameMode).IsTimed())
      TimedEnd();
  }
}

int AbortGame() {
  SendGameAbort();
  ClearHostGame();
  // The host's own player leaves the game as the clients do.
  if (GameState.room != kLobbyRoom || GameState.gameMode != 0) BackToLobby();
  return 0;
}

int EndGame(const Text& text) {
  if (HostGameMode == 0) return 0;  // a game ends once
  SendGameOverText(text);
  GameState.gameStarted = 0;
  // A text beginning with '*', such as "** RED WIN **", is shown as it stands; anything else is
  // wrapped as a name, so "Ann" becomes "Last winner was *Ann*".
  GameState.message = (!text.empty() && text[0] == '*') ? Justify(text, 32, "C")
                                                        : Justify("Last winner was *" + text + "*", 32, "C");
  ClearHostGame();
  BackToLobby();
  return 0;
}

int DeclareWin() {
  // A client only reports its win and leaves its own game state alone here; the host ends the game
  // directly, for its team in a team mode. A host with team neither 1 nor 2 ends nothing.
  if (!IsHost) {
    SendGameOverSlot(OwnSlot);
    NoteOwnClaim();
    return 0;
  }
  if (GameMode(HostGameMode).IsTeam()) {
    if (Roster[0].team == 2)
      EndGame("** BLUE WIN **");
    else if (Roster[0].team == 1)
      EndGame("** RED WIN **");
    return 0;
  }
  EndGame(Roster[0].name);
  return 0;
}

}  // namespace game
