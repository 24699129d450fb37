// Sound effects and background music. The four effects are Sound objects that keep the channels
// they start in one of two channel groups, each group with its own volume, and refuse to restart
// within 60 ms of their last start. Callers test SoundOn before playing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "game/records.h"

namespace game {

class Sound {
 public:
  // Loads a sample from url. A sample that cannot be loaded is fatal: the text
  // "Error in Sound.Load() : ''<url>'' failed to load.  Please reinstall the game." goes to standard
  // error and the program ends with exit status -1.
  static std::shared_ptr<Sound> Load(const Text& url, int32_t flags);

  // Starts the sample in the first channel group. A negative volume takes the group's volume; the
  // volume is clamped to 0..1. Returns false when nothing was started (no sample, or the re-trigger
  // guard refused a start within 60 ms of the last one).
  bool Play(float volume, float rate);
  // The same in the second group; the rate field is left alone.
  bool PlaySecond(float volume, float rate);

  static void StopEffects();
  // Stops the channels this sound started in the first group (the jump step silences a finished
  // jump this way, so the other effects play on).
  void StopOwnEffects();
  static void SetEffectVolume(float volume);
  static void StopSecond();
  static void SetSecondVolume(float volume);
  static void StopAllSounds();

  int32_t flags = 0;
  int32_t lastPlayMs = 0;
  float rate = 1.0f;

  struct Impl;
  std::shared_ptr<Impl> impl;
};
using SoundPtr = std::shared_ptr<Sound>;

extern SoundPtr JumpSound, DieSound, CollectSound, ArrowSound;
extern float EffectVolume, SecondVolume;

// Loads the four effects from the embedded sounds.
void LoadSounds();
// Replaces the current tune: frees the old player, then with sound on loads the chosen tune
// ("RANDOM" picks one at random) from the tune folder and plays it.
void StartMusic();
// Stops the current tune, when one is loaded.
void StopMusic();
// Frees the current tune player, when one is loaded (safe to call twice).
void FreeMusic();
// Whether a tune player is loaded.
bool MusicLoaded();

// Fills TuneList/TuneCount from the folder listing of path: entry 0 "RANDOM", names beginning
// with "." skipped, at most 99 names kept. A missing or unreadable folder gives TuneCount 0.
void BuildTuneList(const std::string& folder);
// The folder "8bit_tunes" beside the running program.
std::string TuneFolder();

// Whether sound and music are on, and the tune chosen.
extern int32_t SoundOn;
extern int32_t MusicIndex;  // 0 random tune, else an index into TuneList

// The tune list.
inline constexpr int kTuneSlots = 100;
inline constexpr int kMaxTunes = 99;
extern std::array<Text, kTuneSlots> TuneList;  // entry 0 "RANDOM", 1..TuneCount the names
extern int32_t TuneCount;

}  // namespace game
