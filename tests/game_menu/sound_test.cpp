// The sound effects over the audio layer's mixer, with no device started: the mix is rendered by the
// test itself, so volumes can be measured and channels never end on their own. The millisecond clock is
// the fixture's fake one.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/catalogue.h"
#include "game/sound.h"
#include "platform/audio/audio.h"
#include "screen_fixture.h"

namespace menutest {
namespace {

namespace audio = platform::audio;
using game::Sound;
using game::SoundPtr;

// Plays effects and music against the shared default mixer and judges the result by what the mixer
// holds: the number of voices and the summed loudness of frames the test renders itself. Each test
// begins with both groups, effects and second, stopped and at full volume. A sound refuses a start
// too close to its last one, so a test moves g_now on before it starts the same sound again. The
// load failure tests stand on a fixture of their own, because there the program itself ends.
class Sounds : public ScreenTest {
 protected:
  // The mixer and the group volumes are global, so they are put back here as well as in TearDown;
  // a voice left over would spoil the counts.
  void SetUp() override {
    ScreenTest::SetUp();
    Sound::StopAllSounds();
    audio::DefaultMixer().StopAll();
    Sound::SetEffectVolume(1.0f);
    Sound::SetSecondVolume(1.0f);
  }
  void TearDown() override {
    Sound::StopAllSounds();
    audio::DefaultMixer().StopAll();
    Sound::SetEffectVolume(1.0f);
    Sound::SetSecondVolume(1.0f);
    game::SoundOn = 0;
    game::FreeMusic();
    ScreenTest::TearDown();
  }
  static SoundPtr Load(const char* name) { return Sound::Load(std::string("incbin::sounds/") + name, 0); }
  // The summed loudness of the next frames of the mix.
  static double Loudness(std::size_t frames = 4096) {
    // Each frame holds two samples, so 4096 frames need 8192 values. Rendering also moves the
    // voices on, so two measurements compare only when both begin at the start of the sound.
    std::vector<std::int16_t> out(frames * 2);
    audio::DefaultMixer().Render(out.data(), frames);
    double sum = 0;
    for (std::int16_t v : out) sum += std::abs(static_cast<int>(v));
    return sum;
  }
  static std::size_t Voices() { return audio::DefaultMixer().VoiceCount(); }
};

TEST_F(Sounds, TheFourEffectsLoadFromTheEmbeddedFiles) {
  game::LoadSounds();
  for (const SoundPtr& s : {game::JumpSound, game::DieSound, game::CollectSound, game::ArrowSound}) {
    ASSERT_TRUE(s);
    EXPECT_EQ(s->flags, 0);
    EXPECT_EQ(s->rate, 1.0f);
    // A full second between starts keeps the re-trigger guard out of this test.
    g_now += 1000;
    EXPECT_TRUE(s->Play(-1, 1.0f));
  }
  // Nothing has been rendered yet, so all four voices are still there, however short the sounds
  // are.
  EXPECT_EQ(Voices(), 4u);
  EXPECT_GT(Loudness(), 0.0);
}

// ----------------------------------------------------------------------------- re-trigger guard

struct GuardCase {
  // Clock readings at the two starts; the first must succeed, and started tells whether the second
  // does.
  std::int32_t first, second;
  bool started;
};

// A start is refused from 0 up to and including 60 ms after the last one. A clock reading below
// the last start lets the sound through: from INT_MAX - 5 to INT_MIN + 10 only 16 ms pass, yet it
// starts. From INT_MIN + 10 to INT_MAX - 10 a 32-bit difference would wrap to -21, and the start
// must still not be taken for an early one.
TEST_F(Sounds, ReTriggerGuardRefusesStartsWithinSixtyMilliseconds) {
  const GuardCase cases[] = {
      {100000, 100000, false},
      {100000, 100059, false},
      {100000, 100060, false},  // exactly 60 ms later is still refused
      {100000, 100061, true},
      {100000, 105000, true},
      {INT_MAX - 5, INT_MIN + 10, true},  // the clock wrapped: now is below the last start
      {100000, 99000, true},
      {INT_MIN + 10, INT_MAX - 10, true},  // 49 days later, without a wrap in between
      {-1000, -940, false},
      {-1000, -939, true},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    // Loaded anew for each case, so that the last start of the case before does not count: the
    // first five cases all begin at 100000.
    const SoundPtr s = Load("Collect.ogg");
    Sound::StopEffects();
    g_now = c.first;
    ASSERT_TRUE(s->Play(-1, 1.0f));
    EXPECT_EQ(s->lastPlayMs, c.first);
    g_now = c.second;
    EXPECT_EQ(s->Play(-1, 1.0f), c.started);
    // A refused start leaves lastPlayMs alone, so the guard runs from the last start that went
    // through and repeated tries do not lengthen it.
    EXPECT_EQ(s->lastPlayMs, c.started ? c.second : c.first);
    EXPECT_EQ(Voices(), c.started ? 2u : 1u);
  }
}

TEST_F(Sounds, RefusedStartStillStoresTheRate) {
  const SoundPtr s = Load("jump.ogg");
  ASSERT_TRUE(s->Play(1.0f, 1.0f));
  g_now += 10;
  EXPECT_FALSE(s->Play(1.0f, 0.8f));
  EXPECT_FLOAT_EQ(s->rate, 0.8f);
  // Now 110 ms after the first start, so the guard lets the second group play.
  g_now += 100;
  EXPECT_TRUE(s->PlaySecond(1.0f, 0.6f));
  EXPECT_FLOAT_EQ(s->rate, 0.8f) << "the second group leaves the rate field alone";
}

TEST_F(Sounds, GuardIsKeptPerSound) {
  const SoundPtr a = Load("Collect.ogg"), b = Load("Die.ogg");
  EXPECT_TRUE(a->Play(-1, 1.0f));
  EXPECT_TRUE(b->Play(-1, 1.0f));
  // Refused at 0 ms after its own start, while b was free to start in that same millisecond.
  EXPECT_FALSE(a->Play(-1, 1.0f));
}

TEST_F(Sounds, SoundWithoutSampleStartsNothing) {
  const SoundPtr s = Sound::Load("", 5);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->flags, 5);
  EXPECT_FALSE(s->Play(1.0f, 2.0f));
  // The rate of 2.0 was not stored, unlike the rate of a start that the guard refuses.
  EXPECT_EQ(s->rate, 1.0f);
  EXPECT_FALSE(s->PlaySecond(1.0f, 1.0f));
  s->StopOwnEffects();
  EXPECT_EQ(Voices(), 0u);
}

// ------------------------------------------------------------------------------------- volumes

struct VolumeCase {
  // The group volume is set before the start; volume is the argument of the start itself.
  float groupVolume;
  float volume;
  double loudness;  // relative to a start at volume 1
};

// A negative volume means the group's: -0.1 with a group at 0.25 gives 0.25. Any other volume
// replaces the group's, so 1.0 in a group at 0.5 is full loudness. Both are held to 0 to 1, and a
// start at volume 0 still succeeds.
TEST_F(Sounds, VolumeIsTakenFromTheGroupWhenNegativeAndClamped) {
  const VolumeCase cases[] = {
      {1.0f, -1.0f, 1.0}, {0.5f, -1.0f, 0.5}, {0.25f, -0.1f, 0.25}, {0.5f, 1.0f, 1.0},  {1.0f, 0.5f, 0.5},
      {0.3f, 2.0f, 1.0},  {1.0f, 7.0f, 1.0},  {0.5f, 0.0f, 0.0},    {3.0f, -1.0f, 1.0}, {-2.0f, -1.0f, 0.0},
  };
  const SoundPtr s = Load("Die.ogg");
  ASSERT_TRUE(s->Play(1.0f, 1.0f));
  // The yardstick is the first 4096 frames at volume 1; each case starts the sound afresh and so
  // measures the same frames.
  const double full = Loudness();
  ASSERT_GT(full, 0.0);
  Sound::StopEffects();
  for (bool second : {false, true}) {
    for (const VolumeCase& c : cases) {
      SCOPED_TRACE(std::string(second ? "second" : "first") + " group volume " +
                   std::to_string(c.groupVolume) + ", volume " + std::to_string(c.volume));
      if (second)
        Sound::SetSecondVolume(c.groupVolume);
      else
        Sound::SetEffectVolume(c.groupVolume);
      // Steps past the guard, as the same sound is used for every case.
      g_now += 100;
      ASSERT_TRUE(second ? s->PlaySecond(c.volume, 1.0f) : s->Play(c.volume, 1.0f));
      EXPECT_NEAR(Loudness() / full, c.loudness, 0.01);
      Sound::StopAllSounds();
      ASSERT_EQ(Voices(), 0u);
    }
  }
}

TEST_F(Sounds, GroupVolumeIsClampedAndAppliedToItsPlayingChannels) {
  Sound::SetEffectVolume(3.0f);
  EXPECT_EQ(game::EffectVolume, 1.0f);
  Sound::SetEffectVolume(-0.5f);
  EXPECT_EQ(game::EffectVolume, 0.0f);
  Sound::SetSecondVolume(9.0f);
  EXPECT_EQ(game::SecondVolume, 1.0f);
  Sound::SetEffectVolume(1.0f);

  const SoundPtr s = Load("Die.ogg");
  ASSERT_TRUE(s->Play(1.0f, 1.0f));
  const double full = Loudness(1024);
  // Stopped and started again so that the second measurement covers the same first 1024 frames as
  // full.
  Sound::StopAllSounds();
  g_now += 100;
  ASSERT_TRUE(s->Play(1.0f, 1.0f));
  // Set after the start, so it has to reach a channel already playing, even one started with an
  // explicit volume of 1.
  Sound::SetEffectVolume(0.5f);
  Sound::SetSecondVolume(0.0f);  // the other group's volume does not touch it
  EXPECT_NEAR(Loudness(1024) / full, 0.5, 0.01);
}

// ------------------------------------------------------------------------------------- stopping

TEST_F(Sounds, StopOwnEffectsStopsOnlyThatSoundsChannels) {
  const SoundPtr jump = Load("jump.ogg"), collect = Load("Collect.ogg");
  ASSERT_TRUE(collect->Play(-1, 1.0f));
  ASSERT_TRUE(jump->Play(1.0f, 1.2f));
  g_now += 100;
  ASSERT_TRUE(jump->Play(1.0f, 1.1f));
  g_now += 100;                               // one guard serves both groups
  ASSERT_TRUE(jump->PlaySecond(1.0f, 0.9f));  // a play in the second group
  // Two jumps and one collect in the first group, one jump in the second.
  ASSERT_EQ(Voices(), 4u);

  jump->StopOwnEffects();
  EXPECT_EQ(Voices(), 2u) << "the collect sound and the second group play on";
  jump->StopOwnEffects();
  EXPECT_EQ(Voices(), 2u);
  collect->StopOwnEffects();
  EXPECT_EQ(Voices(), 1u) << "what was left of the first group was the collect sound";
  Sound::StopSecond();
  EXPECT_EQ(Voices(), 0u);
}

TEST_F(Sounds, StopEffectsAndStopSecondEachStopTheirGroup) {
  const SoundPtr a = Load("arrow.ogg"), b = Load("Die.ogg");
  ASSERT_TRUE(a->Play(-1, 1.0f));
  ASSERT_TRUE(b->PlaySecond(-1, 1.0f));
  Sound::StopEffects();
  EXPECT_EQ(Voices(), 1u);
  g_now += 100;
  ASSERT_TRUE(a->Play(-1, 1.0f));
  Sound::StopSecond();
  EXPECT_EQ(Voices(), 1u);
  g_now += 100;
  ASSERT_TRUE(b->PlaySecond(-1, 1.0f));
  Sound::StopAllSounds();
  EXPECT_EQ(Voices(), 0u);
}

// ------------------------------------------------------------------------------------ load failure

class SoundLoadFailure : public ::testing::TestWithParam<const char*> {};

TEST_P(SoundLoadFailure, EndsTheProgramWithTheReinstallMessage) {
  // The threadsafe style runs the test binary again for the child process, which then goes through
  // this test from its beginning.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static bool registered = false;
  // This suite does not derive from ScreenTest, so it registers the embedded files itself, once
  // per process.
  if (!registered) {
    registered = true;
    game::RegisterEmbeddedFiles();
  }
  const std::string url = GetParam();
  const std::string text =
      "Error in Sound.Load() : ''" + url + "'' failed to load.  Please reinstall the game.";
  // Eq compares the whole of the error output, so anything printed besides the message fails the
  // test.
  EXPECT_EXIT(Sound::Load(url, 0), ::testing::ExitedWithCode(255), ::testing::Eq(text + "\n"));
}

INSTANTIATE_TEST_SUITE_P(Urls, SoundLoadFailure,
                         ::testing::Values("incbin::sounds/missing.ogg",  // not embedded
                                           "incbin::pictures/font.png",   // embedded, not a sound
                                           "no_such_folder/jump.ogg"));   // a file that is not there

// ---------------------------------------------------------------------------------------- music

TEST_F(Sounds, StartMusicWithoutTunesPlaysNothing) {
  // Sound is on, so the silence cannot come from the switch.
  game::SoundOn = 1;
  game::TuneCount = 0;
  for (int index : {0, 1, 5, 99, -3}) {
    game::MusicIndex = index;
    game::StartMusic();
    EXPECT_FALSE(game::MusicLoaded()) << "MusicIndex " << index;
  }
  game::MusicIndex = 0;
}

TEST_F(Sounds, MissingTuneLeavesTheGameWithoutMusic) {
  game::SoundOn = 1;
  game::TuneCount = 1;
  game::TuneList[1] = "not-there.xm";
  // Index 0 is the RANDOM entry and index 1 names the missing tune directly.
  for (int index : {0, 1}) {
    game::MusicIndex = index;
    game::StartMusic();
    EXPECT_FALSE(game::MusicLoaded());
  }
  // The fixture resets only entry 0 of the list, so entry 1 must be emptied here.
  game::TuneList[1].clear();
  game::TuneCount = 0;
  game::MusicIndex = 0;
}

// TearDown frees the music after every test, tune or no tune, so these calls must do no harm with
// nothing loaded.
TEST_F(Sounds, FreeingAndStoppingWithoutATuneIsHarmless) {
  game::FreeMusic();
  game::FreeMusic();
  game::StopMusic();
  EXPECT_FALSE(game::MusicLoaded());
  game::SoundOn = 0;
  game::StartMusic();
  game::StartMusic();
  EXPECT_FALSE(game::MusicLoaded());
}

}  // namespace
}  // namespace menutest
