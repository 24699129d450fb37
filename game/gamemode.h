// The game modes. A mode travels and is stored as the number the host's menu gives it: 0 no game,
// 1-9 collect 10 to 90 pickups, 10-19 timed games of 5 to 50 minutes, 20-28 races to a target room
// (29 a race without one), 30 tag, 31 the golden pickup, 60-69 team collect, 70-79 team timed and
// 80 capture the flag. Every number from 60 up is played in the red and blue teams.
#pragma once

#include <cstdint>

namespace game {

inline constexpr int kTagMode = 30, kGoldenMode = 31, kFlagMode = 80;
// The race modes with a target room (20 to 28).
inline constexpr int kRaceTargetCount = 9;

enum class ModeFamily { kNone, kCollect, kTimed, kRace, kTag, kGolden, kTeamCollect, kTeamTimed, kFlag };

class GameMode {
 public:
  constexpr explicit GameMode(int number) : number_(number) {}

  constexpr int Number() const { return number_; }

  constexpr ModeFamily Family() const {
    if (number_ >= 1 && number_ <= 9) return ModeFamily::kCollect;
    if (number_ >= 10 && number_ <= 19) return ModeFamily::kTimed;
    if (number_ >= 20 && number_ <= 29) return ModeFamily::kRace;
    if (number_ == kTagMode) return ModeFamily::kTag;
    if (number_ == kGoldenMode) return ModeFamily::kGolden;
    if (number_ >= 60 && number_ <= 69) return ModeFamily::kTeamCollect;
    if (number_ >= 70 && number_ <= 79) return ModeFamily::kTeamTimed;
    if (number_ == kFlagMode) return ModeFamily::kFlag;
    return ModeFamily::kNone;
  }

  // Team rooms, team colours and team wins.
  constexpr bool IsTeam() const { return number_ > 59; }
  constexpr bool IsTimed() const {
    return Family() == ModeFamily::kTimed || Family() == ModeFamily::kTeamTimed;
  }
  constexpr bool HasRaceTarget() const {
    return Family() == ModeFamily::kRace && Target() <= kRaceTargetCount;
  }

  // The mode's step within its family, from 1: tens of pickups in the collect games, five minutes
  // in the timed games, the race's target room (10 for the race without one); 0 in other modes.
  constexpr int Target() const {
    switch (Family()) {
      case ModeFamily::kCollect:
        return number_;
      case ModeFamily::kTimed:
        return number_ - 9;
      case ModeFamily::kRace:
        return number_ - 19;
      case ModeFamily::kTeamCollect:
        return number_ - 59;
      case ModeFamily::kTeamTimed:
        return number_ - 69;
      default:
        return 0;
    }
  }
  // The pickups that win a collect game.
  constexpr int PickupsToWin() const { return 10 * Target(); }
  // The pickups a team collects to win in a team mode: the team-collect target, and in the other
  // team modes the same count carried on (110 to 200 in team timed, 210 in capture the flag).
  constexpr int TeamPickupsToWin() const { return (number_ - 59) * 10; }
  // How long a timed game runs.
  constexpr int Minutes() const { return IsTimed() ? 5 * Target() : 0; }
  constexpr int32_t DurationMs() const { return Minutes() * 60000; }

 private:
  int number_;
};

}  // namespace game
