// The audio layer: one output at 44100 Hz, 16-bit stereo, fed by a mixer of sound-effect voices and
// background music.
//
// Sound effects: a Sample is decoded once (Ogg Vorbis through vorbisfile, from any stream URL) and played
// on any number of channels at once. A channel has a volume (0..1) and a playback rate (1 = original
// speed and pitch, 2 = twice as fast and an octave higher); it plays the sample once and then ends by
// itself (or loops, for samples loaded with kSampleLoop).
//
// Music: a tune player for a tracker module (MOD, XM, S3M, IT through libopenmpt), a WAV or an Ogg
// Vorbis file, chosen by the file's extension (case ignored). Music mixes into the same output.
//
// The output plays on whatever driver SDL opens, the one SDL_AUDIODRIVER names included ("disk" writes
// the mix to SDL_DISKAUDIOFILE, "dummy" consumes it in real time). Only when no device can be opened
// (no sound card, an unknown driver name) StartAudio says so once on standard error and falls back to
// a silent sink that consumes the mix in real time, so channels still end and every operation works.
//
// All functions are for the game thread; the mixer's state is locked against the audio thread. Channel
// handles are plain ids: every operation on a channel that has ended, been stopped or never existed is
// harmless and does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::audio {

inline constexpr int kOutputRate = 44100;  // frames per second of the output
inline constexpr int kOutputChannels = 2;  // interleaved left, right

// ------------------------------------------------------------------------------------------ device

// Opens the output device (44100 Hz, signed 16-bit, stereo) and starts playing the default mixer. Safe
// to call more than once. Returns true when an SDL device is playing, false when the silent sink
// stands in (everything works the same, nothing is heard).
bool StartAudio();

// True while StartAudio's SDL device is open.
bool AudioHasDevice();

// Stops all voices and music of the default mixer and closes the device or the silent sink. StartAudio
// may be called again afterwards.
void StopAudio();

// ----------------------------------------------------------------------------------------- samples

// Sample load flags.
inline constexpr int kSampleLoop = 1;  // channels of this sample repeat it until stopped

// Decoded 16-bit PCM, immutable once made; shared by every channel that plays it.
class Sample {
 public:
  Sample(std::vector<std::int16_t> interleaved, int channels, int sampleRate, int flags);

  int Channels() const { return channels_; }      // 1 or 2
  int SampleRate() const { return sampleRate_; }  // frames per second of the decoded data
  std::size_t Frames() const { return pcm_.size() / static_cast<std::size_t>(channels_); }
  int Flags() const { return flags_; }
  const std::vector<std::int16_t>& Pcm() const { return pcm_; }

 private:
  std::vector<std::int16_t> pcm_;
  int channels_;
  int sampleRate_;
  int flags_;
};

using SamplePtr = std::shared_ptr<const Sample>;

// Loads and decodes the Ogg Vorbis data at `url` (any stream URL: "incbin::sounds/jump.ogg", a file
// path, ...). nullptr when the url cannot be opened or does not decode.
SamplePtr LoadSample(std::string_view url, int flags = 0);

// Decodes Ogg Vorbis bytes held in memory (vorbisfile over read, seek, tell and close callbacks on the
// buffer). nullptr when they do not decode or hold more than 1 or 2 channels.
SamplePtr DecodeOggSample(const void* bytes, std::size_t length, int flags = 0);

// A sample from raw PCM: `interleaved` holds frames of `channels` (1 or 2) values; `sampleRate` from
// 1000 to 192000. nullptr when the arguments are out of range.
SamplePtr MakeSample(std::vector<std::int16_t> interleaved, int channels, int sampleRate, int flags = 0);

// ---------------------------------------------------------------------------------------- channels

// A voice of a mixer, by id. 0 is "none".
struct Channel {
  std::uint32_t id = 0;
  explicit operator bool() const { return id != 0; }
  friend bool operator==(Channel a, Channel b) { return a.id == b.id; }
};

class Music;

// Sums any number of voices and music into 16-bit stereo at the output rate. A sum louder than about
// three quarters of full scale goes through a limiter that lowers the mix's gain smoothly, so the
// output never clips; quieter sums pass unchanged. Each
// voice is resampled (linear interpolation) by its rate and by its sample's own rate against the output.
// The mixer that the device plays is DefaultMixer(); tests make their own and call Render.
class Mixer {
 public:
  Mixer();
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // A new voice for `sample` at its start, paused, so that volume and rate can be set before the first
  // frame is mixed. Volume 1, rate 1. Channel{} when sample is null.
  Channel Cue(const SamplePtr& sample);
  // Cue, then Resume.
  Channel Play(const SamplePtr& sample);

