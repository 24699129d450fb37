#include "game/net/limits.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "game/enemies.h"
#include "game/net/binding.h"
#include "game/net/protocol.h"
#include "platform/system/system.h"

namespace game {

namespace {

// Own fields of the messages whose entries repeat: the world broadcast (count, then 8 fields per
// player), the teams (count, then slot and team per player) and a room state (10 fields, 3 per
// enemy, and the pickup list in the copy the host sends on).
constexpr uint16_t kWorldFields = 2 + 8 * kMaxPlayers;
constexpr uint16_t kTeamsFields = 2 + 2 * kMaxPlayers;

// clang-format off
constexpr MessageLimits kLimits[] = {
  //  type                      client  text                  host           text           per enemy  burst  refill
  {kChatMsg,                    2, kChatTextLimit,            2, kChatTextLimit,            0,         8,    500},
  {kWorldStateMsg,              0, 0,                         kWorldFields, 0,              0,         0,    0},
  {kPlayerStateMsg,             9, 0,                         0, 0,                         0,         0,    0},
  {kHandshakeMsg,               1, 0,                         3, 0,                         0,         0,    0},
  {kPlayerInfoMsg,              3, kPlayerInfoTextLimit,      0, 0,                         0,         3,    10000},
  {kRosterMsg,                  0, 0,                         2, kRosterTextLimit,          0,         0,    0},
  {kPickupTakenMsg,             4, 0,                         3, 0,                         0,         30,   40},
  {kPlayerLeftMsg,              0, 0,                         2, 0,                         0,         0,    0},
  {kRoomStateRequestMsg,        3, 0,                         0, 0,                         0,         10,   100},
  {kRoomStateQueryMsg,          0, 0,                         3, 0,                         0,         0,    0},
  {kRoomStateMsg,               10, 0,                        11, kPickupListTextLimit,     3,         0,    0},
  {kJoinRunningGameMsg,         0, 0,                         4, 0,                         0,         0,    0},
  {kJoinRequestMsg,             1, 0,                         0, 0,                         0,         10,   200},
  {kGameStartMsg,               0, 0,                         2, 0,                         0,         0,    0},
  {kGameAnnounceMsg,            0, 0,                         4, 0,                         0,         0,    0},
  {kGameInfoRequestMsg,         1, 0,                         0, 0,                         0,         10,   200},
  {kGameAbortMsg,               0, 0,                         1, 0,                         0,         0,    0},
  {kGameOverMsg,                2, 0,                         2, kResultTextLimit,          0,         0,    0},
  {kTaggedMsg,                  0, 0,                         2, 0,                         0,         0,    0},
  {kJoinBlueTeamMsg,            2, 0,                         2, 0,                         0,         10,   200},
  {kJoinRedTeamMsg,             2, 0,                         2, 0,                         0,         10,   200},
  {kTeamsMsg,                   0, 0,                         kTeamsFields, 0,              0,         0,    0},
  {kRoomStateUnavailableMsg,    3, 0,                         0, 0,                         0,         0,    0},
  {kPickupListMsg,              0, 0,                         2, kPickupListTextLimit,      0,         0,    0},
};
// clang-format on
constexpr std::size_t kRows = sizeof kLimits / sizeof kLimits[0];

std::size_t RowOf(const MessageLimits* row) { return static_cast<std::size_t>(row - kLimits); }

// A number field reads as at most 8 bytes; any field larger than that and than the type's longest
// text is too large.
constexpr int32_t kNumberFieldSize = 8;

// What one client may still have handled of one type: `credit` milliseconds of allowance (one
// message costs refillMs, the allowance grows by one per millisecond up to burst x refillMs).
struct Allowance {
  int32_t netId = -1;
  int64_t credit = 0;
  int32_t at = 0;
};
std::array<std::array<Allowance, kRows>, kMaxPlayers> Allowances;

}  // namespace

const MessageLimits* LimitsOf(int type) {
  for (const MessageLimits& row : kLimits)
    if (row.type == type) return &row;
  return nullptr;
}

int RoomEnemyRecords(int room) {
  int n = 0;
  for (int i = 0; i <= EnemyLastIndex && i < kMaxEnemies; ++i)
    if (Enemies[static_cast<std::size_t>(i)].room == room) ++n;
  return n;
}

bool WithinLimits(const Incoming& in, bool fromClient) {
  const MessageLimits* row = LimitsOf(in.Type());
  if (!row) return false;
  int32_t most = fromClient ? row->clientFields : row->hostFields;
  if (most == 0) return false;
  const int32_t own = in.FieldCount() - kLibraryFieldCount;
  if (own < 1) return false;
  if (row->fieldsPerRoomEnemy) {
    // The room's enemies as the game's own table has them: both sides build a room's enemy list
    // from it, so an honest room state never has more.
    const auto room = Incoming::AsRoom(in.Long(2));
    if (!room) return false;
    most += row->fieldsPerRoomEnemy * RoomEnemyRecords(*room);
  }
  if (own > most) return false;
  const int32_t largest = std::max<int32_t>(fromClient ? row->clientText : row->hostText, kNumberFieldSize);
  for (int32_t i = 1; i < own; ++i) {
    // The game sends no arrays; a field larger than its texts may be is never fetched nor passed on.
    if (LibraryEntryPoints.ZRV_FieldElements(i) != 1) return false;
    if (LibraryEntryPoints.ZRV_FieldSize(i) > largest) return false;
  }
  return true;
}

bool WithinRate(int slot, int32_t netId, int type) {
  const MessageLimits* row = LimitsOf(type);
  if (!row || row->burst == 0) return true;
  if (slot < 0 || slot >= kMaxPlayers) return false;
  Allowance& a = Allowances[static_cast<std::size_t>(slot)][RowOf(row)];
  const int32_t now = platform::sys::MilliSecs();
  const int64_t full = int64_t(row->burst) * row->refillMs;
  if (a.netId != netId) {
    a.netId = netId;
    a.credit = full;
  } else {
    // A clock that went back gives nothing; the gap is counted in 32 bits so a wrap costs nothing.
    const int64_t passed = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(a.at));
    if (passed > 0) a.credit = std::min(full, a.credit + passed);
  }
  a.at = now;
  if (a.credit < row->refillMs) return false;
  a.credit -= row->refillMs;
  return true;
}

void ResetRates() {
  for (auto& slot : Allowances)
    for (Allowance& a : slot) a = Allowance{};
}

}  // namespace game
