// Every way into every room of the world, walked through by the game's own movement code with fed
// keys and a fake clock: from each place where a player can stand at a door (or drop into a floor
// gap, or jump through a top opening) the player leaves the room, and must arrive in the
// neighbouring room alive, come to rest on its ground, and find the arrival saved as its
// checkpoint, so that a death there respawns it somewhere safe. The start places of the start
// room, the tag arena, the lobby, the waiting rooms and the flag bases are checked the same way.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "game/catalogue.h"
#include "game/death.h"
#include "game/enemies.h"
#include "game/exits.h"
#include "game/gamestate.h"
#include "game/hud.h"
#include "game/movement.h"
#include "game/net/binding.h"
#include "game/net/clientplay.h"
#include "game/net/play.h"
#include "game/pickups.h"
#include "game/players.h"
#include "game/records.h"
#include "game/room.h"
#include "game/rope.h"
#include "game/sound.h"
#include "game/tables.h"
#include "game/terrain.h"
#include "game/text.h"
#include "game/tick.h"
#include "game/util.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/stream/stream.h"
#include "platform/system/system.h"

namespace entries {
namespace {

using platform::input::Key;

constexpr int kRestTicks = 150;    // ticks given to come to rest after an arrival or a respawn
constexpr int kRespawnTicks = 26;  // the death sequence

int32_t g_now = 1000;
int32_t FakeClock() { return g_now; }

// The game as its start-up leaves it, once per process: the real embedded world, the real pictures
// (an enemy kills by touching pixels), the enemy table, one local player, single player, no sound.
void StartWorld() {
  static bool started = false;
  if (started) return;
  started = true;
  platform::sys::SetClockSource(&FakeClock);
  platform::display::OpenOptions options;
  options.headless = true;
  platform::display::Open(options);
  platform::display::SetAutoMidHandle(false);
  game::RegisterEmbeddedFiles();
  game::LoadPictures();
  game::BuildFixedTables();
  game::CreatePlayers();
  if (platform::stream::BankPtr rope = platform::stream::LoadBank("incbin::pictures/rope.bin")) {
    game::RopeTableBank = std::move(*rope);
    game::RopeTableBank.Resize(256);
  }
  game::GameState = game::GameStateType();
  game::GameState.singlePlayer = 1;
  game::SoundOn = 0;
  game::IsHost = 0;
  game::OwnSlot = 0;
  game::LoadEnemies();
}

game::PlayerType& Me() { return game::Players[game::OwnSlot]; }
int X() { return static_cast<int>(Me().sprite->x); }
int Y() { return static_cast<int>(Me().sprite->y); }
int Room() { return game::GameState.room; }
bool Dead() { return game::GameState.dead != 0; }

// One game tick, with the frame loop's own steps that touch the play after it: the wrap of the
// tile animation counter and the reset of the fall count while not falling.
void Tick() {
  g_now += 41;
  game::GameTick();
  if (game::TileAnimCounter == 4) game::TileAnimCounter = 0;
  game::UpdateFallingSound();
}
void ReleaseKeys() {
  for (Key k : {Key::Left, Key::Right, Key::Space}) platform::input::InjectKeyUp(k);
  platform::input::FlushKeys();
}

// Loads a room and puts the player there, fresh: alive, full lives, not moving, no fall running.
void Place(int room, int x, int y) {
  ReleaseKeys();
  game::GameState.room = room;
  game::GameState.gameStarted = 0;
  game::GameState.gameMode = 0;
  game::LoadRoom();
  game::ResetPlayerState();
  game::GameState.deathCounter = 0;
  game::GameState.itSince = 0;
  game::GameState.fallDistance = -1;
  game::JumpRow = 0;
  Me().lives = 9;
  Me().sprite->SetPosition(static_cast<float>(x), static_cast<float>(y));
}

bool Solid(int x, int y) { return game::TileAttributeAt(x, y) == game::kAttrSolid; }
bool GroundUnder(int x, int y) {
  return game::IsGround(game::TileAttributeAt(x, y + 32)) ||
         game::IsGround(game::TileAttributeAt(x + 18, y + 32));
}
// Whether the current room has room for the player's body at (x, y), by its tiles.
bool BodyFree(int x, int y) {
  for (int dy : {0, 16, 31})
    for (int dx : {0, 19})
      if (Solid(x + dx, y + dy)) return false;
  return true;
}
bool TouchesDeadlyTile() {
  const int px = X() + 2, py = Y() + 2;
  for (const auto& o : game::DeadlyObjects) {
    const int ox = static_cast<int>(o.sprite->x), oy = static_cast<int>(o.sprite->y) + 4;
    if (game::RectsOverlap(px, py, 16, 30, ox, oy, 16, 12)) return true;
  }
  return false;
}

std::string At(int x, int y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

// After the player is found dead: what killed it. A fall is known by the count the tick before.
std::string CauseOfDeath(int fallBefore) {
  if (TouchesDeadlyTile()) return "a deadly tile";
  if (fallBefore >= 77) return "a fall of " + std::to_string(fallBefore + 5) + " px";
  return "an enemy";
}

// The movement state right after a room change: what the checkpoint must hold.
struct Arrival {
  int room = 0, x = 0, y = 0, jumping = 0, jumpStep = 0, walkDir = 0, fallDistance = -1;
  auto Key() const { return std::tie(room, x, y, jumping, jumpStep, walkDir, fallDistance); }
  bool operator<(const Arrival& o) const { return Key() < o.Key(); }
};
Arrival Now() {
  Arrival a;
  a.room = Room();
  a.x = X();
  a.y = Y();
  a.jumping = Me().jumping;
  a.jumpStep = static_cast<int>(Me().jumpStep);
  a.walkDir = Me().walkDir;
  a.fallDistance = game::GameState.fallDistance;
  return a;
}

// Whether the checkpoint holds the movement state `a` (as saved on entering a room).
bool CheckpointIs(const Arrival& a) {
  const auto& g = game::GameState;
  return g.checkpointX == a.x && g.checkpointY == a.y && g.checkpointJumping == a.jumping &&
         g.checkpointJumpStep == a.jumpStep && g.checkpointWalkDir == a.walkDir;
}

// Runs idle ticks and checks that the player stays alive and ends resting on ground inside the
// play area. With `mayPassOn` a jump that carries it on into a further room is followed there
// (each of those entries must save its own checkpoint; `chain` collects the rooms passed);
// otherwise it must stay in the room it is in. Returns "" or what went wrong.
std::string ComesToRest(std::string* chain, bool mayPassOn) {
  int fallBefore = -1;
  for (int t = 1; t <= kRestTicks; ++t) {
    fallBefore = game::GameState.fallDistance;
    const int xb = X(), yb = Y(), room = Room();
    Tick();
    if (Room() != room) {
      const Arrival next = Now();
      if (!mayPassOn)
        return "leaves for room " + std::to_string(Room()) + " at " + At(next.x, next.y) + " " +
               std::to_string(t) + " ticks later";
      if (chain) *chain += " -> room " + std::to_string(Room()) + " at " + At(next.x, next.y);
      if (!CheckpointIs(next))
        return "passes on into room " + std::to_string(Room()) + " at " + At(next.x, next.y) +
               " but saves the checkpoint " + At(game::GameState.checkpointX, game::GameState.checkpointY);
    }
    if (Dead())
      return "dies " + std::to_string(t) + " ticks later in room " + std::to_string(Room()) + " at " +
             At(X(), Y()) + " (after " + At(xb, yb) + ") by " + CauseOfDeath(fallBefore);
  }
  const Arrival before = Now();
  Tick();
  Tick();
  const Arrival after = Now();
  const auto& me = Me();
  if (Dead()) return "dies at rest at " + At(X(), Y());
  if (me.falling || me.jumping || before.Key() != after.Key())
    return "is still moving after " + std::to_string(kRestTicks) + " ticks, at " + At(X(), Y());
  if (me.onRope || me.riding) return "ends hanging on the rope or riding at " + At(X(), Y());
  // On ground: a tile row, or a ramp (the ramp's pixels carry the feet between the rows).
  const bool onTileRow = Y() % 16 == 0 && GroundUnder(X(), Y());
  if (!(onTileRow || me.onRamp) || Y() < 144 || Y() > 368 || X() < 0 || X() > 492)
    return "comes to rest off the ground or outside the play area, at " + At(X(), Y());
  return "";
}

// The checks of one arrival in room `expected`: the room, the checkpoint, the rest, and a respawn
// at the checkpoint of the room where the player came to rest. Only an arrival in mid-jump
// (`mayPassOn`, through a top opening) may carry on into a further room. Returns "" or the first
// fault.
std::string CheckArrival(const Arrival& a, int expected, bool mayPassOn = false) {
  if (a.room != expected) return "arrives in room " + std::to_string(a.room) + " instead";
  if (Dead()) return "dies on arriving at " + At(a.x, a.y);
  if (!CheckpointIs(a))
    return "saves the checkpoint " + At(game::GameState.checkpointX, game::GameState.checkpointY) +
           " for the arrival " + At(a.x, a.y);
  ReleaseKeys();
  std::string chain;
  std::string fault = ComesToRest(&chain, mayPassOn);
  if (!fault.empty()) return "arriving at " + At(a.x, a.y) + chain + " " + fault;
  // A death here respawns at the checkpoint, with the enemies wherever they are by now.
  const int restRoom = Room();
  const int cx = game::GameState.checkpointX, cy = game::GameState.checkpointY;
  game::KillPlayer();
  for (int t = 0; t < kRespawnTicks && Dead(); ++t) Tick();
  if (Dead()) return "never respawns";
  if (Room() != restRoom || X() != cx || Y() != cy)
    return "respawns at " + At(X(), Y()) + ", not at the checkpoint " + At(cx, cy);
  std::string again;
  fault = ComesToRest(&again, mayPassOn);
  if (!fault.empty())
    return "arriving at " + At(a.x, a.y) + chain + ", then respawning at " + At(cx, cy) + again + " " + fault;
  return "";
}

enum Side { kUp, kRight, kDown, kLeft };
const char* const kSideNames[] = {"up", "right", "down", "left"};

struct Exits {
  int to[4] = {0, 0, 0, 0};  // up, right, down, left
};
// The exits of the room loaded last.
Exits LoadedExits() {
  Exits e;
  e.to[kUp] = game::ExitUp;
  e.to[kRight] = game::ExitRight;
  e.to[kDown] = game::ExitDown;
  e.to[kLeft] = game::ExitLeft;
  return e;
}

// One way out of a room: a start place and the keys for it.
struct Try {
  Side side;
  int x, y;
  Key dir;    // held until the room changes
  bool jump;  // Space in the first tick (then only the direction of the jump counts)
  bool walk;  // a direction is held at all
  int maxTicks;
  std::string What() const {
    std::string s = std::string(kSideNames[side]) + " exit from " + At(x, y);
    if (jump)
      s += walk ? (dir == Key::Left ? " jumping left" : " jumping right") : " jumping straight up";
    else if (walk)
      s += dir == Key::Left ? " walking left" : " walking right";
    return s;
  }
};

// Whether the player stands still at (x, y) of `room` when left alone for two ticks.
bool StandsStill(int room, int x, int y) {
  Place(room, x, y);
  for (int t = 0; t < 2; ++t) {
    Tick();
    if (Dead() || Room() != room || X() != x || Y() != y || Me().falling) return false;
  }
  return true;
}

// The tries of one room, from the tiles of the room as loaded.
std::vector<Try> TriesOf(int room, const Exits& exits) {
  Place(room, 0, 0);
  std::vector<Try> tries;
  auto stands = [](int x, int y) { return y % 16 == 0 && BodyFree(x, y) && GroundUnder(x, y); };
  // Side doors: standing at the edge, one step from the crossing.
  for (int y = 144; y <= 352; y += 16) {
    if (exits.to[kRight] && stands(492, y)) tries.push_back({kRight, 492, y, Key::Right, false, true, 12});
    if (exits.to[kLeft] && stands(8, y)) tries.push_back({kLeft, 8, y, Key::Left, false, true, 12});
  }
  // Side doors crossed in the air: walking jumps from the places within a jump's reach of the edge.
  for (int y = 144; y <= 352; y += 16)
    for (int d = 0; d <= 72; d += 4) {
      if (exits.to[kRight] && stands(492 - d, y))
        tries.push_back({kRight, 492 - d, y, Key::Right, true, true, 24});
      if (exits.to[kLeft] && stands(8 + d, y)) tries.push_back({kLeft, 8 + d, y, Key::Left, true, true, 24});
    }
  // Floor gaps: the last place to stand before a drop, walking into it.
  if (exits.to[kDown]) {
    for (int y = 144; y <= 352; y += 16)
      for (int x = 0; x <= 492; x += 4) {
        if (!stands(x, y)) continue;
        if (x + 4 <= 492 && BodyFree(x + 4, y) && !GroundUnder(x + 4, y))
          tries.push_back({kDown, x, y, Key::Right, false, true, 90});
        if (x - 4 >= 0 && BodyFree(x - 4, y) && !GroundUnder(x - 4, y))
          tries.push_back({kDown, x, y, Key::Left, false, true, 90});
        // Jumps from anywhere: one that comes down in a gap falls on from the height where it
        // ended, and the fall count runs on across the bottom edge.
        tries.push_back({kDown, x, y, Key::Right, true, false, 90});
        tries.push_back({kDown, x, y, Key::Right, true, true, 90});
        tries.push_back({kDown, x, y, Key::Left, true, true, 90});
      }
  }
  // Top openings: jumps from the ledges high enough for a jump to cross the top edge.
  if (exits.to[kUp]) {
    for (int y = 144; y <= 176; y += 16)
      for (int x = 0; x <= 492; x += 4) {
        if (!stands(x, y)) continue;
        tries.push_back({kUp, x, y, Key::Right, true, false, 24});
        tries.push_back({kUp, x, y, Key::Right, true, true, 24});
        tries.push_back({kUp, x, y, Key::Left, true, true, 24});
      }
  }
  return tries;
}

struct Outcome {
  bool changed = false;
  bool died = false;
  Arrival arrival;
  std::string death;
};

// Runs one try from a standing start; stops at the first room change, a death, or a landing.
Outcome RunTry(int room, const Try& t) {
  Outcome o;
  if (t.walk) platform::input::InjectKeyDown(t.dir);
  if (t.jump) platform::input::InjectKeyDown(Key::Space);
  bool left = false;
  for (int i = 0; i < t.maxTicks; ++i) {
    const int fallBefore = game::GameState.fallDistance;
    Tick();
    if (t.jump && i == 0) ReleaseKeys();  // the jump's direction is fixed at its start
    if (Room() != room) {
      o.changed = true;
      o.arrival = Now();
      return o;
    }
    if (Dead()) {
      o.died = true;
      o.death = "dies at " + At(X(), Y()) + " by " + CauseOfDeath(fallBefore);
      return o;
    }
    if (Me().falling || Me().jumping)
      left = true;
    else if (left && t.side != kRight && t.side != kLeft)
      return o;  // landed again in this room
  }
  return o;
}

struct Tally {
  int tries = 0, arrivals = 0, distinct = 0;
};

// Puts the player on top of the room's carrier number `index` (in the room's enemy order), as a
// player stepping onto it would be; false when it cannot ride it.
bool Board(int room, int index) {
  for (int d = 0; d < 8; d += 2) {
    Place(room, 0, 0);
    auto it = game::RoomEnemies.begin();
    std::advance(it, index);
    const auto& c = *it->sprite;
    Me().sprite->SetPosition(c.x + 6, c.y - 32 + static_cast<float>(d));
    Tick();
    if (Me().riding && !Dead()) return true;
  }
  return false;
}

// Carriers take the player along without any wall test, and a jump from one starts at any height:
// a rider must never be carried out of the room, and every jump off a carrier that crosses an
// edge of the room must arrive as safely as any other entry.
void CheckCarriers(int room) {
  Place(room, 0, 0);
  const Exits exits = LoadedExits();
  std::vector<int> carriers;
  int index = 0;
  for (const auto& e : game::RoomEnemies) {
    if (e.kind == game::kCarrierKind) carriers.push_back(index);
    ++index;
  }
  std::map<Arrival, std::string> checked;
  constexpr int kCycle = 400;  // longer than any carrier's way there and back
  for (int c : carriers) {
    const std::string carrier = "room " + std::to_string(room) + " carrier " + std::to_string(c);
    if (!Board(room, c)) {
      ADD_FAILURE() << carrier << ": the player cannot board it";
      continue;
    }
    for (int t = 0; t < kCycle; ++t) {
      Tick();
      if (Dead()) {
        // An arrow or monster on the carrier's way is a danger of the room, not of its doors.
        std::cout << "NOTE " << carrier << ": the rider is killed after " << t << " ticks at " << At(X(), Y())
                  << " by " << CauseOfDeath(-1) << "\n";
        break;
      }
      if (Room() != room || !Me().riding) {
        ADD_FAILURE() << carrier << ": the rider "
                      << (Room() != room ? "is carried out of the room" : "falls off") << " after " << t
                      << " ticks, at " << At(X(), Y()) << " in room " << Room();
        break;
      }
    }
    // Jumps off it at every stage of its way.
    for (int wait = 0; wait < kCycle; wait += 8)
      for (Key dir : {Key::Space, Key::Left, Key::Right}) {
        if (!Board(room, c)) continue;
        for (int t = 0; t < wait && Me().riding && Room() == room && !Dead(); ++t) Tick();
        if (!Me().riding || Room() != room || Dead()) continue;
        const int fromX = X(), fromY = Y();
        if (dir != Key::Space) platform::input::InjectKeyDown(dir);
        platform::input::InjectKeyDown(Key::Space);
        Tick();
        ReleaseKeys();
        for (int t = 0; t < 30 && Room() == room && !Dead(); ++t) Tick();
        if (Room() == room || Dead()) continue;
        const Arrival a = Now();
        int side = -1;
        for (int s = 0; s < 4; ++s)
          if (exits.to[s] == a.room) side = s;
        const std::string where = carrier + " jump " +
                                  (dir == Key::Space  ? "straight"
                                   : dir == Key::Left ? "left"
                                                      : "right") +
                                  " from " + At(fromX, fromY) + " into room " + std::to_string(a.room) + ": ";
        if (side < 0) {
          ADD_FAILURE() << where << "not a neighbour of the room";
          continue;
        }
        auto [it, fresh] = checked.try_emplace(a, "");
        if (!fresh) continue;
        it->second = CheckArrival(a, a.room, true);
        if (!it->second.empty()) ADD_FAILURE() << where << it->second;
      }
  }
  if (!carriers.empty())
    std::cout << "room " << room << ": " << carriers.size() << " carriers, " << checked.size()
              << " distinct arrivals by jumps off them\n";
}

class RoomEntries : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    StartWorld();
    game::OwnSlot = 0;
    game::LoadPickups();
  }
  void TearDown() override { ReleaseKeys(); }
};

// Every door, floor gap and top opening of the room, and every carrier in it.
TEST_P(RoomEntries, EveryWayOutArrivesAliveOnGround) {
  const int room = GetParam();
  Place(room, 0, 0);
  const Exits exits = LoadedExits();
  const std::vector<Try> tries = TriesOf(room, exits);
  std::map<Arrival, std::string> checked;  // arrival -> its fault ("" when sound)
  Tally tally[4];
  for (const Try& t : tries) {
    const int target = exits.to[t.side];
    ++tally[t.side].tries;
    if (!StandsStill(room, t.x, t.y)) continue;
    const Outcome o = RunTry(room, t);
    const std::string where =
        "room " + std::to_string(room) + " " + t.What() + " toward room " + std::to_string(target) + ": ";
    if (!o.changed) {
      // A side door that kills the player on its way out is a fault; drops and jumps that end in
      // this room are simply not ways out.
      if (o.died && (t.side == kRight || t.side == kLeft) && !t.jump) ADD_FAILURE() << where << o.death;
      continue;
    }
    // Only the crossing of this side counts here (a drop may roll down a ramp to a side door, a
    // jump may fall through a floor gap); a walk to a side door must go through that door.
    const Arrival& a = o.arrival;
    const bool viaThisSide =
        a.room == target && ((t.side == kUp && a.y >= 336) || (t.side == kDown && a.y == 148) ||
                             (t.side == kRight && a.x == 8) || (t.side == kLeft && a.x == 492));
    if (!viaThisSide) {
      if ((t.side == kRight || t.side == kLeft) && !t.jump)
        ADD_FAILURE() << where << "leaves for room " << a.room << " at " << At(a.x, a.y) << " instead";
      continue;
    }
    ++tally[t.side].arrivals;
    auto [it, fresh] = checked.try_emplace(o.arrival, "");
    if (!fresh) continue;
    ++tally[t.side].distinct;
    it->second = CheckArrival(o.arrival, target, t.side == kUp || t.jump);
    if (!it->second.empty()) ADD_FAILURE() << where << it->second;
  }
  std::ostringstream summary;
  summary << "room " << room;
  for (int s = 0; s < 4; ++s)
    if (exits.to[s])
      summary << "  " << kSideNames[s] << "->" << exits.to[s] << " tries " << tally[s].tries << " arrivals "
              << tally[s].arrivals << " distinct " << tally[s].distinct;
  std::cout << summary.str() << "\n";
  // A side or bottom exit that no standing place leads through is worth knowing (it may still be
  // reached by a jump, a ramp, the rope or a carrier).
  for (Side s : {kRight, kDown, kLeft})
    if (exits.to[s] && tally[s].arrivals == 0)
      std::cout << "NOTE room " << room << " " << kSideNames[s] << " exit to " << exits.to[s]
                << ": no standing place leads through it\n";
  CheckCarriers(room);
}

INSTANTIATE_TEST_SUITE_P(World, RoomEntries, ::testing::Range(1, 256),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "room" + std::to_string(info.param);
                         });

