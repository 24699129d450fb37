/*
 * Moves a player through the tile world one tick at a time and searches what can be reached from a
 * start. The constructor turns ramp tiles into pixel masks, which together with the tile
 * attributes decide where the player may stand or go. Tick reads the keys, steps sideways, runs
 * the jump or fall, then tests deadly tiles and room exits, in that order. Run repeats Tick until
 * the player rests, dies or is lost, and Search applies it to new standing states. The rooms are
 * held by reference and must outlive the Walker.
 */
#include "tests/game_world/walker.h"

#include <deque>
#include <unordered_set>

namespace worldtest {

// Even ramp ids give 4 and odd ones 3, the same parity that picks the mask's slope in the
// constructor. Deadly ids, 304 to 351, give 0, so they neither block nor carry.
int AttrOf(int id) {
  if (id >= 1 && id <= 159) return 1;
  if (id >= 160 && id <= 223) return id % 2 == 0 ? 4 : 3;
  if (id >= 224 && id <= 303) return 2;
  if (id >= 400 && id <= 415) return 7;
  if (id >= 416 && id <= 431) return 6;
  return 0;
}

namespace {

// One row for each take-off height within a tile, chosen in Tick. The falls sum to 40 pixels but
// the rises to 40, 36, 32 and 28, so a full arc ends on a tile boundary: from y % 16 == 12 the
// second row adds 4 in total, which makes 16.
constexpr int kJumpTable[4][18] = {
    {-8, -8, -6, -6, -4, -4, -2, -2, 0, 0, 2, 2, 4, 4, 6, 6, 8, 8},
    {-8, -6, -6, -6, -4, -2, -2, -2, 0, 0, 2, 2, 4, 4, 6, 6, 8, 8},
    {-6, -6, -6, -4, -4, -2, -2, -2, 0, 0, 2, 2, 4, 4, 6, 6, 8, 8},
    {-6, -6, -4, -4, -4, -2, -2, 0, 0, 0, 2, 2, 4, 4, 6, 6, 8, 8},
};

bool IsGround(int a) { return a == 1 || a == 2 || a == 6 || a == 7; }
int Mod16(int v) { return v % 16; }  // positions are never negative where it matters

bool Overlap(int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh) {
  return ax <= bx + bw && bx <= ax + aw && ay <= by + bh && by <= ay + ah;
}

// Remainders 1 and 2 round down and 3 rounds up: 102 becomes 100, 103 becomes 104. Once a jump has
// taken a step, y is left alone, because moving it would shift the arc off the boundary it must
// end on.
void SnapToGrid4(PlayerState& s) {
  auto snap = [](int v) {
    if (v < 0) return v;
    switch (v % 4) {
      case 1:
        return v - 1;
      case 2:
        return v - 2;
      case 3:
        return v + 1;
      default:
        return v;
    }
  };
  if (s.jumpStep == 0) s.y = snap(s.y);
  s.x = snap(s.x);
}

}  // namespace

// The masks are a snapshot: changing a room's tiles later alters Attribute but not the ramps, so
// build a new Walker then.
Walker::Walker(const std::vector<Room>& rooms) : rooms_(rooms), masks_(rooms.size()) {
  for (std::size_t n = 1; n < rooms.size(); ++n) {
    auto& mask = masks_[n];
    mask.assign(152000, 0);
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) {
        int id = rooms[n].tiles[r][c];
        if (id < 160 || id > 223) continue;
        for (int b = 0; b < 4; ++b) {
          // A ramp is a staircase of four 4 by 4 blocks. For an even id block 0 fills x 12 to 15
          // at the top and block 3 fills x 0 to 3 at the bottom.
          int x0 = id % 2 == 0 ? 12 - 4 * b : 4 * b;
          for (int ty = 4 * b; ty < 4 * b + 4; ++ty)
            for (int tx = x0; tx < x0 + 4; ++tx) mask[(16 * r + ty) * 512 + 16 * c + tx] = 255;
        }
      }
  }
}

int Walker::Attribute(int room, int x, int y) const {
  int column = x / 16, row = (y - 144) / 16;
  if (x < 0 && x > -16) column = 0;
  if (y - 144 < 0 && y - 144 > -16) row = 0;
  if (column < 0 || row < 0 || column > 32 || row > 16) return 0;
  if (column == 32 || row == 16) return 0;
  return AttrOf(rooms_[room].tiles[row][column]);
}

