#include "platform/dplay/wire.h"

#include <nettle/memops.h>

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace dp::wire {

bool DigestEqual(const std::uint8_t a[16], const std::uint8_t b[16]) { return memeql_sec(a, b, 16) != 0; }

// Challenges, tokens and instance numbers: from the kernel's random source. Should it ever fail (a kernel
// without getrandom), the standard library's device fills what is left.
void RandomBytes(std::uint8_t* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = getrandom(out + got, n - got, 0);
    if (r > 0) {
      got += std::size_t(r);
    } else if (r < 0 && errno != EINTR) {
      break;
    }
  }
  if (got == n) return;
  std::random_device rd;
  for (std::size_t i = got; i < n; i += 4) {
    std::uint32_t v = rd();
    std::size_t m = n - i < 4 ? n - i : 4;
    std::memcpy(out + i, &v, m);
  }
}

}  // namespace dp::wire