// ------------------------------------------------------------------ the checks themselves

// The checks must see the dangers they look for: the world, its enemies and their pictures are
// there, and an arrival in mid-air over a long drop or on an enemy is reported as a death.
TEST(EntryChecks, SeeFallsAndEnemies) {
  StartWorld();
  game::OwnSlot = 0;
  game::LoadPickups();
  ASSERT_GE(game::EnemyLastIndex, 0) << "no enemy tables were read";
  ASSERT_TRUE(game::SkinImages[0] && game::EnemyImages32) << "the pictures that decide touches are missing";

  // A drop from the top row of the start room onto its floor (row 15) is far beyond a safe fall.
  Place(32, 32, 144);
  game::SaveCheckpoint();
  EXPECT_NE(CheckArrival(Now(), 32).find("by a fall"), std::string::npos);

  // Standing inside a patrolling enemy of the world.
  int checked = 0;
  for (int i = 0; i <= game::EnemyLastIndex && checked == 0; ++i) {
    const game::EnemyType& e = game::Enemies[i];
    if (e.kind == game::kCarrierKind || e.kind == game::kArrowKindI || e.kind == game::kArrowKindJ ||
        e.kind > 'J')
      continue;
    if (e.room == 178 || e.room == 179 || e.room == 180) continue;
    Place(e.room, e.x, e.y + 144);
    game::SaveCheckpoint();
    const std::string fault = CheckArrival(Now(), e.room);
    EXPECT_NE(fault.find("by an enemy"), std::string::npos) << "room " << e.room << ": " << fault;
    ++checked;
  }
  EXPECT_EQ(checked, 1) << "no killing enemy in the world";
}

