#include "game/hud.h"

#include <string>

#include "game/catalogue.h"
#include "game/gamemode.h"
#include "game/gamestate.h"
#include "game/net/binding.h"
#include "game/players.h"
#include "game/room.h"
#include "game/settings.h"
#include "game/sound.h"
#include "game/sprite.h"
#include "game/text.h"
#include "platform/display/display.h"

namespace game {

int32_t RedTeamScore = 0, BlueTeamScore = 0;
float WaitingFrame = 0;

namespace {

constexpr int32_t kUnitsPerHour = 14400, kUnitsPerMinute = 240;

bool TimedGame(int mode) { return GameMode(mode).IsTimed(); }

// The local player's record. OwnSlot is a valid slot throughout a session; before the first session
// it is 255, and the HUD then reads slot 0 rather than past the table.
const PlayerType& OwnPlayer() { return Players[OwnSlot < kMaxPlayers ? OwnSlot : 0]; }

}  // namespace

void DrawPlayerNames() {
  if (!GameState.showNames) return;
  for (int i = 0; i < kMaxPlayers; ++i) {
    const PlayerType& p = Players[i];
    if (p.name.empty()) continue;
    bool draw;
    if (i == OwnSlot && GameState.following)
      draw = GameState.room == GameState.savedRoom;
    else
      draw = p.room == GameState.room || i == OwnSlot;
    if (draw)
      DrawPlayerText(i, p.name, static_cast<int>(p.sprite->x) - 18, static_cast<int>(p.sprite->y) - 9);
  }
}

Text CountdownText(int32_t s) {
  return ZeroPad(std::to_string((s % 3600) / 60), 2) + ":" + ZeroPad(std::to_string(s % 60), 2);
}

Text ClockText() {
  return std::to_string(GameState.clock / kUnitsPerHour) + ":" +
         ZeroPad(std::to_string((GameState.clock / kUnitsPerMinute) % 60), 2) + GameState.amPm;
}

void DrawStatusLine() {
  DrawText16(RoomName, 0, 405, 255, 255, 0);
  DrawText16("Items collected     Time", 0, 425, 255, 255, 255);
  DrawText16(std::to_string(OwnPlayer().score), 272, 425, 255, 255, 0);
  if (TimedGame(GameState.gameMode)) {
    // The end time comes from the host; the difference is taken in 64 bits so that no end time
    // and timer reading can overflow it. Whole seconds fit 32 bits again.
    const int64_t msLeft = static_cast<int64_t>(GameState.gameTime) - LibraryEntryPoints.ZRV_GetTimer();
    DrawText16(CountdownText(static_cast<int32_t>(msLeft / 1000)), 410, 425, 0, 255, 255);
    return;
  }
  if (GameState.clock == 187200) {
    GameState.clock = kUnitsPerHour;
    GameState.amPm = (GameState.amPm == "am") ? "pm" : "am";
  }
  DrawText16(ClockText(), 410, 425, 0, 255, 255);
  GameState.clock += 5;
}

void DrawTeamScores() {
  if (!GameMode(GameState.gameMode).IsTeam() || GameState.gameMode == kFlagMode) return;
  DrawText16("RED", 548, 380, 255, 0, 0);
  DrawText16(ZeroPad(std::to_string(RedTeamScore), 3), 550, 396, 255, 0, 0);
  DrawText16("BLUE", 540, 425, 0, 0, 255);
  DrawText16(ZeroPad(std::to_string(BlueTeamScore), 3), 550, 441, 0, 0, 255);
}

void DrawLivesOrFollowLine() {
  if (GameState.following) {
    const int slot = GameState.followedSlot < kMaxPlayers ? GameState.followedSlot : 0;
    DrawText16("YOU ARE FOLLOWING " + Players[slot].name, 25, 450, 255, 0, 0);
    return;
  }
  const int skin = (SelectedSkin >= 0 && SelectedSkin <= SkinCount) ? SelectedSkin : 0;
  for (int i = 0; i < OwnPlayer().lives && i < 10; ++i) {
    display::SetColour(Players[i].colourR, Players[i].colourG, Players[i].colourB);
    display::DrawImage(SkinImages[skin], 25 * i, 445, TileAnimFrame);
  }
}

void DrawFollowersLine() {
  Text names;
  for (int i = 0; i < kMaxPlayers; ++i) {
    if (!Players[i].name.empty() && Players[i].followedSlot == OwnSlot) names += Players[i].name + " ";
  }
  if (!names.empty()) DrawText8("-OO- " + names, 300, 470, 0, 255, 255);
}

void DrawWaitingIndicator() {
  if (GameState.roomDataPending != 1) return;
  WaitingFrame += 0.1f;
  if (WaitingFrame > 11) WaitingFrame = 0;
  display::SetColour(255, 255, 255);
  display::DrawImage(WaitingImage, 608, 448, static_cast<int>(WaitingFrame));
}

void UpdateFallingSound() {
  if (GameState.dead) return;
  if (OwnPlayer().falling) {
    if (SoundOn && JumpSound) {
      JumpSound->rate -= 0.005f;
      if (JumpSound->rate < 0.5f) JumpSound->rate = 0.5f;
      // Played like the jump itself: the jump step stops the jump sound every tick, so a fall is
      // heard as short blips that sink in pitch.
      JumpSound->Play(1.0f, JumpSound->rate);
    }
    return;
  }
  if (SoundOn && JumpSound) JumpSound->rate = 1.0f;
  GameState.fallDistance = -1;
}

}  // namespace game
