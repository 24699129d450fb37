// A small, independent reader of the built world files for the world tests
// (kept apart from the game's own loader on purpose).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace worldtest {

inline constexpr int kColumns = 32;
inline constexpr int kRows = 16;

struct Enemy {
  int x, y, kind, minX, minY, maxX, maxY, direction, speedCode, movement;
};

struct Pickup {
  int x, y, kind;
};

struct Room {
  int number = 0;
  std::vector<std::uint8_t> bytes;                       // the room file as built
  int version = 0;                                       // 3 or 4
  std::array<std::array<int, kColumns>, kRows> tiles{};  // [row][column]
  std::array<int, 4> exits{};                            // up, right, down, left
  std::string name;                                      // trimmed
  bool rope = false;
  std::optional<std::vector<std::uint8_t>> enemyBytes, pickupBytes;
  std::vector<Enemy> enemies;
  std::vector<Pickup> pickups;

  int Id(int column, int row) const {
    if (column < 0 || column >= kColumns || row < 0 || row >= kRows) return 0;
    return tiles[row][column];
  }
};

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);

// All 255 rooms (index 0 unused) from a data folder holding maps/.
// Malformed files are reported through `problems` and read as far as possible.
std::vector<Room> LoadWorld(const std::filesystem::path& dataFolder, std::vector<std::string>* problems);

// Width and height of an enemy kind's picture.
int EnemyWidth(int kind);
int EnemyHeight(int kind);
bool EnemyKills(int kind);  // carriers never kill

}  // namespace worldtest
