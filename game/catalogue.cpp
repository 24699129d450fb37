// The embedded-file catalogue and the pictures loaded at start-up.
#include "game/catalogue.h"

#include <string>

#include "assets/embedded.h"
#include "game/sprite.h"
#include "game/tileattributes.h"
#include "game/util.h"
#include "platform/display/display.h"
#include "platform/stream/stream.h"

namespace game {

// Fills the global pictures from files embedded in the program. RegisterEmbeddedFiles hands those
// files to the stream layer, and LoadPictures then requests them by prefixed name without
// registering anything itself, so registration belongs first. The character sheets take their
// order from SkinSheetNames, which reads the same registration list, so a sheet's index depends on
// registration order.
Image TitleImage, MenuImage, LoadingImage;
Image TileImages, FontImage, SmallFontImage, RopeImage, PickupImages;
Image EnemyImages32, EnemyImages64, EnemyImages32x64;
Image WaitingImage, GoldenImage, BlueFlagImage, RedFlagImage;
std::array<Image, kSkinSlots> SkinImages;
int32_t SkinCount = 48;

std::size_t RegisterEmbeddedFiles() {
  std::size_t count = 0;
  const assets::EmbeddedFile* files = assets::Registrations(&count);
  for (std::size_t i = 0; i < count; ++i) {
    // A name registered again is refused: the first registration counts.
    platform::stream::RegisterEmbedded(files[i].name, files[i].data, files[i].size);
  }
  return count;
}

namespace {

constexpr int kMasked = display::kImageMasked;
const std::string kIncbin = "incbin::";

// Cuts a sheet into `cells` frames of w by h, starting at frame 0, with masking on.
Image Strip(const char* name, int w, int h, int cells) {
  return UtilType::LoadAnimImage(kIncbin + name, w, h, 0, cells, kMasked);
}

}  // namespace

void LoadPictures() {
  // Precedes the loads so that black is already the mask colour when the masked pictures are made.
  display::SetMaskColour(0, 0, 0);
  TitleImage = display::LoadImage(kIncbin + "pictures/title.png", display::kImageDefault);
  MenuImage = UtilType::LoadImage(kIncbin + "pictures/selectmopple.png", display::kImageDefault);
  LoadingImage = UtilType::LoadImage(kIncbin + "pictures/loading.png", display::kImageDefault);
  TileImages = Strip("pictures/tiles.png", 16, 16, kTileIdLimit);
  FontImage = Strip("pictures/font.png", 16, 16, 96);
  SmallFontImage = Strip("pictures/font2.png", 8, 8, 96);
  RopeImage = UtilType::LoadImage(kIncbin + "pictures/rope.png", kMasked);
  PickupImages = Strip("pictures/pickups.png", 16, 16, 100);
  EnemyImages32 = Strip("pictures/32x32.png", 32, 32, 288);
  EnemyImages64 = Strip("pictures/64x64.png", 64, 64, 4);
  EnemyImages32x64 = Strip("pictures/32x64.png", 32, 64, 4);
  WaitingImage = Strip("pictures/connect.png", 32, 32, 12);
  GoldenImage = Strip("pictures/goldenmopple.png", 10, 16, 4);
  BlueFlagImage = Strip("pictures/flag_blue.png", 32, 32, 7);
  RedFlagImage = Strip("pictures/flag_red.png", 32, 32, 7);

  // Emptied first because the loop below loads only into empty entries; a repeated call would
  // otherwise keep the old sheets.
  for (auto& skin : SkinImages) skin.reset();
  std::size_t count = 0;
  const assets::EmbeddedFile* files = assets::Registrations(&count);
  const std::vector<std::string> names = SkinSheetNames(files, count);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    // A sheet registered twice shows the very same picture in both entries.
    for (std::size_t j = 0; j < i; ++j)
      if (names[j] == names[i]) SkinImages[i] = SkinImages[j];
    // Still empty means no earlier entry of the same name supplied a picture, so a sheet whose
    // first load failed is tried again here.
    if (!SkinImages[i]) SkinImages[i] = Strip(names[i].c_str(), 20, 32, 4);
  }
  SkinCount = 48;
}

std::vector<std::string> SkinSheetNames(const assets::EmbeddedFile* files, std::size_t count) {
  // The size is fixed at 49 even with no files, so an index is valid whether or not a sheet exists
  // for it.
  std::vector<std::string> names(49);
  names[0] = "pictures/mopple.png";
  std::size_t entry = 1;
  // Stops once 48 folder sheets are found; later ones are ignored.
  for (std::size_t i = 0; files && i < count && entry < names.size(); ++i) {
    const std::string name = files[i].name ? files[i].name : "";
    // rfind from position 0 tests the prefix alone: "mopple/a.png" matches, "pictures/mopple.png"
    // does not.
    if (name.rfind("mopple/", 0) == 0) names[entry++] = name;
  }
  return names;
}

}  // namespace game
