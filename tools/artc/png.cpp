/*
 * Builds a complete PNG in memory and then writes it to disk in a single call. WritePng chooses
 * between palette and RGB, lays the pixels out as bytes, puts a filter byte before each row,
 * deflates the result and wraps the pieces in chunks. FilterRows, helped by Paeth, serves the RGB
 * path alone. The chunks have to be added in the order header, palette if there is one, data, end.
 */
#include "tools/artc/png.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

namespace artc {
namespace {

void Put32(std::vector<unsigned char>& v, std::uint32_t x) {
  v.push_back(static_cast<unsigned char>(x >> 24));
  v.push_back(static_cast<unsigned char>(x >> 16));
  v.push_back(static_cast<unsigned char>(x >> 8));
  v.push_back(static_cast<unsigned char>(x));
}

// The length field counts the data alone, but the checksum covers the type as well, so the two are
// joined in body before crc32 runs. type must point at four readable characters.
void Chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
  Put32(out, static_cast<std::uint32_t>(data.size()));
  std::vector<unsigned char> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  Put32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// Returns whichever neighbour lies nearest to a + b - c. With a 10, b 20 and c 12, p is 18, the
// distances are 8, 2 and 6, and b wins. Ties go to a, then b; a decoder uses the same order, so it
// must not change.
int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Filters each row with the filter type that gives the smallest sum of absolute values.
std::vector<unsigned char> FilterRows(const std::vector<unsigned char>& raw, int rowBytes, int bpp,
                                      int rows) {
  std::vector<unsigned char> out;
  std::vector<unsigned char> zero(rowBytes, 0);
  for (int y = 0; y < rows; ++y) {
    const unsigned char* cur = &raw[static_cast<std::size_t>(y) * rowBytes];
    const unsigned char* up = y > 0 ? &raw[static_cast<std::size_t>(y - 1) * rowBytes] : zero.data();
    std::vector<unsigned char> best;
    long bestSum = -1;
    for (int f = 0; f < 5; ++f) {
      std::vector<unsigned char> line(1 + rowBytes);
      line[0] = static_cast<unsigned char>(f);
      long sum = 0;
      for (int i = 0; i < rowBytes; ++i) {
        // Neighbours outside the picture count as 0. Stepping back by bpp rather than 1 predicts
        // red from red, green from green and blue from blue.
        const int a = i >= bpp ? cur[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
        int pred = 0;
        if (f == 1)
          pred = a;
        else if (f == 2)
          pred = b;
        else if (f == 3)
          pred = (a + b) / 2;
        else if (f == 4)
          pred = Paeth(a, b, c);
        // The difference wraps modulo 256, which the decoder undoes by adding. 3 - 5 is stored as
        // 254 and counts as 2 in the sum.
        const unsigned char v = static_cast<unsigned char>(cur[i] - pred);
        line[1 + i] = v;
        sum += v < 128 ? v : 256 - v;
      }
      // The strict comparison keeps the lowest filter number on a tie.
      if (bestSum < 0 || sum < bestSum) {
        bestSum = sum;
        best = std::move(line);
      }
    }
    out.insert(out.end(), best.begin(), best.end());
  }
  return out;
}

}  // namespace

bool WritePng(const Canvas& image, const std::string& path) {
  const int w = image.W(), h = image.H();
  // Palette in order of first appearance, so it is stable.
  std::map<std::uint32_t, int> index;
  std::vector<Rgb> palette;
  for (const Rgb& c : image.Pixels()) {
    const std::uint32_t key = (c.r << 16) | (c.g << 8) | c.b;
    if (index.emplace(key, static_cast<int>(palette.size())).second) palette.push_back(c);
    // A 257th colour already rules the palette out. The half-filled index and palette are not read
    // after that.
    if (palette.size() > 256) break;
  }
  const bool indexed = palette.size() <= 256;
  std::vector<unsigned char> raw;
  raw.reserve(static_cast<std::size_t>(w) * h * 3);
  for (const Rgb& c : image.Pixels()) {
    if (indexed) {
      raw.push_back(static_cast<unsigned char>(index[(c.r << 16) | (c.g << 8) | c.b]));
    } else {
      raw.push_back(c.r);
      raw.push_back(c.g);
      raw.push_back(c.b);
    }
  }
  // Palette pictures compress best unfiltered; RGB pictures by the adaptive filter.
  std::vector<unsigned char> filtered;
  if (indexed) {
    for (int y = 0; y < h; ++y) {
      filtered.push_back(0);
      filtered.insert(filtered.end(), raw.begin() + static_cast<long>(y) * w,
                      raw.begin() + static_cast<long>(y + 1) * w);
    }
  } else {
    filtered = FilterRows(raw, w * 3, 3, h);
  }
  // zlen goes in as the capacity of z and comes back as the number of bytes used, hence the resize
  // afterwards.
  uLongf zlen = compressBound(static_cast<uLong>(filtered.size()));
  std::vector<unsigned char> z(zlen);
  if (compress2(z.data(), &zlen, filtered.data(), static_cast<uLong>(filtered.size()), 9) != Z_OK)
    return false;
  z.resize(zlen);

  std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<unsigned char> ihdr;
  Put32(ihdr, static_cast<std::uint32_t>(w));
  Put32(ihdr, static_cast<std::uint32_t>(h));
  ihdr.push_back(8);                // bit depth
  ihdr.push_back(indexed ? 3 : 2);  // colour type: palette or RGB
  ihdr.push_back(0);
  ihdr.push_back(0);
  ihdr.push_back(0);
  Chunk(out, "IHDR", ihdr);
  if (indexed) {
    std::vector<unsigned char> plte;
    for (const Rgb& c : palette) {
      plte.push_back(c.r);
      plte.push_back(c.g);
      plte.push_back(c.b);
    }
    Chunk(out, "PLTE", plte);
  }
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", {});
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(f);
}

}  // namespace artc