bool Walker::Mask(int room, int x, int y) const {
  long index = static_cast<long>(y - 144) * 512 + x;
  if (index < 0 || index >= 152000) return false;
  return masks_[room][index] == 255;
}

bool Walker::MaskAny8(int room, int x, int y) const {
  for (int i = 0; i < 8; ++i)
    if (Mask(room, x + i, y)) return true;
  return false;
}

// The tile's box starts 4 pixels below its top, so feet level with the tile do not touch it. In
// row 10 it starts at 308: a player at y 272 ends at 304 and is clear, at 276 he touches.
bool Walker::Deadly(int room, int x, int y) const {
  const Room& r = rooms_[room];
  for (int row = 0; row < kRows; ++row)
    for (int c = 0; c < kColumns; ++c) {
      int id = r.tiles[row][c];
      if (id < 304 || id > 351) continue;
      if (Overlap(x + 2, y + 2, 16, 30, 16 * c, 144 + 16 * row + 4, 16, 12)) return true;
    }
  return false;
}

bool Walker::OnGroundPlain(int room, int x, int y) const {
  return Mod16(y) == 0 && (IsGround(Attribute(room, x, y + 32)) || IsGround(Attribute(room, x + 18, y + 32)));
}

bool Walker::HeadBlocked(const PlayerState& s) const {
  return Mod16(s.y) == 0 &&
         (Attribute(s.room, s.x, s.y - 16) == 1 || Attribute(s.room, s.x + 16, s.y - 16) == 1);
}

// Not a plain query: on a ramp it shifts y by 4, updates onRamp and rampDir, and returns before
// the wall probes. Stepping onto a ramp needs two mask pixels one stair apart. At x 144, y 352,
// before an even ramp at x 160 in row 14, pixels (160, 382) and (164, 378) are set, so y becomes
// 348.
bool Walker::CanMoveRight(PlayerState& s) const {
  if (!s.jumping) {
    if (s.rampDir != 3 && Mask(s.room, s.x + 16, s.y + 30)) {
      if (s.onRamp) {
        s.rampDir = 4;
        s.y -= 4;
        return true;
      }
      if (Mask(s.room, s.x + 20, s.y + 26)) {
        s.onRamp = true;
        s.rampDir = 4;
        s.y -= 4;
        return true;
      }
    }
    if (s.rampDir != 4 && Mask(s.room, s.x + 8, s.y + 34)) {
      if (s.onRamp) {
        s.rampDir = 3;
        s.y += 4;
        return true;
      }
      if (Mask(s.room, s.x + 12, s.y + 38)) {
        s.onRamp = true;
        s.rampDir = 3;
        s.y += 4;
        return true;
      }
    }
    // Walking off the top lifts the player one step more; FollowRamp, called later in the tick,
    // can lower him again, as from 316 to 320.
    if (s.onRamp && s.rampDir == 4) s.y -= 4;
  }
  s.onRamp = false;
  s.rampDir = 6;
  if (Attribute(s.room, s.x + 20, s.y) == 1 || Attribute(s.room, s.x + 20, s.y + 16) == 1) return false;
  if (s.jumpStep != 0 && Mod16(s.y) != 0 && Attribute(s.room, s.x + 20, s.y + 32) == 1) return false;
  return true;
}

bool Walker::CanMoveLeft(PlayerState& s) const {
  if (!s.jumping) {
    if (s.rampDir != 3 && Mask(s.room, s.x + 14, s.y + 34)) {
      if (s.onRamp) {
        s.rampDir = 4;
        s.y += 4;
        return true;
      }
      if (Mask(s.room, s.x + 10, s.y + 38)) {
        s.onRamp = true;
        s.rampDir = 4;
        s.y += 4;
        return true;
      }
    }
    if (s.rampDir != 4 && Mask(s.room, s.x + 4, s.y + 30)) {
      if (s.onRamp) {
        s.rampDir = 3;
        s.y -= 4;
        return true;
      }
      if (Mask(s.room, s.x, s.y + 26)) {
        s.onRamp = true;
        s.rampDir = 3;
        s.y -= 4;
        return true;
      }
    }
  }
  s.onRamp = false;
  s.rampDir = 6;
  if (Attribute(s.room, s.x - 4, s.y) == 1 || Attribute(s.room, s.x - 4, s.y + 16) == 1) return false;
  if (s.jumpStep > 9 && Attribute(s.room, s.x - 4, s.y + 32) == 1) return false;
  return true;
}

