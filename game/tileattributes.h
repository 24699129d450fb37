// The tile ids and the attribute each id gives its tile when a room is loaded. The game and the
// room builder (tools/roomc) both take them from here.
#pragma once

namespace game {

// Tile attributes.
inline constexpr int kAttrEmpty = 0, kAttrSolid = 1, kAttrPlatform = 2, kAttrRampLeft = 3, kAttrRampRight = 4,
                     kAttrConveyorRight = 6, kAttrConveyorLeft = 7;

// The tile picture has 528 frames; the decorations (ids 352 to 399) are drawn and have no effect.
inline constexpr int kTileIdLimit = 528;
inline constexpr int kDecorFirst = 352, kDecorLast = 399;

// The attribute a tile id gets when its room is loaded: solid 1-159, ramps 160-223 (even ids rise
// to the right, odd ids to the left), platforms 224-303, conveyors 400-415 (left) and 416-431
// (right); every other id is empty.
constexpr int TileAttributeOf(int id) {
  if (id >= 1 && id <= 159) return kAttrSolid;
  if (id >= 160 && id <= 223) return (id % 2 == 0) ? kAttrRampRight : kAttrRampLeft;
  if (id >= 224 && id <= 303) return kAttrPlatform;
  if (id >= 400 && id <= 415) return kAttrConveyorLeft;
  if (id >= 416 && id <= 431) return kAttrConveyorRight;
  return kAttrEmpty;
}
// Whether a tile id is a deadly tile (it also becomes a deadly object).
constexpr bool IsDeadlyTile(int id) { return id >= 304 && id <= 351; }
// Attributes that carry the feet.
constexpr bool IsGround(int attribute) {
  return attribute == kAttrSolid || attribute == kAttrPlatform || attribute == kAttrConveyorLeft ||
         attribute == kAttrConveyorRight;
}

}  // namespace game
