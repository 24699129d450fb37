#include "game/rope.h"

#include <cstdlib>

#include "game/catalogue.h"
#include "game/gamestate.h"
#include "game/players.h"
#include "game/sprite.h"
#include "game/util.h"

namespace game {

RopeType Rope;
platform::stream::Bank RopeTableBank(256);

namespace {

PlayerType& Me() { return Players[OwnSlot]; }

// Horizontal and vertical steps of the rope table; entries outside the table give 0.
int HorizontalStep(int k) { return (k >= 0 && k < 128) ? RopeTableBank.PeekU8(k) : 0; }
int VerticalStep(int k) { return (k >= 0 && k < 128) ? RopeTableBank.PeekU8(128 + k) : 0; }

}  // namespace

void BuildRope() {
  Rope.anchor = sprite::CreateAtTopLeft(RopeImage);
  Rope.anchor->SetPosition(256, 144);
  Rope.step = -2;
  Rope.position = 22;
  Rope.segmentCount = RopeType::kSegments;
  Rope.amplitude = 54;
  for (auto& segment : Rope.segments) segment = sprite::CreateAtTopLeft(RopeImage);
}

void SwingRope() {
  if (!GameState.hasRope || Rope.anchor->IsNull()) return;
  PlayerType& me = Me();
  float x = Rope.anchor->x, y = Rope.anchor->y;
  for (int i = 0; i < RopeType::kSegments; ++i) {
    const int k = i + Rope.amplitude - std::abs(Rope.position);
    const float h = 2.0f * static_cast<float>(HorizontalStep(k));
    x += Rope.step > 0 ? h : -h;
    y += static_cast<float>(VerticalStep(k));
    Rope.segments[i]->SetPosition(x, y);
    if (me.onRope && me.ropeSegment == i) {
      me.sprite->SetPosition(x - 10, y - 16);
      StateChanged = 1;
    }
  }
  Rope.position += Rope.step;
  if ((Rope.step > 0 && (Rope.position > 38 || Rope.position < -38)) ||
      (Rope.step < 0 && (Rope.position > 38 || Rope.position < -34))) {
    Rope.position += Rope.step;
  }
  // The swing turns at its amplitude. A phase received from another machine may be odd and step
  // over the exact value, so the turn also catches a position past it and puts it back on it.
  if (std::abs(Rope.position) >= Rope.amplitude) {
    Rope.position = Rope.position < 0 ? -Rope.amplitude : Rope.amplitude;
    Rope.step = -Rope.step;
  }
}

void GrabRope() {
  PlayerType& me = Me();
  if (!GameState.hasRope || me.onRope) return;
  me.grabDelay -= 1;
  if (me.grabDelay > 0) return;
  const int px = static_cast<int>(me.sprite->x) + 2, py = static_cast<int>(me.sprite->y);
  for (int i = RopeType::kSegments - 1; i >= 0; --i) {
    const auto& seg = *Rope.segments[i];
    if (RectsOverlap(px, py, 20, 24, static_cast<int>(seg.x), static_cast<int>(seg.y), 4, 4)) {
      me.onRope = 1;
      me.ropeSegment = i;
      me.jumping = 0;
      me.falling = 0;
      me.onRamp = 0;
      me.onConveyor = 0;
      me.jumpStep = 0;
      me.riding = 0;
      StateChanged = 1;
      return;
    }
  }
}

void RideCarrier() {
  PlayerType& me = Me();
  // A player who died riding is not carried on; the respawn ends the ride.
  if (!me.riding || GameState.dead) return;
  me.sprite->y = me.carrier->y - 32;
  StateChanged = 1;
}

}  // namespace game
