// The client's dispatcher: applies every game message from the host to the client's game state.
#include "game/net/client.h"

#include <algorithm>
#include <string>

#include "game/catalogue.h"
#include "game/enemies.h"
#include "game/gamemode.h"
#include "game/gamestate.h"
#include "game/playercolour.h"
#include "game/hud.h"
#include "game/net/binding.h"
#include "game/net/dispatch.h"
#include "game/net/messages.h"
#include "game/net/modetext.h"
#include "game/net/play.h"
#include "game/net/protocol.h"
#include "game/net/winclaims.h"
#include "game/pickups.h"
#include "game/players.h"
#include "game/room.h"
#include "game/roomnumbers.h"
#include "game/rope.h"
#include "game/sprite.h"
#include "game/text.h"
#include "platform/system/system.h"

namespace game {

namespace {

// A room state whose time stamp is far in the past (a sender whose timer is not yet in step, or a
// damaged message) would make the receiver run an unbounded number of steps in one frame.
constexpr int32_t kMaxCatchUpSteps = 250;

// Both team scores are rebuilt from zero out of the players listed in this message, so entries of
// 300 and 200 for team 1 give a red score of 500. The own player's position is not taken from the
// host; only the score goes on, through OwnWorldEntry.
void ApplyWorldState(const WorldStateMsg& m) {
  RedTeamScore = 0;
  BlueTeamScore = 0;
  LastWorldUpdate = LibraryEntryPoints.ZRV_GetTimer();
  for (const PlayerStateMsg& e : m.players) {
    PlayerType& p = Players[e.slot];
    if (e.slot == OwnSlot) {
      p.sprite->Show();
      OwnWorldEntry(e.score);
    } else {
      p.sprite->x = static_cast<float>(e.x);
      p.sprite->y = static_cast<float>(e.y);
      p.sprite->flipped = e.flipped;
      p.room = e.room;
      p.score = e.score;
      p.lives = static_cast<uint8_t>(e.lives);
      p.followedSlot = static_cast<uint8_t>(e.followedSlot);
      // The walking frame advances only when x differs from the last message, so a player who
      // stands still is not animated.
      if (static_cast<int>(p.sprite->x) != p.lastX) p.sprite->frame = (p.sprite->frame + 1) % 4;
      p.lastX = static_cast<int>(p.sprite->x);
      // When the followed player changes room, the view goes along. Following is ended before
      // LoadRoom if the new room is the lobby. This has to come before the visibility test below,
      // which compares with the room now shown.
      if (GameState.following && GameState.followedSlot == e.slot && p.room != GameState.room) {
        GameState.room = p.room;
        if (p.room == kLobbyRoom) StopFollowingState();
        StateChanged = 1;
        LoadRoom();
      }
      if (p.room == GameState.room || p.name.empty())
        p.sprite->Show();
      else
        p.sprite->Hide();
      // This overrides the room test above: a sprite higher than y 144 is hidden even in the same
      // room.
      if (p.sprite->y < 144) p.sprite->Hide();
    }
    if (p.team == 1) RedTeamScore += p.score;
    if (p.team == 2) BlueTeamScore += p.score;
  }
}

// The roster is a run of 12-character records: two digits of slot, eight characters of name, two
// digits of skin. A text of 30 characters gives two records and the last 6 are ignored. A record
// with a slot out of range is skipped and the rest are still read.
void ApplyRoster(const Text& text) {
  for (std::size_t p = 0; p + 12 <= text.size(); p += 12) {
    const int32_t slot = ParseDecimal(text.substr(p, 2));
    if (slot < 0 || slot >= kMaxPlayers) continue;
    PlayerType& player = Players[slot];
    player.name = text.substr(p + 2, 8);
    int skin = ParseDecimal(text.substr(p + 10, 2));
    // The sprite is replaced only when the skin changes, so an unchanged player keeps its sprite
    // and position. The new sprite needs the player's colour set again and waits at 999, 999 until
    // it is given a position.
    if (skin != player.skin) {
      player.sprite->Free();
      if (skin < 0 || skin > SkinCount) skin = 0;
      player.skin = skin;
      player.sprite = sprite::CreateAtTopLeft(SkinImages[skin]);
      player.sprite->SetColour(static_cast<float>(player.colourR), static_cast<float>(player.colourG),
                               static_cast<float>(player.colourB));
      player.sprite->SetPosition(999, 999);
    }
  }
}

// Only a client that is in the asked room itself, not as a follower, sends its state. In the other
// cases it still replies, so the requester learns that nothing will come from here.
void AnswerRoomStateQuery(const RoomAskMsg& m) {
  if (m.room != GameState.room || GameState.following) {
    SendRoomStateUnavailable(m.room, m.requester);
    return;
  }
  SendRoomState(0, m.requester, m.room, false);
}

void JoinRunningGame(const JoinRunningGameMsg& m) {
  PlayerType& me = Players[OwnSlot];
  const int mode = m.mode;
  GameState.gameMode = static_cast<uint8_t>(mode);
  GameState.gameTime = m.start;
  StateChanged = 1;
  // Whole seconds are compared, so 900 ms before the start already counts as running (900 / 1000
  // is 0). The 64-bit subtraction cannot overflow.
  const bool waiting = (int64_t(GameState.gameTime) - LibraryEntryPoints.ZRV_GetTimer()) / 1000 > 0;
  // A tag game that runs already is not joined: its IT player was drawn at the start among those
  // there, and a latecomer would stand in the start room, out of reach of being tagged, yet count as in
  // the game. The start time tells a running game (the message's third field is no started flag).
  if (mode == kTagMode && !waiting) {
    GameState.modeTitle = Justify("TAG game has", 32, "C");
    GameState.modeText = Justify("already started", 32, "C");
    StateChanged = 0;
    return;
  }
  me.score = 0;
  me.lives = 9;
  // While waiting, gameTime stays the start time and the player goes to a waiting place. In a
  // running game it becomes the end time and play begins at once.
  if (waiting) {
    GameState.room = GameMode(mode).IsTeam() ? kTeamRoom : kWaitingRoom;
  } else {
    GameState.gameStarted = 1;
    GameState.gameTime = m.end;
    GameState.room = GameMode(mode).IsTeam() ? kTeamRoom : kStartRoom;
  }
  EnterRoom();
}

void GameStarts(const GameStartMsg& m) {
  const int mode = GameState.gameMode;
  // The message does not carry the mode; it must have been stored before. With mode 0 there is no
  // game to start and the message is ignored.
  if (mode == 0) return;
  if (GameMode(mode).IsTeam()) {
    // Players already in the team room stay where they are: its exits are opened in the loaded
    // map, and the room is not entered anew.
    if (GameState.room == kTeamRoom) OpenTeamRoomExits();
    if (GameMode(mode).IsTimed())
      GameState.gameTime = LibraryEntryPoints.ZRV_GetTimer() + GameMode(mode).DurationMs();
    GameState.room = kTeamRoom;
    GameState.gameStarted = 1;
    return;
  }
  GameState.room = kStartRoom;
  GameState.gameStarted = 1;
  if (mode == kTagMode) {
    GameState.room = kTagStartRoom;
    GameState.itSince = 0;
    if (m.itSlot) {
      SetPlayerColour(*m.itSlot, kItColour);
      // Only the machine of the IT player sets itSince, from its local clock. While it is not 0,
      // PlayerInput ignores the keys.
      if (*m.itSlot == OwnSlot) GameState.itSince = platform::sys::MilliSecs();
    }
  }
  EnterRoom();
  GameState.gameStarted = 1;
  if (GameMode(mode).IsTimed())
    GameState.gameTime = LibraryEntryPoints.ZRV_GetTimer() + GameMode(mode).DurationMs();
}

}  // namespace

// Sets rope and enemies to the sender's values, then runs them forward to the present. The caller
// must have checked that the message is for the current room. The amplitude must not be negative,
// because std::clamp needs its lower bound to be no greater than its upper.
void ApplyRoomState(const RoomStateMsg& m, bool withPickupList) {
  Rope.amplitude = m.ropeAmplitude;
  Rope.position = std::clamp(m.ropePosition, -Rope.amplitude, Rope.amplitude);
  Rope.step = m.ropeStep < 0 ? -2 : 2;
  EnemyCycleI = m.cycleI;
  EnemyCycleJ = m.cycleJ;
  // The enemies in the order of the room's enemy list, which both machines build alike.
  auto sent = m.enemies.begin();
  for (EnemySpriteType& e : RoomEnemies) {
    // Enemies are paired by position in the list; if one list is shorter, the surplus of the other
    // is left alone.
    if (sent == m.enemies.end()) break;
    e.sprite->x = static_cast<float>(sent->x);
    // A height above y 144 is not taken over; the enemy keeps its local one.
    if (sent->y >= 144) e.sprite->y = static_cast<float>(sent->y);
    e.direction = sent->state;
    e.sprite->flipped = sent->state == 3 ? 1 : 0;
    ++sent;
  }
  if (withPickupList) ApplyPickupList(m.pickupList);
  // One step stands for 16 ms. A stamp 160 ms old gives 160 / 16 + 1 = 11 steps, one in the future
  // is raised to 1, and one 5000 ms old gives 313, cut to 250.
  int32_t steps = (LibraryEntryPoints.ZRV_GetTimer() - m.stamp) / 16 + 1;
  steps = std::clamp(steps, 1, kMaxCatchUpSteps);
  for (int32_t i = 0; i < steps; ++i) {
    MoveEnemies();
    SwingRope();
  }
}

void BackToLobby() {
  GameState.gameMode = 0;
  GameState.gameTime = 0;
  StateChanged = 1;
  if (GameState.following) StopFollowingState();
  GameState.room = kLobbyRoom;
  GameState.gameStarted = 0;
  GameState.itSince = 0;
  GameState.modeTitle.clear();
  EnterRoom();
  RestoreSlotColours();
}

// Leaves GameState.room alone, so the caller decides where the player goes next. FollowChanged is
// given kNoFollowedSlot, while the local followedSlot falls back to the own slot.
void StopFollowingState() {
  Play().FollowChanged(kNoFollowedSlot);
  GameState.followedSlot = OwnSlot;
  GameState.following = 0;
  Players[OwnSlot].sprite->Show();
}

// Clears rows 12 to 14 in columns 0 and 31 of the loaded map, so the team room must be the one
// loaded. Tile and attribute are cleared together to keep both arrays in step. The column is the
// first index.
void OpenTeamRoomExits() {
  for (int row = 12; row <= 14; ++row) {
    for (int column : {0, 31}) {
      TileMap[column][row] = 0;
      TileAttributes[column][row] = 0;
    }
  }
}

namespace {

// One message from the host; what does not fit its form is dropped unread.
void HostMessage() {
  const auto from = msg::Sender::Host();
  switch (Incoming().Type()) {
    case kChatMsg:
      if (const auto m = msg::Read<msg::Chat>(from)) AddChatLine(m->line);
      break;
    case kWorldStateMsg:
      if (const auto m = msg::Read<msg::WorldState>(from)) ApplyWorldState(*m);
      break;
    case kRosterMsg:
      if (const auto m = msg::Read<msg::Roster>(from)) ApplyRoster(m->roster);
      break;
    case kPickupTakenMsg:
      if (const auto m = msg::Read<msg::PickupTaken>(from); m && m->index <= PickupLastIndex) {
        // The pickup is switched off whatever its room. Its sprite is removed only if it belongs
        // to the current or the saved room, and a repeated message finds no entry and changes
        // nothing more.
        Pickups[m->index].active = 0;
        if (m->room == GameState.room || m->room == GameState.savedRoom) {
          auto it = std::find_if(RoomPickups.begin(), RoomPickups.end(),
                                 [&](const RoomObjectType& o) { return o.index == m->index; });
          if (it != RoomPickups.end()) {
            // The sprite is freed first, since erasing drops the entry that holds it.
            it->sprite->Free();
            RoomPickups.erase(it);
          }
        }
      }
      break;
    case kPlayerLeftMsg:
      if (const auto m = msg::Read<msg::PlayerLeft>(from); m && m->slot != OwnSlot) {
        Players[m->slot].sprite->Hide();
        Players[m->slot].name.clear();
        Players[m->slot].followedSlot = kNoFollowedSlot;
      }
      break;
    case kRoomStateQueryMsg:
      if (const auto m = msg::Read<msg::RoomStateQuery>(from)) AnswerRoomStateQuery(*m);
      break;
    case kRoomStateMsg:
      if (const auto m = msg::Read<msg::RoomStateToRequester>(from); m && FitsRoom(*m)) {
        if (m->room == GameState.room) ApplyRoomState(*m, true);
        // A fitting state for another room is not applied, but it still ends the wait.
        AwaitingRoomState = 0;
      }
      break;
    case kJoinRunningGameMsg:
      if (const auto m = msg::Read<msg::JoinRunningGame>(from)) JoinRunningGame(*m);
      break;
    case kGameStartMsg:
      if (const auto m = msg::Read<msg::GameStart>(from)) GameStarts(*m);
      break;
    case kGameAnnounceMsg:
      if (const auto m = msg::Read<msg::GameAnnounce>(from)) {
        // Without a started field the game counts as not started, so the mode is described as
        // usual.
        if (m->mode == kTagMode && m->started.value_or(0) != 0) {
          GameState.modeTitle = Justify("TAG game has", 32, "C");
          GameState.modeText = Justify("already started", 32, "C");
        } else {
          DescribeMode(m->mode);
        }
      }
      break;
    case kGameAbortMsg:
      if (msg::Read<msg::GameAbort>(from)) BackToLobby();
      break;
    case kGameOverMsg:
      if (const auto m = msg::Read<msg::GameOver>(from)) {
        const Text& text = m->result;
        // A result that begins with an asterisk is shown as it is; another is taken as the winner,
        // so "RED" becomes "Last winner was *RED*", centred in 32 characters.
        GameState.message = (!text.empty() && text[0] == '*')
                                ? Justify(text, 32, "C")
                                : Justify("Last winner was *" + text + "*", 32, "C");
        BackToLobby();
      }
      break;
    case kTaggedMsg:
      if (const auto m = msg::Read<msg::Tagged>(from)) SetPlayerColour(m->slot, kItColour);
      break;
    case kJoinBlueTeamMsg:
      if (const auto m = msg::Read<msg::JoinBlueTeam>(from)) {
        SetTeamColour(m->slot, 2);
        Players[m->slot].team = 2;
      }
      break;
    case kJoinRedTeamMsg:
      if (const auto m = msg::Read<msg::JoinRedTeam>(from)) {
        SetTeamColour(m->slot, 1);
        Players[m->slot].team = 1;
      }
      break;
    case kTeamsMsg:
      if (const auto m = msg::Read<msg::Teams>(from)) {
        for (const TeamEntry& e : m->teams) {
          Players[e.slot].team = e.team;
          SetTeamColour(e.slot, e.team);
        }
      }
      break;
    case kPickupListMsg:
      if (const auto m = msg::Read<msg::PickupList>(from)) {
        ApplyPickupList(m->list);
        // A pickup list alone also ends the wait for a room state; rope and enemies then keep
        // their local values.
        AwaitingRoomState = 0;
      }
      break;
    default:
      break;
  }
}

}  // namespace

// Empties the whole queue in one call. The end of the session is only noted in a flag, and
// messages behind it are still handled. Clear must come last in each round, because HostMessage
// reads the same current message.
void ClientMessages() {
  while (Incoming::Waiting()) {
    const int32_t id = Incoming().Id();
    if (id == kEventTerminateSession) SessionEndedByHost = 1;
    if (id == kEventApplication) HostMessage();
    Incoming::Clear();
  }
}

}  // namespace game
