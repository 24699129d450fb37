// The embedded-file catalogue and the pictures of start-up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/embedded.h"
#include "game/sprite.h"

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

// The pictures of start-up (an entry stays empty when its picture failed to load).
extern Image TitleImage, MenuImage, LoadingImage;
extern Image TileImages;      // 16 x 16, 528 cells
extern Image FontImage;       // 16 x 16, 96 cells
extern Image SmallFontImage;  // 8 x 8, 96 cells
extern Image RopeImage;
extern Image PickupImages;                 // 16 x 16, 100 cells
extern Image EnemyImages32;                // 32 x 32, 288 cells
extern Image EnemyImages64;                // 64 x 64, 4 cells
extern Image EnemyImages32x64;             // 32 x 64, 4 cells
extern Image WaitingImage;                 // 32 x 32, 12 cells
extern Image GoldenImage;                  // 10 x 16, 4 cells
extern Image BlueFlagImage, RedFlagImage;  // 32 x 32, 7 cells
inline constexpr int kSkinSlots = 50;
extern std::array<Image, kSkinSlots> SkinImages;  // 0..48 filled, 49 empty
extern int32_t SkinCount;                         // 48: the highest valid character-sheet index

}  // namespace game
