/*
 * Splits a mode number into its family and parameters through GameMode and writes the matching
 * title and text, each justified to 32 characters, into the shared GameState.
 */
#include "game/net/modetext.h"

#include <string>

#include "game/gamemode.h"
#include "game/gamestate.h"
#include "game/text.h"

namespace game {

void DescribeMode(int mode) {
  auto set = [](const Text& title, const Text& text) {
    GameState.modeTitle = Justify(title, 32, "C");
    GameState.modeText = Justify(text, 32, "C");
  };
  // The order is fixed by the target numbers, which count from 1: target 3 reads entry 2, "Rocket
  // Room".
  static const char* const kRaceTargets[kRaceTargetCount] = {
      "Corner Shop",       "Desert Isle",         "Rocket Room",      "The Zoo",        "Money Bags",
      "The Drinking Hole", "Emergency Generator", "Telly Tw*ts Hill", "bumming parlour"};
  const GameMode m(mode);
  switch (m.Family()) {
    // The target counts tens of pickups, since a literal 0 follows its digits: target 5 gives "50
    // pickups wins".
    case ModeFamily::kCollect:
      set("First to collect", std::to_string(m.Target()) + "0 pickups wins");
      break;
    case ModeFamily::kTimed:
      set("-= Timed Game =-", std::to_string(m.Minutes()) + " min");
      break;
    // Without a race target only the title is written, so modeText keeps what it held before.
    case ModeFamily::kRace:
      if (m.HasRaceTarget())
        set("-= RACE TO =-", kRaceTargets[m.Target() - 1]);
      else
        GameState.modeTitle = Justify("-= RACE TO =-", 32, "C");
      break;
    case ModeFamily::kTag:
      set("-= Mopple Tag =-", "Last Mopple Wins");
      break;
    case ModeFamily::kGolden:
      set("-= GOLDEN Mopple =-", "Find a Golden Mopple");
      break;
    case ModeFamily::kTeamCollect:
      set("TEAM collect", std::to_string(m.Target()) + "0 pickups wins");
      break;
    case ModeFamily::kTeamTimed:
      set("TEAM Timed Game", std::to_string(m.Minutes()) + " min");
      break;
    case ModeFamily::kFlag:
      set("Capture The", "Flag #1");
      break;
    // Both lines keep their earlier contents.
    case ModeFamily::kNone:
      break;
  }
}

}  // namespace game
