// Tune players: tracker modules through libopenmpt, Ogg Vorbis through vorbisfile, WAV through SDL.
#include <SDL.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <ostream>

#include "platform/audio/mixer_impl.h"
#include "platform/stream/stream.h"

namespace platform::audio {

// From mixer.cpp: Ogg Vorbis over a buffer in memory.
bool OpenOggMemory(OggVorbis_File* file, void* reader);
// Ownership crosses as a bare pointer: what NewOggReader returns goes back through
// DeleteOggReader, which OggSource does in its destructor.
void* NewOggReader(const std::uint8_t* data, std::size_t size);
void DeleteOggReader(void* reader);

namespace {

// 64 * 1,048,576 = 67,108,864 bytes. Only LoadMusic applies this limit; LoadMusicFromMemory takes
// a buffer of whatever size it is given.
constexpr std::size_t kMaxTuneBytes = 64u << 20;

// libopenmpt writes its diagnostics to a stream it keeps for the module's life; the game has no use
// for them.
std::ostream& NullLog() {
  // A stream with no buffer drops whatever is written to it. It is never deleted, so a module
  // destroyed late in program exit still has a valid log to refer to.
  static std::ostream* log = new std::ostream(nullptr);
  return *log;
}

// libopenmpt wants the filter length in taps, not a mode number. Modes out of range go to the
// nearest end: -2 gives 1 tap, 7 gives 8.
int InterpolationFilterLength(int mode) {
  switch (std::clamp(mode, 0, 3)) {
    case 0:
      return 1;  // nearest
    case 1:
      return 2;  // linear
    case 2:
      return 4;  // four-point cubic
    default:
      return 8;  // eight-tap windowed sinc
  }
}

// Renders straight at the rate set on the source, so NativeRate follows SetRate rather than a
// property of the file.
class ModuleSource final : public Music::Source {
 public:
  // Apply runs here so that the module has its filter and repeat count before the first Produce.
  explicit ModuleSource(std::unique_ptr<openmpt::module> module) : module_(std::move(module)) { Apply(); }

  std::size_t Produce(float* stereo, std::size_t frames) override {
    const std::size_t got = module_->read_interleaved_stereo(rate, frames, stereo);
    // libopenmpt gives floats around -1 to 1, while the sources share a 16-bit scale in float: 0.5
    // becomes 16384. Without this a module would be all but silent beside a WAV tune.
    for (std::size_t i = 0; i < got * 2; ++i) stereo[i] *= 32768.0f;
    return got;
  }
  void Restart() override { module_->set_position_seconds(0.0); }
  int NativeRate() const override { return rate; }
  void Apply() override {
    // Needs module_ set, and runs again after each change of rate, interpolation or loop. A repeat
    // count of -1 repeats forever; 0 plays the song once.
    module_->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH,
                              InterpolationFilterLength(interpolation));
    // Looping inside the module keeps its song position jumps and patterns seamless.
    module_->set_repeat_count(loop ? -1 : 0);
  }

 private:
  std::unique_ptr<openmpt::module> module_;
};

class OggSource final : public Music::Source {
 public:
  static std::shared_ptr<OggSource> Open(std::vector<std::uint8_t> bytes) {
    // The constructor is private, so std::make_shared cannot reach it. A source that failed to
    // open is destroyed on return, which also frees its reader.
    auto source = std::shared_ptr<OggSource>(new OggSource(std::move(bytes)));
    if (!source->open_) return nullptr;
    return source;
  }
  ~OggSource() override {
    // The order matters: vorbisfile may still use its data source while clearing, so the reader
    // goes last. The reader exists even when opening failed, hence no test of open_ for it.
    if (open_) ov_clear(&file_);
    DeleteOggReader(reader_);
  }

  std::size_t Produce(float* stereo, std::size_t frames) override {
    std::size_t done = 0;
    // ov_read_float often returns fewer frames than asked, so the loop goes on until the request
    // is filled or the stream ends.
    while (done < frames) {
      float** pcm = nullptr;
      int section = 0;
      const long got =
          ov_read_float(&file_, &pcm, static_cast<int>(std::min<std::size_t>(frames - done, 4096)), &section);
      // A hole is a gap in the data that decoding can resume after. Other negative results end the
      // tune just as 0, the end of the stream, does.
      if (got == OV_HOLE) continue;
      if (got <= 0) break;
      // Asked again for each block, because chained streams may change their channel count from
      // one section to the next.
      const vorbis_info* info = ov_info(&file_, section);
      const int channels = info != nullptr ? info->channels : 1;
      for (long i = 0; i < got; ++i) {
        const float l = pcm[0][i];
        const float r = channels > 1 ? pcm[1][i] : l;
        // With 1024 frames done, frame i = 0 lands in stereo[2048] and stereo[2049]. A mono stream
        // puts the same sample in both.
        stereo[2 * (done + static_cast<std::size_t>(i))] = l * 32768.0f;
        stereo[2 * (done + static_cast<std::size_t>(i)) + 1] = r * 32768.0f;
      }
      done += static_cast<std::size_t>(got);
    }
    return done;
  }
  void Restart() override { ov_pcm_seek(&file_, 0); }
  int NativeRate() const override { return rate_; }