// ------------------------------------------------------------------ start places

// How a player is put at a start place.
enum class Start {
  kEnterRoom,  // the start room and the tag arena: EnterRoom
  kLoadRoom,   // the lobby and the waiting rooms place the player themselves
  kFlagBase,   // a capture-the-flag base, as a restart after the last life does it
  kTeamDoor,   // walking out of the team room 179 of a started team game
};

// One kind of start place, tried for every slot 0 to 15.
struct StartCase {
  std::string name;
  Start how;
  int room;
  int team = 0;  // the flag bases and the team doors: 1 red (left), 2 blue (right)
  int gameMode = 0;
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

const StartCase kStartCases[] = {
    {"start_room32", Start::kEnterRoom, 32},
    {"tag_room27", Start::kEnterRoom, 27},
    {"waiting_room178", Start::kLoadRoom, 178},
    {"team_room179", Start::kLoadRoom, 179},
    {"lobby180", Start::kLoadRoom, 180},
    {"red_base160", Start::kFlagBase, 160, 1, 80},
    {"blue_base81", Start::kFlagBase, 81, 2, 80},
    {"team_door_red_mode60", Start::kTeamDoor, 179, 1, 60},
    {"team_door_blue_mode60", Start::kTeamDoor, 179, 2, 60},
    {"team_door_red_mode80", Start::kTeamDoor, 179, 1, 80},
    {"team_door_blue_mode80", Start::kTeamDoor, 179, 2, 80},
};

// The team doors announce the choice to the host; these stand in for the library's sending calls
// and keep the bytes sent.
std::vector<int32_t> g_sentBytes;
void StubSending() {
  auto& l = game::LibraryEntryPoints;
  l.ZRV_SendByte = [](int32_t v) -> int32_t {
    g_sentBytes.push_back(v);
    return 1;
  };
  l.ZRV_SendInteger = [](int32_t) -> int32_t { return 1; };
  l.ZRV_UpdateNetwork = [](int32_t, int32_t, int32_t, int32_t) -> int32_t { return 1; };
  l.ZRV_ClearStream = []() -> int32_t { return 1; };
}

// The world alone, but for the team doors: a team game runs only in a multiplayer session, so they
// announce the choice as a client's do.
class TeamDoorPlay final : public game::NetPlay {
 public:
  bool KeepsWorld() const override { return Alone().KeepsWorld(); }
  bool ReportsOwnState() const override { return Alone().ReportsOwnState(); }
  bool ReportsMayBeLost() const override { return Alone().ReportsMayBeLost(); }
  void OwnStateChanged(const game::OwnState& s) override { Alone().OwnStateChanged(s); }
  void PickupTaken(int room, int index) override { Alone().PickupTaken(room, index); }
  bool GoalReached() override { return Alone().GoalReached(); }
  void TeamChosen(int team) override { game::ClientPlay().TeamChosen(team); }
  void FollowChanged(int slot) override { Alone().FollowChanged(slot); }
  void MeetingRoomEntered() override { Alone().MeetingRoomEntered(); }
  bool GameRoomEntered() override { return Alone().GameRoomEntered(); }

