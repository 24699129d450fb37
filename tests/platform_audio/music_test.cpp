// Tune players (module, WAV, Ogg) on a mixer of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/audio/audio.h"
#include "tests/platform_audio/test_tunes.h"

namespace au = platform::audio;
namespace fs = std::filesystem;

namespace {

std::vector<std::int16_t> Render(au::Mixer& mixer, std::size_t frames) {
  std::vector<std::int16_t> out(frames * 2);
  mixer.Render(out.data(), frames);
  return out;
}

// Root mean square over the values of both sides together. Empty input gives 0 instead of a
// division by zero.
double Energy(const std::vector<std::int16_t>& out) {
  double sum = 0.0;
  for (std::int16_t v : out) sum += static_cast<double>(v) * v;
  return out.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(out.size()));
}

// Counts frames whose left value lies within the tolerance of the level, which leaves room for
// rounding in decoding and rate conversion.
std::size_t FramesAt(const std::vector<std::int16_t>& out, std::int16_t level, int tolerance = 2) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < out.size(); i += 2) n += std::abs(out[i] - level) <= tolerance ? 1 : 0;
  return n;
}

// --------------------------------------------------------------------------------- tracker modules

TEST(ModuleMusic, PlaysOnlyBetweenPlayAndStop) {
  // The mixer is declared before the player in each test here, so it is destroyed after the player
  // that was loaded on it.
  au::Mixer mixer;
  au::MusicPtr music = au::LoadMusicFromMemory(testtunes::MakeModule(), "mod", mixer);
  ASSERT_TRUE(music);
  EXPECT_EQ(music->Kind(), "mod");
  EXPECT_FALSE(music->Playing());
  EXPECT_EQ(Energy(Render(mixer, 4410)), 0.0);

  // These settings go through the general SetParam; OtherRenderRatesAndInterpolationsStillPlay
  // uses SetRate and SetInterpolation instead.
  music->SetParam(au::kMusicParamInterpolation, 2);
  music->SetParam(au::kMusicParamRate, 44100);
  music->Play();
  EXPECT_TRUE(music->Playing());
  EXPECT_GT(Energy(Render(mixer, 8820)), 500.0);

  music->Stop();
  EXPECT_FALSE(music->Playing());
  // Exactly 0: a stopped tune leaves no tail behind.
  EXPECT_EQ(Energy(Render(mixer, 4410)), 0.0);
  music->Play();  // from the beginning again
  EXPECT_GT(Energy(Render(mixer, 8820)), 500.0);
}

TEST(ModuleMusic, PlaysAnXmModule) {
  au::Mixer mixer;
  au::MusicPtr music = au::LoadMusicFromMemory(testtunes::MakeXm(8), "xm", mixer);
  ASSERT_TRUE(music);
  EXPECT_EQ(music->Kind(), "xm");
  music->SetParam(au::kMusicParamInterpolation, 2);
  music->Play();
  EXPECT_GT(Energy(Render(mixer, 8820)), 500.0);
}

TEST(ModuleMusic, LoopsByDefaultAndEndsWhenLoopingIsOff) {
  // One pattern at the default speed lasts 64 rows * 6 ticks * 20 ms = 7.68 s.
  au::Mixer mixer;
  au::MusicPtr looping = au::LoadMusicFromMemory(testtunes::MakeModule(), "mod", mixer);
  ASSERT_TRUE(looping);
  looping->Play();
  // 9 s is longer than the 7.68 s pattern, so the tune has to wrap around once to be still
  // playing.
  Render(mixer, 44100 * 9);
  EXPECT_TRUE(looping->Playing());
  looping->SetLoop(false);
  looping->Play();
  // At most one full pattern is left to play, so 9 s is enough to reach the end.
  Render(mixer, 44100 * 9);
  EXPECT_FALSE(looping->Playing());
}