 private:
  explicit OggSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
    // bytes_ is already filled here, so the reader gets the address of the member, which lives as
    // long as the source.
    reader_ = NewOggReader(bytes_.data(), bytes_.size());
    open_ = OpenOggMemory(&file_, reader_);
    if (!open_) return;
    const vorbis_info* info = ov_info(&file_, -1);
    if (info == nullptr || info->channels < 1 || info->rate < 1000 || info->rate > 192000) {
      // Cleared at once and marked as not open, so the destructor does not clear file_ a second
      // time.
      ov_clear(&file_);
      open_ = false;
      return;
    }
    rate_ = static_cast<int>(info->rate);
  }

  std::vector<std::uint8_t> bytes_;
  void* reader_ = nullptr;
  OggVorbis_File file_{};
  bool open_ = false;
  int rate_ = kOutputRate;
};

// A WAV tune decoded whole to 16-bit stereo at its own rate.
class PcmSource final : public Music::Source {
 public:
  PcmSource(std::vector<std::int16_t> stereo, int rate) : pcm_(std::move(stereo)), rate_(rate) {}

  std::size_t Produce(float* stereo, std::size_t frames) override {
    const std::size_t total = pcm_.size() / 2;
    // Counts in frames, not samples. The inner min keeps the unsigned subtraction from wrapping.
    // With 1000 frames, pos_ at 900 and 512 asked for, take is 100, and the next call returns 0.
    const std::size_t take = std::min(frames, total - std::min(total, pos_));
    for (std::size_t i = 0; i < take * 2; ++i) stereo[i] = pcm_[pos_ * 2 + i];
    pos_ += take;
    return take;
  }
  void Restart() override { pos_ = 0; }
  int NativeRate() const override { return rate_; }

 private:
  std::vector<std::int16_t> pcm_;
  int rate_;
  std::size_t pos_ = 0;
};

std::shared_ptr<Music::Source> OpenWav(const std::vector<std::uint8_t>& bytes) {
  // SDL takes the length as an int, so larger buffers are refused before the cast.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (rw == nullptr) return nullptr;
  SDL_AudioSpec wav{};
  Uint8* buffer = nullptr;
  Uint32 length = 0;
  // The 1 makes SDL close rw whether or not the load succeeds, so no path here frees it.
  if (SDL_LoadWAV_RW(rw, 1, &wav, &buffer, &length) == nullptr) return nullptr;
  if (wav.freq < 1000 || wav.freq > 192000 || wav.channels < 1) {
    SDL_FreeWAV(buffer);
    return nullptr;
  }
  SDL_AudioCVT cvt;
  // The same frequency on both sides: only sample format and channel count change, and resampling
  // is left to whoever reads NativeRate.
  if (SDL_BuildAudioCVT(&cvt, wav.format, wav.channels, wav.freq, AUDIO_S16SYS, 2, wav.freq) < 0) {
    SDL_FreeWAV(buffer);
    return nullptr;
  }
  // SDL converts in place, so the buffer must hold the largest intermediate size, len_mult times
  // the input.
  std::vector<Uint8> work(static_cast<std::size_t>(length) *
                          static_cast<std::size_t>(std::max(cvt.len_mult, 1)));
  std::copy(buffer, buffer + length, work.begin());
  SDL_FreeWAV(buffer);
  cvt.buf = work.data();
  cvt.len = static_cast<int>(length);
  if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) return nullptr;
  // For example 1000 bytes of 8-bit mono become 4000 bytes, or 2000 samples, or 1000 stereo
  // frames. Without conversion the length stays as loaded.
  const std::size_t outBytes = cvt.needed ? static_cast<std::size_t>(cvt.len_cvt) : length;
  std::vector<std::int16_t> pcm(outBytes / 2);
  std::memcpy(pcm.data(), work.data(), pcm.size() * 2);
  // PcmSource reads whole left and right pairs, so a lone last sample is dropped.
  if (pcm.size() % 2 != 0) pcm.pop_back();
  if (pcm.empty()) return nullptr;
  return std::make_shared<PcmSource>(std::move(pcm), wav.freq);
}

