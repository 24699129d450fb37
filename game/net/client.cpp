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
#include "game/net/limits.h"
#include "game/net/lobby.h"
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

void ApplyWorldState(const Incoming& in) {
  const int n = std::min(in.Byte(1), kMaxPlayers);
  RedTeamScore = 0;
  BlueTeamScore = 0;
  LastWorldUpdate = LibraryEntryPoints.ZRV_GetTimer();
  for (int k = 0; k < n; ++k) {
    const int f = 2 + 8 * k;
    const auto slot = Incoming::AsSlot(in.Byte(f));
    if (!slot) continue;
    PlayerType& p = Players[*slot];
    if (*slot == OwnSlot) {
      p.sprite->Show();
      OwnWorldEntry(in.Long(f + 5));
    } else {
      const auto room = Incoming::AsRoom(in.Long(f + 4));
      p.sprite->x = static_cast<float>(in.Long(f + 1));
      p.sprite->y = static_cast<float>(in.Long(f + 2));
      p.sprite->flipped = in.Long(f + 3) ? 1 : 0;
      if (room) p.room = *room;
      p.score = in.Long(f + 5);
      p.lives = static_cast<uint8_t>(in.Byte(f + 6));
      p.followedSlot = static_cast<uint8_t>(in.Byte(f + 7));
      if (static_cast<int>(p.sprite->x) != p.lastX) p.sprite->frame = (p.sprite->frame + 1) % 4;
      p.lastX = static_cast<int>(p.sprite->x);
      if (GameState.following && GameState.followedSlot == *slot && p.room != GameState.room) {
        GameState.room = p.room;
        if (p.room == kLobbyRoom) StopFollowingState();
        StateChanged = 1;
        LoadRoom();
      }
      if (p.room == GameState.room || p.name.empty()) p.sprite->Show();
      else p.sprite->Hide();
      if (p.sprite->y < 144) p.sprite->Hide();
    }
    if (p.team == 1) RedTeamScore += p.score;
    if (p.team == 2) BlueTeamScore += p.score;
  }
}

