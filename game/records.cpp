#include "game/records.h"

#include "game/sprite.h"

namespace game {

const SpritePtr& NullSprite() {
  // One object shared by every missing sprite reference; it is never put on the drawing list.
  static const SpritePtr kNull = std::make_shared<sprite>();
  return kNull;
}

PlayerType::PlayerType() : sprite(NullSprite()), carrier(NullSprite()) {}

RoomObjectType::RoomObjectType() : sprite(NullSprite()) {}

EnemySpriteType::EnemySpriteType() : sprite(NullSprite()) {}

RopeType::RopeType() : anchor(NullSprite()) {
  for (auto& s : segments) s = NullSprite();
}

}  // namespace game
