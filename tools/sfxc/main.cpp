// sfxc: synthesizes short retro sound effects from a parameter file and encodes them as Ogg Vorbis.
//
//   sfxc <effects.txt> <output folder>
//
// Each non-comment line of the parameter file describes one effect:
//   <file name> key=value key=value ...
// Keys (all optional except dur):
//   wave=square|saw|triangle|sine|noise   oscillator shape (default square)
//   dur=<s>            length in seconds
//   f0=<Hz> f1=<Hz>    start and end pitch; the pitch slides exponentially from f0 to f1
//   steps=<Hz,Hz,..>   instead of a slide: play these pitches one after another, step=<s> each
//   duty=<0..1>        pulse width of the square wave
//   vib=<Hz> vibdepth=<semitones>
//   noise=<0..1>       amount of white noise mixed in
//   attack=<s> release=<s> vol=<0..1>
// The output is deterministic: fixed noise seed, fixed Vorbis quality and a fixed stream serial.
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

struct Effect {
  std::string file;
  std::map<std::string, std::string> keys;
  double Num(const std::string& k, double fallback) const {
    auto it = keys.find(k);
    return it == keys.end() ? fallback : std::strtod(it->second.c_str(), nullptr);
  }
  std::string Text(const std::string& k, const std::string& fallback) const {
    auto it = keys.find(k);
    return it == keys.end() ? fallback : it->second;
  }
};

// Small deterministic noise source, so a rebuild gives the same samples.
struct Lcg {
  std::uint32_t state = 0x1234567u;
  double Next() {
    state = state * 1664525u + 1013904223u;
    return (static_cast<double>(state >> 8) / 8388608.0) - 1.0;
  }
};

std::vector<float> Synthesize(const Effect& e) {
  const double dur = e.Num("dur", 0.3);
  const std::size_t n = static_cast<std::size_t>(dur * kRate);
  const std::string wave = e.Text("wave", "square");
  const double f0 = e.Num("f0", 440), f1 = e.Num("f1", f0);
  const double duty = e.Num("duty", 0.5);
  const double vibHz = e.Num("vib", 0), vibDepth = e.Num("vibdepth", 0);
  const double noiseMix = e.Num("noise", 0);
  const double attack = e.Num("attack", 0.005), release = e.Num("release", dur * 0.5);
  const double vol = e.Num("vol", 0.5);
  const double stepLen = e.Num("step", 0.06);
  std::vector<double> steps;
  {
    std::stringstream ss(e.Text("steps", ""));
    std::string item;
    while (std::getline(ss, item, ',')) {
      if (!item.empty()) steps.push_back(std::strtod(item.c_str(), nullptr));
    }
  }
  Lcg rng;
  std::vector<float> out(n);
  double phase = 0;
  double held = 0;  // sample-and-hold noise gives a crunchier, pitched noise
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double f;
    if (!steps.empty()) {
      std::size_t s = static_cast<std::size_t>(t / stepLen);
      f = steps[s < steps.size() ? s : steps.size() - 1];
    } else {
      f = f0 * std::pow(f1 / f0, t / dur);
    }
    if (vibHz > 0) f *= std::pow(2.0, vibDepth * std::sin(2 * kPi * vibHz * t) / 12.0);
    const double before = phase;
    phase += f / kRate;
    phase -= std::floor(phase);
    double v;
    if (wave == "saw")
      v = 2 * phase - 1;
    else if (wave == "triangle")
      v = phase < 0.5 ? 4 * phase - 1 : 3 - 4 * phase;
    else if (wave == "sine")
      v = std::sin(2 * kPi * phase);
    else if (wave == "noise") {
      if (phase < before) held = rng.Next();
      v = held;
    } else
      v = phase < duty ? 1.0 : -1.0;
    if (noiseMix > 0) v = v * (1 - noiseMix) + rng.Next() * noiseMix;
    double env = 1.0;
    if (t < attack) env = t / attack;
    if (t > dur - release) env *= std::max(0.0, (dur - t) / release);
    out[i] = static_cast<float>(v * env * vol);
  }
  return out;
}

bool Encode(const std::vector<float>& pcm, const std::string& path, int serial) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, 1, kRate, 0.1f) != 0) return false;
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_comment_add_tag(&vc, "ENCODER", "sfxc");
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, serial);

  std::ofstream f(path, std::ios::binary);
  if (!f) return false;
  auto writePage = [&](const ogg_page& og) {
    f.write(reinterpret_cast<const char*>(og.header), og.header_len);
    f.write(reinterpret_cast<const char*>(og.body), og.body_len);
  };
  ogg_packet header, comm, code;
  vorbis_analysis_headerout(&vd, &vc, &header, &comm, &code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comm);
  ogg_stream_packetin(&os, &code);
  ogg_page og;
  while (ogg_stream_flush(&os, &og) != 0) writePage(og);

  std::size_t pos = 0;
  bool eos = false;
  while (!eos) {
    const std::size_t chunk = std::min<std::size_t>(1024, pcm.size() - pos);
    if (chunk == 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(chunk));
      for (std::size_t i = 0; i < chunk; ++i) buf[0][i] = pcm[pos + i];
      vorbis_analysis_wrote(&vd, static_cast<int>(chunk));
      pos += chunk;
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op) == 1) {
        ogg_stream_packetin(&os, &op);
        while (!eos && ogg_stream_pageout(&os, &og) != 0) {
          writePage(og);
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: sfxc <effects.txt> <output folder>\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "sfxc: cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::filesystem::path outDir = std::filesystem::path(argv[2]) / "sounds";
  std::filesystem::create_directories(outDir);
  std::string line;
  int serial = 1000;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    std::stringstream ss(line);
    Effect e;
    ss >> e.file;
    if (e.file.empty()) continue;
    if (e.file.find('/') != std::string::npos || e.file.find("..") != std::string::npos) {
      std::cerr << "sfxc: line " << lineNo << ": bad file name " << e.file << "\n";
      return 1;
    }
    std::string kv;
    while (ss >> kv) {
      auto eq = kv.find('=');
      if (eq == std::string::npos) {
        std::cerr << "sfxc: line " << lineNo << ": expected key=value, got " << kv << "\n";
        return 1;
      }
      e.keys[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    if (!Encode(Synthesize(e), (outDir / e.file).string(), serial++)) {
      std::cerr << "sfxc: cannot encode " << e.file << "\n";
      return 1;
    }
  }
  return 0;
}
