// Levels of the whole mix: the game's own effects (the committed Ogg files) played on many voices
// together with a tune never clip, and the tune stays clearly audible under them. A tune of the kind
// the game plays sits near an RMS of 3,000 (of 32,767); the test tune is set to that level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "tests/platform_audio/test_tunes.h"

namespace au = platform::audio;

namespace {

constexpr double kTuneRms = 3000;                                 // the level of a typical tune in the game
constexpr double kTuneRmsLow = 2500, kTuneRmsHigh = 3500;         // the range that tunes span
constexpr std::size_t kTickFrames = au::kOutputRate * 40 / 1000;  // one game tick

double Rms(const std::vector<std::int16_t>& v, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  to = std::min(to, v.size());
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

int Clipped(const std::vector<std::int16_t>& v) {
  return static_cast<int>(
      std::count_if(v.begin(), v.end(), [](std::int16_t s) { return s >= 32767 || s <= -32768; }));
}

au::SamplePtr Effect(const char* name) {
  au::SamplePtr s = au::LoadSample(std::string(SOUNDS_DIR) + "/" + name);
  EXPECT_NE(s, nullptr) << name;
  return s;
}

struct Effects {
  au::SamplePtr jump = Effect("jump.ogg"), die = Effect("Die.ogg"), collect = Effect("Collect.ogg"),
                arrow = Effect("arrow.ogg");
};

// The test tune at the volume that gives it the RMS of a typical tune.
float TuneVolume() {
  static const float volume = [] {
    au::Mixer mixer;
    au::MusicPtr tune = au::LoadMusicFromMemory(testtunes::MakeXm(8), "xm", mixer);
    EXPECT_NE(tune, nullptr);
    if (!tune) return 1.0f;
    tune->Play();
    std::vector<std::int16_t> out(au::kOutputRate * 2 * 2);
    mixer.Render(out.data(), au::kOutputRate * 2);
    return static_cast<float>(kTuneRms / Rms(out));
  }();
  return volume;
}

// One voice start: which effect, when (in ticks of 40 ms), at which rate.
struct Start {
  int effect;  // 0 jump, 1 die, 2 collect, 3 arrow
  int tick;
  float rate;
};

// Renders `ticks` game ticks of the starts, with or without the tune.
std::vector<std::int16_t> Play(const Effects& fx, const std::vector<Start>& starts, int ticks,
                               bool withTune) {
  au::Mixer mixer;
  au::MusicPtr tune;
  if (withTune) {
    tune = au::LoadMusicFromMemory(testtunes::MakeXm(8), "xm", mixer);
    tune->SetVolume(TuneVolume());
    tune->Play();
  }
  const au::SamplePtr samples[] = {fx.jump, fx.die, fx.collect, fx.arrow};
  std::vector<std::int16_t> all;
  std::vector<std::int16_t> block(kTickFrames * 2);
  for (int tick = 0; tick < ticks; ++tick) {
    for (const Start& s : starts) {
      if (s.tick != tick) continue;
      const au::Channel ch = mixer.Cue(samples[s.effect]);
      mixer.SetVolume(ch, 1.0f);  // the game plays its effects at full volume
      mixer.SetRate(ch, s.rate);
      mixer.Resume(ch);
    }
    mixer.Render(block.data(), kTickFrames);
    all.insert(all.end(), block.begin(), block.end());
  }
  return all;
}

TEST(MixLevels, EachEffectSitsWellBelowFullScaleAndNearTheMusic) {
  const Effects fx;
  for (const au::SamplePtr& s : {fx.jump, fx.die, fx.collect, fx.arrow}) {
    ASSERT_NE(s, nullptr);
    int peak = 0;
    for (std::int16_t v : s->Pcm()) peak = std::max(peak, std::abs(static_cast<int>(v)));
    const double rms = Rms(s->Pcm());
    EXPECT_LE(peak, 10000) << "an effect peaks near full scale";
    EXPECT_LE(rms, 4000) << "an effect is much louder than the music";
    EXPECT_GE(rms, 1000) << "an effect is hard to hear";
  }
}

// The mixes: 16 voices of the four effects, all started in one instant (a sum far above full scale,
// which only the limiter keeps from clipping), or started as the game can start them (one effect at
// most every 60 ms: four of each, 80 ms apart); and 4 s of held jumping (a jump sound every other
// tick, at the rates of the jump's steps).
struct MixCase {
  const char* name;
  std::vector<Start> starts;
  int ticks;
  int soundingTicks;      // the ticks in which the effects sound
  bool musicWithinRange;  // whether the tune under the effects must stay within the range of tunes
};

std::vector<Start> SixteenVoices(int ticksApart) {
  std::vector<Start> starts;
  for (int round = 0; round < 4; ++round)
    for (int effect = 0; effect < 4; ++effect) starts.push_back({effect, round * ticksApart, 1.0f});
  return starts;
}

std::vector<Start> HeldJumping(int ticks) {
  static const float kRates[19] = {1,    1,    1.2f, 1.2f, 1.4f, 1.4f, 1.8f, 1.8f, 2, 2,
                                   1.8f, 1.8f, 1.4f, 1.4f, 1.2f, 1.2f, 1,    1,    1};
  std::vector<Start> starts;
  for (int tick = 0; tick < ticks; tick += 2) starts.push_back({0, tick, kRates[tick % 18 + 1]});
  return starts;
}

void PrintTo(const MixCase& c, std::ostream* os) { *os << c.name; }

class Mix : public ::testing::TestWithParam<MixCase> {};

TEST_P(Mix, NoSampleClipsAndTheTuneStaysAudible) {
  const Effects fx;
  const MixCase& c = GetParam();
  const std::vector<std::int16_t> together = Play(fx, c.starts, c.ticks, true);
  const std::vector<std::int16_t> effectsOnly = Play(fx, c.starts, c.ticks, false);
  EXPECT_EQ(Clipped(together), 0);
  EXPECT_EQ(Clipped(effectsOnly), 0);

  // The tune under the effects: what the tune adds to the mix while the effects sound, against the
  // mix of the effects alone, in proportion to the tune alone in the same time (a tune is not
  // equally loud all through), at the level of a typical tune.
  const std::vector<std::int16_t> tuneAlone = Play(fx, {}, c.ticks, true);
  std::vector<std::int16_t> tune(together.size());
  for (std::size_t i = 0; i < tune.size(); ++i)
    tune[i] = static_cast<std::int16_t>(std::clamp(together[i] - effectsOnly[i], -32768, 32767));
  const std::size_t sounding = static_cast<std::size_t>(c.soundingTicks) * kTickFrames * 2;
  const double underEffects = kTuneRms * Rms(tune, 0, sounding) / Rms(tuneAlone, 0, sounding);
  if (c.musicWithinRange) {
    EXPECT_GE(underEffects, kTuneRmsLow);
    EXPECT_LE(underEffects, kTuneRmsHigh);
  } else {
    EXPECT_GE(underEffects, kTuneRmsLow / 2) << "the limiter hides the tune";
  }
  // Once the effects have ended the tune is back at its level.
  const std::size_t tail = tune.size() - au::kOutputRate / 2;
  EXPECT_NEAR(Rms(tune, tail) / Rms(tuneAlone, tail), 1.0, 0.02);
}

INSTANTIATE_TEST_SUITE_P(
    Effects, Mix,
    ::testing::Values(MixCase{"sixteen_voices_at_once", SixteenVoices(0), 50, 12, false},
                      MixCase{"sixteen_voices_as_the_game_starts_them", SixteenVoices(2), 50, 12, true},
                      MixCase{"four_seconds_of_held_jumping", HeldJumping(100), 125, 100, true}),
    [](const ::testing::TestParamInfo<MixCase>& info) { return info.param.name; });

}  // namespace
