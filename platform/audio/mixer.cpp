// Samples, the voice mixer and the conversion of music sources to the output rate.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/mixer_impl.h"
#include "platform/stream/stream.h"

namespace platform::audio {

// ----------------------------------------------------------------------------------------- samples

Sample::Sample(std::vector<std::int16_t> interleaved, int channels, int sampleRate, int flags)
    : pcm_(std::move(interleaved)), channels_(channels), sampleRate_(sampleRate), flags_(flags) {
  if (channels_ < 1) channels_ = 1;
  pcm_.resize(pcm_.size() - pcm_.size() % static_cast<std::size_t>(channels_));
}

SamplePtr MakeSample(std::vector<std::int16_t> interleaved, int channels, int sampleRate, int flags) {
  if (channels < 1 || channels > 2 || sampleRate < 1000 || sampleRate > 192000) return nullptr;
  return std::make_shared<const Sample>(std::move(interleaved), channels, sampleRate, flags);
}

namespace {

// vorbisfile reads through these callbacks from a buffer in memory.
struct MemoryReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

std::size_t MemRead(void* dst, std::size_t size, std::size_t count, void* source) {
  auto* r = static_cast<MemoryReader*>(source);
  if (size == 0 || count == 0) return 0;
  const std::size_t left = r->size - r->pos;
  const std::size_t items = std::min(count, left / size);
  std::memcpy(dst, r->data + r->pos, items * size);
  r->pos += items * size;
  return items;
}

int MemSeek(void* source, ogg_int64_t offset, int whence) {
  auto* r = static_cast<MemoryReader*>(source);
  ogg_int64_t base = 0;
  switch (whence) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = static_cast<ogg_int64_t>(r->pos);
      break;
    case SEEK_END:
      base = static_cast<ogg_int64_t>(r->size);
      break;
    default:
      return -1;
  }
  const ogg_int64_t target = base + offset;
  if (target < 0 || target > static_cast<ogg_int64_t>(r->size)) return -1;
  r->pos = static_cast<std::size_t>(target);
  return 0;
}

long MemTell(void* source) { return static_cast<long>(static_cast<MemoryReader*>(source)->pos); }

int MemClose(void*) { return 0; }  // the buffer belongs to the caller

}  // namespace

// Shared with music.cpp: opens Ogg Vorbis data in memory. The reader must outlive the file.
bool OpenOggMemory(OggVorbis_File* file, void* reader);
bool OpenOggMemory(OggVorbis_File* file, void* reader) {
  const ov_callbacks callbacks = {&MemRead, &MemSeek, &MemClose, &MemTell};
  return ov_open_callbacks(reader, file, nullptr, 0, callbacks) == 0;
}
void* NewOggReader(const std::uint8_t* data, std::size_t size);
void* NewOggReader(const std::uint8_t* data, std::size_t size) { return new MemoryReader{data, size, 0}; }
void DeleteOggReader(void* reader);
void DeleteOggReader(void* reader) { delete static_cast<MemoryReader*>(reader); }

