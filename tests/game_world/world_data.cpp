/*
 * Reads the built room files and their optional enemy and pickup tables into Room values for the
 * tests. LoadWorld slices the bytes at fixed offsets, with U16 for the two-byte numbers, and keeps
 * the raw bytes beside the decoded fields so that tests can check both. A missing or short room
 * file is noted in problems, and that room's tables are then not read.
 */
#include "tests/game_world/world_data.h"

#include <fstream>
#include <iterator>

namespace worldtest {
namespace {

// Low byte first; a read past the end gives 0 instead of failing.
int U16(const std::vector<std::uint8_t>& b, std::size_t at) {
  if (at + 1 >= b.size()) return 0;
  return b[at] | (b[at + 1] << 8);
}

std::string Trim(const std::string& s) {
  std::size_t a = 0, e = s.size();
  while (a < e && static_cast<unsigned char>(s[a]) <= 32) ++a;
  while (e > a && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(a, e - a);
}

}  // namespace

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<Room> LoadWorld(const std::filesystem::path& dataFolder, std::vector<std::string>* problems) {
  std::vector<Room> rooms(256);
  for (int n = 1; n <= 255; ++n) {
    Room& room = rooms[n];
    room.number = n;
    const auto maps = dataFolder / "maps";
    const auto file = maps / (std::to_string(n) + ".dat");
    if (!std::filesystem::exists(file)) {
      problems->push_back(file.string() + " is missing");
      continue;
    }
    room.bytes = ReadBytes(file);
    const auto& b = room.bytes;
    // 2 header bytes, 512 tiles of 2 bytes, 4 exits, 33 name characters and one more byte make
    // 1064; a shorter file would be read past its end below.
    if (b.size() < 1064) {
      problems->push_back(file.string() + " is too short");
      continue;
    }
    room.version = b[1] == '4' ? 4 : (b[1] == '3' ? 3 : 0);
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) room.tiles[r][c] = U16(b, 2 + 2 * (r * kColumns + c));
    for (int e = 0; e < 4; ++e) room.exits[e] = b[1026 + e];
    room.name = Trim(std::string(b.begin() + 1030, b.begin() + 1063));
    room.rope = room.version == 4 && b[1063] == 'Y';

    const auto enemyFile = maps / (std::to_string(n) + "_ENEMY.dat");
    if (std::filesystem::exists(enemyFile)) {
      room.enemyBytes = ReadBytes(enemyFile);
      const auto& e = *room.enemyBytes;
      // The stored number is one less than the count. The loop also stops at the last whole
      // 19-byte record, so a table cut short yields fewer enemies than it announces.
      int count = U16(e, 2) + 1;
      for (int j = 0; j < count && 4 + 19 * (j + 1) <= static_cast<int>(e.size()); ++j) {
        std::size_t at = 4 + 19 * j;
        room.enemies.push_back(Enemy{U16(e, at), U16(e, at + 2), e[at + 4], U16(e, at + 5), U16(e, at + 7),
                                     U16(e, at + 9), U16(e, at + 11), e[at + 13], e[at + 14], e[at + 18]});
      }
    }
    const auto pickupFile = maps / (std::to_string(n) + "_pickups.dat");
    if (std::filesystem::exists(pickupFile)) {
      room.pickupBytes = ReadBytes(pickupFile);
      const auto& p = *room.pickupBytes;
      int count = U16(p, 2) + 1;
      for (int j = 0; j < count && 4 + 5 * (j + 1) <= static_cast<int>(p.size()); ++j) {
        std::size_t at = 4 + 5 * j;
        room.pickups.push_back(Pickup{U16(p, at), U16(p, at + 2), p[at + 4]});
      }
    }
  }
  return rooms;
}

int EnemyWidth(int kind) { return kind == 71 ? 64 : 32; }
int EnemyHeight(int kind) { return kind == 70 || kind == 71 ? 64 : 32; }
bool EnemyKills(int kind) { return kind != 72; }

}  // namespace worldtest
