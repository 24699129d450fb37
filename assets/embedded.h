// The files built into the program: pictures, character sheets, sounds, rooms and tables.
// The build embeds every file listed in assets/registrations.txt that exists under assets/data/,
// in the order of that list.
#pragma once

#include <cstddef>

namespace assets {

struct EmbeddedFile {
  const char* name;           // e.g. "pictures/tiles.png" (without the "incbin::" prefix)
  const unsigned char* data;  // the file's bytes
  std::size_t size;           // length in bytes
};

// The registrations in the order the program makes them (sounds, character sheets, pictures, maps).
// A name may appear twice; the first registration of a name is the one that counts.
const EmbeddedFile* Registrations(std::size_t* count);

// The first registration with exactly this name, or nullptr.
const EmbeddedFile* FindEmbedded(const char* name);

}  // namespace assets
