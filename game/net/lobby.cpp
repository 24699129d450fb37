/*
 * Draws the lobby, the host's mode menu and the waiting rooms, and turns the host's key presses
 * into an announced game. LobbyScreen picks what to show by room and, in the lobby, by whether the
 * local player has slot 0. StartGame only announces: it sets the shared HostGame values and a
 * start time, and HostTick begins play when that time has passed. FillModeMenuText has to run
 * before the menu is used, because its texts decide both what is drawn and which keys are
 * accepted.
 */
#include "game/net/lobby.h"

#include <array>
#include <cstddef>
#include <string>

#include "game/catalogue.h"
#include "game/gamemode.h"
#include "game/gamestate.h"
#include "game/pickups.h"
#include "game/playercolour.h"
#include "game/hud.h"
#include "game/net/binding.h"
#include "game/net/host.h"
#include "game/net/hosttick.h"
#include "game/net/modetext.h"
#include "game/net/protocol.h"
#include "game/players.h"
#include "game/room.h"
#include "game/roomnumbers.h"
#include "game/text.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/system/system.h"

namespace game {

// Page 0 lists the pages and the others hold the modes. An empty entry is neither drawn nor, on a
// mode page, accepted as a choice.
Text ModeMenuText[10][10];

namespace {

using input::Key;

// The order matters: index k stands for the key F(k+1), and the menu rows and the choice numbers
// are worked out from it.
constexpr Key kFunctionKeys[10] = {Key::F1, Key::F2, Key::F3, Key::F4, Key::F5,
                                   Key::F6, Key::F7, Key::F8, Key::F9, Key::F10};

int32_t GameTimer() { return LibraryEntryPoints.ZRV_GetTimer(); }

// The presses of F1 to F10 since the last lobby frame. All ten are read every frame, so that a key
// that does nothing on the page shown (F5 on the first page) is not left counting until a later
// page would take it as a choice.
std::array<bool, 10> FunctionKeyPresses() {
  std::array<bool, 10> hit{};
  for (int k = 0; k < 10; ++k) hit[static_cast<std::size_t>(k)] = input::KeyHit(kFunctionKeys[k]);
  return hit;
}

void HostLobby() {
  const std::array<bool, 10> hit = FunctionKeyPresses();
  if (!GameState.message.empty()) DrawText16(GameState.message, 0, 169, platform::sys::Rand(0, 255), 0, 0);
  const int page = (GameState.menuPage >= 0 && GameState.menuPage < 10) ? GameState.menuPage : 0;
  for (int i = 0; i < 10; ++i) {
    const Text& entry = ModeMenuText[page][i];
    if (entry.empty()) continue;
    // The race titles are long, so this page uses the smaller font with rows 12 apart instead of
    // 18.
    if (page == 3) {
      if (i < 9) DrawText8(entry, 40, 194 + 12 * i, 0, 255, 0);
    } else {
      DrawText16(entry, 85, 194 + 18 * i, 0, 255, 0);
    }
  }
  if (page != 0) DrawText16("F10.. Back", 85, 356, 255, 255, 0);
  // F10 is handled before the other keys, so it wins if another key was pressed in the same frame.
  if (hit[9]) {
    GameState.menuPage = 0;
    return;
  }
  if (page == 0) {
    // These are the pages that page 0 has an entry for; F5 and F6 lead nowhere.
    for (int p : {1, 2, 3, 4, 7, 8, 9}) {
      if (hit[static_cast<std::size_t>(p - 1)]) {
        GameState.menuPage = p;
        return;
      }
    }
    return;
  }
  for (int k = 0; k < 9; ++k) {
    if (hit[static_cast<std::size_t>(k)] && !ModeMenuText[page][k].empty()) {
      // Each page takes a block of ten numbers: F3 on page 2 gives 13, and F1 on page 9 gives 81.
      StartGame((page - 1) * 10 + k + 1);
      return;
    }
  }
}

void ClientLobby() {
  // Read every frame: an F1 pressed while no game is announced does not join the next one.
  const bool joinPressed = input::KeyHit(Key::F1);
  if (!GameState.message.empty()) DrawText16(GameState.message, 0, 196, platform::sys::Rand(0, 255), 0, 0);
  if (GameState.modeTitle.empty()) {
    DrawText16("No game started ", 128, 224, 0, 255, 255);
    return;
  }
  DrawText16(GameState.modeTitle, 2, 216, 0, 255, 0);
  DrawText16(GameState.modeText, 2, 232, 0, 255, 0);
  // The title itself is the test for a tag game, which cannot be joined here. It is compared
  // whole, so the wording and the width of 32 must match what was stored as the title.
  if (GameState.modeTitle != Justify("TAG game has", 32, "C")) {
    DrawText16("Press F1 to join", 128, 284, 0, 255, platform::sys::Rand(0, 255));
    if (joinPressed && GameState.gameMode == 0) {
      for (int i = 0; i <= PickupLastIndex && i < kMaxPickups; ++i) Pickups[i].active = 0;
      SendJoinRequest();
    }
  } else {
    DrawText16("Wait for game End", 128, 284, 0, 255, platform::sys::Rand(0, 255));
  }
}

void WaitingRoom(bool teamRoom) {
  DrawText16(GameState.modeTitle, 2, 216, 0, 255, 0);
  DrawText16(GameState.modeText, 2, 232, 0, 255, 0);
  // Whole seconds with the fraction dropped: 9500 ms left shows as 9.
  const int32_t s = (GameState.gameTime - GameTimer()) / 1000;
  // The team room shows the number only from 0 to 59, which hides it while gameTime holds the
  // far-off end of a timed team game; the other waiting room shows whatever value results.
  if (!teamRoom || (s >= 0 && s < 60)) DrawText16(std::to_string(s), 240, 254, 0, 255, 255);
}

}  // namespace

void FillModeMenuText() {
  for (auto& row : ModeMenuText)
    for (auto& entry : row) entry.clear();
  ModeMenuText[0][0] = "F1... Collect X items";
  ModeMenuText[0][1] = "F2... Timed Games";
  ModeMenuText[0][2] = "F3... Race to games";
  ModeMenuText[0][3] = "F4... Mopple Games";
  ModeMenuText[0][6] = "F7... Team Collect";
  ModeMenuText[0][7] = "F8... Team Timed";
  ModeMenuText[0][8] = "F9... Mopple Teams";
  for (int i = 1; i <= 9; ++i) {
    const std::string f = "F" + std::to_string(i) + "... ";
    // Pages 7 and 8 repeat the texts of pages 1 and 2 for the team modes: i = 3 gives "F3...
    // Collect 30" here and "F3... 15 minutes" below.
    ModeMenuText[1][i - 1] = ModeMenuText[7][i - 1] = f + "Collect " + std::to_string(10 * i);
    ModeMenuText[2][i - 1] = ModeMenuText[8][i - 1] = f + std::to_string(5 * i) + " minutes";
  }
  const char* races[9] = {
      "F1... Lager run. First to 'Corner Shop'",
      "F2... Desert island disks. First to 'Desert Isle'",
      "F3... Space man. First to the 'Rocket Room'",
      "F4... Zootopia. First to 'The Zoo'",
      "F5... If I was a rich man. Race to 'Money Bags'",
      "F6... Thirsty work. First to 'The Drinking Hole'",
      "F7... Power Rangers. Race to the 'Emergency Generator'",
      "F8... Telly tw*ts. Race to 'Telly Tw*ts Hill'",
      "F9... First to vorns bumming parlour",
  };
  for (int i = 0; i < 9; ++i) ModeMenuText[3][i] = races[i];
  ModeMenuText[4][0] = "F1... Mopple Tag";
  ModeMenuText[4][1] = "F2... Find Golden Mopple";
  ModeMenuText[9][0] = "F1... Capture the Flag #1";
}

void LobbyScreen() {
  if (GameState.room == kLobbyRoom) {
    if (OwnSlot == 0)
      HostLobby();
    else
      ClientLobby();
  } else if (GameState.room == kTeamRoom) {
    WaitingRoom(true);
  } else if (GameState.room == kWaitingRoom) {
    WaitingRoom(false);
  }
  // Shown when a world update has arrived before but none for more than 6 seconds. The frame
  // counter moves 0.1 per call, so each picture stays for about ten calls.
  if (LastWorldUpdate > 0 && GameTimer() - LastWorldUpdate > 6000) {
    WaitingFrame += 0.1f;
    if (WaitingFrame > 11) WaitingFrame = 0;
    display::SetColour(255, 255, 255);
    display::DrawImage(WaitingImage, 608, 448, static_cast<int>(WaitingFrame));
  }
}

void StartGame(int choice) {
  // Closes the gap left by the menu numbering, where no key gives 10: choice 9 stays mode 9, 11
  // becomes 10 and 81 becomes 80.
  const int mode = choice > 9 ? choice - 1 : choice;
  ActivateAllPickups();
  HostGameMode = mode;
  GameState.gameMode = static_cast<uint8_t>(mode);
  HostGameAnnounced = GameTimer();
  // Play begins ten seconds after the announcement. The same time goes to the clients and into
  // GameState.gameTime, from which the waiting room counts down.
  HostGameStart = HostGameAnnounced + 10000;
  HostGameStarted = 0;
  BlueCollected = RedCollected = 0;
  ResetWinProgress();
  SendGameAnnounce(mode, HostGameStart, std::nullopt);
  GameState.gameTime = HostGameStart;
  StateChanged = 1;
  Players[OwnSlot].score = 0;
  Players[OwnSlot].lives = 9;
  Roster[0].score = 0;
  DescribeMode(mode);
  // Leaving the lobby room also stops the menu from being drawn and read, so a second game cannot
  // be chosen while this one is pending.
  GameState.room = GameMode(mode).IsTeam() ? kTeamRoom : kWaitingRoom;
  EnterRoom();
  RestoreSlotColours();
  GameState.message.clear();
  GameState.menuPage = 0;
  GameState.raceTargetReached = 0;
}

}  // namespace game
