// The texts and icons around the play area: player names, the status line (room name, items,
// countdown or clock), team scores, the spectator line or lives icons, the followers line and the
// waiting indicator; and the falling sound's pitch. Each is one step of the frame.
#pragma once

#include <cstdint>

#include "game/records.h"

namespace game {

extern int32_t RedTeamScore, BlueTeamScore;
extern float WaitingFrame;

void DrawPlayerNames();
void DrawStatusLine();
void DrawTeamScores();
void DrawLivesOrFollowLine();
void DrawFollowersLine();
void DrawWaitingIndicator();
void UpdateFallingSound();

// The clock of the status line as it reads now ("7:00am"), and the countdown text of a timed game
// with s seconds left ("01:05", "00:-5").
Text ClockText();
Text CountdownText(int32_t secondsLeft);

}  // namespace game
