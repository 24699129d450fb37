#include "platform/dplay/wire.h"

#include <nettle/memops.h>

#include <random>

namespace dp::wire {

bool DigestEqual(const std::uint8_t a[16], const std::uint8_t b[16]) { return memeql_sec(a, b, 16) != 0; }

void RandomBytes(std::uint8_t* out, std::size_t n) {
  std::random_device rd;
  for (std::size_t i = 0; i < n; i += 4) {
    std::uint32_t v = rd();
    std::size_t m = n - i < 4 ? n - i : 4;
    std::memcpy(out + i, &v, m);
  }
}

}  // namespace dp::wire
