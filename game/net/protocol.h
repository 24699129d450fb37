// Shorthands for the game's messages: each fills the payload of one message from its arguments and
// the local game state and hands it to the one writer of messages.h, which builds it from its form.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "game/net/messages.h"
#include "game/records.h"

namespace game {

void SendChatLine(const Text& line);  // 1, from a client to the host or the host to all
void SendWorldState(const std::vector<WorldEntry>& entries);                                        // 2
void SendPlayerState(int x, int y, int flipped, int room, int score, int lives, int followedSlot);  // 5
void SendHandshakeRequest();                                         // 6, no fields
void SendHandshakeReply(int slot);                                   // 6, slot and version, to that slot
void SendPlayerInfo(const Text& justifiedName, int slot, int skin);  // 7
void SendRoster(const Text& rosterText);                             // 8
void SendTeams(const std::vector<std::pair<int, int>>& slotTeams);   // 27
void SendPickupTaken(int room, int index);                           // 10, client form
void SendPickupTakenTo(int slot, int room, int index);               // 10, host form
void SendPlayerLeft(int slot);                                       // 11
void SendRoomStateRequest(int room);                                 // 12
void SendRoomStateQuery(int slot, int requester, int room);          // 13
// 14 built from the local room (rope, enemy cycles, enemies); with a pickup list when it goes to
// the requester from the host. Sent to slot with SendReliable.
void SendRoomState(int toSlot, int requester, int room, bool withPickupList);
void SendJoinRunningGame(int32_t netId, int mode, int32_t start, int32_t end);   // 15
void SendJoinRequest();                                                          // 18
void SendGameStart(std::optional<int> itSlot);                                   // 19
void SendGameAnnounce(int mode, int32_t start, std::optional<int32_t> started);  // 20
void SendGameInfoRequest();                                                      // 21
void SendGameAbort();                                                            // 22
void SendGameOverSlot(int slot);                                                 // 23, client form
void SendGameOverText(const Text& result);                                       // 23, host form
void SendTagged(int slot);                                                       // 24
void SendTeamChoice(int team);                           // 25 (team 2) or 26 (team 1), own slot
void SendRoomStateUnavailable(int room, int requester);  // 59
void SendPickupListTo(int32_t netId, int room);          // 60, to a network id
void SendPickupListToSlot(int slot, int room);           // 60, to a slot
// The active pickups of a room as "3#17#25#".
Text PickupListText(int room);

// The number of enemy records of a room in the game's enemy table.
int RoomEnemyRecords(int room);
// Whether a room state speaks of no more enemies than the room has: both machines build a room's
// enemy list from the same table, so an honest one never has more.
bool FitsRoom(const RoomStateMsg& m);

}  // namespace game
