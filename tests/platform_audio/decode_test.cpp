// Ogg Vorbis samples made with vorbisenc, decoded through the layer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/audio/audio.h"
#include "platform/stream/stream.h"
#include "tests/platform_audio/test_tunes.h"

namespace au = platform::audio;

namespace {

// Widening to int first lets -32768 become 32768, which a 16-bit value cannot hold. A sample
// without values gives 0.
int Peak(const au::Sample& s) {
  int peak = 0;
  for (std::int16_t v : s.Pcm()) peak = std::max(peak, std::abs(static_cast<int>(v)));
  return peak;
}

struct OggCase {
  const char* name;
  int frames, rate, channels;
};

// GoogleTest finds this by its name and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const OggCase& c, std::ostream* os) { *os << c.name; }

class OggDecode : public ::testing::TestWithParam<OggCase> {};

TEST_P(OggDecode, KeepsLengthRateChannelsAndLevel) {
  const OggCase c = GetParam();
  const std::vector<std::uint8_t> ogg = testtunes::MakeOggSine(c.frames, c.rate, c.channels, 440.0, 0.5f);
  ASSERT_GT(ogg.size(), 100u);
  au::SamplePtr s = au::DecodeOggSample(ogg.data(), ogg.size());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Channels(), c.channels);
  EXPECT_EQ(s->SampleRate(), c.rate);
  // A frame is one value for each channel, so the stereo case expects 5000 frames, not 10000.
  EXPECT_EQ(s->Frames(), static_cast<std::size_t>(c.frames));
  // A lossy codec: the peak of a half-scale sine stays near 16384.
  EXPECT_NEAR(Peak(*s), 16384, 2500);
}

INSTANTIATE_TEST_SUITE_P(Formats, OggDecode,
                         ::testing::Values(OggCase{"mono_44100", 11025, 44100, 1},
                                           OggCase{"stereo_22050", 5000, 22050, 2},
                                           OggCase{"mono_short", 1500, 44100, 1}),
                         [](const ::testing::TestParamInfo<OggCase>& info) { return info.param.name; });

TEST(OggDecode, DamagedDataGivesNoSampleAndNoCrash) {
  const std::vector<std::uint8_t> ogg = testtunes::MakeOggSine(8000);
  EXPECT_FALSE(au::DecodeOggSample(nullptr, 10));
  EXPECT_FALSE(au::DecodeOggSample(ogg.data(), 0));
  // Begins with the right four letters, so a check of those alone would not be enough to refuse
  // it.
  const std::string text = "OggS but not really an ogg file at all";
  EXPECT_FALSE(au::DecodeOggSample(text.data(), text.size()));
  // Headers only, cut in the middle, or with flipped bytes: whatever decodes must be no longer than the
  // whole.
  for (std::size_t cut : {std::size_t{28}, ogg.size() / 3, ogg.size() / 2, ogg.size() - 7}) {
    au::SamplePtr s = au::DecodeOggSample(ogg.data(), cut);
    if (s) {
      EXPECT_LE(s->Frames(), 8000u) << cut;
    }
  }
  std::vector<std::uint8_t> flipped = ogg;
  // Leaves the first 200 bytes intact and then damages every 37th, so the decoder gets past the
  // start of the stream before it meets bad data.
  for (std::size_t i = 200; i < flipped.size(); i += 37) flipped[i] ^= 0x5A;
  au::SamplePtr s = au::DecodeOggSample(flipped.data(), flipped.size());
  if (s) {
    EXPECT_LE(s->Frames(), 8000u);
  }
}

TEST(LoadSample, OpensEmbeddedFilesAndFilesByUrl) {
  // Registration is given a bare pointer. Being static, the bytes stay valid after the test
  // returns.
  static const std::vector<std::uint8_t> jump = testtunes::MakeOggSine(4410);
  ASSERT_TRUE(platform::stream::RegisterEmbedded("sounds/jump-test.ogg", jump.data(), jump.size()));
  au::SamplePtr fromEmbedded = au::LoadSample("incbin::sounds/jump-test.ogg");
  ASSERT_TRUE(fromEmbedded);
  EXPECT_EQ(fromEmbedded->Frames(), 4410u);

  // The process id keeps test runs at the same time from sharing the file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("vobo-sample-" + std::to_string(::getpid()) + ".ogg");
  {
    // The inner block closes the stream, so all bytes are on disk before the sample is loaded.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(jump.data()), static_cast<std::streamsize>(jump.size()));
  }
  au::SamplePtr fromFile = au::LoadSample(file.string(), au::kSampleLoop);
  // Removed before the assertion, so a failed load leaves no file behind.
  std::filesystem::remove(file);
  ASSERT_TRUE(fromFile);
  EXPECT_EQ(fromFile->Flags(), au::kSampleLoop);

  EXPECT_FALSE(au::LoadSample("incbin::sounds/Missing.ogg"));
  EXPECT_FALSE(au::LoadSample(""));
}

TEST(LoadSample, DecodedSamplePlaysForItsLength) {
  const std::vector<std::uint8_t> ogg = testtunes::MakeOggSine(2000);
  au::SamplePtr s = au::DecodeOggSample(ogg.data(), ogg.size());
  ASSERT_TRUE(s);
  au::Mixer mixer;
  au::Channel ch = mixer.Play(s);
  // Two values per frame for stereo output. The second, shorter render reuses the start of the
  // buffer.
  std::vector<std::int16_t> out(1990 * 2);
  // 1990 of the 2000 frames leave 10, so the channel is still playing. The next 20 run past the
  // end and must stop it.
  mixer.Render(out.data(), 1990);
  EXPECT_TRUE(mixer.Playing(ch));
  mixer.Render(out.data(), 20);
  EXPECT_FALSE(mixer.Playing(ch));
}

}  // namespace
