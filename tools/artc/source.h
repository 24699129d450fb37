// Reading the readable art sources: parameter lines and colours.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/artc/canvas.h"

namespace artc {

// One line of a parameter file: "<head> word word key=value key=value ...".
struct Params {
  std::string head;
  std::vector<std::string> words;
  std::map<std::string, std::string> keys;
  int line = 0;

  bool Has(const std::string& k) const { return keys.count(k) != 0; }
  std::string Text(const std::string& k, const std::string& fallback = "") const;
  int Int(const std::string& k, int fallback) const;
  double Num(const std::string& k, double fallback) const;
  Rgb Colour(const std::string& k, Rgb fallback) const;
};

// Reads a parameter file; blank lines and lines starting with '#' are skipped.
std::vector<Params> ReadParams(const std::string& path);

// "r,g,b" or "#rrggbb".
Rgb ParseColour(const std::string& text);

// Reads the whole file as lines (without line ends).
std::vector<std::string> ReadLines(const std::string& path);

// Deterministic pseudo-random number from integer coordinates, 0 to 1.
double Hash(int x, int y, int seed);

}  // namespace artc
