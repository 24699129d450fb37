// One second of output (44100 frames, rendered in device-sized blocks of 1024) from 16 live effect
// voices at assorted rates and volumes plus a playing eight-channel XM module. The budget is 20 ms of CPU
// per second of audio.
#include <benchmark/benchmark.h>

#include <cmath>

#include "platform/audio/audio.h"
#include "tests/platform_audio/test_tunes.h"

namespace au = platform::audio;

namespace {

au::SamplePtr Effect() {
  // 0.3 s of a falling chirp, looped so that every voice stays live for the whole second.
  std::vector<std::int16_t> pcm(13230);
  for (std::size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<std::int16_t>(8000.0 * std::sin(0.05 * static_cast<double>(i) - 1e-6 * i * i));
  return au::MakeSample(std::move(pcm), 1, au::kOutputRate, au::kSampleLoop);
}

void MixOneSecond(benchmark::State& state, bool withMusic, int voices) {
  au::Mixer mixer;
  const au::SamplePtr effect = Effect();
  for (int i = 0; i < voices; ++i) {
    au::Channel ch = mixer.Cue(effect);
    mixer.SetRate(ch, 0.5f + 0.1f * static_cast<float>(i));
    mixer.SetVolume(ch, 0.3f + 0.04f * static_cast<float>(i));
    mixer.Resume(ch);
  }
  au::MusicPtr music;
  if (withMusic) {
    music = au::LoadMusicFromMemory(testtunes::MakeXm(8), "xm", mixer);
    if (!music) {
      state.SkipWithError("the module did not load");
      return;
    }
    music->SetParam(au::kMusicParamInterpolation, 2);
    music->SetParam(au::kMusicParamRate, 44100);
    music->Play();
  }
  std::vector<std::int16_t> block(1024 * 2);
  for (auto _ : state) {
    std::size_t left = au::kOutputRate;
    while (left > 0) {
      const std::size_t n = std::min<std::size_t>(left, 1024);
      mixer.Render(block.data(), n);
      left -= n;
    }
    benchmark::DoNotOptimize(block.data());
  }
  state.counters["live_voices"] = static_cast<double>(mixer.VoiceCount());
  state.SetLabel("one second of 44100 Hz stereo per iteration");
}

void BM_Mix16EffectsAndXm(benchmark::State& state) { MixOneSecond(state, true, 16); }
void BM_Mix16Effects(benchmark::State& state) { MixOneSecond(state, false, 16); }
void BM_MixXmOnly(benchmark::State& state) { MixOneSecond(state, true, 0); }

}  // namespace

BENCHMARK(BM_Mix16EffectsAndXm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix16Effects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixXmOnly)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
