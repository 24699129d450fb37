// A small world for driving the game's movement headless: rooms built in memory and registered as
// embedded files, a clock that the test moves, and keys fed through the input layer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/catalogue.h"
#include "game/chatpanel.h"
#include "game/enemies.h"
#include "game/gamestate.h"
#include "game/movement.h"
#include "game/pickups.h"
#include "game/players.h"
#include "game/records.h"
#include "game/room.h"
#include "game/rope.h"
#include "game/settings.h"
#include "game/sound.h"
#include "game/tables.h"
#include "game/text.h"
#include "game/tick.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/stream/stream.h"
#include "platform/system/system.h"

namespace play {

// A room file under construction: 32 x 16 tile ids, exits, name and rope flag.
struct RoomBuilder {
  // Indexed row first, while Tile() takes the column first. Tiles left unset stay 0.
  uint16_t tiles[16][32] = {};
  uint8_t up = 0, right = 0, down = 0, left = 0;
  std::string name = "Test Room";
  bool rope = false;

  RoomBuilder& Floor(int row, uint16_t id = 1) {
    for (int c = 0; c < 32; ++c) tiles[row][c] = id;
    return *this;
  }
  RoomBuilder& Tile(int column, int row, uint16_t id) {
    tiles[row][column] = id;
    return *this;
  }
  std::vector<uint8_t> Bytes() const {
    // Two header bytes, 1024 of tiles, 4 exits, 33 of name and the rope flag make 1064; one more
    // byte follows in rope rooms. Filling with spaces pads a short name.
    std::vector<uint8_t> b(1065, ' ');
    b[0] = '0';
    b[1] = rope ? '4' : '3';
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 32; ++c) {
        // Low byte first, 64 bytes to a row: column 3 of row 2 goes to 2 + 128 + 6 = 136, its high
        // byte to 137.
        b[2 + 64 * r + 2 * c] = static_cast<uint8_t>(tiles[r][c] & 0xFF);
        b[3 + 64 * r + 2 * c] = static_cast<uint8_t>(tiles[r][c] >> 8);
      }
    b[1026] = up, b[1027] = right, b[1028] = down, b[1029] = left;
    // A longer name is cut at 33 characters so that it cannot run into the rope flag at 1063.
    for (std::size_t i = 0; i < name.size() && i < 33; ++i) b[1030 + i] = static_cast<uint8_t>(name[i]);
    b[1063] = rope ? 'Y' : ' ';
    if (!rope) b.resize(1064);
    return b;
  }
};

// One enemy record of an enemy table.
struct EnemyRecord {
  uint16_t x, y;
  uint8_t kind;
  uint16_t minX, minY, maxX, maxY;
  // Movement comes after the defaulted colours, so a positional initialiser must spell out r, g
  // and b to reach it.
  uint8_t direction, speedCode, r = 255, g = 255, b = 255, movement;
};

// The header holds the last index, not the count: three records store 2, 0. Pass at least one
// record, since an empty list would wrap to 65535. Each record takes 19 bytes.
inline std::vector<uint8_t> EnemyTable(const std::vector<EnemyRecord>& records) {
  std::vector<uint8_t> b = {'1', '0', static_cast<uint8_t>((records.size() - 1) & 0xFF),
                            static_cast<uint8_t>((records.size() - 1) >> 8)};
  auto u16 = [&](uint16_t v) { b.push_back(v & 0xFF), b.push_back(v >> 8); };
  for (const auto& e : records) {
    u16(e.x), u16(e.y), b.push_back(e.kind), u16(e.minX), u16(e.minY), u16(e.maxX), u16(e.maxY);
    b.push_back(e.direction), b.push_back(e.speedCode), b.push_back(e.r), b.push_back(e.g), b.push_back(e.b);
    b.push_back(e.movement);
  }
  return b;
}

// Each triple becomes five bytes: two 16-bit values, low byte first, then the low byte of the
// third. Sixteen spaces close the table, so three records give 4 + 15 + 16 = 35 bytes.
inline std::vector<uint8_t> PickupTable(const std::vector<std::array<uint16_t, 3>>& records) {
  std::vector<uint8_t> b = {'0', '3', static_cast<uint8_t>((records.size() - 1) & 0xFF),
                            static_cast<uint8_t>((records.size() - 1) >> 8)};
  for (const auto& p : records) {
    b.push_back(p[0] & 0xFF), b.push_back(p[0] >> 8), b.push_back(p[1] & 0xFF), b.push_back(p[1] >> 8);
    b.push_back(static_cast<uint8_t>(p[2]));
  }
  b.insert(b.end(), 16, ' ');
  return b;
}

