// Spectator follow: the view switches to another player's room and follows him from room to room
// while the local character stays where it was, hidden.
#pragma once

namespace game {

// Whether slot may be followed: not the own slot, named, outside the lobby and the waiting rooms,
// and in a team game on the own team.
bool IsEligibleToFollow(int slot);
void FollowNextPlayer();
void FollowPreviousPlayer();
void StopFollowing();

}  // namespace game
