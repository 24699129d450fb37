// The output: an SDL audio device playing the default mixer, or a silent sink that consumes the mix in
// real time when no device can be opened.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/audio.h"

namespace platform::audio {

namespace {

void DeviceCallback(void*, Uint8* stream, int length) {
  const std::size_t frames = static_cast<std::size_t>(length) / (sizeof(std::int16_t) * kOutputChannels);
  DefaultMixer().Render(reinterpret_cast<std::int16_t*>(stream), frames);
}

// Renders the default mixer at the output rate and throws the result away, so that voices end and music
// advances as they would on a device.
class SilentSink {
 public:
  SilentSink() : thread_([this] { Run(); }) {}
  ~SilentSink() {
    {
      std::lock_guard<std::mutex> lock(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void Run() {
    using Clock = std::chrono::steady_clock;
    std::vector<std::int16_t> scratch(4096 * kOutputChannels);
    auto last = Clock::now();
    double owed = 0.0;  // frames due but not yet rendered
    std::unique_lock<std::mutex> lock(lock_);
    while (!stop_) {
      wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stop_; });
      if (stop_) break;
      const auto now = Clock::now();
      owed += std::chrono::duration<double>(now - last).count() * kOutputRate;
      last = now;
      // After a long stall (a suspended machine) do not race through minutes of audio.
      if (owed > kOutputRate) owed = kOutputRate;
      lock.unlock();
      while (owed >= 1.0) {
        const auto frames = static_cast<std::size_t>(std::min(owed, 4096.0));
        DefaultMixer().Render(scratch.data(), frames);
        owed -= static_cast<double>(frames);
      }
      lock.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

struct Output {
  std::mutex lock;
  SDL_AudioDeviceID device = 0;
  bool sdlAudio = false;
  std::unique_ptr<SilentSink> sink;
};

Output& TheOutput() {
  // Never destroyed: a sink thread or the device may still be running while the program exits.
  static Output* output = new Output;
  return *output;
}

// Opens an SDL device on the driver SDL chooses (SDL_AUDIODRIVER when the user names one: "disk",
// "dummy", "pulseaudio", ...); 0 when none can be opened, with the reason in `why`.
SDL_AudioDeviceID OpenDevice(Output& out, std::string& why) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = SDL_GetError();
    return 0;
  }
  out.sdlAudio = true;
  SDL_AudioSpec want{};
  want.freq = kOutputRate;
  want.format = AUDIO_S16SYS;
  want.channels = kOutputChannels;
  want.samples = 1024;
  want.callback = &DeviceCallback;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the hardware takes.
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    why = SDL_GetError();
    return 0;
  }
  SDL_PauseAudioDevice(id, 0);
  return id;
}

// Says once per run that nothing will be heard, and why.
void ReportSilence(const std::string& why) {
  static std::atomic<bool> said{false};
  if (said.exchange(true)) return;
  std::fprintf(stderr, "Sound: no audio device could be opened (%s); playing silently.\n",
               why.empty() ? "no reason given" : why.c_str());
}

}  // namespace

bool StartAudio() {
  Output& out = TheOutput();
  std::lock_guard<std::mutex> lock(out.lock);
  if (out.device != 0) return true;
  if (out.sink) return false;
  std::string why;
  out.device = OpenDevice(out, why);
  if (out.device != 0) return true;
  ReportSilence(why);
  if (out.sdlAudio) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    out.sdlAudio = false;
  }
  out.sink = std::make_unique<SilentSink>();
  return false;
}

bool AudioHasDevice() {
  Output& out = TheOutput();
  std::lock_guard<std::mutex> lock(out.lock);
  return out.device != 0;
}

void StopAudio() {
  Output& out = TheOutput();
  std::lock_guard<std::mutex> lock(out.lock);
  if (out.device != 0) {
    SDL_CloseAudioDevice(out.device);  // waits for a running callback
    out.device = 0;
  }
  if (out.sdlAudio) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    out.sdlAudio = false;
  }
  out.sink.reset();
  DefaultMixer().StopAll();
}

bool StartMusicDevice() { return StartAudio(); }

}  // namespace platform::audio