TEST(ModuleMusic, OtherRenderRatesAndInterpolationsStillPlay) {
  au::Mixer mixer;
  // The extension is in capitals here, and must be accepted like the small letters.
  au::MusicPtr music = au::LoadMusicFromMemory(testtunes::MakeModule(), "MOD", mixer);
  ASSERT_TRUE(music);
  // The lists mix usual values with ones far out of range (rates 1 and 1000000, modes -1 and 9).
  // Each of the 24 pairs must still give sound, so a bad setting may not silence the tune or make
  // it fail.
  for (int rate : {22050, 48000, 1, 1000000}) {
    for (int mode : {-1, 0, 1, 2, 3, 9}) {
      music->SetRate(rate);
      music->SetInterpolation(mode);
      music->Play();
      EXPECT_GT(Energy(Render(mixer, 4410)), 100.0) << rate << " " << mode;
    }
  }
}

// --------------------------------------------------------------------------------- WAV and Ogg tunes

TEST(WavMusic, PlaysItsFramesAndConvertsItsRate) {
  au::Mixer mixer;
  au::MusicPtr music = au::LoadMusicFromMemory(testtunes::MakeWav(1000, 44100, 1, 8000), "wav", mixer);
  ASSERT_TRUE(music);
  // Without this the tune would repeat and fill all 3000 frames, not just its own 1000.
  music->SetLoop(false);
  music->Play();
  const auto out = Render(mixer, 3000);
  EXPECT_EQ(FramesAt(out, 8000), 1000u);
  EXPECT_FALSE(music->Playing());

  au::MusicPtr half = au::LoadMusicFromMemory(testtunes::MakeWav(1000, 22050, 2, 8000), "wav", mixer);
  ASSERT_TRUE(half);
  half->SetLoop(false);
  half->Play();
  // At 22050 each of the 1000 frames covers two output frames, about 2000 in all. The few frames
  // of slack below allow for how the conversion treats the ends. The first tune has ended, so it
  // adds nothing to the level.
  const std::size_t frames = FramesAt(Render(mixer, 5000), 8000);
  EXPECT_NEAR(static_cast<double>(frames), 2000.0, 3.0);
}

TEST(WavMusic, LoopsSeamlesslyAndVolumeScales) {
  au::Mixer mixer;
  au::MusicPtr music = au::LoadMusicFromMemory(testtunes::MakeWav(500, 44100, 1, 8000), "wav", mixer);
  ASSERT_TRUE(music);
  music->SetVolume(0.5f);
  music->Play();
  // 2000 frames are four passes of the 500-frame tune at 8000 * 0.5 = 4000. A single silent or
  // wrong frame at a seam would lower the count.
  EXPECT_EQ(FramesAt(Render(mixer, 2000), 4000), 2000u);
  EXPECT_TRUE(music->Playing());
}

TEST(OggMusic, PlaysAndLoops) {
  au::Mixer mixer;
  au::MusicPtr music = au::LoadMusicFromMemory(testtunes::MakeOggSine(4410, 22050, 2), "ogg", mixer);
  ASSERT_TRUE(music);
  EXPECT_EQ(music->Kind(), "ogg");
  music->Play();
  // A sine with a peak of half full scale has an RMS near 11600, so 2000 leaves ample room for the
  // lossy coding but not for long silence between passes.
  EXPECT_GT(Energy(Render(mixer, 44100)), 2000.0);  // 0.2 s of tune, played five times over
  EXPECT_TRUE(music->Playing());
  music->SetLoop(false);
  music->Play();
  Render(mixer, 44100);
  EXPECT_FALSE(music->Playing());
}

TEST(Music, MixesWithEffectsIntoOneOutput) {
  au::Mixer mixer;
  au::MusicPtr music = au::LoadMusicFromMemory(testtunes::MakeWav(100, 44100, 1, 1000), "wav", mixer);
  ASSERT_TRUE(music);
  music->Play();
  mixer.Play(au::MakeSample(std::vector<std::int16_t>(100, 2000), 1, au::kOutputRate));
  // 1000 from the tune and 2000 from the effect.
  EXPECT_EQ(Render(mixer, 1)[0], 3000);
}

// ------------------------------------------------------------------------------- loading and freeing

class TuneFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's folders.
    dir_ = fs::temp_directory_path() / ("vobo-tunes-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // With an error code remove_all does not throw, so a failed cleanup cannot fail the test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The stream closes when the function returns, so the whole file is written before the caller
  // opens the path. No bytes give an empty file, as the case "i.mod" needs.
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  fs::path dir_;
};

