// The game's messages, defined once. Each message is one library message: its type byte, then the
// fields of its form in order, each a byte, a long or a text item, with no names. The forms below say
// for every message who may send it, its fields with their kind and the values they may hold (a
// number's range, a text's longest length), how it travels, and how often one client may make the
// host act on it.
//
// One writer builds any message from its form (Send), and one reader checks the message at the head
// of the receive queue against its form (Read) before a handler sees it: the field count, each
// field's kind, numbers in range, texts no longer than their limit and, for a message from a client,
// that every slot it speaks for is the sender's own. A message that does not fit is dropped whole,
// and its texts are never fetched from the library (whose texts stay in its memory until it is
// unloaded) unless everything else fits. Ranges drop only what would index a table out of bounds or
// break a rule the game keeps: every value the game itself sends fits.
#pragma once

#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "game/players.h"
#include "game/records.h"

namespace game {

// Game message types.
enum GameMessage : uint8_t {
  kChatMsg = 1,
  kWorldStateMsg = 2,
  kPlayerStateMsg = 5,
  kHandshakeMsg = 6,
  kPlayerInfoMsg = 7,
  kRosterMsg = 8,
  kPickupTakenMsg = 10,
  kPlayerLeftMsg = 11,
  kRoomStateRequestMsg = 12,
  kRoomStateQueryMsg = 13,
  kRoomStateMsg = 14,
  kJoinRunningGameMsg = 15,
  kJoinRequestMsg = 18,
  kGameStartMsg = 19,
  kGameAnnounceMsg = 20,
  kGameInfoRequestMsg = 21,
  kGameAbortMsg = 22,
  kGameOverMsg = 23,
  kTaggedMsg = 24,
  kJoinBlueTeamMsg = 25,
  kJoinRedTeamMsg = 26,
  kTeamsMsg = 27,
  kRoomStateUnavailableMsg = 59,
  kPickupListMsg = 60,
};

// Library event ids the game handles.
inline constexpr int32_t kEventConnectComplete = 3, kEventCreatePlayer = 4, kEventDestroyPlayer = 5,
                         kEventApplication = 7, kEventTerminateSession = 18;

inline constexpr int kProtocolVersion = 5;
inline constexpr int kNoFollowedSlot = 99;

// The library appends its own four fields ("SenderID", "SenderContext", "Flags", "MessageSize") to
// every application message after the message's own.
inline constexpr int kLibraryFieldCount = 4;

// The longest texts the game sends: a chat line is the slot's two digits, ":" and what the chat
// line editor takes; a player's name is 8 characters and its slot in decimal; the roster holds 12
// characters per player; a game result is shown in 32 characters; a pickup list holds, at the most,
// every index of the 700-entry pickup table with its "#".
inline constexpr int kChatEditorLength = 57;
inline constexpr int kChatTextLimit = 3 + kChatEditorLength;
inline constexpr int kPlayerInfoTextLimit = 8 + 2;
inline constexpr int kRosterTextLimit = 12 * kMaxPlayers;
inline constexpr int kResultTextLimit = 32;
inline constexpr int kPickupTableSize = 700;
inline constexpr int kPickupListTextLimit = 4 * kPickupTableSize;

// ---- The payload of each message, as its handler gets it ----

struct NoFields {
  bool operator==(const NoFields&) const = default;
};
// 1: the sender's slot as two digits, ":" and the typed text.
struct ChatMsg {
  Text line;
  bool operator==(const ChatMsg&) const = default;
};
// 5, and each entry of the world broadcast (2).
struct PlayerStateMsg {
  int32_t slot = 0, x = 0, y = 0, flipped = 0, room = 0, score = 0, lives = 0, followedSlot = kNoFollowedSlot;
  bool operator==(const PlayerStateMsg&) const = default;
};
using WorldEntry = PlayerStateMsg;
struct WorldStateMsg {
  std::vector<PlayerStateMsg> players;
  bool operator==(const WorldStateMsg&) const = default;
};
// 6: the request has no fields; the reply gives the client its slot.
struct HandshakeMsg {
  int32_t slot = 0, version = 0;
  bool operator==(const HandshakeMsg&) const = default;
};
// 7: the name justified to 8 characters followed by the slot in decimal.
struct PlayerInfoMsg {
  Text nameAndSlot;
  int32_t skin = 0;
  bool operator==(const PlayerInfoMsg&) const = default;
};
struct RosterMsg {
  Text roster;
  bool operator==(const RosterMsg&) const = default;
};
// 10: a client reports the collector (its own slot); the host's notice has none.
struct PickupTakenMsg {
  int32_t room = 0, index = 0, collector = 0;
  bool operator==(const PickupTakenMsg&) const = default;
};
// 11, 24, 25 and 26.
struct SlotMsg {
  int32_t slot = 0;
  bool operator==(const SlotMsg&) const = default;
};
// 12 and 13.
struct RoomAskMsg {
  int32_t requester = 0, room = 0;
  bool operator==(const RoomAskMsg&) const = default;
};
struct EnemyStateEntry {
  int32_t x = 0, y = 0, state = 0;
  bool operator==(const EnemyStateEntry&) const = default;
};
// 14: the sender's game time when it built the message, the rope, the enemy cycles and every enemy
// of the room in the order of the room's enemy list; the copy that reaches the requester carries
// the room's pickup list too.
struct RoomStateMsg {
  int32_t requester = 0, room = 0, stamp = 0, ropeAmplitude = 0, ropePosition = 0, ropeStep = 0, cycleI = 0,
          cycleJ = 0;
  std::vector<EnemyStateEntry> enemies;
  Text pickupList;
  bool operator==(const RoomStateMsg&) const = default;
};
struct JoinRunningGameMsg {
  int32_t mode = 0, start = 0, end = 0;
  bool operator==(const JoinRunningGameMsg&) const = default;
};
// 19: the first IT player, in tag only.
struct GameStartMsg {
  std::optional<int32_t> itSlot;
  bool operator==(const GameStartMsg&) const = default;
};
// 20: the announcement made when a game is chosen has no started flag.
struct GameAnnounceMsg {
  int32_t mode = 0, start = 0;
  std::optional<int32_t> started;
  bool operator==(const GameAnnounceMsg&) const = default;
};
// 23: a client claims the win for its own slot; the host tells everybody the result.
struct GameOverMsg {
  int32_t winner = 0;
  Text result;
  bool operator==(const GameOverMsg&) const = default;
};
struct TeamEntry {
  int32_t slot = 0, team = 0;
  bool operator==(const TeamEntry&) const = default;
};
struct TeamsMsg {
  std::vector<TeamEntry> teams;
  bool operator==(const TeamsMsg&) const = default;
};
// 59: note the order, the reverse of 12, 13 and 14.
struct RoomStateUnavailableMsg {
  int32_t room = 0, requester = 0;
  bool operator==(const RoomStateUnavailableMsg&) const = default;
};
struct PickupListMsg {
  Text list;
  bool operator==(const PickupListMsg&) const = default;
};

namespace msg {

// Item kinds, as the library's item type codes.
enum class Kind : int8_t { kByte = 2, kLong = 8, kText = 64 };

// Who may send a form.
enum Senders : uint8_t { kByHost = 1, kByClient = 2, kByEither = 3 };

// How a form travels: the frequent state messages with SendFrequent, all others with SendReliable
// (to a slot, or to everybody) or SendReliableTo (to a network id).
enum class Route : uint8_t { kReliable, kFrequent };

struct Range {
  int32_t lo, hi;
};

// What a field must be beyond its range.
enum class Rule : uint8_t {
  kNone,
  kOwnSlot,       // from a client: the sender's own slot
  kSlotPrefix,    // a text that begins with a slot as two digits; from a client its own
  kSlotSuffix,    // a text of 8 characters and then a slot in decimal; from a client its own
  kSlotOrNobody,  // a slot, or 99 for nobody
  kCount,         // the number of the entries that follow
};

// The values the fields hold.
inline constexpr Range kAnyByte{0, 255};
inline constexpr Range kAnyLong{INT32_MIN, INT32_MAX};
inline constexpr Range kSlots{0, kMaxPlayers - 1};
inline constexpr Range kFollowed{0, kNoFollowedSlot};  // with Rule::kSlotOrNobody
inline constexpr Range kRooms{1, 255};
inline constexpr Range kFlag{0, 1};
inline constexpr Range kTeams{0, 2};  // none, red, blue
// A sprite's place in pixels: the play area (x 0-511, y 144-399) with a margin wider than a screen
// around it, which holds the parking place (999, 999), slot 15's start place at x 512 and the places
// off the play area where exits, falls and arrows take a sprite. Far places would overflow the
// collision sums and the conversions between the sprite's float and the integer of the message.
inline constexpr Range kPlaces{-1000, 1000};
// One point per pickup taken: six digits fit the player list, and 16 of them sum without overflow.
inline constexpr Range kScores{0, 999999};
inline constexpr Range kPickupIndexes{0, kPickupTableSize - 1};
// The rope swings at most 54 steps out, in steps of 2; the enemy cycles run within 300 steps.
inline constexpr Range kRopeAmplitudes{0, 54};
inline constexpr Range kRopePositions{-54, 54};
inline constexpr Range kRopeSteps{-2, 2};
inline constexpr Range kEnemyCycles{-300, 300};
// An enemy's state: its direction, 0 to 3.
inline constexpr Range kEnemyStates{0, 3};

template <class M>
struct Field {
  const char* name;
  Kind kind;
  Range range;  // a number's values; a text's length
  Rule rule = Rule::kNone;
  int32_t M::*number = nullptr;
  Text M::*text = nullptr;
  std::optional<int32_t> M::*optional = nullptr;  // a last field that a message may lack
};

template <class M>
constexpr Field<M> Byte(const char* name, int32_t M::*m, Range r, Rule rule = Rule::kNone) {
  return {name, Kind::kByte, r, rule, m, nullptr, nullptr};
}
template <class M>
constexpr Field<M> Long(const char* name, int32_t M::*m, Range r, Rule rule = Rule::kNone) {
  return {name, Kind::kLong, r, rule, m, nullptr, nullptr};
}
template <class M>
constexpr Field<M> String(const char* name, Text M::*m, int32_t longest, Rule rule = Rule::kNone) {
  return {name, Kind::kText, {0, longest}, rule, nullptr, m, nullptr};
}
template <class M>
constexpr Field<M> OptionalByte(const char* name, std::optional<int32_t> M::*m, Range r) {
  return {name, Kind::kByte, r, Rule::kNone, nullptr, nullptr, m};
}
template <class M>
constexpr Field<M> OptionalLong(const char* name, std::optional<int32_t> M::*m, Range r) {
  return {name, Kind::kLong, r, Rule::kNone, nullptr, nullptr, m};
}
// A byte counting the entries that follow the form's fields (the writer takes the entries' number).
template <class M>
constexpr Field<M> Count(const char* name, int32_t most) {
  return {name, Kind::kByte, {0, most}, Rule::kCount, nullptr, nullptr, nullptr};
}

struct FormInfo {
  uint8_t type;
  Senders by;
  Route route;
  const char* name;
  // On the host: a client may have `burst` messages of this form handled at once and one more every
  // `refillMs` after that; 0: not limited. The rates lie far above what a player can type or do.
  uint16_t burst = 0, refillMs = 0;
};

// ---- The forms ----
// Each form names its payload (Msg), its FormInfo, its fields in order and, for the messages whose
// entries repeat, the entries (after the fields, as many as the Count field says) and the fields
// after them (tail).

// The fields of a player's state, for the client's own report and each entry of the broadcast.
inline constexpr Field<PlayerStateMsg> kPlayerStateFields[] = {
    Byte("slot", &PlayerStateMsg::slot, kSlots, Rule::kOwnSlot),
    Long("x", &PlayerStateMsg::x, kPlaces),
    Long("y", &PlayerStateMsg::y, kPlaces),
    Long("flipped", &PlayerStateMsg::flipped, kFlag),
    Long("room", &PlayerStateMsg::room, kRooms),  // while following: the saved own room
    Long("score", &PlayerStateMsg::score, kScores),
    Byte("lives", &PlayerStateMsg::lives, kAnyByte),
    Byte("followed slot", &PlayerStateMsg::followedSlot, kFollowed, Rule::kSlotOrNobody),
};

struct Chat {
  using Msg = ChatMsg;
  static constexpr FormInfo info{kChatMsg, kByEither, Route::kReliable, "chat line", 8, 500};
  static constexpr Field<Msg> fields[] = {String("line", &Msg::line, kChatTextLimit, Rule::kSlotPrefix)};
};
struct WorldState {
  using Msg = WorldStateMsg;
  using Entry = PlayerStateMsg;
  static constexpr FormInfo info{kWorldStateMsg, kByHost, Route::kFrequent, "world state"};
  static constexpr Field<Msg> fields[] = {Count<Msg>("players", kMaxPlayers)};
  static constexpr auto entries = &Msg::players;
  static constexpr std::span<const Field<Entry>> entry = kPlayerStateFields;
};
struct PlayerState {
  using Msg = PlayerStateMsg;
  static constexpr FormInfo info{kPlayerStateMsg, kByClient, Route::kFrequent, "player state"};
  static constexpr std::span<const Field<Msg>> fields = kPlayerStateFields;
};
struct HandshakeRequest {
  using Msg = NoFields;
  static constexpr FormInfo info{kHandshakeMsg, kByClient, Route::kReliable, "handshake request"};
};
struct HandshakeReply {
  using Msg = HandshakeMsg;
  static constexpr FormInfo info{kHandshakeMsg, kByHost, Route::kReliable, "handshake reply"};
  static constexpr Field<Msg> fields[] = {Byte("slot", &Msg::slot, kSlots),
                                          Long("protocol version", &Msg::version, kAnyLong)};
};
struct PlayerInfo {
  using Msg = PlayerInfoMsg;
  static constexpr FormInfo info{kPlayerInfoMsg, kByClient, Route::kReliable, "player info", 3, 10000};
  // A skin outside the character sheets is taken as sheet 0.
  static constexpr Field<Msg> fields[] = {
      String("name and slot", &Msg::nameAndSlot, kPlayerInfoTextLimit, Rule::kSlotSuffix),
      Long("skin", &Msg::skin, kAnyLong)};
};
struct Roster {
  using Msg = RosterMsg;
  static constexpr FormInfo info{kRosterMsg, kByHost, Route::kReliable, "roster"};
  static constexpr Field<Msg> fields[] = {String("roster", &Msg::roster, kRosterTextLimit)};
};
struct PickupReport {
  using Msg = PickupTakenMsg;
  static constexpr FormInfo info{kPickupTakenMsg, kByClient, Route::kReliable, "pickup report", 30, 40};
  static constexpr Field<Msg> fields[] = {Long("room", &Msg::room, kRooms),
                                          Long("pickup", &Msg::index, kPickupIndexes),
                                          Byte("collector", &Msg::collector, kSlots, Rule::kOwnSlot)};
};
struct PickupTaken {
  using Msg = PickupTakenMsg;
  static constexpr FormInfo info{kPickupTakenMsg, kByHost, Route::kReliable, "pickup taken"};
  static constexpr Field<Msg> fields[] = {Long("room", &Msg::room, kRooms),
                                          Long("pickup", &Msg::index, kPickupIndexes)};
};
struct PlayerLeft {
  using Msg = SlotMsg;
  static constexpr FormInfo info{kPlayerLeftMsg, kByHost, Route::kReliable, "player left"};
  static constexpr Field<Msg> fields[] = {Byte("slot", &Msg::slot, kSlots)};
};
struct RoomStateRequest {
  using Msg = RoomAskMsg;
  static constexpr FormInfo info{kRoomStateRequestMsg, kByClient, Route::kReliable,
                                 "room state request", 10,        100};
  static constexpr Field<Msg> fields[] = {Byte("requester", &Msg::requester, kSlots, Rule::kOwnSlot),
                                          Long("room", &Msg::room, kRooms)};
};
struct RoomStateQuery {
  using Msg = RoomAskMsg;
  static constexpr FormInfo info{kRoomStateQueryMsg, kByHost, Route::kReliable, "room state query"};
  static constexpr Field<Msg> fields[] = {Byte("requester", &Msg::requester, kSlots),
                                          Long("room", &Msg::room, kRooms)};
};
inline constexpr Field<RoomStateMsg> kRoomStateFields[] = {
    Byte("requester", &RoomStateMsg::requester, kSlots),
    Long("room", &RoomStateMsg::room, kRooms),
    Long("game time", &RoomStateMsg::stamp, kAnyLong),
    Long("rope amplitude", &RoomStateMsg::ropeAmplitude, kRopeAmplitudes),
    Long("rope position", &RoomStateMsg::ropePosition, kRopePositions),
    Long("rope step", &RoomStateMsg::ropeStep, kRopeSteps),
    Long("enemy cycle I", &RoomStateMsg::cycleI, kEnemyCycles),
    Long("enemy cycle J", &RoomStateMsg::cycleJ, kEnemyCycles),
    Count<RoomStateMsg>("enemies", 255),  // the low byte of the room's enemy count
};
inline constexpr Field<EnemyStateEntry> kEnemyStateFields[] = {
    Long("x", &EnemyStateEntry::x, kPlaces),
    Long("y", &EnemyStateEntry::y, kPlaces),
    Byte("state", &EnemyStateEntry::state, kEnemyStates),
};
// A queried client's answer, to the host.
struct RoomStateAnswer {
  using Msg = RoomStateMsg;
  using Entry = EnemyStateEntry;
  static constexpr FormInfo info{kRoomStateMsg, kByClient, Route::kReliable, "room state"};
  static constexpr std::span<const Field<Msg>> fields = kRoomStateFields;
  static constexpr auto entries = &Msg::enemies;
  static constexpr std::span<const Field<Entry>> entry = kEnemyStateFields;
};
// The copy that reaches the requester, from the host: the same with the room's pickup list.
struct RoomStateToRequester : RoomStateAnswer {
  static constexpr FormInfo info{kRoomStateMsg, kByHost, Route::kReliable, "room state with pickups"};
  static constexpr Field<Msg> tail[] = {String("pickup list", &Msg::pickupList, kPickupListTextLimit)};
};
struct JoinRunningGame {
  using Msg = JoinRunningGameMsg;
  static constexpr FormInfo info{kJoinRunningGameMsg, kByHost, Route::kReliable, "join running game"};
  // The end time is the one the host set at the start of its last timed game.
  static constexpr Field<Msg> fields[] = {Byte("mode", &Msg::mode, kAnyByte),
                                          Long("start", &Msg::start, kAnyLong),
                                          Long("end", &Msg::end, kAnyLong)};
};
struct JoinRequest {
  using Msg = NoFields;
  static constexpr FormInfo info{kJoinRequestMsg, kByClient, Route::kReliable, "join request", 10, 200};
};
struct GameStart {
  using Msg = GameStartMsg;
  static constexpr FormInfo info{kGameStartMsg, kByHost, Route::kReliable, "game start"};
  static constexpr Field<Msg> fields[] = {OptionalByte("first IT", &Msg::itSlot, kSlots)};
};
struct GameAnnounce {
  using Msg = GameAnnounceMsg;
  static constexpr FormInfo info{kGameAnnounceMsg, kByHost, Route::kReliable, "game announcement"};
  static constexpr Field<Msg> fields[] = {Byte("mode", &Msg::mode, kAnyByte),
                                          Long("start", &Msg::start, kAnyLong),
                                          OptionalLong("started", &Msg::started, kFlag)};
};
struct GameInfoRequest {
  using Msg = NoFields;
  static constexpr FormInfo info{kGameInfoRequestMsg, kByClient, Route::kReliable,
                                 "game info request", 10,        200};
};
struct GameAbort {
  using Msg = NoFields;
  static constexpr FormInfo info{kGameAbortMsg, kByHost, Route::kReliable, "game abort"};
};
struct WinClaim {
  using Msg = GameOverMsg;
  static constexpr FormInfo info{kGameOverMsg, kByClient, Route::kReliable, "win claim"};
  static constexpr Field<Msg> fields[] = {Byte("winner", &Msg::winner, kSlots, Rule::kOwnSlot)};
};
struct GameOver {
  using Msg = GameOverMsg;
  static constexpr FormInfo info{kGameOverMsg, kByHost, Route::kReliable, "game over"};
  static constexpr Field<Msg> fields[] = {String("result", &Msg::result, kResultTextLimit)};
};
struct Tagged {
  using Msg = SlotMsg;
  static constexpr FormInfo info{kTaggedMsg, kByHost, Route::kReliable, "tagged"};
  static constexpr Field<Msg> fields[] = {Byte("slot", &Msg::slot, kSlots)};
};
struct JoinBlueTeam {
  using Msg = SlotMsg;
  static constexpr FormInfo info{kJoinBlueTeamMsg, kByEither, Route::kReliable, "blue team", 10, 200};
  static constexpr Field<Msg> fields[] = {Byte("slot", &Msg::slot, kSlots, Rule::kOwnSlot)};
};
struct JoinRedTeam {
  using Msg = SlotMsg;
  static constexpr FormInfo info{kJoinRedTeamMsg, kByEither, Route::kReliable, "red team", 10, 200};
  static constexpr Field<Msg> fields[] = {Byte("slot", &Msg::slot, kSlots, Rule::kOwnSlot)};
};
inline constexpr Field<TeamEntry> kTeamEntryFields[] = {Byte("slot", &TeamEntry::slot, kSlots),
                                                        Long("team", &TeamEntry::team, kTeams)};
struct Teams {
  using Msg = TeamsMsg;
  using Entry = TeamEntry;
  static constexpr FormInfo info{kTeamsMsg, kByHost, Route::kReliable, "teams"};
  static constexpr Field<Msg> fields[] = {Count<Msg>("players", kMaxPlayers)};
  static constexpr auto entries = &Msg::teams;
  static constexpr std::span<const Field<Entry>> entry = kTeamEntryFields;
};
struct RoomStateUnavailable {
  using Msg = RoomStateUnavailableMsg;
  static constexpr FormInfo info{kRoomStateUnavailableMsg, kByClient, Route::kReliable,
                                 "room state unavailable"};
  static constexpr Field<Msg> fields[] = {Long("room", &Msg::room, kRooms),
                                          Byte("requester", &Msg::requester, kSlots)};
};
struct PickupList {
  using Msg = PickupListMsg;
  static constexpr FormInfo info{kPickupListMsg, kByHost, Route::kReliable, "pickup list"};
  static constexpr Field<Msg> fields[] = {String("pickup list", &Msg::list, kPickupListTextLimit)};
};

// Every form, for the explicit instances of Read and Send and for the table of forms.
// clang-format off
#define GAME_MESSAGE_FORMS(X)                                                                       \
  X(Chat) X(WorldState) X(PlayerState) X(HandshakeRequest) X(HandshakeReply) X(PlayerInfo) X(Roster) \
  X(PickupReport) X(PickupTaken) X(PlayerLeft) X(RoomStateRequest) X(RoomStateQuery)                 \
  X(RoomStateAnswer) X(RoomStateToRequester) X(JoinRunningGame) X(JoinRequest) X(GameStart)          \
  X(GameAnnounce) X(GameInfoRequest) X(GameAbort) X(WinClaim) X(GameOver) X(Tagged)                  \
  X(JoinBlueTeam) X(JoinRedTeam) X(Teams) X(RoomStateUnavailable) X(PickupList)
// clang-format on

// Every form's FormInfo, in the order of the list.
std::span<const FormInfo> Forms();
// The form of a type as the host (byHost) or a client sends it; null when there is none.
const FormInfo* FormOf(int type, bool byHost);

// Who sent the message being read: the host (a client reading), or the client in a roster slot
// (the host reading).
struct Sender {
  bool host = true;
  int slot = 0;
  static Sender Host() { return {true, 0}; }
  static Sender Client(int slot) { return {false, slot}; }
};

// Where a message goes: SendReliable(slot) (1-15 that client; 0 every client, or from a client the
// host) or SendReliableTo(netId). A frequent form always goes to everybody.
struct To {
  int slot = 0;
  std::optional<int32_t> netId;
  static To Slot(int slot) { return {slot, std::nullopt}; }
  static To Player(int32_t netId) { return {0, netId}; }
};

// The message at the head of the receive queue read as form F from `from`; nothing when it does not
// fit the form.
template <class F>
std::optional<typename F::Msg> Read(Sender from);
// Builds the message of form F from m and sends it.
template <class F>
void Send(const typename F::Msg& m, To to = {});

}  // namespace msg

// ---- The head of the receive queue ----
class Incoming {
 public:
  // Whether an event waits at the head of the queue.
  static bool Waiting();
  // Removes the head event.
  static void Clear();

  int32_t Id() const;
  // The game message type of an application message: its field 0 when that is a byte, else 0.
  int Type() const;
  int32_t SenderId() const;
  int32_t PlayerId() const;
};

}  // namespace game