// Takes a path or a bare extension: "songs/Tune.XM" gives "xm", "ogg" stays "ogg", and
// "songs.old/tune" gives nothing because its dot comes before the slash.
std::string LowerExtension(std::string_view pathOrExtension) {
  const std::size_t dot = pathOrExtension.rfind('.');
  const std::size_t slash = pathOrExtension.find_last_of("/\\");
  std::string_view ext = pathOrExtension;
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    ext = pathOrExtension.substr(dot + 1);
  } else if (slash != std::string_view::npos) {
    return {};  // a path without an extension
  }
  std::string out(ext);
  // std::tolower is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// ------------------------------------------------------------------------------------------- Music

Music::Music(Mixer& mixer, std::string kind, std::shared_ptr<Source> source)
    : mixer_(mixer), kind_(std::move(kind)), source_(std::move(source)) {
  // This lock guards both the mixer's list and the source's settings, so the methods below take it
  // before touching source_.
  std::lock_guard<std::mutex> lock(mixer_.impl_->lock);
  mixer_.impl_->music.push_back(source_);
}

Music::~Music() {
  std::lock_guard<std::mutex> lock(mixer_.impl_->lock);
  auto& list = mixer_.impl_->music;
  list.erase(std::remove(list.begin(), list.end(), source_), list.end());
  // The source goes with source_ after the lock is released; the mixer no longer sees it.
}

void Music::Play() {
  std::lock_guard<std::mutex> lock(mixer_.impl_->lock);
  source_->Start();
}

void Music::Stop() {
  std::lock_guard<std::mutex> lock(mixer_.impl_->lock);
  source_->playing = false;
}

bool Music::Playing() const {
  std::lock_guard<std::mutex> lock(mixer_.impl_->lock);
  return source_->playing;
}

void Music::SetRate(int hz) {
  std::lock_guard<std::mutex> lock(mixer_.impl_->lock);
  // The range is the one libopenmpt is meant to render at; a request for 4000 becomes 8000.
  source_->rate = std::clamp(hz, 8000, 192000);
  source_->Apply();
}

void Music::SetInterpolation(int mode) {
  std::lock_guard<std::mutex> lock(mixer_.impl_->lock);
  source_->interpolation = std::clamp(mode, 0, 3);
  source_->Apply();
}

// Takes no lock itself: the setters do, and a std::mutex must not be locked twice by one thread.
// Other ids are ignored.
void Music::SetParam(int id, int value) {
  if (id == kMusicParamRate) SetRate(value);
  if (id == kMusicParamInterpolation) SetInterpolation(value);
}

void Music::SetVolume(float volume) {
  // Written as a negated test so that NaN also becomes 0.
  if (!(volume > 0.0f)) volume = 0.0f;
  if (volume > 1.0f) volume = 1.0f;
  std::lock_guard<std::mutex> lock(mixer_.impl_->lock);
  source_->volume = volume;
}

void Music::SetLoop(bool loop) {
  std::lock_guard<std::mutex> lock(mixer_.impl_->lock);
  source_->loop = loop;
  source_->Apply();
}

// ---------------------------------------------------------------------------------------- loading

MusicPtr LoadMusicFromMemory(std::vector<std::uint8_t> bytes, std::string_view extension, Mixer& mixer) {
  std::string kind = LowerExtension(extension);
  if (bytes.empty()) return nullptr;
  std::shared_ptr<Music::Source> source;
  if (kind == "mod" || kind == "xm" || kind == "s3m" || kind == "it") {
    try {
      auto module = std::make_unique<openmpt::module>(bytes, NullLog());
      source = std::make_shared<ModuleSource>(std::move(module));
    } catch (...) {  // libopenmpt reports a file it cannot read by throwing
      return nullptr;
    }
  } else if (kind == "ogg") {
    // The bytes are moved because OggSource decodes from them while playing; a WAV is decoded
    // whole before OpenWav returns, so it only borrows them.
    source = OggSource::Open(std::move(bytes));
  } else if (kind == "wav") {
    source = OpenWav(bytes);
  } else {
    return nullptr;
  }
  if (!source) return nullptr;
  return std::make_unique<Music>(mixer, std::move(kind), std::move(source));
}

MusicPtr LoadMusic(const std::string& path, Mixer& mixer) {
  // An unsupported kind is turned away before the stream is opened.
  const std::string kind = LowerExtension(path);
  if (kind != "mod" && kind != "xm" && kind != "s3m" && kind != "it" && kind != "ogg" && kind != "wav")
    return nullptr;
  stream::StreamPtr s = stream::OpenUrl(path);
  if (!s) return nullptr;
  if (s->Size() > static_cast<std::int64_t>(kMaxTuneBytes)) return nullptr;
  // The same limit is passed on to the read itself. An empty result gives a null tune, and kind
  // passes through LowerExtension again unchanged.
  return LoadMusicFromMemory(s->ReadAll(kMaxTuneBytes), kind, mixer);
}

// Leaves the caller's pointer empty, so a second call does nothing.
void FreeMusic(MusicPtr& music) { music.reset(); }

}  // namespace platform::audio
