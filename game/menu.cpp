/*
 * Runs the main menu from entry to exit: EnterMenu resets the session values and builds the ring
 * of skin sprites, MenuFrame draws one frame and handles the keys until one of them leaves, and
 * LeaveMenu frees the ring and saves the settings. The player's choice is left in shared values
 * such as SelectedSkin, OwnSlot and QuitRequested. The carousel functions dereference the ring's
 * sprites unchecked, so EnterMenu has to come first.
 */
#include "game/menu.h"

#include <cstdlib>

#include "game/catalogue.h"
#include "game/chatpanel.h"
#include "game/gamestate.h"
#include "game/players.h"
#include "game/screen.h"
#include "game/net/hosting.h"
#include "game/lineinput.h"
#include "game/settings.h"
#include "game/sound.h"
#include "game/sprite.h"
#include "game/text.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/stream/stream.h"
#include "platform/system/system.h"

namespace game {

Text ExternalIp = "unknown";
int32_t QuitRequested = 0;

std::array<SpritePtr, kCarouselSlots> SkinCarousel;

namespace {

// The ring's 49 places run from x 135 to 1335 in steps of 25, and kRingEnd is 1360. The 14 places
// from 135 to 460 lie inside the window; the selected one, 310, is seven steps from the first.
constexpr int kRingFirst = 135, kRingStep = 25, kRingSize = 49, kRingEnd = kRingFirst + kRingSize * kRingStep;
constexpr int kWindowEnd = 485, kSelectedX = 310, kStripY = 350;
constexpr int kMaxAddressLength = 64;

int MenuFrameCounter = 0;
bool MenuLeft = false;

void DrawGreen(const Text& text, int y) { DrawText16(text, 90, y, 0, 255, 0); }

// Finds the sprite by its place, not by SelectedSkin. Without a match it gives the null sprite,
// because MenuFrame uses the result unchecked.
SpritePtr SelectedSprite() {
  for (auto& s : SkinCarousel) {
    if (s && !s->IsNull() && static_cast<int>(s->x) == kSelectedX) return s;
  }
  return NullSprite();
}

}  // namespace

Text ExternalIpUrl() {
  const char* host = std::getenv("VOBO_IP_HOST");
  return Text("http::") + ((host && *host) ? host : "ip.voboonline.net") + "/ip.php";
}

// The notice is flipped to the screen before the request, so it can be read while the answer is
// awaited. If the stream does not open, the earlier address text stays.
void QueryExternalIp() {
  display::Clear();
  DrawText16("Checking your External IP", 90, 310, 0, 255, 0);
  Flip();
  platform::stream::StreamPtr s = platform::stream::OpenUrl(ExternalIpUrl());
  if (!s) return;
  // Only the first line counts, and a long answer is cut so it fits the menu.
  ExternalIp = s->ReadLine(kMaxAddressLength);
  s->Close();
}

// Moves the strip one place to the left, so the next skin slides from 335 to 310. The sprite at
// 135 wraps to 1335, hidden. SelectedSkin must step along with the ring, 48 being followed by 0.
void CarouselRight() {
  for (int k = 0; k < kRingSize; ++k) {
    sprite& s = *SkinCarousel[k];
    const int x = static_cast<int>(s.x);
    if (x - kRingStep >= kRingFirst) {
      s.x = static_cast<float>(x - kRingStep);
      if (s.x < kWindowEnd)
        s.Show();
      else
        s.Hide();
    } else {
      s.x = static_cast<float>(kRingEnd - kRingStep);
      s.Hide();
    }
  }
  SelectedSkin = SelectedSkin + 1 > SkinCount ? 0 : SelectedSkin + 1;
}

// The reverse turn: the sprite at 460 moves to 485 and is hidden, and the one at 1335 wraps to 135
// and is shown.
void CarouselLeft() {
  for (int k = 0; k < kRingSize; ++k) {
    sprite& s = *SkinCarousel[k];
    const int x = static_cast<int>(s.x);
    if (x + kRingStep < kWindowEnd) {
      s.x = static_cast<float>(x + kRingStep);
      s.Show();
    } else if (x + kRingStep < kRingEnd) {
      s.x = static_cast<float>(x + kRingStep);
      s.Hide();
    } else {
      s.x = static_cast<float>(kRingFirst);
      s.Show();
    }
  }
  SelectedSkin = SelectedSkin - 1 < 0 ? SkinCount : SelectedSkin - 1;
}

void EnterMenu() {
  GameState.singlePlayer = 0;
  StartMusic();
  GameState.message.clear();
  GameState.gameMode = 0;
  GameState.modeTitle.clear();
  GameState.itSince = 0;
  input::FlushKeys();
  // The index picks ring slots and images below, so one out of range must be replaced first.
  if (SelectedSkin < 0 || SelectedSkin > SkinCount) SelectedSkin = 0;
  // Starting seven skins earlier puts the selected one at 310. Skin 3 gives -4, wrapped to 45:
  // skins 45 to 48 take 135 to 210, skin 0 takes 235 and skin 3 takes 310.
  int k = SelectedSkin - 7;
  if (k < 0) k += kRingSize;
  for (int x = kRingFirst; x < kRingEnd; x += kRingStep) {
    SkinCarousel[k] = sprite::CreateAtTopLeft(SkinImages[k]);
    SkinCarousel[k]->SetPosition(static_cast<float>(x), kStripY);
    if (x < kWindowEnd)
      SkinCarousel[k]->Show();
    else
      SkinCarousel[k]->Hide();
    k = (k + 1) % kRingSize;
  }
  // Keeps the players' sprites out of sight while MenuFrame draws all sprites.
  for (auto& p : Players) p.sprite->SetPosition(999, 999);
  MenuFrameCounter = 0;
  MenuLeft = false;
}

bool MenuFrame() {
  display::Clear();
  display::SetScale(1, 1);
  display::SetAlpha(1.0f);
  display::SetRotation(0);
  display::SetColour(255, 255, 255);
  display::DrawImage(MenuImage, 0, 0, 0);
  DrawGreen("F1...Set Player Name", 96);
  DrawGreen("F2...Single Player", 114);
  DrawGreen("F3...Host Game", 132);
  DrawGreen("F4...Connect to Game", 150);
  display::SetColour(255, 255, 255);
  display::DrawRect(312, 342, 20, 52);
  display::SetColour(255, 0, 0);
  display::DrawRect(310, 340, 20, 52);
  sprite::DrawAll();
  DrawGreen(SoundOn ? "F5...Sound ON" : "F5...Sound OFF", 186);
  if (SoundOn)
    DrawGreen("F6...Music " + TuneList[MusicIndex >= 0 && MusicIndex < kTuneSlots ? MusicIndex : 0], 204);
  DrawGreen("F7...Get Your IP Address", 220);
  DrawText8("IP: " + ExternalIp, 320, 236, 0, 255, 0);
  DrawGreen("F10...Exit", 310);

  bool leave = false;
  if (SoundOn && input::KeyHit(input::Key::F6)) {
    // TuneCount is itself a valid index, so the step wraps to 0 only beyond it.
    MusicIndex = MusicIndex + 1 > TuneCount ? 0 : MusicIndex + 1;
    StartMusic();
  }
  if (input::KeyHit(input::Key::F1)) AskPlayerName();
  if (input::KeyHit(input::Key::F7)) QueryExternalIp();
  if (input::KeyHit(input::Key::Right)) CarouselRight();
  if (input::KeyHit(input::Key::Left)) CarouselLeft();
  // Every sixth frame the selected skin takes its next picture, so its four pictures last 24
  // frames.
  if (++MenuFrameCounter > 5) {
    const SpritePtr selected = SelectedSprite();
    selected->frame = (selected->frame + 1) % 4;
    MenuFrameCounter = 0;
  }
  if (input::KeyHit(input::Key::F5)) {
    SoundOn = SoundOn ? 0 : 1;
    if (!SoundOn) StopMusic();
  }
  if (input::CloseRequested()) {
    // The window's close button quits at once, as F10 does: the menu's leaving steps write the
    // settings. It comes before the session keys, so a close is never carried into a session.
    QuitRequested = 1;
    leave = true;
  } else if (input::KeyHit(input::Key::F2)) {
    OwnSlot = 0;
    GameState.singlePlayer = 1;
    leave = true;
  } else if (input::KeyHit(input::Key::F3)) {
    FreeMusic();
    LoadingScreen();
    HostGame();
    leave = true;
  } else if (input::KeyHit(input::Key::F4)) {
    FreeMusic();
    // A join that fails is reported and leaves the player in the menu, with the music back on.
    leave = JoinGame() != JoinResult::Failed;
    if (!leave) StartMusic();
  } else if (input::KeyHit(input::Key::F10) || input::KeyHit(input::Key::Esc)) {
    QuitRequested = 1;
    leave = true;
  }
  Flip();
  return !leave;
}

// Runs on every way out, quitting included. The flush keeps keys pressed in the menu from reaching
// what follows, and the music is started again because hosting and joining free it.
void LeaveMenu() {
  for (int k = 0; k < kRingSize; ++k) {
    if (SkinCarousel[k]) SkinCarousel[k]->Free();
  }
  SaveIpFile();
  input::FlushKeys();
  StartMusic();
}

void MainMenu() {
  EnterMenu();
  while (MenuFrame()) {}
  LeaveMenu();
}

}  // namespace game
