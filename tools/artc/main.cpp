// artc: builds the game's pictures from the readable sources.
//
//   artc <art source folder> <output folder> [part ...]
//
// Parts: fonts tiles characters enemies pickups screens (default: all). The pictures are written
// below <output folder> under their embedded names, e.g. pictures/tiles.png and mopple/ninja.png.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/artc/art.h"
#include "tools/artc/png.h"

namespace artc {

void Save(const Folders& f, const std::string& name, const Canvas& image) {
  const std::filesystem::path path = std::filesystem::path(f.out) / name;
  std::filesystem::create_directories(path.parent_path());
  if (!WritePng(image, path.string())) throw std::runtime_error("cannot write " + path.string());
  // For looking at the art while drawing it: ARTC_PREVIEW=<folder> also writes enlarged copies.
  if (const char* preview = std::getenv("ARTC_PREVIEW")) {
    const int scale = image.W() >= 640 ? 1 : (image.W() >= 256 ? 2 : 4);
    std::string flat = name;
    for (char& ch : flat)
      if (ch == '/') ch = '_';
    std::filesystem::create_directories(preview);
    WritePng(image.Scaled(scale), (std::filesystem::path(preview) / flat).string());
  }
}

}  // namespace artc

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: artc <art source folder> <output folder> "
                 "[fonts|tiles|characters|enemies|pickups|screens ...]\n";
    return 2;
  }
  artc::Folders f{argv[1], argv[2]};
  std::vector<std::string> parts(argv + 3, argv + argc);
  if (parts.empty()) parts = {"fonts", "tiles", "characters", "enemies", "pickups", "screens"};
  try {
    for (const std::string& p : parts) {
      if (p == "fonts")
        artc::BuildFonts(f);
      else if (p == "tiles")
        artc::BuildTiles(f);
      else if (p == "characters")
        artc::BuildCharacters(f);
      else if (p == "enemies")
        artc::BuildEnemies(f);
      else if (p == "pickups")
        artc::BuildPickups(f);
      else if (p == "screens")
        artc::BuildScreens(f);
      else
        throw std::runtime_error("unknown part " + p);
    }
  } catch (const std::exception& e) {
    std::cerr << "artc: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
