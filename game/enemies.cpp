/*
 * Turns the world's stored enemy records into the sprites of one room, then moves and animates
 * them and tests them against the local player. LoadEnemies must run first; SpawnRoomEnemies then
 * appends an entry to RoomEnemies for each drawable record of GameState.room, so that list must be
 * emptied before another room is spawned. An entry keeps its record's index: speed and patrol
 * limits are read through it, while direction, position and animation live in the entry.
 */
#include "game/enemies.h"

#include <string>

#include "game/catalogue.h"
#include "game/death.h"
#include "platform/stream/stream.h"
#include "game/gamestate.h"
#include "game/players.h"
#include "game/sound.h"
#include "game/sprite.h"
#include "platform/display/display.h"

namespace game {

std::array<EnemyType, kMaxEnemies> Enemies;
int32_t EnemyLastIndex = -1;
std::list<EnemySpriteType> RoomEnemies;

// J starts half of a 300-step cycle behind I, so with one arrow of each kind they take turns: J
// enters 150 steps after I.
int32_t EnemyCycleI = 0, EnemyCycleJ = -150, EnemyCycleLength = 150;

namespace {

constexpr std::size_t kRecordSize = 19;

struct Sheet {
  const Image* image;
  int firstFrame;
};

// An enemy has four frames, so kind 5 starts at frame 20 of the common sheet. Kinds F (70) and G
// (71) use sheets of their own, which leaves their places there, 280 and 284, to the carrier and
// the arrows.
Sheet SheetOf(int kind, int& firstFrame) {
  if (kind == 'F')
    firstFrame = 0;
  else if (kind == 'G')
    firstFrame = 0;
  else if (kind == kCarrierKind)
    firstFrame = 280;
  else if (kind == kArrowKindI || kind == kArrowKindJ)
    firstFrame = 284;
  else
    firstFrame = 4 * kind;
  if (kind == 'F') return {&EnemyImages32x64, firstFrame};
  if (kind == 'G') return {&EnemyImages64, firstFrame};
  return {&EnemyImages32, firstFrame};
}

// The counter c is shared by the arrows of one kind and advances once for each of them. At 40 the
// sound plays, at 50 the arrow is put at its starting edge, and above 50 it flies until it is
// hidden past the far edge.
void MoveArrow(EnemySpriteType& e, const EnemyType& r, int32_t& c) {
  sprite& s = *e.sprite;
  c += 1;
  if (c > 50) {
    s.Show();
    if (e.direction == 2) {
      s.x -= static_cast<float>(r.speed);
      if (s.x < -32) s.Hide();
    } else {
      s.x += static_cast<float>(r.speed);
      if (s.x > 496) s.Hide();
    }
  }
  if (c == 40 && SoundOn && ArrowSound) ArrowSound->Play(-1.0f, 1.0f);
  if (c == 50) {
    s.x = (e.direction == 2) ? 496.0f : -16.0f;
    s.Show();
  }
  // A counter taken from another machine may lie beyond this room's cycle; it restarts then too,
  // instead of counting on for ever with the arrow gone.
  if (c >= EnemyCycleLength) c = 0;
}

}  // namespace

void LoadEnemies() {
  int n = 0;
  for (int room = 1; room <= 255 && n < kMaxEnemies; ++room) {
    const platform::stream::BankPtr file =
        platform::stream::LoadBank("incbin::maps/" + std::to_string(room) + "_ENEMY.dat");
    if (!file || file->Size() < 4) continue;
    const platform::stream::Bank& bank = *file;
    // The file holds the last index, so 0 means one record.
    const int count = bank.PeekU16(2) + 1;
    for (int j = 0; j < count && n < kMaxEnemies; ++j) {
      const std::size_t at = 4 + kRecordSize * static_cast<std::size_t>(j);
      if (at + kRecordSize > bank.Size()) break;  // a short table ends where its bytes end
      EnemyType& e = Enemies[n];
      e.room = room;
      e.x = bank.PeekU16(at);
      e.y = bank.PeekU16(at + 2);
      e.kind = bank.PeekU8(at + 4);
      e.minX = bank.PeekU16(at + 5);
      // The limits become screen positions here, 144 being the top of the play area; y stays as
      // stored until SpawnRoomEnemies adds the same 144.
      e.minY = bank.PeekU16(at + 7) + 144;
      e.maxX = bank.PeekU16(at + 9);
      e.maxY = bank.PeekU16(at + 11) + 144;
      e.startDirection = bank.PeekU8(at + 13);
      const int code = bank.PeekU8(at + 14);
      e.speed = (code == 8) ? 1 : code + 4;
      e.red = bank.PeekU8(at + 15);
      e.green = bank.PeekU8(at + 16);
      e.blue = bank.PeekU8(at + 17);
      e.movement = bank.PeekU8(at + 18);
      // MoveEnemies has no branch for movement 5, so the enemy stands still; patrolling a single
      // point would make it jitter to and fro by its speed.
      if (e.minX == e.maxX && e.minY == e.maxY) e.movement = 5;
      ++n;
    }
  }
  for (int i = n; i < kMaxEnemies; ++i) Enemies[i] = EnemyType{};
  EnemyLastIndex = n - 1;
}

void SpawnRoomEnemies() {
  EnemyCycleLength = 0;
  for (int i = 0; i <= EnemyLastIndex && i < kMaxEnemies; ++i) {
    const EnemyType& r = Enemies[i];
    if (r.room != GameState.room) continue;
    if (r.kind > 'J') continue;  // kinds beyond the arrows have no picture
    EnemySpriteType e;
    e.enemyIndex = i;
    int firstFrame = 0;
    const Sheet sheet = SheetOf(r.kind, firstFrame);
    e.sprite = sprite::CreateAtTopLeft(*sheet.image);
    e.sprite->frame = firstFrame;
    e.sprite->SetPosition(static_cast<float>(r.x), static_cast<float>(r.y + 144));
    e.sprite->SetColour(static_cast<float>(r.red), static_cast<float>(r.green), static_cast<float>(r.blue));
    e.sprite->flipped = (r.startDirection == 3 || r.startDirection == 0) ? 1 : 0;
    e.kind = r.kind;
    e.direction = r.startDirection;
    // EnemyCollision calls per picture: speed 8 gives 4, and speed 1 gives 0, which changes the
    // picture on each call.
    e.animRate = r.speed / 2;
    e.animDelay = e.animRate;
    e.animStep = 0;
    if (e.kind == kArrowKindI || e.kind == kArrowKindJ) {
      e.sprite->Hide();
      // One arrow gives 150 steps, two or more give 300, whichever kind they are.
      EnemyCycleLength = (EnemyCycleLength == 0) ? 150 : 300;
    }
    RoomEnemies.push_back(e);
  }
  if (EnemyCycleLength == 0) EnemyCycleLength = 150;
}

void MoveEnemies() {
  for (auto& e : RoomEnemies) {
    if (e.enemyIndex < 0 || e.enemyIndex >= kMaxEnemies) continue;
    const EnemyType& r = Enemies[e.enemyIndex];
    sprite& s = *e.sprite;
    if (e.kind == kArrowKindI) {
      MoveArrow(e, r, EnemyCycleI);
      continue;
    }
    if (e.kind == kArrowKindJ) {
      MoveArrow(e, r, EnemyCycleJ);
      continue;
    }
    if (r.movement == 1) {
      // The limits are tested before the step, so an enemy can overshoot: with maxX 100 and speed
      // 8 it goes from 96 to 104 and turns on the next call.
      if (s.x >= r.maxX) {
        s.flipped = 0;
        e.direction = 2;
      }
      if (s.x <= r.minX) {
        s.flipped = 1;
        e.direction = 3;
      }
      s.x += (e.direction == 3) ? r.speed : -r.speed;
    } else if (r.movement == 2) {
      if (s.y >= r.maxY) e.direction = 0;
      if (s.y <= r.minY) e.direction = 1;
      s.y += (e.direction == 1) ? r.speed : -r.speed;
    }
  }
}

void EnemyCollision() {
  PlayerType& me = Players[OwnSlot];
  const sprite& p = *me.sprite;
  for (auto& e : RoomEnemies) {
    sprite& s = *e.sprite;
    // A spectator's hidden own sprite is not in the watched room: it neither dies there nor rides.
    if (!s.hidden && !GameState.following) {
      const bool touching =
          display::ImagesOverlap(SkinImages[0], static_cast<int>(p.x), static_cast<int>(p.y), p.frame,
                                 s.image, static_cast<int>(s.x), static_cast<int>(s.y), s.frame);
      // A carrier never kills. It picks the player up only from above: with the carrier at y 300,
      // the player's y must be below 280.
      if (e.kind == kCarrierKind) {
        // A dead player's body is not picked up: it stays where it died until the respawn.
        if (touching && p.y + 20 < s.y && GameState.dead == 0) {
          me.riding = 1;
          me.carrier = e.sprite;
          me.jumping = 0;
          me.falling = 0;
          me.onRamp = 0;
          me.onRope = 0;
          me.onConveyor = 0;
          me.jumpStep = 0;
        }
      } else if (GameState.blink == 0 && GameState.cheatFlag == 0 && GameState.dead == 0 && touching) {
        KillPlayer();
        return;
      }
    }
    e.animDelay -= 1;
    if (e.animDelay <= 0) {
      e.animDelay = e.animRate;
      e.animStep += 1;
      // The fourth change goes back three frames, so a sprite starting at 20 shows 21, 22, 23 and
      // then 20 again.
      if (e.animStep >= 4) {
        s.frame -= 3;
        e.animStep = 0;
      } else {
        s.frame += 1;
      }
    }
  }
}

}  // namespace game
