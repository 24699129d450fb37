// What the game accepts of each of its messages, in one table keyed by message type: how many
// fields a message may have, how long its texts may be, and, on the host, how often one client may
// make the host act on it.
//
// Every text the library hands out stays in the library's memory until it is unloaded, so a text is
// never fetched before its size is known: a message whose text is longer than the game itself can
// show or send for that field is dropped unread, and never relayed. The rates keep one client from
// making the host relay or broadcast without end; they lie far above what a player can type or do.
#pragma once

#include <cstdint>

#include "game/pickups.h"
#include "game/players.h"

namespace game {

class Incoming;

// The longest texts the game sends: a chat line is the slot's two digits, ":" and what the chat
// line editor takes; a player's name is 8 characters and its slot in decimal; the roster holds 12
// characters per player; a game result is shown in 32 characters; a pickup list holds, at the most,
// every pickup index of the world with its "#".
inline constexpr int kChatEditorLength = 57;
inline constexpr int kChatTextLimit = 3 + kChatEditorLength;
inline constexpr int kPlayerInfoTextLimit = 8 + 2;
inline constexpr int kRosterTextLimit = 12 * kMaxPlayers;
inline constexpr int kResultTextLimit = 32;
inline constexpr int kPickupListTextLimit = 4 * kMaxPickups;

// The library appends its own four fields ("SenderID", "SenderContext", "Flags", "MessageSize") to
// every application message after the message's own.
inline constexpr int kLibraryFieldCount = 4;

struct MessageLimits {
  uint8_t type;
  // Most own fields (the type byte included) of the message as a client sends it, and the longest
  // text of any of them; 0 fields: clients never send this type.
  uint16_t clientFields, clientText;
  // The same for the message as the host sends it.
  uint16_t hostFields, hostText;
  // Further fields for each enemy of the room the message is about (field 2), in either form.
  uint8_t fieldsPerRoomEnemy;
  // On the host: a client may have `burst` messages of this type handled at once and one more
  // every `refillMs` after that; 0: not limited.
  uint16_t burst, refillMs;
};

// The row of a game message type; null for a type the game does not have.
const MessageLimits* LimitsOf(int type);

// Whether the message at the head of the receive queue keeps within its type's limits for a message
// from a client (the host reading) or from the host (a client reading): a type the game has, no
// more fields than its form has, no array field, and no field larger than its texts may be. Reads
// the fields' sizes only, never a text.
bool WithinLimits(const Incoming& in, bool fromClient);

// On the host: whether the client in slot (with that network id) may have one more message of this
// type handled now; takes it from the client's allowance when it may. A slot taken by another
// player starts with a full allowance.
bool WithinRate(int slot, int32_t netId, int type);
// Every slot's allowance full again (a new session).
void ResetRates();

// The number of enemy records of a room in the game's enemy table.
int RoomEnemyRecords(int room);

}  // namespace game
