// The rooms with a role of their own. Rooms are numbered 1 to 255.
#pragma once

namespace game {

// Where a single-player session and most games start.
inline constexpr int kStartRoom = 32;
// Where a game of tag starts.
inline constexpr int kTagStartRoom = 27;
// The waiting room, and the waiting room of team games whose two side exits choose a team.
inline constexpr int kWaitingRoom = 178;
inline constexpr int kTeamRoom = 179;
// The lobby, where every multiplayer session starts and every game ends.
inline constexpr int kLobbyRoom = 180;

}  // namespace game
