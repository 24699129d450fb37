// A compact model of the player's movement through the built world, used by the
// world tests to search which rooms and exits can be reached.  It follows the
// game's rules for walking, ramps, jump arcs, falling, fall deaths, deadly tiles
// and room exits, tick by tick; it leaves out enemies, ropes, carriers and
// conveyors (conveyors count as plain ground), so a room that only a rope or a
// lift opens up counts as closed.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tests/game_world/world_data.h"

namespace worldtest {

// The attribute of tile `id` (0 none, 1 solid, 3 and 4 ramps; 1, 2, 6 and 7 are ground).
int AttrOf(int id);

struct PlayerState {
  int room = 0;
  int x = 0, y = 0;  // sprite top-left, screen pixels
  int walkDir = 0;   // 0 none, 1 left, 2 right
  bool jumping = false;
  bool falling = false;
  int jumpStep = 0;
  int jumpRow = 0;
  bool onRamp = false;
  int rampDir = 6;
  int fallDistance = -1;
};

// Where a room was entered, and how.
struct Arrival {
  PlayerState state;  // the state just after the room change (the checkpoint)
  int fromRoom = 0;
};

enum class Outcome { kStanding, kDied, kLost };

class Walker {
 public:
  explicit Walker(const std::vector<Room>& rooms);

  int Attribute(int room, int x, int y) const;       // attribute of the tile under a pixel
  bool Deadly(int room, int x, int y) const;         // the player's box touches a deadly tile
  bool OnGroundPlain(int room, int x, int y) const;  // tile-aligned and ground under a foot

  // Runs ticks with the given held direction (0, 1 left, 2 right) and optional jump
  // start until the player stands again (or dies or leaves the world), at most
  // maxTicks.  Room changes met on the way are appended to arrivals.
  Outcome Run(PlayerState& s, int heldDir, bool jump, int maxTicks, std::vector<Arrival>* arrivals) const;
  // One tick of walking in a direction from standing; the player may start to fall,
  // in which case the fall runs to its end.
  Outcome Step(PlayerState& s, int dir, std::vector<Arrival>* arrivals) const;

  // One game tick; sets dead or lost when the player dies or leaves the world.
  void Tick(PlayerState& s, int heldDir, bool jump, bool& dead, bool& lost,
            std::vector<Arrival>* arrivals) const;

  // Every standing state reachable from the start; calls visit for each.
  void Search(const PlayerState& start, const std::function<void(const PlayerState&)>& visit,
              std::vector<Arrival>* arrivals) const;

 private:
  bool Mask(int room, int x, int y) const;
  bool MaskAny8(int room, int x, int y) const;
  bool OnGround(PlayerState& s) const;
  bool FollowRamp(PlayerState& s, bool& falling) const;
  bool CanMoveRight(PlayerState& s) const;
  bool CanMoveLeft(PlayerState& s) const;
  bool HeadBlocked(const PlayerState& s) const;
  // Returns false when the player left the world through a side without an exit.
  bool RoomExits(PlayerState& s, std::vector<Arrival>* arrivals) const;
  void MoveRight(PlayerState& s) const;
  void MoveLeft(PlayerState& s) const;

  const std::vector<Room>& rooms_;
  std::vector<std::vector<std::uint8_t>> masks_;  // per room, 512 x 256 ramp pixels
};

}  // namespace worldtest
