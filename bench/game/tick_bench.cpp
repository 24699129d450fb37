// One game tick plus one frame's drawing of a busy room with 16 players, headless, through the real
// game code: SessionFrame draws the tiles, runs the local player's tick (movement, pickups, enemy
// collision and movement, rope), draws every sprite, the chat panel and player list, the player
// names and the status lines, and flips. The clock is a fake one that moves past the tick interval
// before every frame, so every frame's tick does its work. The target is under 2 ms of CPU time.
//
// The rooms are the game's own embedded rooms: 57 "Mossy Alley" has the most enemies of the world
// (four, one of them an arrow) and five pickups; 4 "Golden Workshop" has the swinging rope, one
// enemy and six pickups. The local player stands still on the floor where nothing touches it, and
// the other 15 players stand in the room as remote players are shown: named, skinned, coloured and
// visible. The chat panel is full.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/catalogue.h"
#include "game/chatpanel.h"
#include "game/enemies.h"
#include "game/exits.h"
#include "game/gamestate.h"
#include "game/movement.h"
#include "game/pickups.h"
#include "game/players.h"
#include "game/records.h"
#include "game/room.h"
#include "game/session.h"
#include "game/settings.h"
#include "game/sound.h"
#include "game/sprite.h"
#include "game/tables.h"
#include "game/text.h"
#include "game/tick.h"
#include "platform/display/display.h"
#include "stand_in_picture.h"
#include "platform/input/input.h"
#include "platform/system/system.h"

