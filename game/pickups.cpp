#include "game/pickups.h"

#include <iterator>
#include <string>

#include "platform/stream/stream.h"
#include "game/catalogue.h"
#include "game/gamemode.h"
#include "game/gamestate.h"
#include "game/net/play.h"
#include "game/players.h"
#include "game/sound.h"
#include "game/sprite.h"
#include "game/text.h"
#include "game/util.h"

namespace game {

std::array<PickupType, kMaxPickups> Pickups;
int32_t PickupLastIndex = -1;
std::list<RoomObjectType> RoomPickups;

namespace {

// The 7 frames of a waving flag.
void WaveFlag(sprite& s) { s.frame = (s.frame + 1) % 7; }

RoomObjectType MakeObject(const Image& image, int frame, float x, float y, int index) {
  RoomObjectType o;
  o.sprite = sprite::CreateAtTopLeft(image);
  o.sprite->frame = frame;
  o.sprite->SetPosition(x, y);
  o.index = index;
  return o;
}

}  // namespace

void LoadPickups() {
  int n = 0;
  const bool active = Play().KeepsWorld();
  for (int room = 1; room <= 255; ++room) {
    const platform::stream::BankPtr file =
        platform::stream::LoadBank("incbin::maps/" + std::to_string(room) + "_pickups.dat");
    if (!file || file->Size() < 4) continue;
    const platform::stream::Bank& bank = *file;
    const int count = bank.PeekU16(2) + 1;
    for (int j = 0; j < count && n < kMaxPickups; ++j) {
      const std::size_t at = 4 + 5 * static_cast<std::size_t>(j);
      if (at + 5 > bank.Size()) break;  // a short table ends where its bytes end
      PickupType& p = Pickups[n];
      p.room = static_cast<uint8_t>(room);
      p.x = bank.PeekU16(at);
      p.y = bank.PeekU16(at + 2);
      p.kind = bank.PeekU8(at + 4);
      p.active = active ? 1 : 0;
      ++n;
    }
  }
  for (int i = n; i < kMaxPickups; ++i) Pickups[i] = PickupType{};
  PickupLastIndex = n - 1;
}

unsigned RoomPickupsReplaced = 0;

void SpawnRoomPickups() {
  ++RoomPickupsReplaced;
  // The room's objects are rebuilt, not appended: a second answer for the same room entry (or a late
  // one after the wait gave up) would otherwise show every pickup twice, and a doubled pickup is
  // collected twice in one tick.
  for (auto& o : RoomPickups) o.sprite->Free();
  RoomPickups.clear();
  TileAnimCounter = TileAnimFrame = AnimDivider = AnimStep = 0;
  for (int i = 0; i <= PickupLastIndex && i < kMaxPickups; ++i) {
    const PickupType& p = Pickups[i];
    if (p.room != GameState.room || p.active != 1) continue;
    const bool golden = GameState.gameMode == kGoldenMode;
    RoomPickups.push_back(MakeObject(golden ? GoldenImage : PickupImages, golden ? 0 : 4 * (p.kind % 25),
                                     static_cast<float>(p.x), static_cast<float>(p.y + 144), i));
  }
  if (GameState.gameMode == kFlagMode) {
    if (GameState.room == 81) RoomPickups.push_back(MakeObject(BlueFlagImage, 0, 208, 352, 2));
    if (GameState.room == 160) RoomPickups.push_back(MakeObject(RedFlagImage, 0, 432, 256, 1));
  }
}

void CollectPickups() {
  PlayerType& me = Players[OwnSlot];
  const auto& p = *me.sprite;
  const int px = static_cast<int>(p.x + 2), py = static_cast<int>(p.y);
  for (auto it = RoomPickups.begin(); it != RoomPickups.end();) {
    const auto next = std::next(it);
    const SpritePtr s = it->sprite;
    const int index = it->index;
    // A spectator's own sprite stays hidden where it stood in its own room; it must not collect the
    // watched room's pickups.
    const bool touching = !GameState.following && RectsOverlap(px, py, 16, 32, static_cast<int>(s->x),
                                                               static_cast<int>(s->y), 16, 16);
    if (!touching) {
      if (GameState.gameMode == kFlagMode) {
        WaveFlag(*s);
      } else if (AnimStep) {
        if (TileAnimCounter == 4)
          s->frame -= 3;
        else
          s->frame += 1;
      }
      it = next;
      continue;
    }
    if (GameState.gameMode == kFlagMode && index == me.team) {
      WaveFlag(*s);  // the own team's flag only waves faster
      return;
    }
    me.score += 1;
    if (SoundOn && CollectSound) CollectSound->Play(-1.0f, 1.0f);
    if (index >= 0 && index < kMaxPickups) Pickups[index].active = 0;
    // The object goes before anything is told to the others, so it can never be taken twice.
    s->Free();
    RoomPickups.erase(it);
    const unsigned built = RoomPickupsReplaced;
    Play().PickupTaken(GameState.room, index);
    const int mode = GameState.gameMode;
    if ((GameMode(mode).Family() == ModeFamily::kCollect && me.score >= GameMode(mode).PickupsToWin()) ||
        mode == kGoldenMode || mode == kFlagMode) {
      // A win on the host moves everybody to the lobby and rebuilds the room's objects.
      if (Play().GoalReached()) return;
    }
    // The host's collection may have ended a team game, which takes the host to the lobby and
    // rebuilds the list; otherwise the walk goes on, so the other pickups keep animating in step.
    if (RoomPickupsReplaced != built) return;
    it = next;
  }
}

void ApplyPickupList(const Text& list) {
  // The answer to the current room's request is the whole state of the room: a pickup it leaves out
  // has been taken, also when it was taken while this player was elsewhere. Without this a pickup
  // taken in our absence would come back and could be collected again. A list that arrives when no
  // answer is awaited (a late one, maybe for a room left since) only adds, so it can never empty
  // the room.
  const int last = PickupLastIndex < kMaxPickups ? PickupLastIndex : kMaxPickups - 1;
  if (AwaitingRoomState) {
    for (int i = 0; i <= last; ++i) {
      if (Pickups[i].room == GameState.room) Pickups[i].active = 0;
    }
  }
  std::size_t start = 0;
  for (int k = 1; k <= 50; ++k) {
    const std::size_t end = list.find('#', start);
    const Text field = list.substr(start, end == Text::npos ? Text::npos : end - start);
    if (field.empty()) break;
    // Only whole decimal numbers name a pickup (junk must not turn into pickup 0), and only pickups
    // of the current room are taken from the list.
    const bool digits = field.size() <= 9 && field.find_first_not_of("0123456789") == Text::npos;
    const int32_t index = digits ? ParseDecimal(field) : -1;
    if (index >= 0 && index <= last && Pickups[index].room == GameState.room) Pickups[index].active = 1;
    TileAnimCounter = 0;
    if (end == Text::npos) break;
    start = end + 1;
  }
  SpawnRoomPickups();
}

}  // namespace game
