// roomc: compiles the readable room sources into the game's data files.
//
//   roomc <source folder> <data folder>
//
// Reads <source>/legend.txt, <source>/rope.table, the theme and section names of
// <source>/themes.txt and <source>/sections/*.txt, and every <source>/*.room,
// and writes <data>/maps/N.dat, <data>/maps/N_ENEMY.dat and
// <data>/maps/N_pickups.dat (only for rooms that have enemies / pickups) and
// <data>/pictures/rope.bin.  Nothing is written when any source is faulty.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "tools/roomc/room_source.h"

namespace fs = std::filesystem;

namespace {

// Binary mode passes the bytes on unchanged, so '\r' may be present and is left for the parsers to
// remove. An empty file gives an empty string, not an error.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw roomc::SourceError(path.string() + ": cannot be read");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A failed open needs no test of its own: it leaves the stream in a failed state, the write then
// does nothing, and the check below throws.
void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw roomc::SourceError(path.string() + ": cannot be written");
}

}  // namespace

// Returns 0 on success, 1 for a fault in the sources or the file system, and 2 for wrong
// arguments. All input is parsed and checked before the first output file is touched.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: roomc <source folder> <data folder>\n";
    return 2;
  }
  const fs::path source = argv[1];
  const fs::path data = argv[2];
  try {
    // The legend is built up in steps and must be finished before the rooms are parsed, because
    // ParseRoom refuses themes and sections it does not find there.
    roomc::Legend legend =
        roomc::ParseLegend(ReadFile(source / "legend.txt"), (source / "legend.txt").string());
    // Themes and sections are optional: a folder without them has rooms that name none.
    if (fs::exists(source / "themes.txt"))
      roomc::ParseThemes(ReadFile(source / "themes.txt"), (source / "themes.txt").string(), legend);
    // Directory order is unspecified, which does no harm to the result, as the names go into a
    // set.
    if (fs::is_directory(source / "sections"))
      for (const auto& entry : fs::directory_iterator(source / "sections"))
        if (entry.path().extension() == ".txt")
          roomc::ParseSections(ReadFile(entry.path()), entry.path().string(), legend);
    std::vector<std::uint8_t> rope =
        roomc::ParseRopeTable(ReadFile(source / "rope.table"), (source / "rope.table").string());

    // Both lists are indexed by room number, so they have 256 entries and entry 0 stays unused. An
    // empty text in seenIn means that the room has not been found yet.
    std::vector<roomc::RoomSource> rooms(roomc::kRoomCount + 1);
    std::vector<std::string> seenIn(roomc::kRoomCount + 1);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(source))
      if (entry.is_regular_file() && entry.path().extension() == ".room") files.push_back(entry.path());
    // Sorting makes the first fault reported the same on every system, whatever order the
    // directory is listed in.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      roomc::RoomSource room = roomc::ParseRoom(ReadFile(file), file.string(), legend);
      // ParseRoom guarantees a number within 1..255, so the index fits. The number inside the file
      // decides, not the file's name.
      if (!seenIn[room.number].empty())
        throw roomc::SourceError(file.string() + ": room " + std::to_string(room.number) +
                                 " is also defined in " + seenIn[room.number]);
      seenIn[room.number] = file.string();
      rooms[room.number] = std::move(room);
    }
    std::size_t enemies = 0, pickups = 0;
    // Every number must have a source, because the output loop below writes a file for each of
    // them.
    for (int n = 1; n <= roomc::kRoomCount; ++n) {
      if (seenIn[n].empty())
        throw roomc::SourceError(source.string() + ": room " + std::to_string(n) + " is missing");
      enemies += rooms[n].enemies.size();
      pickups += rooms[n].pickups.size();
    }
    // The limits apply to the sum over all rooms, so they can only be tested here. Exactly 800
    // enemies still pass.
    if (enemies > static_cast<std::size_t>(roomc::kMaxEnemies))
      throw roomc::SourceError("the world holds " + std::to_string(enemies) +
                               " enemies; the game keeps at most 800");
    if (pickups > static_cast<std::size_t>(roomc::kMaxPickups))
      throw roomc::SourceError("the world holds " + std::to_string(pickups) +
                               " pickups; the game keeps at most 700");

    // Output starts here. A write that fails later leaves the files already written in place.
    fs::create_directories(data / "maps");
    fs::create_directories(data / "pictures");
    for (int n = 1; n <= roomc::kRoomCount; ++n) {
      const std::string base = std::to_string(n);
      WriteFile(data / "maps" / (base + ".dat"), roomc::EncodeRoom(rooms[n]));
      // An empty result means that the room needs no table. Removing a file that does not exist is
      // not an error, so a fresh data folder works too.
      auto enemyTable = roomc::EncodeEnemies(rooms[n]);
      auto pickupTable = roomc::EncodePickups(rooms[n]);
      // A room without entries has no table at all; drop one left from an earlier build.
      if (enemyTable.empty())
        fs::remove(data / "maps" / (base + "_ENEMY.dat"));
      else
        WriteFile(data / "maps" / (base + "_ENEMY.dat"), enemyTable);
      if (pickupTable.empty())
        fs::remove(data / "maps" / (base + "_pickups.dat"));
      else
        WriteFile(data / "maps" / (base + "_pickups.dat"), pickupTable);
    }
    WriteFile(data / "pictures" / "rope.bin", rope);
    std::cout << "roomc: " << roomc::kRoomCount << " rooms, " << enemies << " enemies, " << pickups
              << " pickups\n";
  } catch (const std::exception& e) {
    // File system errors derive from std::exception as well, so they end here along with
    // SourceError.
    std::cerr << "roomc: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
