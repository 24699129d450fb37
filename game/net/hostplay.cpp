#include "game/net/hostplay.h"

#include "game/net/host.h"
#include "game/net/hosttick.h"
#include "game/net/protocol.h"
#include "game/net/roomstate.h"
#include "game/players.h"

namespace game {

namespace {

class Host final : public NetPlay {
 public:
  bool KeepsWorld() const override { return true; }
  bool ReportsOwnState() const override { return true; }
  // The own report goes straight into the roster: nothing is lost on the way.
  bool ReportsMayBeLost() const override { return false; }

  void OwnStateChanged(const OwnState& state) override { ApplyPlayerState(OwnSlot, state); }

  void PickupTaken(int room, int index) override {
    // A client's score reaches the roster with its next report; the host's own count is there at
    // once, so a world broadcast in between already shows it.
    Roster[OwnSlot].score += 1;
    ApplyPickupTaken(OwnSlot, room, index);
  }

  bool GoalReached() override {
    DeclareWin();
    return true;
  }

  void TeamChosen(int team) override {
    SendTeamChoice(team);
    ApplyTeamChoice(OwnSlot, team);
  }

  // Whom the host follows decides at once who hears of a pickup taken in the followed room.
  void FollowChanged(int followedSlot) override {
    Roster[OwnSlot].followedSlot = static_cast<uint8_t>(followedSlot);
  }

  void MeetingRoomEntered() override {}

  bool GameRoomEntered() override { return !RaceWonOnEntry() && HostEntersGameRoom(); }
};

}  // namespace

NetPlay& HostPlay() {
  static Host play;
  return play;
}

}  // namespace game