void Walker::MoveRight(PlayerState& s) const {
  if (CanMoveRight(s)) {
    s.x += 4;
    s.walkDir = 2;
  } else if (!s.jumping) {
    // Skipped during a jump, so that a blocked player goes on sideways once he has cleared the
    // wall.
    s.walkDir = 0;
  }
}

void Walker::MoveLeft(PlayerState& s) const {
  if (CanMoveLeft(s)) {
    s.x -= 4;
    s.walkDir = 1;
  } else if (!s.jumping) {
    s.walkDir = 0;
  }
}

bool Walker::OnGround(PlayerState& s) const {
  if (s.onRamp) return true;
  if (Mod16(s.y) != 0) return false;
  if (IsGround(Attribute(s.room, s.x, s.y + 32))) return true;
  if (IsGround(Attribute(s.room, s.x + 18, s.y + 32))) return true;
  // Late in a jump to the right, ground 32 pixels ahead also counts and the player is moved toward
  // it, so this method can change s.
  if (s.jumpStep >= 16 && s.walkDir == 2 && IsGround(Attribute(s.room, s.x + 32, s.y + 32))) {
    MoveRight(s);
    return true;
  }
  return false;
}

// Looks for ramp pixels under the middle of the feet, down to 12 pixels below. Contact at the feet
// puts the player on the ramp; a deeper hit lowers him by 4 and marks him falling, so that Run
// goes on ticking.
bool Walker::FollowRamp(PlayerState& s, bool& falling) const {
  for (int d = 0; d <= 12; d += 4) {
    if (MaskAny8(s.room, s.x + 8, s.y + 32 + d)) {
      if (d == 0) {
        s.onRamp = true;
      } else {
        s.y += 4;
        s.onRamp = false;
        falling = true;
      }
      return true;
    }
  }
  return false;
}

// The arrival positions lie inside the limits tested here (x 8 against 4, x 492 against 494, y 148
// against 148), so an arrival does not at once trigger the way back.
bool Walker::RoomExits(PlayerState& s, std::vector<Arrival>* arrivals) const {
  const Room& here = rooms_[s.room];
  auto arrive = [&](int from) {
    SnapToGrid4(s);
    if (arrivals) arrivals->push_back(Arrival{s, from});
  };
  int from = s.room;
  if (s.y < 148) {
    if (here.exits[0] != 0) {
      int m = Mod16(s.y);
      s.room = here.exits[0];
      s.y = 368 - (s.jumping ? 16 - m : 16);
      if (s.walkDir == 2) s.x += 16;
      if (s.walkDir == 1) s.x -= 16;
      arrive(from);
    }
    return s.y > 100;
  }
  if (s.x > 494 && s.walkDir == 2) {
    if (here.exits[1] != 0) {
      s.room = here.exits[1];
      s.x = 8;
      if (s.onRamp) s.y += s.rampDir == 4 ? -8 : 8;
      arrive(from);
      return true;
    }
    return s.x <= 512;
  }
  if (s.y > 369) {
    if (here.exits[2] != 0) {
      s.room = here.exits[2];
      s.y = 148;
      // fallDistance is kept, so a fall adds up across rooms.
      s.jumping = false;
      if (s.walkDir == 2) s.x += 16;
      if (s.walkDir == 1) s.x -= 16;
      arrive(from);
      return true;
    }
    return false;
  }
  if (s.x <= 4 && s.walkDir == 1) {
    if (here.exits[3] != 0) {
      s.room = here.exits[3];
      s.x = 492;
      if (s.onRamp) {
        SnapToGrid4(s);
        s.y += s.rampDir == 3 ? -8 : 8;
      }
      arrive(from);
      return true;
    }
    return s.x >= -16;
  }
  return s.x >= -16 && s.x <= 512;
}

