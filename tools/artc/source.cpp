/*
 * Turns text files into Params records and their values into typed results. ReadParams takes its
 * lines from ReadLines and splits them into words and keys; the Params getters then convert a
 * key's text only when asked. A fallback stands in for an absent key, not for a badly written
 * value.
 */
#include "tools/artc/source.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace artc {

std::string Params::Text(const std::string& k, const std::string& fallback) const {
  auto it = keys.find(k);
  return it == keys.end() ? fallback : it->second;
}

// Text that is not a number gives 0 rather than the fallback, as atoi reports no error; Num
// behaves alike.
int Params::Int(const std::string& k, int fallback) const {
  auto it = keys.find(k);
  return it == keys.end() ? fallback : std::atoi(it->second.c_str());
}

double Params::Num(const std::string& k, double fallback) const {
  auto it = keys.find(k);
  return it == keys.end() ? fallback : std::strtod(it->second.c_str(), nullptr);
}

// A malformed colour throws instead of using the fallback.
Rgb Params::Colour(const std::string& k, Rgb fallback) const {
  auto it = keys.find(k);
  return it == keys.end() ? fallback : ParseColour(it->second);
}

Rgb ParseColour(const std::string& text) {
  // "#ff8000" becomes 255, 128, 0; each cast keeps the low eight bits.
  if (text.size() == 7 && text[0] == '#') {
    const long v = std::strtol(text.c_str() + 1, nullptr, 16);
    return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
               static_cast<std::uint8_t>(v)};
  }
  int r = 0, g = 0, b = 0;
  char c1 = 0, c2 = 0;
  std::stringstream ss(text);
  if (!(ss >> r >> c1 >> g >> c2 >> b) || c1 != ',' || c2 != ',')
    throw std::runtime_error("bad colour '" + text + "'");
  return Make(r, g, b);
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<Params> ReadParams(const std::string& path) {
  std::vector<Params> out;
  int n = 0;
  for (const std::string& line : ReadLines(path)) {
    // Skipped lines count too, so that `line` matches the number an editor shows.
    ++n;
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::stringstream ss(line);
    Params p;
    p.line = n;
    ss >> p.head;
    std::string w;
    while (ss >> w) {
      // Only a '#' that begins a word starts a comment, so sky=#102030 survives.
      if (w[0] == '#') break;  // a trailing comment
      auto eq = w.find('=');
      if (eq == std::string::npos)
        p.words.push_back(w);
      else
        p.keys[w.substr(0, eq)] = w.substr(eq + 1);
    }
    out.push_back(std::move(p));
  }
  return out;
}

double Hash(int x, int y, int seed) {
  // Unsigned arithmetic wraps by definition, so negative coordinates work too.
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                    static_cast<std::uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  // 24 bits divided by 2^24 stay below 1, so scaling by a width cannot reach the width itself.
  return (h & 0xffffff) / 16777216.0;
}

}  // namespace artc
