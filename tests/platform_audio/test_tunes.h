// Small audio files made in code for the audio tests and benchmarks: Ogg Vorbis (through vorbisenc),
// a ProTracker module and a WAV file.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace testtunes {

// A sine tone of `frames` frames at `rate`, `channels` 1 or 2, peak `amplitude` (0..1), as Ogg Vorbis.
inline std::vector<std::uint8_t> MakeOggSine(int frames, int rate = 44100, int channels = 1,
                                             double freq = 440.0, float amplitude = 0.5f) {
  std::vector<std::uint8_t> out;
  auto writePage = [&out](const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
  };

  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.3f) != 0) {
    vorbis_info_clear(&vi);
    return out;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 12345);

  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  ogg_page page;
  while (ogg_stream_flush(&os, &page) != 0) writePage(page);

  const double kTwoPi = 6.283185307179586;
  int done = 0;
  bool eos = false;
  while (!eos) {
    const int chunk = std::min(1024, frames - done);
    if (chunk > 0) {
      float** buffer = vorbis_analysis_buffer(&vd, chunk);
      for (int i = 0; i < chunk; ++i) {
        const float v = amplitude * static_cast<float>(std::sin(kTwoPi * freq * (done + i) / rate));
        for (int c = 0; c < channels; ++c) buffer[c][i] = v;
      }
      vorbis_analysis_wrote(&vd, chunk);
      done += chunk;
    } else {
      vorbis_analysis_wrote(&vd, 0);  // end of data
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet) == 1) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page) != 0) {
          writePage(page);
          if (ogg_page_eos(&page) != 0) eos = true;
        }
      }
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

// A four-channel ProTracker module ("M.K.") of one pattern: a looped square-wave instrument playing a
// little arpeggio on all four channels. `patterns` copies of the pattern are put in the order list.
inline std::vector<std::uint8_t> MakeModule(int patterns = 1) {
  std::vector<std::uint8_t> mod;
  auto put = [&mod](const std::string& s, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) mod.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
  };
  auto putBE16 = [&mod](unsigned v) {
    mod.push_back(static_cast<std::uint8_t>(v >> 8));
    mod.push_back(static_cast<std::uint8_t>(v));
  };
  constexpr unsigned kSampleBytes = 64;
  put("test tune", 20);
  for (int s = 0; s < 31; ++s) {
    put(s == 0 ? "square" : "", 22);
    putBE16(s == 0 ? kSampleBytes / 2 : 0);  // length in words
    mod.push_back(0);                        // finetune
    mod.push_back(s == 0 ? 48 : 0);          // volume 0-64
    putBE16(0);                              // loop start in words
    putBE16(s == 0 ? kSampleBytes / 2 : 1);  // loop length in words (1 = no loop)
  }
  patterns = std::max(1, std::min(patterns, 128));
  mod.push_back(static_cast<std::uint8_t>(patterns));  // song length
  mod.push_back(127);
  for (int i = 0; i < 128; ++i) mod.push_back(0);  // every position plays pattern 0
  put("M.K.", 4);
  const unsigned periods[] = {428, 339, 285, 214};  // C, E, G, C an octave up
  for (int row = 0; row < 64; ++row) {
    for (int ch = 0; ch < 4; ++ch) {
      const bool note = row % 4 == 0;
      const unsigned period = note ? periods[(row / 4 + ch) % 4] : 0;
      const unsigned sample = note ? 1 : 0;
      mod.push_back(static_cast<std::uint8_t>((sample & 0xF0) | ((period >> 8) & 0x0F)));
      mod.push_back(static_cast<std::uint8_t>(period & 0xFF));
      mod.push_back(static_cast<std::uint8_t>(((sample & 0x0F) << 4) | 0));
      mod.push_back(0);
    }
  }
  for (unsigned i = 0; i < kSampleBytes; ++i) mod.push_back(i < kSampleBytes / 2 ? 0x60 : 0xA0);  // signed
  return mod;
}