void Walker::Tick(PlayerState& s, int heldDir, bool jump, bool& dead, bool& lost,
                  std::vector<Arrival>* arrivals) const {
  // The count starts at -1 and grows by 4: a fall of 80 pixels reads 79 and is survived, 84 reads
  // 83 and kills.
  auto fallDeath = [&] {
    if (s.fallDistance != -1 && s.fallDistance > 80) dead = true;
  };
  // Keys.
  if (!s.jumping) {
    s.walkDir = heldDir;
    if (!s.falling && jump && Attribute(s.room, s.x, s.y - 16) != 1) {
      SnapToGrid4(s);
      s.jumping = true;
      s.jumpStep = 0;
      int m = Mod16(s.y);
      s.jumpRow = m == 12 ? 1 : m == 8 ? 2 : m == 4 ? 3 : 0;
    }
  }
  // Sideways step.
  if (!s.falling) {
    if (s.walkDir == 2)
      MoveRight(s);
    else if (s.walkDir == 1)
      MoveLeft(s);
  }
  // Jump step.
  if (s.jumping) {
    s.onRamp = false;
    s.rampDir = 6;
    bool cut = HeadBlocked(s) && s.jumpStep < 9;
    bool landed = false;
    if (cut) {
      s.jumpStep = 18;
    } else {
      s.y += kJumpTable[s.jumpRow][s.jumpStep];
      s.jumpStep += 1;
      // The arc's own descent does not count toward a fatal fall.
      s.fallDistance = -1;
      // Landing is tested from the tenth step on, when the arc has stopped rising.
      if (s.jumpStep > 9) {
        if (OnGround(s)) {
          fallDeath();
          landed = true;
        } else if (Mod16(s.y) == 0 && FollowRamp(s, s.falling)) {
          landed = true;
        }
        if (landed) {
          s.jumping = false;
          s.jumpStep = 0;
        }
      }
    }
    if (!landed && s.jumpStep >= 18) {
      if (OnGround(s)) fallDeath();
      s.jumping = false;
      s.jumpStep = 0;
    }
  }
  // Fall step.
  if (!s.jumping) {
    if (OnGround(s)) {
      fallDeath();
      s.falling = false;
      s.fallDistance = -1;
    } else if (FollowRamp(s, s.falling)) {
      fallDeath();
      s.fallDistance = -1;
      s.walkDir = 0;
    } else {
      s.falling = false;
      if (!s.onRamp) {
        s.y += 4;
        s.fallDistance += 4;
        s.onRamp = false;
        s.rampDir = 6;
        s.walkDir = 0;
        s.falling = true;
      }
    }
  }
  // Tested before the exits, so a player who dies does not change rooms.
  if (Deadly(s.room, s.x, s.y)) dead = true;
  if (!dead && !RoomExits(s, arrivals)) lost = true;
}

Outcome Walker::Run(PlayerState& s, int heldDir, bool jump, int maxTicks,
                    std::vector<Arrival>* arrivals) const {
  for (int t = 0; t < maxTicks; ++t) {
    bool dead = false, lost = false;
    Tick(s, heldDir, jump && t == 0, dead, lost, arrivals);
    if (dead) return Outcome::kDied;
    if (lost) return Outcome::kLost;
    // Keys are not read during a jump, and a falling player cannot steer.
    if (!s.jumping && !s.falling) return Outcome::kStanding;
    // Tick copies heldDir into walkDir, which RoomExits reads, so the direction is dropped once a
    // fall begins.
    if (!s.jumping) heldDir = 0;
  }
  return Outcome::kLost;
}

Outcome Walker::Step(PlayerState& s, int dir, std::vector<Arrival>* arrivals) const {
  return Run(s, dir, false, 400, arrivals);
}

// Breadth first over standing states, trying two walks and three jumps from each. push clears what
// the last move left behind, so equal resting places share one key. arrivals may hold repeats, and
// entries from moves that ended in death.
void Walker::Search(const PlayerState& start, const std::function<void(const PlayerState&)>& visit,
                    std::vector<Arrival>* arrivals) const {
  auto key = [](const PlayerState& s) -> std::uint64_t {
    return (static_cast<std::uint64_t>(s.room) << 40) | (static_cast<std::uint64_t>(s.x + 1024) << 24) |
           (static_cast<std::uint64_t>(s.y + 1024) << 8) | (s.onRamp ? 16 : 0) | s.rampDir;
  };
  std::unordered_set<std::uint64_t> seen;
  std::deque<PlayerState> queue;
  auto push = [&](PlayerState s) {
    s.walkDir = 0;
    s.fallDistance = -1;
    s.jumpStep = 0;
    if (seen.insert(key(s)).second) queue.push_back(s);
  };
  push(start);
  while (!queue.empty()) {
    PlayerState s = queue.front();
    queue.pop_front();
    visit(s);
    for (int dir = 1; dir <= 2; ++dir) {
      PlayerState t = s;
      if (Step(t, dir, arrivals) == Outcome::kStanding) push(t);
    }
    for (int dir = 0; dir <= 2; ++dir) {
      PlayerState t = s;
      if (Run(t, dir, true, 400, arrivals) == Outcome::kStanding) push(t);
    }
  }
}

}  // namespace worldtest
