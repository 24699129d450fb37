// The title screen: Space, or else Esc, leaves it; its line flickers in shades of red.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/catalogue.h"
#include "game/script.h"
#include "game/title.h"
#include "screen_fixture.h"

namespace menutest {
namespace {

namespace input = platform::input;

const Region kPressLine{0, 440, 640, 40};

class Title : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    saved_ = game::TitleImage;
    game::TitleImage = nullptr;  // the line is then drawn on black
  }
  void TearDown() override {
    game::TitleImage = saved_;
    ScreenTest::TearDown();
  }
  // The brightest red of the drawn line, or -1 when a pixel of it is not a shade of pure red.
  static int LineRed() {
    const std::vector<std::uint8_t> px = Grab(kPressLine);
    int red = 0;
    for (std::size_t i = 0; i < px.size(); i += 3) {
      if (px[i + 1] != 0 || px[i + 2] != 0) return -1;
      if (px[i] > red) red = px[i];
    }
    return red;
  }
  game::Image saved_;
};

TEST_F(Title, SpaceOrEscLeavesTheTitle) {
  const char* scripts[] = {"<Space>", "<wait><wait><Esc>", "abc<Enter><F1><Space>"};
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    game::StartKeyScript(script);
    game::TitleScreen();
    EXPECT_FALSE(game::KeyScriptRunning()) << "the title ends only at its key";
  }
}

TEST_F(Title, EscIsNotReadWhenSpaceWasHit) {
  input::InjectKeyPress(input::Key::Space);
  input::InjectKeyPress(input::Key::Esc);
  game::TitleScreen();
  EXPECT_EQ(input::KeyHit(input::Key::Esc), 1);
}

TEST_F(Title, PressLineFlickersInRed) {
  std::set<int> reds;
  for (int frame = 0; frame < 24; ++frame) {
    input::InjectKeyPress(input::Key::Space);
    game::TitleScreen();  // draws one frame, then sees the key
    const int red = LineRed();
    ASSERT_GE(red, 100) << "frame " << frame;
    ASSERT_LE(red, 255);
    reds.insert(red);
    const std::vector<std::uint8_t> drawn = Grab(kPressLine);
    EXPECT_EQ(drawn, Reference16(" ** PRESS SPACE TO START **", 90, 450, red, 0, 0, kPressLine));
  }
  EXPECT_GT(reds.size(), 1u) << "the red is drawn anew each frame";
}

}  // namespace
}  // namespace menutest