  // Volume, clamped to 0..1 (NaN counts as 0).
  void SetVolume(Channel ch, float volume);
  // Playback-rate multiplier, clamped to 1/64..64 (0, negative and NaN count as 1/64).
  void SetRate(Channel ch, float rate);
  void Pause(Channel ch);
  void Resume(Channel ch);
  // Ends the voice at once. Harmless on an ended or unknown channel.
  void Stop(Channel ch);
  // True until the voice has played to its end or been stopped; a paused voice counts as playing.
  bool Playing(Channel ch) const;

  // Stops every voice (music is left alone).
  void StopAll();
  // How many voices exist (playing or paused).
  std::size_t VoiceCount() const;

  // Mixes the next `frames` stereo frames into `out` (2 * frames values), advancing every voice and
  // playing music. Called by the audio thread for the device; callable directly on a mixer of one's own.
  void Render(std::int16_t* out, std::size_t frames);

  struct Impl;

 private:
  friend class Music;
  std::unique_ptr<Impl> impl_;
};

// The mixer that StartAudio's device or silent sink plays.
Mixer& DefaultMixer();

// The channel operations on DefaultMixer().
Channel CueChannel(const SamplePtr& sample);
Channel PlaySample(const SamplePtr& sample);
void SetChannelVolume(Channel ch, float volume);
void SetChannelRate(Channel ch, float rate);
void PauseChannel(Channel ch);
void ResumeChannel(Channel ch);
void StopChannel(Channel ch);
bool ChannelPlaying(Channel ch);

// ------------------------------------------------------------------------------------------- music

// Parameter ids of Music::SetParam.
inline constexpr int kMusicParamRate = 7;             // output sample rate in Hz
inline constexpr int kMusicParamInterpolation = 102;  // interpolation mode, as SetInterpolation

// One loaded tune. Destroying it stops its playback and releases it. Its mixer must outlive it (the
// default mixer lives as long as the program).
class Music {
 public:
  ~Music();
  Music(const Music&) = delete;
  Music& operator=(const Music&) = delete;

  // Starts playback from the beginning (also after Stop or after the end).
  void Play();
  // Stops playback; the tune stays loaded and may be played again.
  void Stop();
  // True while playing (a looping tune plays until stopped).
  bool Playing() const;

  // The rate at which the tune is rendered, 8000 to 192000 Hz (clamped); it is converted to the output
  // rate, so speed and pitch stay the same and only the quality changes. Default 44100.
  void SetRate(int hz);
  // Interpolation of tracker samples: 0 none, 1 linear, 2 four-point (cubic), 3 eight-tap; other values
  // are clamped to 0..3. Default 2. WAV and Ogg tunes ignore it.
  void SetInterpolation(int mode);
  // Numbered parameters: kMusicParamRate -> SetRate, kMusicParamInterpolation -> SetInterpolation;
  // other ids are ignored.
  void SetParam(int id, int value);
  // Volume of the tune in the mix, clamped to 0..1. Default 1.
  void SetVolume(float volume);
  // Whether the tune starts again at its end. Default true (a background tune repeats).
  void SetLoop(bool loop);

  // The file kind that was recognised: "mod", "xm", "s3m", "it", "wav" or "ogg".
  const std::string& Kind() const { return kind_; }

  struct Source;  // the decoder, rendered by the mixer
  // Made by LoadMusic and LoadMusicFromMemory; attaches the (stopped) source to the mixer.
  Music(Mixer& mixer, std::string kind, std::shared_ptr<Source> source);

 private:
  Mixer& mixer_;
  std::string kind_;
  std::shared_ptr<Source> source_;
};

using MusicPtr = std::unique_ptr<Music>;

// Starts the output that music plays through (the same device as the effects: StartAudio).
bool StartMusicDevice();

// A player for the tune file at `path` (a file path or any stream URL), chosen by its extension: .mod,
// .xm, .s3m, .it (tracker modules), .wav, .ogg. nullptr for another extension, a missing or unreadable
// file, or data that does not decode. The player is stopped until Play.
MusicPtr LoadMusic(const std::string& path, Mixer& mixer = DefaultMixer());

// The same from bytes in memory, with the extension given separately (e.g. "xm").
MusicPtr LoadMusicFromMemory(std::vector<std::uint8_t> bytes, std::string_view extension,
                             Mixer& mixer = DefaultMixer());

// Releases the player (stopping it) and sets `music` to nullptr; harmless when it already is.
void FreeMusic(MusicPtr& music);

}  // namespace platform::audio