TEST_F(TuneFolder, ChoosesTheDecoderByExtension) {
  const std::vector<std::uint8_t> mod = testtunes::MakeModule();
  const std::vector<std::uint8_t> garbage(3000, 0x41);
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    const char* kind;  // nullptr: no player
  };
  // The extension alone picks the decoder, whatever its case, and the decoder must then accept the
  // bytes. So a good module named .txt, or with no extension, gives no player, and neither does a
  // module named .ogg: no other decoder is tried.
  const Case cases[] = {
      {"a.mod", mod, "mod"},
      {"B.MOD", mod, "mod"},
      {"tune.xm", testtunes::MakeXm(4), "xm"},
      {"c.wav", testtunes::MakeWav(100, 44100, 1, 10), "wav"},
      {"d.Ogg", testtunes::MakeOggSine(2000), "ogg"},
      {"e.txt", mod, nullptr},
      {"noextension", mod, nullptr},
      {"f.xm", garbage, nullptr},
      {"g.ogg", garbage, nullptr},
      {"h.wav", garbage, nullptr},
      {"i.mod", {}, nullptr},
      {"j.ogg", mod, nullptr},
  };
  au::Mixer mixer;
  for (const Case& c : cases) {
    const std::string path = Write(c.name, c.bytes);
    au::MusicPtr music = au::LoadMusic(path, mixer);
    if (c.kind == nullptr) {
      EXPECT_FALSE(music) << c.name;
    } else {
      ASSERT_TRUE(music) << c.name;
      EXPECT_EQ(music->Kind(), c.kind) << c.name;
    }
  }
  EXPECT_FALSE(au::LoadMusic((dir_ / "missing.mod").string(), mixer));
  // A folder path ends in a slash and so has no file name or extension to go by.
  EXPECT_FALSE(au::LoadMusic(dir_.string() + "/", mixer));
}

// Damaged tune files (bytes flipped, cut short) either give no player or one that plays safely.
TEST(Music, DamagedTunesNeverCrash) {
  struct Kind {
    const char* extension;
    std::vector<std::uint8_t> bytes;
  };
  const Kind kinds[] = {{"mod", testtunes::MakeModule()},
                        {"xm", testtunes::MakeXm(4)},
                        {"wav", testtunes::MakeWav(2000, 22050, 2, 3000)},
                        {"ogg", testtunes::MakeOggSine(3000)}};
  // A fixed seed gives the same damaged files on every run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short cycles, so they are dropped.
    return seed >> 8;
  };
  au::Mixer mixer;
  for (const Kind& kind : kinds) {
    for (int round = 0; round < 40; ++round) {
      // Each round starts from a fresh copy, so damage does not pile up. A flip XORs a byte with 1
      // to 255, never 0, so it always changes the byte it hits.
      std::vector<std::uint8_t> bytes = kind.bytes;
      const int flips = 1 + static_cast<int>(next() % 16);
      for (int i = 0; i < flips; ++i)
        bytes[next() % bytes.size()] ^= static_cast<std::uint8_t>(1 + next() % 255);
      // Every third round also cuts the file, to any length from 0 to one byte less than the
      // whole.
      if (round % 3 == 0) bytes.resize(next() % bytes.size());
      au::MusicPtr music = au::LoadMusicFromMemory(bytes, kind.extension, mixer);
      // Both outcomes are fine; a player that was given must also get through rendering.
      if (music) {
        music->Play();
        Render(mixer, 2048);
      }
    }
  }
  SUCCEED();
}

TEST(Music, FreeStopsReleasesAndSetsToNone) {
  au::Mixer mixer;
  au::MusicPtr music = au::LoadMusicFromMemory(testtunes::MakeWav(1000, 44100, 1, 8000), "wav", mixer);
  ASSERT_TRUE(music);
  music->Play();
  EXPECT_GT(Energy(Render(mixer, 10)), 0.0);
  // The tune is freed while it is playing, and would loop on if left alone. The mixer must let go
  // of it first, since the render at the end would otherwise reach a player that is gone.
  au::FreeMusic(music);
  EXPECT_EQ(music, nullptr);
  au::FreeMusic(music);  // a second free does nothing
  EXPECT_EQ(Energy(Render(mixer, 100)), 0.0);
}

}  // namespace
