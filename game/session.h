// A session of play: its start, the frame loop with the fixed order of a frame's steps, and its end.
#pragma once

namespace game {

// Starts the session chosen in the menu (GameState.singlePlayer, IsHost and OwnSlot say which),
// runs it frame by frame until it ends, and ends it. Returns to the caller (the menu) afterwards.
void RunSession();

// The parts of RunSession, for tests that drive frames one by one.
void StartSession();
// One frame; returns false when the frame ended the session.
bool SessionFrame();
void EndSession();

}  // namespace game