void ApplyRoster(const Text& text) {
  for (std::size_t p = 0; p + 12 <= text.size(); p += 12) {
    const int32_t slotValue = ParseDecimal(text.substr(p, 2));
    const auto slot = Incoming::AsSlot(slotValue);
    if (!slot) continue;
    PlayerType& player = Players[*slot];
    player.name = text.substr(p + 2, 8);
    int skin = ParseDecimal(text.substr(p + 10, 2));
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

void AnswerRoomStateQuery(const Incoming& in) {
  const int requester = in.Byte(1);
  const int32_t room = in.Long(2);
  if (room != GameState.room || GameState.following) {
    SendRoomStateUnavailable(room, requester);
    return;
  }
  SendRoomState(0, requester, room, false);
}

void JoinRunningGame(const Incoming& in) {
  PlayerType& me = Players[OwnSlot];
  const int mode = in.Byte(1);
  GameState.gameMode = static_cast<uint8_t>(mode);
  GameState.gameTime = in.Long(2);
  StateChanged = 1;
  const bool waiting = (int64_t(GameState.gameTime) - LibraryEntryPoints.ZRV_GetTimer()) / 1000 > 0;
  // A tag game that runs already is not joined: its IT player was drawn at the start among those
  // there, and a latecomer would stand in room 32, out of reach of being tagged, yet count as in
  // the game. The start time tells a running game (the message's third field is no started flag).
  if (mode == kTagMode && !waiting) {
    GameState.modeTitle = Justify("TAG game has", 32, "C");
    GameState.modeText = Justify("already started", 32, "C");
    StateChanged = 0;
    return;
  }
  me.score = 0;
  me.lives = 9;
  if (waiting) {
    GameState.room = GameMode(mode).IsTeam() ? kTeamRoom : kWaitingRoom;
  } else {
    GameState.gameStarted = 1;
    GameState.gameTime = in.Long(3);
    GameState.room = GameMode(mode).IsTeam() ? kTeamRoom : kStartRoom;
  }
  EnterRoom();
}

void GameStarts(const Incoming& in) {
  const int mode = GameState.gameMode;
  if (mode == 0) return;
  if (GameMode(mode).IsTeam()) {
    if (GameState.room == kTeamRoom) OpenTeamRoomExits();
    if (GameMode(mode).IsTimed()) GameState.gameTime = LibraryEntryPoints.ZRV_GetTimer() + GameMode(mode).DurationMs();
    GameState.room = kTeamRoom;
    GameState.gameStarted = 1;
    return;
  }
  GameState.room = kStartRoom;
  GameState.gameStarted = 1;
  if (mode == kTagMode) {
    GameState.room = kTagStartRoom;
    GameState.itSince = 0;
    if (const auto it = Incoming::AsSlot(in.Byte(1))) {
      SetPlayerColour(*it, kItColour);
      if (*it == OwnSlot) GameState.itSince = platform::sys::MilliSecs();
    }
  }
  EnterRoom();
  GameState.gameStarted = 1;
  if (GameMode(mode).IsTimed()) GameState.gameTime = LibraryEntryPoints.ZRV_GetTimer() + GameMode(mode).DurationMs();
}

// The started flag of a game announcement. The announcement made when a game is chosen has no such
// field, and the fields after a message's own are the library's ("SenderID" first), so field 3 is
// only read when the message itself carries it.
int32_t StartedFlag(const Incoming& in) {
  int32_t own = LibraryEntryPoints.ZRV_FieldIndex("SenderID");
  if (own < 0) own = in.FieldCount();
  return own > 3 ? in.Long(3) : 0;
}

}  // namespace

void ApplyRoomState(const Incoming& in, bool withPickupList) {
  const int32_t stamp = in.Long(3);
  Rope.amplitude = std::clamp(in.Long(4), 0, 54);
  Rope.position = std::clamp(in.Long(5), -Rope.amplitude, Rope.amplitude);
  Rope.step = in.Long(6) < 0 ? -2 : 2;
  EnemyCycleI = std::clamp(in.Long(7), -300, 300);
  EnemyCycleJ = std::clamp(in.Long(8), -300, 300);
  int f = 10;
  for (EnemySpriteType& e : RoomEnemies) {
    e.sprite->x = static_cast<float>(in.Long(f));
    ++f;
    const int32_t y = in.Long(f);
    if (y >= 144) e.sprite->y = static_cast<float>(y);
    ++f;
    const int state = in.Byte(f);
    e.direction = state <= 3 ? state : 2;
    e.sprite->flipped = state == 3 ? 1 : 0;
    ++f;
  }
  if (withPickupList) ApplyPickupList(in.String(f, kPickupListTextLimit));
  int32_t steps = (LibraryEntryPoints.ZRV_GetTimer() - stamp) / 16 + 1;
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

void StopFollowingState() {
  if (IsHost) Roster[0].followedSlot = kNoFollowedSlot;
  GameState.followedSlot = OwnSlot;
  GameState.following = 0;
  Players[OwnSlot].sprite->Show();
}

void OpenTeamRoomExits() {
  for (int row = 12; row <= 14; ++row) {
    for (int column : {0, 31}) {
      TileMap[column][row] = 0;
      TileAttributes[column][row] = 0;
    }
  }
}

void ClientMessages() {
  while (Incoming::Waiting()) {
    Incoming in;
    const int32_t id = in.Id();
    if (id == kEventTerminateSession) SessionEndedByHost = 1;
    // A message beyond its type's limits is dropped unread.
    if (id == kEventApplication && WithinLimits(in, false)) {
      switch (in.Type()) {
        case kChatMsg: AddChatLine(in.String(1, kChatTextLimit)); break;
        case kWorldStateMsg: ApplyWorldState(in); break;
        case kRosterMsg: ApplyRoster(in.String(1, kRosterTextLimit)); break;
        case kPickupTakenMsg: {
          const int32_t room = in.Long(1), index = in.Long(2);
          if (index < 0 || index > PickupLastIndex || index >= kMaxPickups) break;
          Pickups[index].active = 0;
          if (room == GameState.room || room == GameState.savedRoom) {
            auto it = std::find_if(RoomPickups.begin(), RoomPickups.end(),
                                   [&](const RoomObjectType& o) { return o.index == index; });
            if (it != RoomPickups.end()) {
              it->sprite->Free();
              RoomPickups.erase(it);
            }
          }
          break;
        }
        case kPlayerLeftMsg:
          if (const auto slot = Incoming::AsSlot(in.Byte(1)); slot && *slot != OwnSlot) {
            Players[*slot].sprite->Hide();
            Players[*slot].name.clear();
            Players[*slot].followedSlot = kNoFollowedSlot;
          }
          break;
        case kRoomStateQueryMsg: AnswerRoomStateQuery(in); break;
        case kRoomStateMsg:
          if (in.Long(2) == GameState.room) ApplyRoomState(in, true);
          AwaitingRoomState = 0;
          break;
        case kJoinRunningGameMsg: JoinRunningGame(in); break;
        case kGameStartMsg: GameStarts(in); break;
        case kGameAnnounceMsg:
          if (in.Byte(1) == 30 && StartedFlag(in) != 0) {
            GameState.modeTitle = Justify("TAG game has", 32, "C");
            GameState.modeText = Justify("already started", 32, "C");
          } else {
            DescribeMode(in.Byte(1));
          }
          break;
        case kGameAbortMsg: BackToLobby(); break;
        case kGameOverMsg: {
          const Text text = in.String(1, kResultTextLimit);
          GameState.message = (!text.empty() && text[0] == '*') ? Justify(text, 32, "C")
                                                               : Justify("Last winner was *" + text + "*", 32, "C");
          BackToLobby();
          break;
        }
        case kTaggedMsg:
          if (const auto slot = Incoming::AsSlot(in.Byte(1))) SetPlayerColour(*slot, kItColour);
          break;
        case kJoinBlueTeamMsg:
        case kJoinRedTeamMsg:
          if (const auto slot = Incoming::AsSlot(in.Byte(1))) {
            const bool blue = in.Type() == kJoinBlueTeamMsg;
            SetTeamColour(*slot, blue ? 2 : 1);
            Players[*slot].team = blue ? 2 : 1;
          }
          break;
        case kTeamsMsg: {
          const int n = std::min(in.Byte(1), kMaxPlayers);
          for (int k = 0; k < n; ++k) {
            const auto slot = Incoming::AsSlot(in.Byte(2 + 2 * k));
            if (!slot) continue;
            const int32_t team = in.Long(3 + 2 * k);
            PlayerType& p = Players[*slot];
            p.team = (team == 1 || team == 2) ? team : 0;
            SetTeamColour(*slot, team);
          }
          break;
        }
        case kPickupListMsg:
          ApplyPickupList(in.String(1, kPickupListTextLimit));
          AwaitingRoomState = 0;
          break;
        default: break;
      }
    }
    Incoming::Clear();
  }
}

}  // namespace game
