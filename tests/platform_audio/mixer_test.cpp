// The voice mixer, rendered straight into buffers.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "platform/audio/audio.h"

namespace au = platform::audio;

namespace {

au::SamplePtr Constant(int frames, std::int16_t level, int rate = au::kOutputRate, int flags = 0) {
  return au::MakeSample(std::vector<std::int16_t>(static_cast<std::size_t>(frames), level), 1, rate, flags);
}

// The buffer is interleaved stereo, two values per frame. Filling it with a value other than 0
// lets the silence checks prove that Render writes zeros itself, instead of leaving the buffer as
// it found it.
std::vector<std::int16_t> Render(au::Mixer& mixer, std::size_t frames) {
  std::vector<std::int16_t> out(frames * 2, 12345);  // garbage that Render must overwrite
  mixer.Render(out.data(), frames);
  return out;
}

// Frames whose left value is not 0.
std::size_t SoundingFrames(const std::vector<std::int16_t>& out) {
  // The step of 2 reads only the left value of each frame. Samples passed to this count must hold
  // no zeros of their own, which is why the tests use constant levels.
  std::size_t n = 0;
  for (std::size_t i = 0; i < out.size(); i += 2) n += out[i] != 0 ? 1 : 0;
  return n;
}

// ----------------------------------------------------------------------------------- playback rate

struct RateCase {
  float rate;
  // 1000 divided by the rate, for example 1000 / 1.25 = 800.
  std::size_t sounding;  // output frames of a 1000-frame sample
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << "rate " << c.rate; }

class PlaybackRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(PlaybackRate, SampleLastsItsLengthDividedByTheRate) {
  au::Mixer mixer;
  // Cue gives a paused voice, so the rate is in place before the first frame is rendered. With
  // Play, a thread that was rendering could use up frames at the old rate.
  au::Channel ch = mixer.Cue(Constant(1000, 1000));
  mixer.SetRate(ch, GetParam().rate);
  mixer.Resume(ch);
  const std::size_t expected = GetParam().sounding;

  // Still playing two frames before the end, ended two frames after it.
  Render(mixer, expected - 2);
  EXPECT_TRUE(mixer.Playing(ch));
  Render(mixer, 4);
  EXPECT_FALSE(mixer.Playing(ch));

  // The first voice has ended by now, so the count below belongs to this second voice alone. 5000
  // frames leave room for the longest case, 2000 frames at rate 0.5.
  au::Channel again = mixer.Cue(Constant(1000, 1000));
  mixer.SetRate(again, GetParam().rate);
  mixer.Resume(again);
  EXPECT_EQ(SoundingFrames(Render(mixer, 5000)), expected);
}

INSTANTIATE_TEST_SUITE_P(Rates, PlaybackRate,
                         ::testing::Values(RateCase{1.0f, 1000}, RateCase{2.0f, 500}, RateCase{4.0f, 250},
                                           RateCase{0.5f, 2000}, RateCase{1.25f, 800}),
                         [](const ::testing::TestParamInfo<RateCase>& info) {
                           // Test names may hold only letters, digits and underscores, so the rate
                           // is written in hundredths: 1.25 becomes x125 and 0.5 becomes x50.
                           return "x" + std::to_string(static_cast<int>(info.param.rate * 100));
                         });

TEST(Mixer, SampleAtHalfTheOutputRateLastsTwiceAsLong) {
  au::Mixer mixer;
  // At half the output rate each output frame moves the position by half a sample frame, so 1000
  // frames last 1000 / 0.5 = 2000.
  mixer.Play(Constant(1000, 1000, au::kOutputRate / 2));
  EXPECT_EQ(SoundingFrames(Render(mixer, 5000)), 2000u);
}

TEST(Mixer, SlowPlaybackInterpolatesBetweenFrames) {
  au::Mixer mixer;
  au::Channel ch = mixer.Cue(au::MakeSample({0, 1000, 2000, 3000}, 1, au::kOutputRate));
  mixer.SetRate(ch, 0.5f);
  mixer.Resume(ch);
  const auto out = Render(mixer, 6);
  // The position moves by 0.5 per output frame: 0, 0.5, 1, 1.5, 2, 2.5. At 1.5 the output lies
  // halfway between 1000 and 2000, so 1500. Six frames stop short of the last sample frame, so the
  // end of the sample plays no part here.
  const std::int16_t expected[] = {0, 500, 1000, 1500, 2000, 2500};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(out[2 * i], expected[i]) << "frame " << i;
    EXPECT_EQ(out[2 * i + 1], expected[i]) << "frame " << i;
  }
}

