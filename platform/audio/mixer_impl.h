// Inside the audio layer: the mixer's state and the music source interface shared by mixer.cpp,
// music.cpp and device.cpp. Not part of the layer's interface.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/audio.h"

namespace platform::audio {

// A tune decoder. Every member is touched only under the owning mixer's lock.
struct Music::Source {
  virtual ~Source() = default;

  // Produces up to `frames` stereo frames (interleaved floats in 16-bit units) at NativeRate(); returns
  // how many it produced, fewer only at the end of the tune.
  virtual std::size_t Produce(float* stereo, std::size_t frames) = 0;
  // Back to the beginning of the tune.
  virtual void Restart() = 0;
  // The rate Produce delivers frames at.
  virtual int NativeRate() const = 0;
  // Settings changed (rate, interpolation, loop); the decoder applies what concerns it.
  virtual void Apply() {}

  // Mixes `frames` output frames into accum (adds), converting from NativeRate() to the output rate.
  void Mix(float* accum, std::size_t frames);
  // Starts from the beginning.
  void Start();

  bool playing = false;
  bool loop = true;
  float volume = 1.0f;
  int rate = kOutputRate;  // for tracker modules: the render rate
  int interpolation = 2;   // 0 none, 1 linear, 2 four-point, 3 eight-tap

 private:
  bool Refill();
  // Frames at the native rate, interleaved stereo; pos_ is the fractional frame position in it.
  std::vector<float> in_;
  std::vector<float> scratch_;  // same-rate path
  std::size_t inFrames_ = 0;
  double pos_ = 0.0;
  bool ended_ = false;
};

struct Mixer::Impl {
  struct Voice {
    std::uint32_t id = 0;
    SamplePtr sample;
    double pos = 0.0;  // in sample frames
    float volume = 1.0f;
    float rate = 1.0f;
    bool paused = true;
  };

  mutable std::mutex lock;
  std::vector<Voice> voices;
  std::vector<std::shared_ptr<Music::Source>> music;
  std::vector<float> accum;
  float limiterGain = 1.0f;  // the limiter's gain on the mixed sum, carried from block to block
  std::uint32_t nextId = 1;

  Voice* Find(std::uint32_t id);
  const Voice* Find(std::uint32_t id) const;
};

}  // namespace platform::audio
