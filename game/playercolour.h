// The colours a player is drawn in: its slot's own colour, a team's, or the IT colour of tag.
#pragma once

#include <array>
#include <cstdint>

namespace game {

inline constexpr int kItColour[3] = {255, 192, 255};
inline constexpr int kRedTeamColour[3] = {255, 0, 0};
inline constexpr int kBlueTeamColour[3] = {0, 0, 255};

// Gives the player in slot the colour and passes it to its sprite.
void SetPlayerColour(int slot, int r, int g, int b);
inline void SetPlayerColour(int slot, const int (&rgb)[3]) { SetPlayerColour(slot, rgb[0], rgb[1], rgb[2]); }
// The team's colour (1 red, 2 blue); any other team leaves the colour and passes it to the sprite again.
void SetTeamColour(int slot, int team);
// Every slot gets its own colour back, undoing team and IT colours.
void RestoreSlotColours();

// The fixed colours of the 16 slots, and the same as three tables of one component each.
struct Colour {
  int32_t r, g, b;
};
extern std::array<Colour, 16> PlayerColours;
extern std::array<int32_t, 16> SlotColourRed, SlotColourGreen, SlotColourBlue;

}  // namespace game