// A FastTracker 2 module (XM) of `channels` channels and one 64-row pattern: one instrument with a
// looped square-wave sample playing chords. Written the long way (no packed notes).
inline std::vector<std::uint8_t> MakeXm(int channels = 8) {
  channels = std::max(2, std::min(channels, 32)) & ~1;  // an even count
  std::vector<std::uint8_t> x;
  auto put = [&x](const std::string& s, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) x.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
  };
  auto put16 = [&x](unsigned v) {
    x.push_back(static_cast<std::uint8_t>(v));
    x.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto put32 = [&x](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) x.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto zeros = [&x](std::size_t n) { x.insert(x.end(), n, 0); };

  put("Extended Module: ", 17);
  put("test tune", 20);
  x.push_back(0x1A);
  put("vobo tests", 20);
  put16(0x0104);
  put32(276);  // header size from here on
  put16(1);    // song length
  put16(0);    // restart position
  put16(static_cast<unsigned>(channels));
  put16(1);    // patterns
  put16(1);    // instruments
  put16(1);    // linear frequency table
  put16(6);    // ticks per row
  put16(125);  // beats per minute
  zeros(256);  // order table: pattern 0

  // Pattern 0, unpacked: note, instrument, volume, effect, parameter for every channel of every row.
  const unsigned rows = 64;
  put32(9);
  x.push_back(0);
  put16(rows);
  put16(rows * static_cast<unsigned>(channels) * 5);
  const unsigned chord[] = {49, 53, 56, 61};  // C-4, E-4, G-4, C-5
  for (unsigned r = 0; r < rows; ++r) {
    for (int c = 0; c < channels; ++c) {
      const bool note = r % 8 == 0;
      x.push_back(static_cast<std::uint8_t>(note ? chord[(r / 8 + static_cast<unsigned>(c)) % 4] : 0));
      x.push_back(static_cast<std::uint8_t>(note ? 1 : 0));
      x.push_back(0);
      x.push_back(0);
      x.push_back(0);
    }
  }

  // Instrument 1 with one sample.
  constexpr std::uint32_t kSampleBytes = 64;
  const std::size_t instrumentStart = x.size();
  put32(263);
  put("square", 22);
  x.push_back(0);
  put16(1);        // samples
  put32(40);       // sample header size
  zeros(96);       // every note plays sample 0
  zeros(48 + 48);  // no envelopes
  zeros(2 + 6 + 2 + 4);
  put16(0);  // fade-out
  zeros(263 - (x.size() - instrumentStart));
  put32(kSampleBytes);
  put32(0);             // loop start
  put32(kSampleBytes);  // loop length
  x.push_back(40);      // volume 0-64
  x.push_back(0);       // finetune
  x.push_back(1);       // forward loop, 8-bit
  x.push_back(128);     // panning
  x.push_back(0);       // relative note
  x.push_back(0);
  put("square", 22);
  // 8-bit samples are stored as differences from the previous value.
  std::int8_t previous = 0;
  for (std::uint32_t i = 0; i < kSampleBytes; ++i) {
    const std::int8_t v = i < kSampleBytes / 2 ? 80 : -80;
    x.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(v - previous)));
    previous = v;
  }
  return x;
}

// A 16-bit PCM WAV of a constant level, `frames` frames at `rate`, `channels` 1 or 2.
inline std::vector<std::uint8_t> MakeWav(int frames, int rate, int channels, std::int16_t level) {
  std::vector<std::uint8_t> w;
  auto put32 = [&w](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto put16 = [&w](std::uint32_t v) {
    w.push_back(static_cast<std::uint8_t>(v));
    w.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames * channels * 2);
  w.insert(w.end(), {'R', 'I', 'F', 'F'});
  put32(36 + dataBytes);
  w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(16);
  put16(1);  // PCM
  put16(static_cast<std::uint32_t>(channels));
  put32(static_cast<std::uint32_t>(rate));
  put32(static_cast<std::uint32_t>(rate * channels * 2));
  put16(static_cast<std::uint32_t>(channels * 2));
  put16(16);
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  put32(dataBytes);
  for (int i = 0; i < frames * channels; ++i) put16(static_cast<std::uint16_t>(level));
  return w;
}

}  // namespace testtunes
