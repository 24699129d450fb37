#include "game/net/host.h"

#include <algorithm>
#include <string>
#include <vector>

#include "game/catalogue.h"
#include "game/gamemode.h"
#include "game/gamestate.h"
#include "game/playercolour.h"
#include "game/net/binding.h"
#include "game/net/client.h"
#include "game/net/dispatch.h"
#include "game/net/hosttick.h"
#include "game/net/messages.h"
#include "game/net/protocol.h"
#include "game/net/rates.h"
#include "game/net/winclaims.h"
#include "game/pickups.h"
#include "game/players.h"
#include "game/room.h"
#include "game/roomnumbers.h"
#include "game/sprite.h"
#include "game/text.h"

namespace game {

int32_t BlueCollected = 0, RedCollected = 0;

namespace {

// Pickups each slot collected in the running game, and whether it took a golden pickup or the
// other team's flag.
int32_t CollectedBySlot[kMaxPlayers] = {};
bool TookWinningItem[kMaxPlayers] = {};
// The room-state query outstanding for each requesting slot: the slot asked and the room. An
// answer is taken only from the player that was asked, about the room it was asked for, and only
// once, so no player can push a made-up room state to somebody who did not ask it for one.
struct RoomQuery {
  int asked = -1;
  int room = -1;
};
RoomQuery RoomQueries[kMaxPlayers];

// Whether the sender answers the query outstanding for requester about room; the query is
// settled when it does.
bool SettlesRoomQuery(int sender, int requester, int room) {
  RoomQuery& q = RoomQueries[requester];
  if (q.asked != sender || q.room != room) return false;
  q = RoomQuery{};
  return true;
}

void ForgetRoomQueriesOf(int slot) {
  for (int i = 0; i < kMaxPlayers; ++i) {
    if (i == slot || RoomQueries[i].asked == slot) RoomQueries[i] = RoomQuery{};
  }
}

void EndGameFor(int slot) {
  ForgetClaim(slot);
  if (GameMode(GameState.gameMode).IsTeam()) {
    if (Roster[slot].team == 2)
      EndGame("** BLUE WIN **");
    else if (Roster[slot].team == 1)
      EndGame("** RED WIN **");
  } else {
    EndGame(Roster[slot].name);
  }
}

// A claim of the player in slot, now or kept from before, that the host can confirm ends the game.
// A client claims a race win the moment it enters the target room, ahead of the state report that
// puts it there, and any claim may overtake the pickup report it rests on (see winclaims.h).
void CheckClaim(int slot) {
  if (ClaimWaiting(slot) && HostGameMode != 0 && HostConfirmsWin(slot)) EndGameFor(slot);
}

Text TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

void PlayerJoined(int32_t netId) {
  for (int slot = 1; slot < kMaxPlayers; ++slot) {
    if (Roster[slot].netId == -1) {
      // A fresh entry: nothing of the slot's previous player (team, score, skin, lives) carries over.
      PlayersDetails& r = Roster[slot];
      r = PlayersDetails{};
      r.netId = netId;
      r.room = kLobbyRoom;
      r.x = 999;
      r.y = 999;
      r.lives = 9;
      r.followedSlot = kNoFollowedSlot;
      Players[slot].team = 0;
      Players[slot].score = 0;
      Players[slot].lives = 9;
      return;
    }
  }
  // No free slot: the player cannot take part, so it is dropped rather than left waiting.
  LibraryEntryPoints.ZRV_DestroyPlayer(netId);
}

void PlayerLeft(int32_t netId) {
  const auto slot = SlotOfSender(netId);
  if (!slot) return;
  PlayersDetails& r = Roster[*slot];
  r.netId = -1;
  r.name.clear();
  r.room = kLobbyRoom;
  r.x = 0;
  r.y = 0;
  r.isIt = 0;
  ForgetRoomQueriesOf(*slot);
  SendPlayerLeft(*slot);
  Players[*slot].sprite->Hide();
  Players[*slot].name.clear();
  Players[*slot].followedSlot = kNoFollowedSlot;
}

// A client's own state goes into its roster entry; in the collect games its score is what the host
// credited, whatever it reports.
void PlayerState(const PlayerStateMsg& m, int sender) {
  ApplyPlayerState(sender, OwnState{m.x, m.y, m.flipped, m.room, m.score, m.lives, m.followedSlot});
}

void PlayerInfo(const PlayerInfoMsg& m, int sender) {
  // The slot digits after the name are the sender's own (the reader checked them).
  const Text name = m.nameAndSlot.substr(0, 8);
  Roster[sender].name = name;
  PlayerType& p = Players[sender];
  p.name = name;
  int skin = m.skin;
  if (skin < 0 || skin > SkinCount) skin = 0;
  if (skin != p.skin) {
    p.sprite->Free();
    p.skin = skin;
    p.sprite = sprite::CreateAtTopLeft(SkinImages[skin]);
    p.sprite->SetColour(static_cast<float>(p.colourR), static_cast<float>(p.colourG),
                        static_cast<float>(p.colourB));
    p.sprite->SetPosition(999, 999);
  }
  Roster[sender].x = 999;
  Roster[sender].y = 999;
  Roster[sender].skin = skin;
  p.skin = skin;
  BroadcastRoster();
}

void RoomStateRequest(const RoomAskMsg& m, int sender) {
  for (int i = 0; i < kMaxPlayers; ++i) {
    if (i == sender || Roster[i].netId == -1 || Roster[i].room != m.room) continue;
    // While the host watches another player its own view is not of its own room: ask the next one.
    if (i == 0 && GameState.following) continue;
    if (i == 0) {
      SendRoomState(sender, sender, m.room, true);
    } else {
      AskRoomState(i, sender, m.room);
    }
    return;
  }
  SendPickupListTo(Roster[sender].netId, m.room);
}

void RoomStateAnswer(RoomStateMsg m, int sender) {
  if (!FitsRoom(m) || !SettlesRoomQuery(sender, m.requester, m.room)) return;
  if (m.requester != 0) {
    if (Roster[m.requester].netId == -1) return;
    m.pickupList = PickupListText(m.room);
    msg::Send<msg::RoomStateToRequester>(m, msg::To::Slot(m.requester));
    return;
  }
  if (m.room == GameState.room) ApplyRoomState(m, false);
  AwaitingRoomState = 0;
  SpawnRoomPickups();
}

// A player asked for a room's state has none to give (it left the room): the asker gets the
// room's pickup list instead, or, when the host asked, the host places the pickups itself.
void RoomStateUnavailable(const RoomStateUnavailableMsg& m, int sender) {
  if (!SettlesRoomQuery(sender, m.requester, m.room)) return;
  if (m.requester == 0) {
    AwaitingRoomState = 0;
    SpawnRoomPickups();
  } else if (Roster[m.requester].netId != -1) {
    SendPickupListToSlot(m.requester, m.room);
  }
}

// The choice is passed on to everybody as it came.
template <class F>
void TeamChoice(const SlotMsg& m, int sender, int team) {
  msg::Send<F>(m);
  ApplyTeamChoice(sender, team);
}

// The message at the head of the queue as form F from the client in slot: nothing when it does not
// fit its form, or when the client sends that form faster than any player can.
template <class F>
std::optional<typename F::Msg> FromClient(int slot, int32_t netId) {
  auto m = msg::Read<F>(msg::Sender::Client(slot));
  if (m && !WithinRate(slot, netId, F::info)) return std::nullopt;
  return m;
}

// One message from the client in slot. The reader drops what claims another player's slot: the
// host never takes a slot from what a client says.
void ClientMessage(const Incoming& in, int sender) {
  const int32_t netId = in.SenderId();
  switch (in.Type()) {
    case kChatMsg:
      if (const auto m = FromClient<msg::Chat>(sender, netId)) {
        AddChatLine(m->line);
        msg::Send<msg::Chat>(*m);
      }
      break;
    case kPlayerStateMsg:
      if (const auto m = FromClient<msg::PlayerState>(sender, netId)) PlayerState(*m, sender);
      break;
    case kHandshakeMsg:
      if (FromClient<msg::HandshakeRequest>(sender, netId)) SendHandshakeReply(sender);
      break;
    case kPlayerInfoMsg:
      if (const auto m = FromClient<msg::PlayerInfo>(sender, netId)) PlayerInfo(*m, sender);
      break;
    case kPickupTakenMsg:
      if (const auto m = FromClient<msg::PickupReport>(sender, netId)) {
        ApplyPickupTaken(sender, m->room, m->index);
      }
      break;
    case kRoomStateRequestMsg:
      if (const auto m = FromClient<msg::RoomStateRequest>(sender, netId)) RoomStateRequest(*m, sender);
      break;
    case kRoomStateMsg:
      if (auto m = FromClient<msg::RoomStateAnswer>(sender, netId)) RoomStateAnswer(std::move(*m), sender);
      break;
    case kJoinRequestMsg:
      if (FromClient<msg::JoinRequest>(sender, netId) && HostGameMode != 0)
        SendJoinRunningGame(netId, HostGameMode, HostGameStart, HostGameEnd);
      break;
    case kGameInfoRequestMsg:
      if (FromClient<msg::GameInfoRequest>(sender, netId))
        SendGameAnnounce(HostGameMode, HostGameStart, HostGameStarted);
      break;
    case kGameOverMsg:
      if (FromClient<msg::WinClaim>(sender, netId) && HostGameMode != 0 && HostGameStarted) {
        // Messages between two machines may arrive in another order than they were sent, so a claim
        // that the host cannot confirm yet is kept: the report that meets the goal (the last pickup,
        // the golden one, the flag, the arrival in the race's room) may still be on its way. It is
        // confirmed by that report, or refused (winclaims.h).
        NoteClaim(sender);
        CheckClaim(sender);
      }
      break;
    case kJoinBlueTeamMsg:
      if (const auto m = FromClient<msg::JoinBlueTeam>(sender, netId))
        TeamChoice<msg::JoinBlueTeam>(*m, sender, 2);
      break;
    case kJoinRedTeamMsg:
      if (const auto m = FromClient<msg::JoinRedTeam>(sender, netId))
        TeamChoice<msg::JoinRedTeam>(*m, sender, 1);
      break;
    case kRoomStateUnavailableMsg:
      if (const auto m = FromClient<msg::RoomStateUnavailable>(sender, netId))
        RoomStateUnavailable(*m, sender);
      break;
    default:
      break;
  }
}

}  // namespace

void ApplyPlayerState(int slot, const OwnState& state) {
  if (slot < 0 || slot >= kMaxPlayers) return;
  PlayersDetails& r = Roster[slot];
  r.x = state.x;
  r.y = state.y;
  r.flipped = state.flipped ? 1 : 0;
  if (state.room >= 1 && state.room <= 255) r.room = state.room;
  // In a collect game a client's score is what the host credited, whatever it reports; the host's
  // own count is its own.
  r.score = (slot != 0 && HostCountsCredit()) ? CollectedBySlot[slot] : state.score;
  r.lives = static_cast<uint8_t>(state.lives);
  const int followed = state.followedSlot;
  r.followedSlot = static_cast<uint8_t>(followed >= 0 && followed < kMaxPlayers ? followed : kNoFollowedSlot);
  CheckClaim(slot);
}

void ApplyPickupTaken(int slot, int room, int pickupIndex) {
  if (slot < 0 || slot >= kMaxPlayers) return;
  HostPickupCollected(room, pickupIndex, slot);
  CheckClaim(slot);
}

void ApplyTeamChoice(int slot, int team) {
  if (slot < 0 || slot >= kMaxPlayers) return;
  Roster[slot].team = team;
  Players[slot].team = team;
  SetTeamColour(slot, team);
}

std::optional<int> SlotOfSender(int32_t netId) {
  if (netId == -1 || netId == 0) return std::nullopt;
  for (int slot = 1; slot < kMaxPlayers; ++slot) {
    if (Roster[slot].netId == netId) return slot;
  }
  return std::nullopt;
}

void AskRoomState(int asked, int requester, int room) {
  if (asked < 1 || asked >= kMaxPlayers || requester < 0 || requester >= kMaxPlayers) return;
  RoomQueries[requester] = RoomQuery{asked, room};
  SendRoomStateQuery(asked, requester, room);
}

void ResetRoster() {
  CreateRoster();
  for (RoomQuery& q : RoomQueries) q = RoomQuery{};
  Roster[0].netId = 0;
  BlueCollected = RedCollected = 0;
  ResetWinProgress();
  ResetRates();
}

void ResetWinProgress() {
  for (int slot = 0; slot < kMaxPlayers; ++slot) {
    CollectedBySlot[slot] = 0;
    TookWinningItem[slot] = false;
  }
  ForgetClaims();
}

bool HostConfirmsWin(int slot) {
  if (slot < 0 || slot >= kMaxPlayers || HostGameMode == 0 || !HostGameStarted) return false;
  const int mode = HostGameMode;
  const GameMode m(mode);
  if (m.Family() == ModeFamily::kCollect) return CollectedBySlot[slot] >= m.PickupsToWin();
  if (m.HasRaceTarget()) return Roster[slot].room == RaceTargetRoom(mode);
  if (mode == kGoldenMode || mode == kFlagMode) return TookWinningItem[slot];
  return false;
}

void BroadcastRoster() {
  Text roster;
  std::vector<std::pair<int, int>> teams;
  for (int slot = 0; slot < kMaxPlayers; ++slot) {
    const PlayersDetails& r = Roster[slot];
    if (r.name.empty()) continue;
    roster += TwoDigits(slot) + (r.name + "        ").substr(0, 8) + TwoDigits(std::clamp(r.skin, 0, 99));
    teams.emplace_back(slot, r.team);
  }
  SendRoster(roster);
  if (!teams.empty()) SendTeams(teams);
}

void HostPickupCollected(int room, int pickupIndex, int collectorSlot) {
  if (pickupIndex < 0 || pickupIndex > PickupLastIndex || pickupIndex >= kMaxPickups) return;
  if (collectorSlot < 0 || collectorSlot >= kMaxPlayers) return;
  // A pickup that is already gone counts for nobody; only the first report of it counts.
  const bool wasActive = Pickups[pickupIndex].active != 0 || collectorSlot == 0;
  Pickups[pickupIndex].active = 0;
  if (wasActive) {
    ++CollectedBySlot[collectorSlot];
    // In a collect game a client's score is what the host credited, whatever it reports.
    if (collectorSlot != 0 && HostCountsCredit())
      Roster[collectorSlot].score = CollectedBySlot[collectorSlot];
    if (HostGameMode == kGoldenMode) TookWinningItem[collectorSlot] = true;
  }
  // The two flags are no pickups of the table (those are all gone in capture the flag): each stands
  // in its team's base, flag 1 in room 160 and flag 2 in room 81, and touching the other team's flag
  // wins.
  const bool flagOfItsBase = (pickupIndex == 1 && room == 160) || (pickupIndex == 2 && room == 81);
  if (HostGameMode == kFlagMode && flagOfItsBase && pickupIndex != Roster[collectorSlot].team)
    TookWinningItem[collectorSlot] = true;
  if (room == GameState.room || room == GameState.savedRoom) {
    for (auto it = RoomPickups.begin(); it != RoomPickups.end(); ++it) {
      if (it->index == pickupIndex) {
        it->sprite->Free();
        RoomPickups.erase(it);
        break;
      }
    }
  }
  for (int i = 0; i < kMaxPlayers; ++i) {
    const PlayersDetails& r = Roster[i];
    if (r.name.empty()) continue;
    if (i == 0 && collectorSlot == 0) continue;
    if (r.room == room || r.followedSlot == collectorSlot) SendPickupTakenTo(i, room, pickupIndex);
  }
  if (GameMode(HostGameMode).IsTeam() && wasActive) {
    if (Roster[collectorSlot].team == 2)
      ++BlueCollected;
    else if (Roster[collectorSlot].team == 1)
      ++RedCollected;
    const int target = GameMode(GameState.gameMode).TeamPickupsToWin();
    if (BlueCollected >= target)
      EndGame("** BLUE WIN **");
    else if (RedCollected >= target)
      EndGame("** RED WIN **");
  }
}

void HostMessages() {
  while (Incoming::Waiting()) {
    Incoming in;
    const int32_t id = in.Id();
    if (id == kEventCreatePlayer) {
      PlayerJoined(in.PlayerId());
    } else if (id == kEventDestroyPlayer) {
      PlayerLeft(in.PlayerId());
    } else if (id == kEventApplication) {
      // A connection without a roster slot is not heard.
      if (const auto sender = SlotOfSender(in.SenderId())) ClientMessage(in, *sender);
    }
    Incoming::Clear();
  }
  HostTick();
}

}  // namespace game
