// Room exits, deaths and checkpoints: crossing an edge of the play area moves the player to the
// neighbouring room; a long fall or a deadly tile kills; the checkpoint is the state in which the
// player entered the current room.
#pragma once

namespace game {

// At most one edge crossing per call; in the team room 179 of a team game the two side exits
// choose a team. A player who falls out of the bottom of a room without a room below dies.
void RoomExits();
// Kills on contact with a deadly tile of the room.
void DeadlyObjectCollision();
void SaveCheckpoint();
void RespawnAtCheckpoint();

// Where a team's players start in capture the flag: team 1 (red) in room 160, team 2 (blue) in 81.
struct TeamStart {
  int room;
  int x;
  int y;
};
TeamStart FlagTeamStart(int team, int slot);

}  // namespace game
