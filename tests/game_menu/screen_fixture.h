// A fixture for the screens of the game: the embedded catalogue and pictures loaded once, a headless
// 640 x 480 back buffer, the players and fixed tables made fresh, a fake millisecond clock, and a fresh
// temporary working folder for every test (the menu writes "ip.txt" there).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/catalogue.h"
#include "game/chatpanel.h"
#include "game/gamestate.h"
#include "game/menu.h"
#include "game/players.h"
#include "game/records.h"
#include "game/room.h"
#include "game/settings.h"
#include "game/sound.h"
#include "game/sprite.h"
#include "game/tables.h"
#include "game/text.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/system/system.h"

namespace menutest {

inline std::int32_t g_now = 100000;
inline std::int32_t FakeClock() { return g_now; }

// A rectangle of the back buffer, as r, g, b per pixel (alpha left out).
struct Region {
  int x, y, w, h;
};
inline std::vector<std::uint8_t> Grab(const Region& r) {
  const std::vector<std::uint8_t> all = platform::display::ReadPixels();
  const int width = platform::display::ScreenWidth();
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(r.w * r.h * 3));
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int x = r.x; x < r.x + r.w; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
      out.insert(out.end(), {all[i], all[i + 1], all[i + 2]});
    }
  return out;
}
// How many pixels of the region are not black.
inline int LitPixels(const Region& r) {
  const std::vector<std::uint8_t> px = Grab(r);
  int lit = 0;
  for (std::size_t i = 0; i < px.size(); i += 3) lit += (px[i] | px[i + 1] | px[i + 2]) != 0;
  return lit;
}

class ScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    platform::display::OpenOptions o;
    o.headless = true;
    platform::display::Open(o);
    game::RegisterEmbeddedFiles();
    game::LoadPictures();
  }

  void SetUp() override {
    ASSERT_TRUE(game::FontImage) << "the 16-pixel font did not load";
    ASSERT_TRUE(game::SmallFontImage) << "the 8-pixel font did not load";
    old_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "vobo_menu_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);

    g_now = 100000;
    platform::sys::SetClockSource(&FakeClock);
    platform::display::SetPacing(false);
    platform::display::SetAutoMidHandle(false);
    platform::display::ResetState();
    platform::display::SetClearColour(0, 0, 0);
    platform::display::Clear();
    game::sprite::FreeAll();
    game::GameState = game::GameStateType();
    for (auto& line : game::ChatLines) line = game::ChatMessagesType();
    game::BuildFixedTables();
    game::CreatePlayers();
    game::OwnSlot = 255;
    game::SoundOn = 0;
    game::MusicIndex = 0;
    game::TuneCount = 0;
    game::TuneList[0] = "RANDOM";  // as the tune list of start-up has it
    game::QuitRequested = 0;
    game::SelectedSkin = 0;
    game::ExternalIp = "unknown";
    game::PlayerName = " Guest  ";
    game::HostIp = "";
    platform::input::FlushKeys();
  }

  void TearDown() override {
    game::sprite::FreeAll();
    platform::input::FlushKeys();
    platform::sys::SetClockSource(nullptr);
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  static std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The pixels that text16/text8 drawn alone at (x, y) in the colour leave in `where`, on a cleared
  // buffer; the buffer is cleared again afterwards.
  static std::vector<std::uint8_t> Reference16(const std::string& text, int x, int y, int r, int g, int b,
                                               const Region& where) {
    platform::display::Clear();
    game::DrawText16(text, x, y, r, g, b);
    std::vector<std::uint8_t> px = Grab(where);
    platform::display::Clear();
    return px;
  }
  static std::vector<std::uint8_t> Reference8(const std::string& text, int x, int y, int r, int g, int b,
                                              const Region& where) {
    platform::display::Clear();
    game::DrawText8(text, x, y, r, g, b);
    std::vector<std::uint8_t> px = Grab(where);
    platform::display::Clear();
    return px;
  }
  static std::vector<std::uint8_t> ReferencePlayer(int slot, const std::string& text, int x, int y,
                                                   const Region& where) {
    platform::display::Clear();
    game::DrawPlayerText(slot, text, x, y);
    std::vector<std::uint8_t> px = Grab(where);
    platform::display::Clear();
    return px;
  }

  std::filesystem::path dir_, old_;
};

}  // namespace menutest
