// The one seam between the world and network play. World code (rooms, movement, exits, pickups,
// the tick) says here what happened to the local player, and asks here what it must know of the
// session; it never looks at whether it runs alone, as a client or as the host. Three plays answer:
// single player (nothing goes anywhere), a client's (it tells the host) and the host's (it applies
// what happened the way it applies the same news from a client, and tells the others).
#pragma once

#include <cstdint>

namespace game {

// The local player's state as the others see it.
struct OwnState {
  int32_t x = 0, y = 0, flipped = 0;
  // The player's own room; while it follows somebody, the room it left to follow.
  int32_t room = 0;
  int32_t score = 0;
  int32_t lives = 0;
  // The slot it follows as a spectator, 99 for none.
  int32_t followedSlot = 99;
};

class NetPlay {
 public:
  virtual ~NetPlay() = default;

  // ---- What the world asks ----
  // Whether this machine keeps the world's pickups itself (they start present) rather than
  // learning each room's from the host (they start unknown).
  virtual bool KeepsWorld() const = 0;
  // Whether the own state goes anywhere at all.
  virtual bool ReportsOwnState() const = 0;
  // Whether a report may be lost on the way, so a player standing still reports again now and then.
  virtual bool ReportsMayBeLost() const = 0;

  // ---- What the world tells ----
  // The own state changed (reported at most once per report interval).
  virtual void OwnStateChanged(const OwnState& state) = 0;
  // The local player took the pickup `index` (or the flag of that team) in room.
  virtual void PickupTaken(int room, int index) = 0;
  // The local player met the goal of the running mode. Whether somebody was told: alone there is
  // no game to win.
  virtual bool GoalReached() = 0;
  // The local player chose a team (1 red, 2 blue) in the team room.
  virtual void TeamChosen(int team) = 0;
  // The local player follows another slot now, or 99: nobody.
  virtual void FollowChanged(int followedSlot) = 0;
  // The lobby or a waiting room was entered.
  virtual void MeetingRoomEntered() = 0;
  // A game room was entered (its tiles, enemies and rope are loaded). Whether its pickups can be
  // placed now from this machine's own table; otherwise the room's state comes from another player
  // (or the entry ended the game).
  virtual bool GameRoomEntered() = 0;
};

// The play of the running session; single player until a session chooses another.
NetPlay& Play();
// Makes play the one the world talks to.
void UsePlay(NetPlay& play);
// The play of a session alone: nothing goes anywhere.
NetPlay& SinglePlayerPlay();

}  // namespace game