namespace {

// The clock the game reads; each benchmark frame moves it by one tick interval and a bit.
int32_t g_now = 1000;
int32_t FakeClock() { return g_now; }
constexpr int32_t kTickStep = 41;  // GameTick works only when more than 40 ms have passed

// A stand-in for a picture that failed to load.
void Fill(game::Image& image, int w, int h, int cells) {
  if (!image) image = benchgame::StandInStrip(w, h, cells);
}

// Start-up as the game runs it, without the library, the sound and the menu: the display (headless),
// the embedded files and pictures, the world and play tables, and a single-player session.
void StartGame() {
  static bool done = false;
  if (done) return;
  done = true;
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  platform::sys::SetClockSource(&FakeClock);
  benchgame::OpenHeadlessScreen();
  game::RegisterEmbeddedFiles();
  game::LoadPictures();
  using namespace game;
  Fill(TileImages, 16, 16, 528);
  Fill(FontImage, 16, 16, 96);
  Fill(SmallFontImage, 8, 8, 96);
  Fill(RopeImage, 4, 4, 1);
  Fill(PickupImages, 16, 16, 100);
  Fill(EnemyImages32, 32, 32, 288);
  Fill(EnemyImages64, 64, 64, 4);
  Fill(EnemyImages32x64, 32, 64, 4);
  for (int s = 0; s <= SkinCount && s < kSkinSlots; ++s)
    Fill(SkinImages[static_cast<std::size_t>(s)], 20, 32, 4);
  CreateWorldTables();
  CreateRoster();
  CreatePlayTables();
  SoundOn = 0;
  IsHost = 0;
  OwnSlot = 0;
  GameState.singlePlayer = 1;
  PlayerName = "  Bob   ";
  platform::input::FlushKeys();
  StartSession();
}

// A room and a place on its floor where the local player is touched by no enemy, pickup or rope.
struct BusyRoom {
  int room;
  int x, y;
};
constexpr BusyRoom kRooms[] = {{57, 360, 352}, {4, 60, 352}};

const BusyRoom& RoomOf(int room) {
  for (const BusyRoom& r : kRooms)
    if (r.room == room) return r;
  return kRooms[0];
}

// Enters the room as a room change does, puts the 15 other players in it as the network code shows
// remote players, and fills the chat panel.
void EnterBusyRoom(const BusyRoom& where) {
  StartGame();
  using namespace game;
  GameState.room = where.room;
  LoadRoom();
  ResetPlayerState();
  PlayerType& me = Players[OwnSlot];
  me.sprite->SetPosition(static_cast<float>(where.x), static_cast<float>(where.y));
  me.sprite->Show();
  SaveCheckpoint();
  GameState.fallDistance = -1;
  for (int slot = 0; slot < kMaxPlayers; ++slot) {
    if (slot == OwnSlot) continue;
    PlayerType& p = Players[slot];
    p.name = Justify("P" + std::to_string(slot), 8, "C");
    p.room = where.room;
    p.skin = 1 + slot % SkinCount;
    p.sprite->Free();
    p.sprite = sprite::CreateAtTopLeft(SkinImages[static_cast<std::size_t>(p.skin)]);
    p.sprite->SetColour(static_cast<float>(p.colourR), static_cast<float>(p.colourG),
                        static_cast<float>(p.colourB));
    // Along the floor, every third one higher up as in a jump, facing both ways.
    p.sprite->SetPosition(static_cast<float>(16 + 30 * slot), slot % 3 == 0 ? 256.0f : 352.0f);
    p.sprite->flipped = slot % 2;
    p.score = 10 * slot;
    p.followedSlot = 99;
    p.sprite->Show();
  }
  for (int i = 0; i < kChatLines; ++i) {
    ChatLines[static_cast<std::size_t>(i)].slot = i % kMaxPlayers;
    ChatLines[static_cast<std::size_t>(i)].text =
        (i < 10 ? "0" : "") + std::to_string(i) + ":see you all in the next room, the arrows are fast";
  }
  LastTickTime = g_now;
  platform::input::FlushKeys();
}

// Marks the run as failed when the local player did not stay where it was put (it died, fell,
// took a pickup or left the room), since the frames would then not be those of the busy room.
void CheckSteady(benchmark::State& state, const BusyRoom& where, std::size_t pickups) {
  using namespace game;
  const PlayerType& me = Players[OwnSlot];
  if (GameState.dead || GameState.room != where.room || static_cast<int>(me.sprite->x) != where.x ||
      static_cast<int>(me.sprite->y) != where.y || RoomPickups.size() != pickups)
    state.SkipWithError("the local player did not stay in place; the frames were not all alike");
}

void Counts(benchmark::State& state) {
  using namespace game;
  int visiblePlayers = 0;
  for (const PlayerType& p : Players) visiblePlayers += p.sprite->IsHidden() ? 0 : 1;
  state.counters["enemies"] = static_cast<double>(RoomEnemies.size());
  state.counters["pickups"] = static_cast<double>(RoomPickups.size());
  state.counters["players"] = visiblePlayers;
  state.counters["sprites"] = static_cast<double>(SpriteList.size());
  state.counters["rope"] = GameState.hasRope;
}

// The share of iterations whose tick did its work (it stamps LastTickTime with the clock): 1 when
// every frame measured was a working tick.
void Worked(benchmark::State& state, int64_t worked) {
  state.counters["ticked"] =
      benchmark::Counter(static_cast<double>(worked), benchmark::Counter::kAvgIterations);
}

// The target: one tick that does its work plus the frame's full drawing.
void BM_TickAndFrame(benchmark::State& state) {
  const BusyRoom& where = RoomOf(static_cast<int>(state.range(0)));
  EnterBusyRoom(where);
  const std::size_t pickups = game::RoomPickups.size();
  int64_t worked = 0;
  for (auto _ : state) {
    g_now += kTickStep;
    benchmark::DoNotOptimize(game::SessionFrame());
    worked += game::LastTickTime == g_now;
  }
  CheckSteady(state, where, pickups);
  Counts(state);
  Worked(state, worked);
}
BENCHMARK(BM_TickAndFrame)
    ->Arg(57)
    ->Arg(4)
    ->ArgName("room")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The parts, for finding where the time goes: the tick alone, and the frame with the tick skipped
// (the clock stands still, so GameTick returns at once).
void BM_TickOnly(benchmark::State& state) {
  const BusyRoom& where = RoomOf(static_cast<int>(state.range(0)));
  EnterBusyRoom(where);
  const std::size_t pickups = game::RoomPickups.size();
  int64_t worked = 0;
  for (auto _ : state) {
    g_now += kTickStep;
    game::GameTick();
    worked += game::LastTickTime == g_now;
  }
  CheckSteady(state, where, pickups);
  Counts(state);
  Worked(state, worked);
}
BENCHMARK(BM_TickOnly)
    ->Arg(57)
    ->Arg(4)
    ->ArgName("room")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

void BM_FrameOnly(benchmark::State& state) {
  const BusyRoom& where = RoomOf(static_cast<int>(state.range(0)));
  EnterBusyRoom(where);
  const std::size_t pickups = game::RoomPickups.size();
  for (auto _ : state) benchmark::DoNotOptimize(game::SessionFrame());
  CheckSteady(state, where, pickups);
  Counts(state);
}
BENCHMARK(BM_FrameOnly)
    ->Arg(57)
    ->Arg(4)
    ->ArgName("room")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
