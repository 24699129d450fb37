/*
 * Runs one session from set-up to tear-down: StartSession resets the shared state and loads the
 * first room, SessionFrame repeats until it returns false, and EndSession clears the room and
 * selects the single-player play again. A frame handles network messages and Esc before it draws
 * anything, then runs the local tick between the tiles and the sprites, and flips last. The steps
 * pass their results on through GameState, Players and AwaitingRoomState; while roomDataPending is
 * set, the local tick is held back.
 */
#include "game/session.h"

#include <cctype>
#include <string>

#include "game/catalogue.h"
#include "game/chatpanel.h"
#include "game/enemies.h"
#include "game/exits.h"
#include "game/gamestate.h"
#include "game/playercolour.h"
#include "game/hud.h"
#include "game/lineinput.h"
#include "game/movement.h"
#include "game/net/binding.h"
#include "game/net/client.h"
#include "game/net/dispatch.h"
#include "game/net/host.h"
#include "game/net/hosting.h"
#include "game/net/hosttick.h"
#include "game/net/lobby.h"
#include "game/net/messages.h"
#include "game/net/protocol.h"
#include "game/net/play.h"
#include "game/net/roomstate.h"
#include "game/pickups.h"
#include "game/players.h"
#include "game/room.h"
#include "game/roomnumbers.h"
#include "game/screen.h"
#include "game/settings.h"
#include "game/spectate.h"
#include "game/sprite.h"
#include "game/text.h"
#include "game/tick.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/system/system.h"

