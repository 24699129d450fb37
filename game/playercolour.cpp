/*
 * Sets a player's colour in its Players record and on its sprite together, with team and slot
 * colours both going through SetPlayerColour.
 */
#include "game/playercolour.h"

#include "game/players.h"
#include "game/sprite.h"

namespace game {

std::array<Colour, 16> PlayerColours{};
std::array<int32_t, 16> SlotColourRed{}, SlotColourGreen{}, SlotColourBlue{};

void SetPlayerColour(int slot, int r, int g, int b) {
  if (slot < 0 || slot >= kMaxPlayers) return;
  PlayerType& p = Players[slot];
  p.colourR = r, p.colourG = g, p.colourB = b;
  p.sprite->SetColour(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
}

// A team colour overwrites the stored one, so going from team 1 to 0 leaves the player red until
// RestoreSlotColours runs.
void SetTeamColour(int slot, int team) {
  if (slot < 0 || slot >= kMaxPlayers) return;
  if (team == 2)
    SetPlayerColour(slot, kBlueTeamColour);
  else if (team == 1)
    SetPlayerColour(slot, kRedTeamColour);
  else
    SetPlayerColour(slot, Players[slot].colourR, Players[slot].colourG, Players[slot].colourB);
}

// The slot tables start at zero and must be filled first, or every player turns black.
void RestoreSlotColours() {
  for (int slot = 0; slot < kMaxPlayers; ++slot)
    SetPlayerColour(slot, SlotColourRed[slot], SlotColourGreen[slot], SlotColourBlue[slot]);
}

}  // namespace game
