/*
 * Turns plain arguments and the local tables into message payloads and passes each to msg::Send
 * under the message's form. An explicit msg::To picks one recipient, by slot or by network id; the
 * other sends leave that choice to msg::Send. PickupListText writes the lists that ApplyPickupList
 * reads back, and FitsRoom measures a room state against the local enemy table. Nothing is stored
 * here, so a message shows the state at the moment of the call.
 */
#include "game/net/protocol.h"

#include <string>

#include "game/enemies.h"
#include "game/net/binding.h"
#include "game/pickups.h"
#include "game/players.h"
#include "game/rope.h"
#include "game/sprite.h"

namespace game {

static_assert(kPickupTableSize == kMaxPickups, "the messages' pickup indexes are those of the pickup table");

// Every index ends in '#', the last one too, so the reader meets an empty field and stops there. A
// room without active pickups gives the empty text, which means that all were taken when it
// answers an awaited room state.
Text PickupListText(int room) {
  Text text;
  for (int i = 0; i <= PickupLastIndex && i < kMaxPickups; ++i) {
    if (Pickups[i].room == room && Pickups[i].active) text += std::to_string(i) + "#";
  }
  return text;
}

int RoomEnemyRecords(int room) {
  int n = 0;
  for (int i = 0; i <= EnemyLastIndex && i < kMaxEnemies; ++i)
    if (Enemies[static_cast<std::size_t>(i)].room == room) ++n;
  return n;
}

// Compares counts only, not positions or directions. A room without enemy records counts 0, so
// just an empty enemy list fits it.
bool FitsRoom(const RoomStateMsg& m) {
  return m.enemies.size() <= static_cast<std::size_t>(RoomEnemyRecords(m.room));
}

void SendChatLine(const Text& line) { msg::Send<msg::Chat>({line}); }

void SendWorldState(const std::vector<WorldEntry>& entries) { msg::Send<msg::WorldState>({entries}); }

void SendPlayerState(int x, int y, int flipped, int room, int score, int lives, int followedSlot) {
  msg::Send<msg::PlayerState>({OwnSlot, x, y, flipped, room, score, lives, followedSlot});
}

void SendHandshakeRequest() { msg::Send<msg::HandshakeRequest>({}); }

void SendHandshakeReply(int slot) {
  msg::Send<msg::HandshakeReply>({slot, kProtocolVersion}, msg::To::Slot(slot));
}

// The slot follows the name without padding or separator, as "3" or "12", so the caller must bring
// the name to its fixed width for a reader to find where the slot begins.
void SendPlayerInfo(const Text& justifiedName, int slot, int skin) {
  msg::Send<msg::PlayerInfo>({justifiedName + std::to_string(slot), skin});
}

void SendRoster(const Text& rosterText) { msg::Send<msg::Roster>({rosterText}); }

void SendTeams(const std::vector<std::pair<int, int>>& slotTeams) {
  TeamsMsg m;
  for (const auto& [slot, team] : slotTeams) m.teams.push_back({slot, team});
  msg::Send<msg::Teams>(m);
}

void SendPickupTaken(int room, int index) { msg::Send<msg::PickupReport>({room, index, OwnSlot}); }

void SendPickupTakenTo(int slot, int room, int index) {
  msg::Send<msg::PickupTaken>({room, index, 0}, msg::To::Slot(slot));
}

void SendPlayerLeft(int slot) { msg::Send<msg::PlayerLeft>({slot}); }

void SendRoomStateRequest(int room) { msg::Send<msg::RoomStateRequest>({OwnSlot, room}); }

void SendRoomStateQuery(int slot, int requester, int room) {
  msg::Send<msg::RoomStateQuery>({requester, room}, msg::To::Slot(slot));
}

// Rope, cycles and enemies come from the room loaded here and the room argument only labels them,
// so the sender must be in that room. The pickup list is read from the world table and works for
// any room.
void SendRoomState(int toSlot, int requester, int room, bool withPickupList) {
  RoomStateMsg m;
  m.requester = requester;
  m.room = room;
  m.stamp = LibraryEntryPoints.ZRV_GetTimer();
  m.ropeAmplitude = Rope.amplitude;
  m.ropePosition = Rope.position;
  m.ropeStep = Rope.step;
  m.cycleI = EnemyCycleI;
  m.cycleJ = EnemyCycleJ;
  // No index or kind goes with an enemy, so its place in the list tells which one it is.
  for (const EnemySpriteType& e : RoomEnemies) {
    m.enemies.push_back({static_cast<int32_t>(e.sprite->x), static_cast<int32_t>(e.sprite->y), e.direction});
  }
  if (withPickupList) {
    m.pickupList = PickupListText(room);
    msg::Send<msg::RoomStateToRequester>(m, msg::To::Slot(toSlot));
  } else {
    msg::Send<msg::RoomStateAnswer>(m, msg::To::Slot(toSlot));
  }
}

void SendJoinRunningGame(int32_t netId, int mode, int32_t start, int32_t end) {
  msg::Send<msg::JoinRunningGame>({mode, start, end}, msg::To::Player(netId));
}

void SendJoinRequest() { msg::Send<msg::JoinRequest>({}); }

void SendGameStart(std::optional<int> itSlot) {
  GameStartMsg m;
  if (itSlot) m.itSlot = *itSlot;
  msg::Send<msg::GameStart>(m);
}

void SendGameAnnounce(int mode, int32_t start, std::optional<int32_t> started) {
  msg::Send<msg::GameAnnounce>({mode, start, started});
}

void SendGameInfoRequest() { msg::Send<msg::GameInfoRequest>({}); }

void SendGameAbort() { msg::Send<msg::GameAbort>({}); }

void SendGameOverSlot(int slot) { msg::Send<msg::WinClaim>({slot, {}}); }

void SendGameOverText(const Text& result) { msg::Send<msg::GameOver>({0, result}); }

void SendTagged(int slot) { msg::Send<msg::Tagged>({slot}); }

void SendTeamChoice(int team) {
  // Any team but 2 joins red, 0 included.
  if (team == 2)
    msg::Send<msg::JoinBlueTeam>({OwnSlot});
  else
    msg::Send<msg::JoinRedTeam>({OwnSlot});
}

void SendRoomStateUnavailable(int room, int requester) {
  msg::Send<msg::RoomStateUnavailable>({room, requester});
}

void SendPickupListTo(int32_t netId, int room) {
  msg::Send<msg::PickupList>({PickupListText(room)}, msg::To::Player(netId));
}

void SendPickupListToSlot(int slot, int room) {
  msg::Send<msg::PickupList>({PickupListText(room)}, msg::To::Slot(slot));
}

}  // namespace game