 private:
  static game::NetPlay& Alone() { return game::SinglePlayerPlay(); }
};

class StartPlaces : public ::testing::TestWithParam<StartCase> {
 protected:
  void SetUp() override {
    StartWorld();
    StubSending();
    game::UsePlay(play_);
  }
  void TearDown() override {
    game::UsePlay(game::SinglePlayerPlay());
    ReleaseKeys();
    game::OwnSlot = 0;
    game::GameState.gameMode = 0;
    game::GameState.gameStarted = 0;
  }
  // A fresh player of `slot` in the state the case's game is in.
  void Prepare(const StartCase& c, int slot) {
    game::LoadPickups();
    g_sentBytes.clear();
    game::OwnSlot = static_cast<uint8_t>(slot);
    ReleaseKeys();
    game::ResetPlayerState();
    game::GameState.deathCounter = 0;
    game::GameState.fallDistance = -1;
    game::GameState.gameMode = static_cast<uint8_t>(c.gameMode);
    game::GameState.gameStarted = c.how == Start::kTeamDoor ? 1 : 0;
    Me().lives = 9;
    Me().team = c.how == Start::kFlagBase ? c.team : 0;
  }
  void Check(const StartCase& c, int slot);

 private:
  TeamDoorPlay play_;
};

void StartPlaces::Check(const StartCase& c, int slot) {
  game::GameState.room = c.room;
  int room = c.room, x = game::StartPlaceX(slot), y = game::kStartPlaceY;
  switch (c.how) {
    case Start::kEnterRoom:
      game::EnterRoom();
      break;
    case Start::kLoadRoom:
      game::LoadRoom();
      break;
    case Start::kFlagBase: {
      const game::TeamStart t = game::FlagTeamStart(c.team, slot);
      room = t.room, x = t.x, y = t.y;
      ASSERT_EQ(room, c.room);
      game::LoadRoom();
      game::ResetPlayerState();
      Me().sprite->SetPosition(static_cast<float>(x), static_cast<float>(y));
      game::SaveCheckpoint();
      break;
    }
    case Start::kTeamDoor: {
      // Into the team room of a started game, then out through the chosen side.
      game::LoadRoom();
      ASSERT_EQ(X(), x);
      ASSERT_EQ(Y(), y);
      platform::input::InjectKeyDown(c.team == 1 ? Key::Left : Key::Right);
      for (int t = 0; t < 200 && Room() == 179 && !Dead(); ++t) Tick();
      ReleaseKeys();
      ASSERT_FALSE(Dead()) << "dies in the team room at " << At(X(), Y());
      ASSERT_NE(Room(), 179) << "cannot leave the team room, stuck at " << At(X(), Y());
      EXPECT_EQ(Me().team, c.team);
      ASSERT_FALSE(g_sentBytes.empty());
      EXPECT_EQ(g_sentBytes[0], c.team == 2 ? 25 : 26);  // the blue or the red team's message
      if (c.gameMode == 80) {
        const game::TeamStart t = game::FlagTeamStart(c.team, slot);
        room = t.room, x = t.x, y = t.y;
      } else {
        room = 32;
      }
      break;
    }
  }
  ASSERT_EQ(Room(), room);
  EXPECT_EQ(X(), x);
  EXPECT_EQ(Y(), y);
  EXPECT_TRUE(x >= 0 && x <= 492) << "the place lies outside the play area";
  if (c.how == Start::kLoadRoom) {
    // The waiting rooms save no checkpoint of their own; a player there only waits.
    std::string chain;
    EXPECT_EQ(ComesToRest(&chain, false), "") << chain;
    EXPECT_EQ(Room(), room) << "walks out of the room it waits in";
  } else {
    EXPECT_EQ(CheckArrival(Now(), room), "");
  }
}

TEST_P(StartPlaces, StandOnGroundAndKeepEverySlotAlive) {
  for (int slot = 0; slot < 16; ++slot) {
    SCOPED_TRACE(GetParam().name + " slot " + std::to_string(slot));
    Prepare(GetParam(), slot);
    Check(GetParam(), slot);
  }
}

INSTANTIATE_TEST_SUITE_P(World, StartPlaces, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; });

}  // namespace
}  // namespace entries