TEST(Mixer, BadRatesAreClampedNotFatal) {
  au::Mixer mixer;
  for (float rate :
       {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), 1e9f, std::numeric_limits<float>::infinity()}) {
    au::Channel ch = mixer.Cue(Constant(100, 1000));
    mixer.SetRate(ch, rate);
    mixer.Resume(ch);
    // 64 frames are fewer than the sample's 100, but a very high rate may end the voice within
    // them. The Stop that follows works in both cases, since stopping an ended voice does nothing.
    Render(mixer, 64);
    mixer.Stop(ch);
  }
  EXPECT_EQ(mixer.VoiceCount(), 0u);
}

// ----------------------------------------------------------------------------------------- volume

struct VolumeCase {
  const char* name;
  float volume;
  std::int16_t expected;  // output of a 20000 sample
};

void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.name; }

class Volume : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(Volume, ScalesTheAmplitudeWithinZeroToOne) {
  au::Mixer mixer;
  au::Channel ch = mixer.Cue(Constant(100, 20000));
  mixer.SetVolume(ch, GetParam().volume);
  mixer.Resume(ch);
  // One voice of 20000 stays under the limiter's knee, so the output shows the volume alone.
  // Values 0 and 1 are the two sides of the first frame and value 98 is the left side of the last,
  // so the volume must hold from the very first frame, without a fade.
  const auto out = Render(mixer, 50);
  EXPECT_EQ(out[0], GetParam().expected);
  EXPECT_EQ(out[1], GetParam().expected);
  EXPECT_EQ(out[98], GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, Volume,
    ::testing::Values(VolumeCase{"full", 1.0f, 20000}, VolumeCase{"half", 0.5f, 10000},
                      VolumeCase{"quarter", 0.25f, 5000}, VolumeCase{"silent", 0.0f, 0},
                      VolumeCase{"above_one_clamped", 2.0f, 20000}, VolumeCase{"negative_clamped", -1.0f, 0},
                      VolumeCase{"nan_is_silent", std::numeric_limits<float>::quiet_NaN(), 0}),
    [](const ::testing::TestParamInfo<VolumeCase>& info) { return info.param.name; });

TEST(Mixer, VoicesAddUpAndLoudSumsAreLimitedBelowFullScale) {
  au::Mixer mixer;
  mixer.Play(Constant(10, 1000));
  mixer.Play(Constant(10, 2000));
  EXPECT_EQ(Render(mixer, 1)[0], 3000);

  // Far above full scale: limited, keeping its sign, never at the clip values.
  for (std::int16_t level : {30000, -30000}) {
    au::Mixer loud;
    // The plain sum is 16 * 30000 = 480000, far outside 16 bits. The output must stay above 30000,
    // so the limiter may not simply mute it, and strictly below 32767, so no value counts as
    // clipped.
    for (int i = 0; i < 16; ++i) loud.Play(Constant(1000, level));
    for (std::int16_t v : Render(loud, 1000)) {
      EXPECT_GT(std::abs(static_cast<int>(v)), 30000);
      EXPECT_LT(std::abs(static_cast<int>(v)), 32767);
      EXPECT_EQ(v > 0, level > 0);
    }
  }
}

TEST(Mixer, LimiterLetsQuietSumsThroughAndRecoversAfterALoudOne) {
  au::Mixer mixer;
  // Just below the limiter's knee: unchanged.
  mixer.Play(Constant(100, 12000));
  mixer.Play(Constant(100, 11999));
  EXPECT_EQ(Render(mixer, 1)[0], 23999);
  // Both voices still have 99 frames left, which would otherwise add to the burst.
  mixer.StopAll();

  // A loud burst lowers the gain at once; the quiet voice after it comes back to its level
  // within a fraction of a second, smoothly (no step larger than a small part of the level).
  mixer.Play(Constant(441, 30000));
  mixer.Play(Constant(441, 30000));
  // The quiet voice starts together with the burst, so the sum is 70000 for frames 0 to 440 and
  // 10000 from frame 441 on. It lasts twice as long as the render below, so it is still sounding
  // at the last frame checked.
  const au::Channel quiet = mixer.Play(Constant(au::kOutputRate, 10000));
  const auto out = Render(mixer, au::kOutputRate / 2);
  EXPECT_LT(out[2 * 440], 32767);
  EXPECT_LT(out[2 * 441], 10000);  // still lowered just after the burst
  // Starting at 442 leaves out the step from frame 440 to 441, where the burst ends and the level
  // rightly drops at once.
  for (std::size_t f = 442; f < au::kOutputRate / 2; ++f)
    EXPECT_LE(std::abs(out[2 * f] - out[2 * (f - 1)]), 20);
  // The gain must return to exactly 1, not just near it.
  EXPECT_EQ(out[2 * (au::kOutputRate / 2 - 1)], 10000);
  mixer.Stop(quiet);
}

TEST(Mixer, StereoSamplesKeepTheirSides) {
  au::Mixer mixer;
  // The values are interleaved left, right, so four values on two channels make two frames.
  mixer.Play(au::MakeSample({1000, -1000, 1000, -1000}, 2, au::kOutputRate));
  const auto out = Render(mixer, 3);
  EXPECT_EQ(out[0], 1000);
  EXPECT_EQ(out[1], -1000);
  EXPECT_EQ(out[4], 0);  // two frames long
}

// ---------------------------------------------------------------------- pause, resume, stop, loop

TEST(Mixer, CuedChannelIsPausedUntilResumed) {
  au::Mixer mixer;
  au::Channel ch = mixer.Cue(Constant(100, 1000));
  EXPECT_TRUE(mixer.Playing(ch));  // a paused voice counts as playing
  // 500 frames would have used up the 100-frame sample five times over if a paused voice moved on.
  EXPECT_EQ(SoundingFrames(Render(mixer, 500)), 0u);
  EXPECT_TRUE(mixer.Playing(ch));
  mixer.Resume(ch);
  EXPECT_EQ(SoundingFrames(Render(mixer, 500)), 100u);  // nothing was lost while paused
  EXPECT_FALSE(mixer.Playing(ch));
}

TEST(Mixer, PauseHoldsThePosition) {
  au::Mixer mixer;
  au::Channel ch = mixer.Play(Constant(100, 1000));
  Render(mixer, 40);
  mixer.Pause(ch);
  EXPECT_EQ(SoundingFrames(Render(mixer, 40)), 0u);
  mixer.Resume(ch);
  // 40 of the 100 frames were played before the pause, so 60 remain.
  EXPECT_EQ(SoundingFrames(Render(mixer, 200)), 60u);
}

TEST(Mixer, StopIsImmediateAndHarmlessOnEndedOrUnknownChannels) {
  au::Mixer mixer;
  au::Channel shortOne = mixer.Play(Constant(10, 1000));
  au::Channel longOne = mixer.Play(Constant(1000, 2000));
  Render(mixer, 20);
  EXPECT_FALSE(mixer.Playing(shortOne));
  mixer.Stop(shortOne);  // already ended
  mixer.Stop(shortOne);  // and again
  mixer.Stop(au::Channel{});
  // An id that this mixer has not handed out.
  mixer.Stop(au::Channel{987654});
  mixer.SetVolume(shortOne, 0.5f);  // every other operation on it is harmless too
  mixer.SetRate(shortOne, 2.0f);
  mixer.Pause(shortOne);
  mixer.Resume(shortOne);
  EXPECT_FALSE(mixer.Playing(shortOne));

  EXPECT_TRUE(mixer.Playing(longOne));
  // The full 2000 shows that the calls on the ended channel did not reach this voice; a misplaced
  // half volume would give 1000.
  EXPECT_EQ(Render(mixer, 1)[0], 2000);
  mixer.Stop(longOne);
  EXPECT_FALSE(mixer.Playing(longOne));
  EXPECT_EQ(SoundingFrames(Render(mixer, 100)), 0u);
}

TEST(Mixer, NullOrEmptySampleGivesNoChannel) {
  au::Mixer mixer;
  EXPECT_FALSE(mixer.Play(nullptr));
  EXPECT_FALSE(mixer.Cue(au::MakeSample({}, 1, au::kOutputRate)));
  // Three channels are refused, and so is a rate of 10 in the next line; both give a null sample
  // instead of one that would play wrongly.
  EXPECT_FALSE(au::MakeSample({1}, 3, au::kOutputRate));
  EXPECT_FALSE(au::MakeSample({1}, 1, 10));
  EXPECT_EQ(mixer.VoiceCount(), 0u);
}

TEST(Mixer, LoopingSampleRepeatsUntilStopped) {
  au::Mixer mixer;
  au::Channel ch = mixer.Play(Constant(100, 1000, au::kOutputRate, au::kSampleLoop));
  // Three and a half passes of 100 frames with no silent frame, so the seams leave no gap.
  EXPECT_EQ(SoundingFrames(Render(mixer, 350)), 350u);
  EXPECT_TRUE(mixer.Playing(ch));
  mixer.Stop(ch);
  EXPECT_FALSE(mixer.Playing(ch));
}

TEST(Mixer, ChannelIdsAreNotReusedForNewVoices) {
  au::Mixer mixer;
  au::Channel first = mixer.Play(Constant(5, 1000));
  // Ten frames end the 5-frame voice before the next one starts, which is when an id could be
  // reused. A channel kept from an ended sound must not come to control a newer one.
  Render(mixer, 10);
  au::Channel second = mixer.Play(Constant(5, 1000));
  EXPECT_FALSE(first == second);
  EXPECT_FALSE(mixer.Playing(first));
  EXPECT_TRUE(mixer.Playing(second));
}

// The game thread changes voices while the audio thread renders.
TEST(Mixer, ChangesFromAnotherThreadWhileRendering) {
  au::Mixer mixer;
  // Atomic because one thread writes it while the other reads it.
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<std::int16_t> out(512 * 2);
    while (!stop) mixer.Render(out.data(), 512);
  });
  // All voices share this one sample, so its data is read by the audio thread while the loop keeps
  // adding voices.
  const au::SamplePtr sample = Constant(300, 1000);
  for (int i = 0; i < 2000; ++i) {
    au::Channel ch = mixer.Cue(sample);
    mixer.SetVolume(ch, 0.5f);
    mixer.SetRate(ch, 1.0f + (i % 3));
    mixer.Resume(ch);
    // Even rounds stop the voice, perhaps in the middle of a render; odd rounds leave it to run
    // out by itself.
    if (i % 2 == 0) mixer.Stop(ch);
  }
  stop = true;
  // The thread is joined before the last render, so that only one thread renders at a time.
  audio.join();
  // The slowest voices run at rate 1 and last 300 frames, so 2000 frames end every voice that was
  // not stopped.
  Render(mixer, 2000);
  EXPECT_EQ(mixer.VoiceCount(), 0u);
}

}  // namespace
