#include "game/sound.h"

#include <algorithm>
#include <vector>

#include "game/fatal.h"
#include "platform/audio/audio.h"
#include "platform/stream/stream.h"
#include "platform/system/system.h"

namespace game {

int32_t SoundOn = 0;
int32_t MusicIndex = 0;
std::array<Text, kTuneSlots> TuneList;
int32_t TuneCount = 0;

namespace audio = platform::audio;

struct Sound::Impl {
  audio::SamplePtr sample;
  std::vector<audio::Channel> started;  // this sound's live channels in the first group
};

SoundPtr JumpSound, DieSound, CollectSound, ArrowSound;
float EffectVolume = 1.0f, SecondVolume = 1.0f;

namespace {

// The live channels of each group. Channels that have finished are dropped whenever a channel is
// added, so the lists stay as long as the number of sounds actually playing.
std::vector<audio::Channel> EffectChannels, SecondChannels;
audio::MusicPtr Music;

void Prune(std::vector<audio::Channel>& channels) {
  channels.erase(std::remove_if(channels.begin(), channels.end(),
                                [](audio::Channel c) { return !audio::ChannelPlaying(c); }),
                 channels.end());
}

float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

bool Start(Sound& sound, float volume, float rate, float groupVolume, std::vector<audio::Channel>& group) {
  if (!sound.impl || !sound.impl->sample) return false;
  if (volume < 0) volume = groupVolume;
  volume = Clamp01(volume);
  const int32_t now = platform::sys::MilliSecs();
  // Re-trigger guard: a start within 60 ms of the last one is refused (a wrapped clock allows it).
  // The difference is taken in 64 bits: a start 25 days or more after the last one must not overflow.
  if (!(now < sound.lastPlayMs || static_cast<int64_t>(now) - sound.lastPlayMs > 60)) return false;
  const audio::Channel ch = audio::CueChannel(sound.impl->sample);
  if (!ch) return false;
  audio::SetChannelVolume(ch, volume);
  audio::SetChannelRate(ch, rate);
  audio::ResumeChannel(ch);
  sound.lastPlayMs = now;
  Prune(group);
  group.push_back(ch);
  if (&group == &EffectChannels) {
    Prune(sound.impl->started);
    sound.impl->started.push_back(ch);
  }
  return true;
}

}  // namespace

SoundPtr Sound::Load(const Text& url, int32_t flags) {
  auto sound = std::make_shared<Sound>();
  sound->impl = std::make_shared<Impl>();
  sound->impl->sample = audio::LoadSample(url, flags);
  if (!sound->impl->sample && !url.empty())
    FatalError("Error in Sound.Load() : ''" + url + "'' failed to load.  Please reinstall the game.");
  sound->flags = flags;
  return sound;
}

bool Sound::Play(float volume, float playRate) {
  if (!impl || !impl->sample) return false;
  rate = playRate;
  return Start(*this, volume, playRate, EffectVolume, EffectChannels);
}

bool Sound::PlaySecond(float volume, float playRate) {
  return Start(*this, volume, playRate, SecondVolume, SecondChannels);
}

void Sound::StopOwnEffects() {
  if (!impl) return;
  for (audio::Channel c : impl->started) audio::StopChannel(c);
  impl->started.clear();
}

void Sound::StopEffects() {
  for (audio::Channel c : EffectChannels) audio::StopChannel(c);
  EffectChannels.clear();
}

void Sound::SetEffectVolume(float volume) {
  EffectVolume = Clamp01(volume);
  for (audio::Channel c : EffectChannels) audio::SetChannelVolume(c, EffectVolume);
}

void Sound::StopSecond() {
  for (audio::Channel c : SecondChannels) audio::StopChannel(c);
  SecondChannels.clear();
}

void Sound::SetSecondVolume(float volume) {
  SecondVolume = Clamp01(volume);
  for (audio::Channel c : SecondChannels) audio::SetChannelVolume(c, SecondVolume);
}

void Sound::StopAllSounds() {
  StopEffects();
  StopSecond();
}

void LoadSounds() {
  JumpSound = Sound::Load("incbin::sounds/jump.ogg", 0);
  DieSound = Sound::Load("incbin::sounds/Die.ogg", 0);
  CollectSound = Sound::Load("incbin::sounds/Collect.ogg", 0);
  ArrowSound = Sound::Load("incbin::sounds/arrow.ogg", 0);
}

void FreeMusic() { audio::FreeMusic(Music); }

void StopMusic() {
  if (Music) Music->Stop();
}

bool MusicLoaded() { return static_cast<bool>(Music); }

void StartMusic() {
  FreeMusic();
  if (!SoundOn) return;
  int index = MusicIndex;
  if (index == 0) {
    if (TuneCount < 1) return;  // an empty tune folder: no music
    index = platform::sys::Rand(1, TuneCount);
  }
  if (index < 1 || index > TuneCount || index >= kTuneSlots) return;
  Music = audio::LoadMusic(TuneFolder() + "/" + TuneList[index]);
  if (!Music) return;
  Music->SetParam(audio::kMusicParamInterpolation, 2);
  Music->SetParam(audio::kMusicParamRate, 44100);
  Music->Play();
}

void BuildTuneList(const std::string& folder) {
  for (auto& t : TuneList) t.clear();
  TuneList[0] = "RANDOM";
  TuneCount = 0;
  platform::stream::FolderPtr listing = platform::stream::OpenFolder(folder);
  if (!listing) return;
  // The system lists a folder in no fixed order; the names are sorted so that every run (and so
  // every tune index) is the same. Hidden names (".", "..", ".name") are skipped.
  constexpr std::size_t kMaxListed = 4096;
  std::vector<std::string> names;
  for (std::string name = listing->Next(); !name.empty() && names.size() < kMaxListed;
       name = listing->Next()) {
    if (name[0] != '.') names.push_back(name);
  }
  listing->Close();
  std::sort(names.begin(), names.end());
  // The list has room for 99 names; later ones are not kept.
  for (const std::string& name : names) {
    if (TuneCount >= kMaxTunes) break;
    TuneList[static_cast<std::size_t>(++TuneCount)] = name;
  }
}

std::string TuneFolder() { return platform::sys::BesideExecutable("8bit_tunes"); }

}  // namespace game
