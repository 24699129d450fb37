// The game's messages. Each is one library message whose first item is the type byte, followed by
// the byte, long and text items of that type, in a fixed order. The senders below build each
// message in one go and hand it to a send helper; Incoming reads the head of the library's receive
// queue with every number range-checked before a handler can use it as an index.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "game/records.h"

namespace game {

// Game message types.
enum GameMessage : uint8_t {
  kChatMsg = 1, kWorldStateMsg = 2, kPlayerStateMsg = 5, kHandshakeMsg = 6, kPlayerInfoMsg = 7,
  kRosterMsg = 8, kPickupTakenMsg = 10, kPlayerLeftMsg = 11, kRoomStateRequestMsg = 12,
  kRoomStateQueryMsg = 13, kRoomStateMsg = 14, kJoinRunningGameMsg = 15, kJoinRequestMsg = 18,
  kGameStartMsg = 19, kGameAnnounceMsg = 20, kGameInfoRequestMsg = 21, kGameAbortMsg = 22,
  kGameOverMsg = 23, kTaggedMsg = 24, kJoinBlueTeamMsg = 25, kJoinRedTeamMsg = 26, kTeamsMsg = 27,
  kRoomStateUnavailableMsg = 59, kPickupListMsg = 60,
};

// Library event ids the game handles.
inline constexpr int32_t kEventConnectComplete = 3, kEventCreatePlayer = 4, kEventDestroyPlayer = 5,
                         kEventApplication = 7, kEventTerminateSession = 18;

inline constexpr int kProtocolVersion = 5;
inline constexpr int kNoFollowedSlot = 99;

// One entry of the world broadcast.
struct WorldEntry {
  int slot, x, y, flipped, room, score, lives, followedSlot;
};

// ---- Senders ----
void SendChatLine(const Text& line);                     // 1, from a client to the host or the host to all
void SendWorldState(const std::vector<WorldEntry>& entries);  // 2
void SendPlayerState(int x, int y, int flipped, int room, int score, int lives, int followedSlot);  // 5
void SendHandshakeRequest();                             // 6, no fields
void SendHandshakeReply(int slot);                       // 6, slot and version, to that slot
void SendPlayerInfo(const Text& justifiedName, int slot, int skin);  // 7
void SendRoster(const Text& rosterText);                 // 8
void SendTeams(const std::vector<std::pair<int, int>>& slotTeams);  // 27
void SendPickupTaken(int room, int index);               // 10, client form
void SendPickupTakenTo(int slot, int room, int index);   // 10, host form
void SendPlayerLeft(int slot);                           // 11
void SendRoomStateRequest(int room);                     // 12
void SendRoomStateQuery(int slot, int requester, int room);  // 13
// 14 built from the local room (rope, enemy cycles, enemies); with a pickup list when it goes to
// the requester from the host. Sent to slot with SendReliable.
void SendRoomState(int toSlot, int requester, int room, bool withPickupList);
void SendJoinRunningGame(int32_t netId, int mode, int32_t start, int32_t end);  // 15
void SendJoinRequest();                                  // 18
void SendGameStart(std::optional<int> itSlot);           // 19
void SendGameAnnounce(int mode, int32_t start, std::optional<int32_t> started);  // 20
void SendGameInfoRequest();                              // 21
void SendGameAbort();                                    // 22
void SendGameOverSlot(int slot);                         // 23, client form
void SendGameOverText(const Text& result);               // 23, host form
void SendTagged(int slot);                               // 24
void SendTeamChoice(int team);                           // 25 (team 2) or 26 (team 1), own slot
void SendRoomStateUnavailable(int room, int requester);  // 59
void SendPickupListTo(int32_t netId, int room);          // 60, to a network id
void SendPickupListToSlot(int slot, int room);           // 60, to a slot
// The active pickups of a room as "3#17#25#".
Text PickupListText(int room);

// ---- The head of the receive queue ----
class Incoming {
 public:
  // Whether an event waits at the head of the queue.
  static bool Waiting();
  // Removes the head event.
  static void Clear();

  int32_t Id() const;
  int32_t FieldCount() const;
  // Field 0 of an application message.
  int Type() const { return Byte(0); }
  // A byte field's value 0-255; a field that is missing reads 0.
  int Byte(int field) const;
  int32_t Long(int field) const;
  // A text field of at most maxLength characters; a larger field is not fetched and reads "".
  Text String(int field, std::size_t maxLength = 256) const;
  int32_t SenderId() const;
  int32_t PlayerId() const;

  // Range checks of the values messages carry.
  static std::optional<int> AsSlot(int32_t v) {
    return (v >= 0 && v < 16) ? std::optional<int>(v) : std::nullopt;
  }
  static std::optional<int> AsRoom(int32_t v) {
    return (v >= 1 && v <= 255) ? std::optional<int>(v) : std::nullopt;
  }
};

}  // namespace game