SamplePtr DecodeOggSample(const void* bytes, std::size_t length, int flags) {
  if (bytes == nullptr || length == 0) return nullptr;
  MemoryReader reader{static_cast<const std::uint8_t*>(bytes), length, 0};
  OggVorbis_File file;
  if (!OpenOggMemory(&file, &reader)) return nullptr;

  const vorbis_info* info = ov_info(&file, -1);
  if (info == nullptr || info->channels < 1 || info->channels > 2 || info->rate < 1000 ||
      info->rate > 192000) {
    ov_clear(&file);
    return nullptr;
  }
  const int channels = info->channels;
  const int rate = static_cast<int>(info->rate);

  // A sound effect is short; refuse anything that would decode to more than ten minutes.
  const std::size_t maxValues = static_cast<std::size_t>(rate) * 600 * static_cast<std::size_t>(channels);
  std::vector<std::int16_t> pcm;
  char buffer[8192];
  int section = 0;
  bool ok = true;
  for (;;) {
    const long got = ov_read(&file, buffer, sizeof buffer, 0 /*little endian*/, 2, 1, &section);
    if (got == 0) break;
    if (got == OV_HOLE) continue;  // a gap in the data: skip it
    if (got < 0) {
      ok = false;
      break;
    }
    const vorbis_info* now = ov_info(&file, section);
    if (now == nullptr || now->channels != channels) {  // chained streams must not change layout
      ok = false;
      break;
    }
    const std::size_t values = static_cast<std::size_t>(got) / 2;
    if (pcm.size() + values > maxValues) {
      ok = false;
      break;
    }
    const std::size_t old = pcm.size();
    pcm.resize(old + values);
    for (std::size_t i = 0; i < values; ++i) {
      const auto lo = static_cast<std::uint8_t>(buffer[2 * i]);
      const auto hi = static_cast<std::uint8_t>(buffer[2 * i + 1]);
      pcm[old + i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    }
  }
  ov_clear(&file);
  if (!ok || pcm.empty()) return nullptr;
  return MakeSample(std::move(pcm), channels, rate, flags);
}

SamplePtr LoadSample(std::string_view url, int flags) {
  stream::StreamPtr s = stream::OpenUrl(url);
  if (!s) return nullptr;
  const std::vector<std::uint8_t> bytes = s->ReadAll(32u << 20);
  return DecodeOggSample(bytes.data(), bytes.size(), flags);
}

// ------------------------------------------------------------------------------------------- mixer

Mixer::Impl::Voice* Mixer::Impl::Find(std::uint32_t id) {
  if (id == 0) return nullptr;
  for (Voice& v : voices)
    if (v.id == id) return &v;
  return nullptr;
}

const Mixer::Impl::Voice* Mixer::Impl::Find(std::uint32_t id) const {
  return const_cast<Impl*>(this)->Find(id);
}

Mixer::Mixer() : impl_(std::make_unique<Impl>()) {}
Mixer::~Mixer() = default;

Channel Mixer::Cue(const SamplePtr& sample) {
  if (!sample || sample->Frames() == 0) return {};
  std::lock_guard<std::mutex> lock(impl_->lock);
  Impl::Voice v;
  v.id = impl_->nextId++;
  if (impl_->nextId == 0) impl_->nextId = 1;  // 0 is "none"
  v.sample = sample;
  impl_->voices.push_back(std::move(v));
  return Channel{impl_->voices.back().id};
}

Channel Mixer::Play(const SamplePtr& sample) {
  Channel ch = Cue(sample);
  Resume(ch);
  return ch;
}

void Mixer::SetVolume(Channel ch, float volume) {
  if (!(volume > 0.0f)) volume = 0.0f;  // also NaN
  if (volume > 1.0f) volume = 1.0f;
  std::lock_guard<std::mutex> lock(impl_->lock);
  if (Impl::Voice* v = impl_->Find(ch.id)) v->volume = volume;
}

void Mixer::SetRate(Channel ch, float rate) {
  constexpr float kMin = 1.0f / 64.0f, kMax = 64.0f;
  if (!(rate >= kMin)) rate = kMin;  // also NaN
  if (rate > kMax) rate = kMax;
  std::lock_guard<std::mutex> lock(impl_->lock);
  if (Impl::Voice* v = impl_->Find(ch.id)) v->rate = rate;
}

void Mixer::Pause(Channel ch) {
  std::lock_guard<std::mutex> lock(impl_->lock);
  if (Impl::Voice* v = impl_->Find(ch.id)) v->paused = true;
}

void Mixer::Resume(Channel ch) {
  std::lock_guard<std::mutex> lock(impl_->lock);
  if (Impl::Voice* v = impl_->Find(ch.id)) v->paused = false;
}

void Mixer::Stop(Channel ch) {
  std::lock_guard<std::mutex> lock(impl_->lock);
  auto& voices = impl_->voices;
  voices.erase(
      std::remove_if(voices.begin(), voices.end(), [&](const Impl::Voice& v) { return v.id == ch.id; }),
      voices.end());
}

bool Mixer::Playing(Channel ch) const {
  std::lock_guard<std::mutex> lock(impl_->lock);
  return impl_->Find(ch.id) != nullptr;
}

void Mixer::StopAll() {
  std::lock_guard<std::mutex> lock(impl_->lock);
  impl_->voices.clear();
}

std::size_t Mixer::VoiceCount() const {
  std::lock_guard<std::mutex> lock(impl_->lock);
  return impl_->voices.size();
}

namespace {

// Adds one voice into accum; returns false when the voice has played to its end.
bool MixVoice(Mixer::Impl::Voice& v, float* accum, std::size_t frames) {
  const Sample& s = *v.sample;
  const std::int16_t* pcm = s.Pcm().data();
  const std::size_t total = s.Frames();
  const bool loop = (s.Flags() & kSampleLoop) != 0;
  const bool stereo = s.Channels() == 2;
  const double step = static_cast<double>(v.rate) * s.SampleRate() / kOutputRate;
  const float gain = v.volume;
  double pos = v.pos;

  for (std::size_t f = 0; f < frames; ++f) {
    if (pos >= static_cast<double>(total)) {
      if (!loop) {
        v.pos = pos;
        return false;
      }
      pos = std::fmod(pos, static_cast<double>(total));
    }
    const auto i = static_cast<std::size_t>(pos);
    const float frac = static_cast<float>(pos - static_cast<double>(i));
    std::size_t j = i + 1;
    bool haveNext = true;
    if (j >= total) {
      j = 0;
      haveNext = loop;
    }
    float l0, r0, l1 = 0.0f, r1 = 0.0f;
    if (stereo) {
      l0 = pcm[2 * i];
      r0 = pcm[2 * i + 1];
      if (haveNext) {
        l1 = pcm[2 * j];
        r1 = pcm[2 * j + 1];
      }
    } else {
      l0 = r0 = pcm[i];
      if (haveNext) l1 = r1 = pcm[j];
    }
    accum[2 * f] += gain * (l0 + (l1 - l0) * frac);
    accum[2 * f + 1] += gain * (r0 + (r1 - r0) * frac);
    pos += step;
  }
  v.pos = pos;
  if (!loop && pos >= static_cast<double>(total)) return false;
  return true;
}

// The limiter on the mixed sum. Below kLimitKnee the sum passes unchanged. Above it, each frame's
// gain is at most the one that maps its louder side onto a soft curve that rises from the knee
// toward kLimitCeiling and never reaches it, so no sum of voices and music clips at 16 bits. The
// gain drops at once when a frame needs it (there is no look-ahead) and comes back smoothly, at
// kLimitReleaseDbPerSecond, once the sum is quieter again, so a loud moment dips the whole mix a
// little for a moment instead of flattening its peaks.
constexpr float kLimitKnee = 24000.0f;
constexpr float kLimitCeiling = 32000.0f;
constexpr float kLimitReleaseDbPerSecond = 30.0f;

void Limit(float& gain, float* accum, std::size_t frames) {
  static const float release = std::pow(10.0f, kLimitReleaseDbPerSecond / 20.0f / kOutputRate);
  constexpr float range = kLimitCeiling - kLimitKnee;
  for (std::size_t f = 0; f < frames; ++f) {
    float* frame = accum + 2 * f;
    const float peak = std::max(std::fabs(frame[0]), std::fabs(frame[1]));
    float target = 1.0f;
    // (An infinite sum would give 0, from which the gain could never come back: hence the floor,
    // far below what any sum of voices needs.)
    if (peak > kLimitKnee)
      target = std::max(1e-3f, (kLimitKnee + range * std::tanh((peak - kLimitKnee) / range)) / peak);
    if (target < gain) {
      gain = target;
    } else if (gain < target) {
      gain = std::min(target, gain * release);
    }
    if (gain < 1.0f) {
      frame[0] *= gain;
      frame[1] *= gain;
    }
  }
}

}  // namespace

void Mixer::Render(std::int16_t* out, std::size_t frames) {
  if (out == nullptr || frames == 0) return;
  std::lock_guard<std::mutex> lock(impl_->lock);
  std::vector<float>& accum = impl_->accum;
  accum.assign(frames * 2, 0.0f);

  auto& voices = impl_->voices;
  for (auto it = voices.begin(); it != voices.end();) {
    if (!it->paused && !MixVoice(*it, accum.data(), frames)) {
      it = voices.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& source : impl_->music) {
    if (source->playing) source->Mix(accum.data(), frames);
  }
  Limit(impl_->limiterGain, accum.data(), frames);
  for (std::size_t i = 0; i < frames * 2; ++i) {
    const float v = std::clamp(accum[i], -32768.0f, 32767.0f);
    out[i] = static_cast<std::int16_t>(std::lrint(v));
  }
}

// ---------------------------------------------------------------------------- music to output rate

void Music::Source::Start() {
  Restart();
  inFrames_ = 0;
  in_.clear();
  pos_ = 0.0;
  ended_ = false;
  playing = true;
}

// Makes sure frames floor(pos_) and floor(pos_) + 1 are in the buffer (only floor(pos_) at the very end).
// False once the tune has ended.
bool Music::Source::Refill() {
  constexpr std::size_t kChunk = 1024;
  for (;;) {
    const auto base = static_cast<std::size_t>(pos_);
    if (base + 1 < inFrames_) return true;
    if (ended_) return base < inFrames_;
    // Frames before `base` are no longer needed (all of them when the position ran past the buffer).
    const std::size_t drop = std::min(base, inFrames_);
    if (drop > 0) {
      std::memmove(in_.data(), in_.data() + 2 * drop, (inFrames_ - drop) * 2 * sizeof(float));
      inFrames_ -= drop;
      pos_ -= static_cast<double>(drop);
    }
    in_.resize((inFrames_ + kChunk) * 2);
    std::size_t got = Produce(in_.data() + inFrames_ * 2, kChunk);
    if (got == 0 && loop) {
      Restart();
      got = Produce(in_.data() + inFrames_ * 2, kChunk);
    }
    inFrames_ += got;
    if (got == 0) ended_ = true;
  }
}

void Music::Source::Mix(float* accum, std::size_t frames) {
  const float gain = volume;
  const int native = NativeRate();
  if (native == kOutputRate) {
    // Same rate: produce straight into a scratch area and add.
    std::vector<float>& scratch = scratch_;
    scratch.resize(frames * 2);
    std::size_t done = 0;
    int restarts = 0;
    while (done < frames) {
      const std::size_t got = Produce(scratch.data() + done * 2, frames - done);
      done += got;
      if (got == 0) {
        if (!loop || ++restarts > 1) {
          playing = false;
          break;
        }
        Restart();
      } else {
        restarts = 0;
      }
    }
    for (std::size_t i = 0; i < done * 2; ++i) accum[i] += gain * scratch[i];
    return;
  }
  const double step = static_cast<double>(native) / kOutputRate;
  for (std::size_t f = 0; f < frames; ++f) {
    if (!Refill()) {
      playing = false;
      return;
    }
    const auto i = static_cast<std::size_t>(pos_);
    const float frac = static_cast<float>(pos_ - static_cast<double>(i));
    const std::size_t j = i + 1 < inFrames_ ? i + 1 : i;
    accum[2 * f] += gain * (in_[2 * i] + (in_[2 * j] - in_[2 * i]) * frac);
    accum[2 * f + 1] += gain * (in_[2 * i + 1] + (in_[2 * j + 1] - in_[2 * i + 1]) * frac);
    pos_ += step;
  }
}

// --------------------------------------------------------------------------------- default mixer

Mixer& DefaultMixer() {
  // Never destroyed: the audio thread may still render while the program exits.
  static Mixer* mixer = new Mixer;
  return *mixer;
}

Channel CueChannel(const SamplePtr& sample) { return DefaultMixer().Cue(sample); }
Channel PlaySample(const SamplePtr& sample) { return DefaultMixer().Play(sample); }
void SetChannelVolume(Channel ch, float volume) { DefaultMixer().SetVolume(ch, volume); }
void SetChannelRate(Channel ch, float rate) { DefaultMixer().SetRate(ch, rate); }
void PauseChannel(Channel ch) { DefaultMixer().Pause(ch); }
void ResumeChannel(Channel ch) { DefaultMixer().Resume(ch); }
void StopChannel(Channel ch) { DefaultMixer().Stop(ch); }
bool ChannelPlaying(Channel ch) { return DefaultMixer().Playing(ch); }

}  // namespace platform::audio
