// The embedded-file catalogue and the pictures of start-up.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "assets/embedded.h"

namespace game {

// Registers the embedded files with the stream layer in registration order; a name registered
// twice keeps its first registration. Returns how many registrations were made (refusals counted).
std::size_t RegisterEmbeddedFiles();

// Sets black as the mask colour and loads every picture and character sheet into the globals;
// SkinCount := 48. A picture that fails to decode leaves its global empty, with a message on
// standard error; nothing crashes.
void LoadPictures();

// The embedded names of the character sheets SkinImages 0 to 48: entry 0 "pictures/mopple.png",
// entries 1 to 48 the registrations of the "mopple/" folder in registration order (a name that is
// registered twice fills two entries). Entries past the registrations stay empty.
std::vector<std::string> SkinSheetNames(const assets::EmbeddedFile* files, std::size_t count);

}  // namespace game
