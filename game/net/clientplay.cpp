#include "game/net/clientplay.h"

#include "game/net/hosttick.h"
#include "game/net/protocol.h"
#include "game/net/roomstate.h"
#include "game/net/winclaims.h"

namespace game {

namespace {

class Client final : public NetPlay {
 public:
  // A client learns from the host which pickups of a room are still there.
  bool KeepsWorld() const override { return false; }
  bool ReportsOwnState() const override { return true; }
  // The report is not sent as reliable.
  bool ReportsMayBeLost() const override { return true; }

  void OwnStateChanged(const OwnState& s) override {
    SendPlayerState(s.x, s.y, s.flipped, s.room, s.score, s.lives, s.followedSlot);
  }

  void PickupTaken(int room, int index) override {
    SendPickupTaken(room, index);
    NoteOwnPickupReport();
  }

  bool GoalReached() override {
    DeclareWin();
    return true;
  }

  void TeamChosen(int team) override { SendTeamChoice(team); }

  // The followed slot reaches the host with the next state report.
  void FollowChanged(int) override {}

  // The lobby and the waiting rooms show the game the host announced: ask for it.
  void MeetingRoomEntered() override { SendGameInfoRequest(); }

  bool GameRoomEntered() override {
    if (!RaceWonOnEntry()) ClientEntersGameRoom();
    return false;
  }
};

}  // namespace

NetPlay& ClientPlay() {
  static Client play;
  return play;
}

}  // namespace game