// Keeps registered bytes alive for the process (the registry holds pointers).
inline void Register(const std::string& name, std::vector<uint8_t> bytes) {
  static std::vector<std::vector<uint8_t>> kept;
  // When the outer vector grows, it moves the inner ones and their buffers stay put, so pointers
  // registered earlier remain valid.
  kept.push_back(std::move(bytes));
  platform::stream::RegisterEmbedded(name, kept.back().data(), kept.back().size());
}

// The rope table: horizontal steps h[0..127], then vertical steps v[0..127].
inline std::vector<uint8_t> RopeTable() {
  std::vector<uint8_t> t(256, 0);
  const uint8_t h[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                       2, 2, 2, 2, 2, 2, 2, 1, 2, 2, 1, 1, 2, 1, 1, 2, 2, 3, 2, 3, 2, 3, 3, 3, 3, 3, 3};
  // Horizontal steps begin at index 32; the entries before them stay 0.
  for (std::size_t i = 0; i < sizeof h; ++i) t[32 + i] = h[i];
  for (int i = 0; i < 48; ++i) t[128 + i] = 6;
  const uint8_t v[] = {4, 6, 6, 4, 6, 4, 6, 4, 6, 4, 4, 4, 6, 4, 4, 4};
  // The vertical half starts at 128, so this run fills v[48..63], between the sixes below it and
  // the fours of v[64..85].
  for (std::size_t i = 0; i < sizeof v; ++i) t[176 + i] = v[i];
  for (int i = 64; i < 86; ++i) t[128 + i] = 4;
  return t;
}

// Set-up does not reset this, so time keeps moving forward from one test to the next.
inline int32_t g_now = 1000;
inline int32_t FakeClock() { return g_now; }

// An opaque picture strip, so that the pixel-overlap test sees every pixel.
inline platform::display::ImagePtr SolidStrip(int w, int h, int cells) {
  platform::display::Picture p;
  p.width = w;
  // The cells are stacked downwards: 4 cells of 20 x 32 make a picture 20 wide and 128 high.
  p.height = h * cells;
  p.rgba.assign(static_cast<std::size_t>(p.width) * p.height * 4, 200);
  return platform::display::MakeAnimImage(p, w, h, 0, cells, platform::display::kImageMasked);
}

// Gives each test a fresh single-player world. A derived SetUp must call this one before it
// touches players or rooms; a test then calls Enter, sets keys with Hold or Release, and advances
// with Tick.
class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::sys::SetClockSource(&FakeClock);
    using namespace game;
    // The strips are built once per process and shared by later tests.
    static bool pictures = false;
    if (!pictures) {
      pictures = true;
      SkinImages[0] = SolidStrip(20, 32, 4);
      EnemyImages32 = SolidStrip(32, 32, 288);
      PickupImages = SolidStrip(16, 16, 100);
      TileImages = SolidStrip(16, 16, 528);
      RopeImage = SolidStrip(4, 4, 1);
    }
    // Must come before singlePlayer is set below, as it overwrites the whole state.
    GameState = GameStateType();
    for (auto& line : ChatLines) line = ChatMessagesType();
    BuildFixedTables();
    CreatePlayers();
    RopeTableBank = platform::stream::Bank(RopeTable());
    OwnSlot = 0;
    GameState.singlePlayer = 1;
    SoundOn = 0;
    IsHost = 0;
    // Needs the sprite, so it has to follow CreatePlayers.
    Players[0].sprite->Show();
    platform::input::FlushKeys();
  }
  void TearDown() override {
    game::ClearRoom();
    // Drops keys that a test held and did not release, so they do not reach the next one.
    platform::input::FlushKeys();
  }

  // Enters room n with the player at (x, y), as a room change does.
  void Enter(int room, float x, float y) {
    // LoadRoom takes no argument, so the room number has to be in place first.
    game::GameState.room = room;
    game::LoadRoom();
    // Placed after the load, so the test's coordinates are the ones that stand.
    Me().sprite->SetPosition(x, y);
    game::GameState.fallDistance = -1;
  }
  // One game tick: the clock moves past the tick interval.
  void Tick() {
    g_now += 41;
    game::GameTick();
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) Tick();
  }
  void Hold(platform::input::Key k) { platform::input::InjectKeyDown(k); }
  void Release(platform::input::Key k) { platform::input::InjectKeyUp(k); }
  game::PlayerType& Me() { return game::Players[game::OwnSlot]; }
  float X() { return Me().sprite->x; }
  float Y() { return Me().sprite->y; }
};

}  // namespace play
