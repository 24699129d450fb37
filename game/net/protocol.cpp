#include "game/net/protocol.h"

#include <string>

#include "game/enemies.h"
#include "game/net/binding.h"
#include "game/pickups.h"
#include "game/players.h"
#include "game/rope.h"
#include "game/sprite.h"

namespace game {

namespace {

void Byte(int v) { ZrvSendByte(v & 0xFF); }
void Long(int32_t v) { ZrvSendInteger(v); }
void String(const Text& t) { ZrvSendString(t); }

}  // namespace

Text PickupListText(int room) {
  Text text;
  for (int i = 0; i <= PickupLastIndex && i < kMaxPickups; ++i) {
    if (Pickups[i].room == room && Pickups[i].active) text += std::to_string(i) + "#";
  }
  return text;
}

void SendChatLine(const Text& line) {
  Byte(kChatMsg), String(line);
  SendReliable(0);
}

void SendWorldState(const std::vector<WorldEntry>& entries) {
  Byte(kWorldStateMsg), Byte(static_cast<int>(entries.size()));
  for (const WorldEntry& e : entries) {
    Byte(e.slot), Long(e.x), Long(e.y), Long(e.flipped), Long(e.room), Long(e.score), Byte(e.lives);
    Byte(e.followedSlot);
  }
  SendFrequent();
}

void SendPlayerState(int x, int y, int flipped, int room, int score, int lives, int followedSlot) {
  Byte(kPlayerStateMsg), Byte(OwnSlot), Long(x), Long(y), Long(flipped), Long(room), Long(score);
  Byte(lives), Byte(followedSlot);
  SendFrequent();
}

void SendHandshakeRequest() {
  Byte(kHandshakeMsg);
  SendReliable(0);
}

void SendHandshakeReply(int slot) {
  Byte(kHandshakeMsg), Byte(slot), Long(kProtocolVersion);
  SendReliable(slot);
}

void SendPlayerInfo(const Text& justifiedName, int slot, int skin) {
  Byte(kPlayerInfoMsg), String(justifiedName + std::to_string(slot)), Long(skin);
  SendReliable(0);
}

void SendRoster(const Text& rosterText) {
  Byte(kRosterMsg), String(rosterText);
  SendReliable(0);
}

void SendTeams(const std::vector<std::pair<int, int>>& slotTeams) {
  Byte(kTeamsMsg), Byte(static_cast<int>(slotTeams.size()));
  for (const auto& [slot, team] : slotTeams) Byte(slot), Long(team);
  SendReliable(0);
}

void SendPickupTaken(int room, int index) {
  Byte(kPickupTakenMsg), Long(room), Long(index), Byte(OwnSlot);
  SendReliable(0);
}

void SendPickupTakenTo(int slot, int room, int index) {
  Byte(kPickupTakenMsg), Long(room), Long(index);
  SendReliable(slot);
}

void SendPlayerLeft(int slot) {
  Byte(kPlayerLeftMsg), Byte(slot);
  SendReliable(0);
}

void SendRoomStateRequest(int room) {
  Byte(kRoomStateRequestMsg), Byte(OwnSlot), Long(room);
  SendReliable(0);
}

void SendRoomStateQuery(int slot, int requester, int room) {
  Byte(kRoomStateQueryMsg), Byte(requester), Long(room);
  SendReliable(slot);
}

void SendRoomState(int toSlot, int requester, int room, bool withPickupList) {
  Byte(kRoomStateMsg), Byte(requester), Long(room), Long(LibraryEntryPoints.ZRV_GetTimer());
  Long(Rope.amplitude), Long(Rope.position), Long(Rope.step), Long(EnemyCycleI), Long(EnemyCycleJ);
  Byte(static_cast<int>(RoomEnemies.size()));
  for (const EnemySpriteType& e : RoomEnemies) {
    Long(static_cast<int32_t>(e.sprite->x)), Long(static_cast<int32_t>(e.sprite->y)), Byte(e.direction);
  }
  if (withPickupList) String(PickupListText(room));
  SendReliable(toSlot);
}

void SendJoinRunningGame(int32_t netId, int mode, int32_t start, int32_t end) {
  Byte(kJoinRunningGameMsg), Byte(mode), Long(start), Long(end);
  SendReliableTo(netId);
}

void SendJoinRequest() {
  Byte(kJoinRequestMsg);
  SendReliable(0);
}

void SendGameStart(std::optional<int> itSlot) {
  Byte(kGameStartMsg);
  if (itSlot) Byte(*itSlot);
  SendReliable(0);
}

void SendGameAnnounce(int mode, int32_t start, std::optional<int32_t> started) {
  Byte(kGameAnnounceMsg), Byte(mode), Long(start);
  if (started) Long(*started);
  SendReliable(0);
}

void SendGameInfoRequest() {
  Byte(kGameInfoRequestMsg);
  SendReliable(0);
}

void SendGameAbort() {
  Byte(kGameAbortMsg);
  SendReliable(0);
}

void SendGameOverSlot(int slot) {
  Byte(kGameOverMsg), Byte(slot);
  SendReliable(0);
}

void SendGameOverText(const Text& result) {
  Byte(kGameOverMsg), String(result);
  SendReliable(0);
}

void SendTagged(int slot) {
  Byte(kTaggedMsg), Byte(slot);
  SendReliable(0);
}

void SendTeamChoice(int team) {
  Byte(team == 2 ? kJoinBlueTeamMsg : kJoinRedTeamMsg), Byte(OwnSlot);
  SendReliable(0);
}

void SendRoomStateUnavailable(int room, int requester) {
  Byte(kRoomStateUnavailableMsg), Long(room), Byte(requester);
  SendReliable(0);
}

void SendPickupListTo(int32_t netId, int room) {
  Byte(kPickupListMsg), String(PickupListText(room));
  SendReliableTo(netId);
}

void SendPickupListToSlot(int slot, int room) {
  Byte(kPickupListMsg), String(PickupListText(room));
  SendReliable(slot);
}

// ---- Incoming ----

bool Incoming::Waiting() { return LibraryEntryPoints.ZRV_CheckMessages() != 0; }
void Incoming::Clear() { LibraryEntryPoints.ZRV_ClearMessage(); }
int32_t Incoming::Id() const { return LibraryEntryPoints.ZRV_GetMessageID(); }
int32_t Incoming::FieldCount() const { return LibraryEntryPoints.ZRV_MessageFields(); }
// The library answers a byte field sign-extended; the game's bytes are 0-255.
int Incoming::Byte(int field) const { return LibraryEntryPoints.ZRV_GetByte(field) & 0xFF; }
int32_t Incoming::Long(int field) const { return LibraryEntryPoints.ZRV_GetInteger(field); }
Text Incoming::String(int field, std::size_t maxLength) const {
  // Every text the library hands out stays in its memory until it is unloaded: a field larger than
  // the caller takes is not fetched at all.
  const int32_t size = LibraryEntryPoints.ZRV_FieldSize(field);
  if (size < 0 || static_cast<std::size_t>(size) > maxLength) return Text();
  Text t = ZrvGetString(field);
  if (t.size() > maxLength) t.resize(maxLength);
  return t;
}
int32_t Incoming::SenderId() const { return LibraryEntryPoints.ZRV_FieldGetInteger("SenderID"); }
int32_t Incoming::PlayerId() const { return LibraryEntryPoints.ZRV_FieldGetInteger("PlayerID"); }

}  // namespace game
