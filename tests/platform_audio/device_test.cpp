// The output device: whatever driver SDL opens plays the default mixer (the one SDL_AUDIODRIVER names
// included); only when none can be opened does the silent sink stand in, said once on standard error.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio.h"
#include "tests/platform_audio/test_tunes.h"

namespace au = platform::audio;
namespace fs = std::filesystem;

namespace {

// Plays a short sample and music on the default mixer and waits until the output has consumed the
// sample: a device or the silent sink both take the mix in real time.
void PlayThrough() {
  au::Channel ch = au::PlaySample(au::MakeSample(std::vector<std::int16_t>(2205, 1000), 1, au::kOutputRate));
  ASSERT_TRUE(ch);
  au::SetChannelVolume(ch, 0.5f);
  au::SetChannelRate(ch, 2.0f);
  const auto start = std::chrono::steady_clock::now();
  while (au::ChannelPlaying(ch) && std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(au::ChannelPlaying(ch));
  au::StopChannel(ch);

  au::MusicPtr music = au::LoadMusicFromMemory(testtunes::MakeModule(), "mod");
  ASSERT_TRUE(music);
  music->Play();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(music->Playing());
  au::FreeMusic(music);
}

// How many 16-bit values of the file are not 0.
std::size_t NonZeroSamples(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::size_t n = 0;
  std::int16_t v = 0;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) n += v != 0;
  return n;
}

class Device : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vobo_audio_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    au::StopAudio();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(Device, PlaysOnTheDriverSdlOpens) {
  const fs::path disk = dir_ / "mix.raw";
  setenv("SDL_DISKAUDIOFILE", disk.c_str(), 1);
  // Drivers that play nothing audible still are devices: the user asked for them.
  for (const char* driver : {"disk", "dummy"}) {
    SCOPED_TRACE(driver);
    setenv("SDL_AUDIODRIVER", driver, 1);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(au::StartAudio());
    EXPECT_TRUE(au::AudioHasDevice());
    EXPECT_TRUE(au::StartMusicDevice());  // the same output, started once
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("no audio device"), std::string::npos);
    PlayThrough();
    au::Channel paused = au::CueChannel(au::MakeSample(std::vector<std::int16_t>(10, 1), 1, au::kOutputRate));
    au::StopAudio();
    EXPECT_FALSE(au::ChannelPlaying(paused));  // stopping the output stops every voice
    EXPECT_FALSE(au::AudioHasDevice());
  }
  // The disk driver wrote the mix, the sample among it, into the file it was pointed at.
  EXPECT_GT(NonZeroSamples(disk), 1000u);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

TEST_F(Device, WithoutADeviceTheSilentSinkSaysSoOnce) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(au::StartAudio());
    EXPECT_FALSE(au::AudioHasDevice());
    const std::string said = testing::internal::GetCapturedStderr();
    if (start == 0) {
      EXPECT_NE(said.find("no audio device could be opened"), std::string::npos) << said;
      EXPECT_NE(said.find("no-such-driver"), std::string::npos) << "the reason is SDL's: " << said;
    } else {
      EXPECT_EQ(said, "");
    }
    PlayThrough();  // the sink still ends channels
    au::StopAudio();
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace
