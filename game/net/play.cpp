#include "game/net/play.h"

namespace game {

namespace {

// Alone, the world is all there is: its pickups are all present, the own state goes nowhere and
// every room is placed at once.
class SinglePlayer final : public NetPlay {
 public:
  bool KeepsWorld() const override { return true; }
  bool ReportsOwnState() const override { return false; }
  bool ReportsMayBeLost() const override { return false; }
  void OwnStateChanged(const OwnState&) override {}
  void PickupTaken(int, int) override {}
  bool GoalReached() override { return false; }
  void TeamChosen(int) override {}
  void FollowChanged(int) override {}
  void MeetingRoomEntered() override {}
  bool GameRoomEntered() override { return true; }
};

NetPlay* Current = nullptr;

}  // namespace

NetPlay& SinglePlayerPlay() {
  static SinglePlayer play;
  return play;
}

NetPlay& Play() { return Current ? *Current : SinglePlayerPlay(); }

void UsePlay(NetPlay& play) { Current = &play; }

}  // namespace game