namespace game {

namespace {

Text Upper(Text t) {
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t;
}

// State that belongs to one session only: nothing of the previous session may leak into the next.
void ResetSessionState() {
  GameState.following = 0;
  GameState.followedSlot = OwnSlot;
  GameState.savedRoom = 0;
  GameState.chatOpen = 0;
  GameState.dead = 0;
  GameState.deathCounter = 0;
  GameState.blink = 0;
  GameState.itSince = 0;
  GameState.roomDataPending = 0;
  GameState.raceTargetReached = 0;
  GameState.gameStarted = 0;
  GameState.gameMode = 0;
  GameState.gameTime = 0;
  AwaitingRoomState = 0;
  LineInputBuffer.clear();
  for (auto& line : ChatLines) line = ChatMessagesType{};
  for (int slot = 0; slot < kMaxPlayers; ++slot) {
    PlayerType& p = Players[slot];
    // The own slot keeps its name and sprite here because StartSession sets both right after the
    // reset; the other slots are emptied and their sprites parked beyond the right edge.
    if (slot != OwnSlot) {
      p.name.clear();
      p.room = 0;
      p.sprite->SetPosition(999, 999);
      p.sprite->Hide();
    }
    p.score = 0;
    p.lives = 9;
    p.team = 0;
    p.followedSlot = 99;
  }
  RestoreSlotColours();
}

void HandleChatInput() {
  if (!GameState.chatOpen) {
    if (input::KeyHit(input::Key::Y)) {
      GameState.chatOpen = 1;
      // Drops input left from the opening key press; the editor itself first runs in the next
      // frame.
      input::FlushKeys();
    }
    return;
  }
  const Text t = InputLineStep("TEXT : ", 0, 128, kChatEditorLength);
  // An empty result leaves chatOpen set, so the editor is called again in the next frame.
  if (t.empty()) return;
  const Text upper = Upper(t);
  // Only the start of the line is compared, in upper case, so "cheat on now" matches too. A
  // matching line is not sent as chat.
  if (upper.compare(0, 8, "CHEAT ON") == 0 || upper.compare(0, 9, "CHEAT OFF") == 0) {
    GameState.cheatFlag = 0;
  } else if (!GameState.singlePlayer && TrimText(t).size() > 1) {
    // The slot is padded to two digits: slot 3 typing "hello" sends "03:hello".
    Text line = (OwnSlot < 10 ? "0" : "") + std::to_string(OwnSlot) + ":" + t;
    SendChatLine(line);
    if (IsHost) AddChatLine(line);
  }
  GameState.chatOpen = 0;
}

// Esc or the window's close request: returns false when the session ends.
bool HandleEscape() {
  bool escape = input::KeyHit(input::Key::Esc) > 0;
  if (!escape) escape = input::CloseRequested();
  if (!escape) return true;
  input::FlushKeys();
  // Escape goes back one level at a time: it ends the session from the lobby or in single player,
  // otherwise it first stops following, and only when not following does it return to the lobby.
  if (GameState.room == kLobbyRoom || GameState.singlePlayer) return false;
  if (GameState.following) {
    StopFollowing();
    return true;
  }
  if (IsHost) {
    AbortGame();
    SendGameAbort();
  }
  StateChanged = 1;
  // Set before LoadRoom, which takes the room to load from here.
  GameState.room = kLobbyRoom;
  GameState.gameMode = 0;
  ResetPlayerState();
  LoadRoom();
  Players[OwnSlot].sprite->SetPosition(static_cast<float>(StartPlaceX(OwnSlot)), kStartPlaceY);
  return true;
}

}  // namespace

void StartSession() {
  PlayerType& me = Players[OwnSlot];
  // Comes before LoadRoom, which calls into the selected play when a room is entered.
  UsePlayOfRole();
  ResetSessionState();
  me.name = PlayerName.substr(0, 8);
  me.sprite->Free();
  me.score = 0;
  me.followedSlot = 99;
  // SkinCount itself is a valid index, as in ReadSettings; anything outside 0 to SkinCount falls
  // back to skin 0.
  const int skin = (SelectedSkin >= 0 && SelectedSkin <= SkinCount) ? SelectedSkin : 0;
  me.sprite = sprite::CreateAtTopLeft(SkinImages[skin]);
  me.sprite->SetColour(static_cast<float>(me.colourR), static_cast<float>(me.colourG),
                       static_cast<float>(me.colourB));
  // This place stands in single player, where LoadRoom does not position the player in the start
  // room. In the lobby LoadRoom replaces it with the slot's own place, for example x 96 for slot
  // 2.
  me.sprite->SetPosition(32, 352);
  me.skin = skin;
  if (IsHost) Roster[OwnSlot].skin = skin;
  StateChanged = 1;
  GameState.room = GameState.singlePlayer ? kStartRoom : kLobbyRoom;
  GameState.clock = 100800;
  // Pickups and enemies are loaded ahead of LoadRoom, since that spawns the ones belonging to the
  // room.
  LoadPickups();
  LoadEnemies();
  LoadRoom();
  SaveCheckpoint();
  GameState.fallDistance = -1;
}

bool SessionFrame() {
  PlayerType& me = Players[OwnSlot];
  // 1. Network processing.
  if (IsHost) {
    // Raised before the messages are handled, so that a reset made while handling them lasts until
    // the check ahead of the flip.
    if (GameState.roomDataPending == 1) AwaitingRoomState = 1;
    HostMessages();
    RoomStateWait();
  } else if (!GameState.singlePlayer) {
    if (GameState.roomDataPending == 1) AwaitingRoomState = 1;
    ClientMessages();
    RoomStateWait();
    if (SessionEndedByHost) {
      platform::sys::MessageBox(kWindowTitle, "The host has ended the session.", false);
      return false;
    }
  }
  // 2. Esc and window close.
  if (!HandleEscape()) return false;
  // 3. The room.
  display::Clear();
  DrawTiles();
  // 4. The host ends a running game.
  if (!GameState.singlePlayer && OwnSlot == 0 && GameState.room != kLobbyRoom &&
      input::KeyHit(input::Key::F2) && IsHost)
    AbortGame();
  // 5. Chat input.
  HandleChatInput();
  // 6. The local player's tick, unless a room's state is awaited.
  if (GameState.roomDataPending == 0) GameTick();
  // 7. Own sprite visibility.
  if (GameState.following) {
    // While following, the own sprite shows only if the room on screen is savedRoom. When not
    // following, a nonzero blink leaves the visibility as it was.
    if (GameState.room == GameState.savedRoom)
      me.sprite->Show();
    else
      me.sprite->Hide();
  } else if (GameState.blink == 0) {
    me.sprite->Show();
  }
  // 8 to 17. Sprites, texts and indicators.
  sprite::DrawAll();
  DrawChatAndPlayerList();
  DrawPlayerNames();
  DrawStatusLine();
  DrawTeamScores();
  LobbyScreen();
  // Gives the remaining lines a plain drawing state, whatever the calls above have set.
  display::SetScale(1, 1);
  display::SetAlpha(1.0f);
  display::SetBlend(display::Blend::Masked);
  display::SetRotation(0);
  DrawLivesOrFollowLine();
  DrawFollowersLine();
  DrawWaitingIndicator();
  // Ends the wait for a room's state: other players are shown or hidden by whether they are in
  // this room. The sprites of this frame are already drawn, so the change is seen in the next one,
  // which is also the first that can run the tick again.
  if (GameState.roomDataPending == 1 && AwaitingRoomState == 0) {
    for (int slot = 0; slot < kMaxPlayers; ++slot) {
      if (slot == OwnSlot) continue;
      if (Players[slot].room == GameState.room)
        Players[slot].sprite->Show();
      else
        Players[slot].sprite->Hide();
    }
    GameState.roomDataPending = 0;
  }
  // 18 to 20.
  Flip();
  if (TileAnimCounter == 4) TileAnimCounter = 0;
  UpdateFallingSound();
  return true;
}

void EndSession() {
  ClearRoom();
  // A single-player session skips the network library's shutdown. The role is reset afterwards in
  // both cases, so the menu does not inherit a host flag or a multiplayer play.
  if (!GameState.singlePlayer) LibraryEntryPoints.ZRV_Shutdown();
  IsHost = 0;
  UsePlay(SinglePlayerPlay());
}

void RunSession() {
  StartSession();
  while (SessionFrame()) {}
  EndSession();
}

}  // namespace game
