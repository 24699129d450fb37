// The window's close button before any session: on the title, at the "Fullscreen ?: " prompt, in the
// main menu and its prompts it ends the program as quitting from the menu does (the settings file
// written, exit status 0); it is never kept for the next session.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "game/gamestate.h"
#include "game/menu.h"
#include "game/script.h"
#include "game/settings.h"
#include "game/sprite.h"
#include "game/startup.h"
#include "game/title.h"
#include "screen_fixture.h"

namespace menutest {
namespace {

namespace input = platform::input;

class CloseButton : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    input::CloseRequested();  // none left over from another test
    game::PlayerName = " Guest  ";
    game::HostIp = "10.1.2.3";
    game::SelectedSkin = 0;
  }
  void TearDown() override {
    game::StartKeyScript("");
    input::CloseRequested();
    ScreenTest::TearDown();
  }
};

// The program ends inside these screens, so each case runs in a child process that starts in this
// test's working folder; the settings file it leaves there is then read. The keys after the close
// would leave the screen in the usual way, should the close be ignored.
struct ScreenCase {
  const char* name;
  const char* script;
  std::function<void()> screen;
  const char* ipFile;
};

TEST_F(CloseButton, EndsTheProgramBeforeAnySession) {
  const ScreenCase cases[] = {
      {"title", "<wait><close><wait><Space>", [] { game::TitleScreen(); }, " Guest  \r\n10.1.2.3\r\n0\r\n"},
      {"fullscreen prompt", "<close><wait><Enter>", [] { game::AskFullScreen(); },
       " Guest  \r\n10.1.2.3\r\n0\r\n"},
      // The settings are the ones of the menu: a line typed at the name prompt is dropped.
      {"name prompt", "<Right><F1>Bo<close><wait><Enter><F10>", [] { game::MainMenu(); },
       " Guest  \r\n10.1.2.3\r\n1\r\n"},
      {"host address prompt", "<F4>9.9<close><wait><Backspace><Backspace><Backspace><Enter>",
       [] { game::MainMenu(); }, " Guest  \r\n10.1.2.3\r\n0\r\n"},
  };
  GTEST_FLAG_SET(death_test_style, "fast");  // the child keeps this test's working folder
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("ip.txt");
    EXPECT_EXIT(
        {
          game::StartKeyScript(c.script);
          c.screen();
          std::exit(3);  // the screen returned: the close did not end the program
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile("ip.txt"), c.ipFile);
  }
}

// In the menu the close button is a quit like F10, read before the keys that start a session.
TEST_F(CloseButton, QuitsTheMenuBeforeASessionStarts) {
  const input::Key withKeys[] = {input::Key::Unknown, input::Key::F2, input::Key::F10};
  for (const input::Key key : withKeys) {
    SCOPED_TRACE("with key " + std::string(input::KeyName(key)));
    game::sprite::FreeAll();
    game::QuitRequested = 0;
    game::EnterMenu();
    ASSERT_TRUE(game::MenuFrame());
    input::InjectCloseRequest();
    if (key != input::Key::Unknown) input::InjectKeyPress(key);
    EXPECT_FALSE(game::MenuFrame());
    EXPECT_EQ(game::QuitRequested, 1);
    EXPECT_EQ(game::GameState.singlePlayer, 0);
    EXPECT_FALSE(input::CloseRequested()) << "the request must not reach the next session";
    game::LeaveMenu();
  }
  // A whole visit: the menu's leaving steps write the settings as for F10.
  game::sprite::FreeAll();
  game::QuitRequested = 0;
  std::filesystem::remove("ip.txt");
  game::StartKeyScript("<Right><Right><close><wait><F2>");
  game::MainMenu();
  EXPECT_EQ(game::QuitRequested, 1);
  EXPECT_EQ(ReadFile("ip.txt"), " Guest  \r\n10.1.2.3\r\n2\r\n");
}

}  // namespace
}  // namespace menutest
