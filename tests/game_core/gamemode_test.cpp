// The game-mode value: family, teams and target of every mode number the wire can carry.
#include "game/gamemode.h"

#include <gtest/gtest.h>

namespace {

using game::GameMode;
using game::ModeFamily;

// A zero means the mode has no such value. In the rows below, pickupsToWin is 10 times the target,
// and a timed game lasts 5 minutes per step of target.
struct ModeCase {
  int number;
  ModeFamily family;
  bool team;
  int target;
  int pickupsToWin;  // collect games only
  int minutes;       // timed games only
  bool raceTarget;
};

// The target counts up within a mode's range: 12 gives 12 - 9 = 3, so 30 pickups and 15 minutes,
// and 61 gives 61 - 59 = 2, so 20 pickups. Most rows sit at the edges of the ranges, where a wrong
// comparison would show.
TEST(GameMode, FamiliesTargetsAndTeamsOfTheMenuModes) {
  const ModeCase cases[] = {
      {0, ModeFamily::kNone, false, 0, 0, 0, false},
      {1, ModeFamily::kCollect, false, 1, 10, 0, false},
      {9, ModeFamily::kCollect, false, 9, 90, 0, false},
      {10, ModeFamily::kTimed, false, 1, 10, 5, false},
      {12, ModeFamily::kTimed, false, 3, 30, 15, false},
      {19, ModeFamily::kTimed, false, 10, 100, 50, false},
      {20, ModeFamily::kRace, false, 1, 10, 0, true},
      {28, ModeFamily::kRace, false, 9, 90, 0, true},
      {29, ModeFamily::kRace, false, 10, 100, 0, false},
      {30, ModeFamily::kTag, false, 0, 0, 0, false},
      {31, ModeFamily::kGolden, false, 0, 0, 0, false},
      {32, ModeFamily::kNone, false, 0, 0, 0, false},
      {59, ModeFamily::kNone, false, 0, 0, 0, false},
      {60, ModeFamily::kTeamCollect, true, 1, 10, 0, false},
      {61, ModeFamily::kTeamCollect, true, 2, 20, 0, false},
      {69, ModeFamily::kTeamCollect, true, 10, 100, 0, false},
      {70, ModeFamily::kTeamTimed, true, 1, 10, 5, false},
      {79, ModeFamily::kTeamTimed, true, 10, 100, 50, false},
      {80, ModeFamily::kFlag, true, 0, 0, 0, false},
      {81, ModeFamily::kNone, true, 0, 0, 0, false},
      {255, ModeFamily::kNone, true, 0, 0, 0, false},
  };
  for (const ModeCase& c : cases) {
    const GameMode m(c.number);
    SCOPED_TRACE(c.number);
    EXPECT_EQ(m.Number(), c.number);
    EXPECT_EQ(m.Family(), c.family);
    // Teams follow from the number alone: 81 and 255 belong to no family but still count as team
    // modes.
    EXPECT_EQ(m.IsTeam(), c.team);
    EXPECT_EQ(m.Target(), c.target);
    EXPECT_EQ(m.PickupsToWin(), c.pickupsToWin);
    EXPECT_EQ(m.Minutes(), c.minutes);
    EXPECT_EQ(m.DurationMs(), c.minutes * 60000);
    EXPECT_EQ(m.HasRaceTarget(), c.raceTarget);
  }
}

// Every byte the wire can carry keeps the meaning the number ranges gave it.
TEST(GameMode, EveryByteKeepsTheMeaningOfItsRange) {
  for (int n = 0; n <= 255; ++n) {
    const GameMode m(n);
    SCOPED_TRACE(n);
    EXPECT_EQ(m.IsTeam(), n > 59);
    EXPECT_EQ(m.IsTimed(), (n >= 10 && n <= 19) || (n >= 70 && n <= 79));
    // Stops at 28: mode 29 is still of the race family, with 100 pickups to win, but has no race
    // target.
    EXPECT_EQ(m.HasRaceTarget(), n >= 20 && n <= 28);
    // For example, 12 gives 3 * 300000 = 900000 ms, the 15 minutes of the table above.
    if (n >= 10 && n <= 19) EXPECT_EQ(m.DurationMs(), (n - 9) * 300000);
    if (n >= 70 && n <= 79) EXPECT_EQ(m.DurationMs(), (n - 69) * 300000);
    // Holds past the collect and timed ranges too: for 80 it gives 210, although PickupsToWin is 0
    // there.
    if (n > 59) EXPECT_EQ(m.TeamPickupsToWin(), (n - 59) * 10);
    if (n >= 1 && n <= 9) EXPECT_EQ(m.PickupsToWin(), 10 * n);
  }
  // Ties the named constants to the families, so a changed constant cannot slip into another range
  // unseen.
  EXPECT_EQ(GameMode(game::kTagMode).Family(), ModeFamily::kTag);
  EXPECT_EQ(GameMode(game::kGoldenMode).Family(), ModeFamily::kGolden);
  EXPECT_EQ(GameMode(game::kFlagMode).Family(), ModeFamily::kFlag);
}

}  // namespace
