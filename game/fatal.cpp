/*
 * Prints a last message, flushes it and exits without returning.
 */
#include "game/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace game {

void FatalError(const Text& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::exit(-1);
}

}  // namespace game
