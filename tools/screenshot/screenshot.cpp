// screenshot: starts a single-player session the way the game does, enters a room through the
// game's own room change, lets the frame loop run for a moment and writes the 640 x 480 frame as a
// PNG. Nothing is shown: the display is headless and the back buffer is read back.
//
//   screenshot <room> <file.png> [--frames N] [--skin S] [--at X,Y]
//
// The player is put where it can stand (the free place over ground nearest the middle of the room,
// or --at X,Y in screen pixels) and left alone for N frames (default 45) of a clock that advances
// 1/60 s per frame, so enemies move, tiles animate and the player comes to rest.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/catalogue.h"
#include "game/enemies.h"
#include "game/gamestate.h"
#include "game/movement.h"
#include "game/exits.h"
#include "game/pickups.h"
#include "game/players.h"
#include "game/records.h"
#include "game/room.h"
#include "game/screen.h"
#include "game/session.h"
#include "game/settings.h"
#include "game/sound.h"
#include "game/startup.h"
#include "game/tables.h"
#include "game/text.h"
#include "platform/system/system.h"

namespace {

std::int32_t g_now = 1000;
std::int32_t FrameClock() { return g_now; }

bool Free(int column, int row) {
  if (column < 0 || column >= 32 || row < 0 || row >= 16) return false;
  return game::TileAttributes[column][row] == game::kAttrEmpty &&
         !game::IsDeadlyTile(game::TileMap[column][row]);
}
bool Ground(int column, int row) {
  if (column < 0 || column >= 32 || row < 0 || row >= 16) return false;
  const int a = game::TileAttributes[column][row];
  return a == game::kAttrSolid || a == game::kAttrPlatform;
}

// Whether something the player would collect or die on lies near a place (x, y) of the player.
bool Crowded(int x, int y) {
  auto near = [&](const game::SpritePtr& s, int margin) {
    return s && s->x > x - 16 - margin && s->x < x + 20 + margin && s->y > y - 32 - margin &&
           s->y < y + 32 + margin;
  };
  for (const auto& o : game::RoomPickups)
    if (near(o.sprite, 4)) return true;
  for (const auto& e : game::RoomEnemies)
    if (near(e.sprite, 24)) return true;
  return false;
}

// A place over ground, two tiles wide and two high, nearest the middle of the room and away from
// pickups and enemies; false when the room has none.
bool StandingPlace(int* x, int* y) {
  int best = -1;
  for (int row = 0; row + 2 < 16; ++row)
    for (int column = 1; column + 1 < 31; ++column) {
      if (!Free(column, row) || !Free(column + 1, row) || !Free(column, row + 1) ||
          !Free(column + 1, row + 1))
        continue;
      if (!Ground(column, row + 2) || !Ground(column + 1, row + 2)) continue;
      const int cost = std::abs(column - 13) * 2 + std::abs(row - 9) +
                       (Crowded(16 * column + 2, 144 + 16 * row) ? 100 : 0);
      if (best < 0 || cost < best) {
        best = cost;
        *x = 16 * column + 2;
        *y = 144 + 16 * row;
      }
    }
  return best >= 0;
}

int Usage() {
  std::fprintf(stderr, "usage: screenshot <room 1-255> <file.png> [--frames N] [--skin S] [--at X,Y]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const int room = std::atoi(argv[1]);
  const std::string out = argv[2];
  int frames = 45, skin = 0, atX = -1, atY = -1;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string v = argv[++i];
    if (a == "--frames")
      frames = std::atoi(v.c_str());
    else if (a == "--skin")
      skin = std::atoi(v.c_str());
    else if (a == "--at") {
      if (std::sscanf(v.c_str(), "%d,%d", &atX, &atY) != 2) return Usage();
    } else
      return Usage();
  }
  if (room < 1 || room > 255 || frames < 1 || frames > 100000) return Usage();

  using namespace game;
  platform::sys::SetClockSource(&FrameClock);
  // The game's start-up without a window, sound or questions, then a single-player session.
  StartUpHeadless();
  CreateRoster();
  CreatePlayTables();
  PlayerName = Justify("Guest", 8, "C");
  SelectedSkin = (skin >= 0 && skin <= SkinCount) ? skin : 0;
  SoundOn = 0;
  IsHost = 0;
  OwnSlot = 0;
  GameState.singlePlayer = 1;
  StartSession();

  // Into the room as a room exit takes the player there.
  GameState.room = room;
  LoadRoom();
  ResetPlayerState();
  int x = atX, y = atY;
  if (x < 0 && !StandingPlace(&x, &y)) {
    x = 246;
    y = 144 + 128;
  }
  Players[OwnSlot].sprite->SetPosition(static_cast<float>(x), static_cast<float>(y));
  SaveCheckpoint();

  for (int i = 0; i < frames; ++i) {
    g_now += 17;
    if (!SessionFrame()) break;
  }
  if (!SaveScreenshot(out)) {
    std::fprintf(stderr, "screenshot: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("room %d (%s): %s\n", room, RoomName.c_str(), out.c_str());
  return 0;
}
