/*
 * Types into the line editor and answers the two start-up questions with scripted keys. The
 * unfinished line stays in the global LineInputBuffer between steps; Step returns an empty text
 * until the line ends and then the line itself, with a single blank standing for an empty one.
 * Tests clear the buffer and the key queue so that no typing carries over. A key script has to be
 * started before its question, because the call returns only once it is answered.
 */
#include "game/lineinput.h"
#include "game/players.h"
#include "game/script.h"
#include "game/settings.h"
#include "game/startup.h"
#include "headless_fixture.h"
#include "platform/input/input.h"
#include "test_folder.h"

namespace game {
namespace {

class LineEditor : public testing::HeadlessDisplayTest {
 protected:
  void SetUp() override {
    HeadlessDisplayTest::SetUp();
    input::FlushKeys();
    LineInputBuffer.clear();
    OwnSlot = 255;
  }
  // Feeds the typed characters one step each and returns what the editor gave back at the end.
  static Text Type(const std::string& chars, int maxLen) {
    Text result;
    for (char c : chars) {
      input::InjectText(std::string(1, c));
      result = TextInputType::Step("> ", 0, 0, maxLen);
      // Characters after the end of the line are not fed. If the text runs out first, the result
      // stays empty.
      if (!result.empty()) break;
    }
    return result;
  }
};

// With maxLen 1, "yes" keeps only the y, but Enter still ends the line. Code 122 is z itself, the
// last one accepted.
TEST_F(LineEditor, TypedLinesByTable) {
  const struct {
    const char* what;
    std::string chars;
    int maxLen;
    Text expected;
  } cases[] = {
      {"plain line", "hello\r", 57, "hello"},
      {"empty line gives a blank", "\r", 57, " "},
      {"Esc gives the line too", "abc\x1b", 57, "abc"},
      {"backspace deletes", "abx\bc\r", 57, "abc"},
      {"code 4 deletes", "abx\x04\r", 57, "ab"},
      {"backspace on empty does nothing", "\b\bq\r", 57, "q"},
      {"past maxLen is dropped", "yes\r", 1, "y"},
      {"codes above 122 ignored", "a{|}~\xe9z\r", 57, "az"},
      {"control codes ignored", "a\x01\tb\r", 57, "ab"},
  };
  for (const auto& c : cases) {
    // SetUp runs once per test, not per row, so each row clears up for itself.
    LineInputBuffer.clear();
    input::FlushKeys();
    EXPECT_EQ(Type(c.chars, c.maxLen), c.expected) << c.what;
    EXPECT_TRUE(LineInputBuffer.empty()) << c.what;
  }
}

TEST_F(LineEditor, DefaultTextCanBeEditedOrKept) {
  LineInputBuffer = "Bob";
  EXPECT_EQ(Type("\x1b", 8), "Bob");  // Esc keeps the offered text
  LineInputBuffer = "Bob";
  // The backspace takes the last b of the offered name, and x replaces it.
  EXPECT_EQ(Type("\bx\r", 8), "Box");
}

TEST_F(LineEditor, EndingTheLineFlushesTheKeyboard) {
  input::InjectText("a\rzz");
  // A step takes one character even when more are waiting: the first call reads a, the second the
  // Enter.
  EXPECT_EQ(TextInputType::Step("", 0, 0, 10), "");
  EXPECT_EQ(TextInputType::Step("", 0, 0, 10), "a");
  EXPECT_EQ(input::GetChar(), 0);  // the rest was flushed
}

TEST_F(LineEditor, FullScreenQuestionByAnswer) {
  const struct {
    const char* script;
    bool fullscreen;
  } cases[] = {
      {"y<Enter>", true}, {"Y<Enter>", true}, {"n<Enter>", false},
      {"<Enter>", false}, {"<Esc>", false},   {"q<Enter>", false},
  };
  for (const auto& c : cases) {
    // Starts each row windowed, so a "yes" from the row before cannot decide this one.
    display::SetFullscreen(false);
    display::ShowPointer(true);
    StartKeyScript(c.script);
    AskFullScreen();
    EXPECT_EQ(display::IsFullscreen(), c.fullscreen) << c.script;
    EXPECT_EQ(display::PointerVisible(), !c.fullscreen) << c.script;
    EXPECT_FALSE(KeyScriptRunning()) << c.script;
  }
  display::SetFullscreen(false);
  display::ShowPointer(true);
}

// The saved name is read from a file, hence the temporary folder; the display has to be opened in
// the test itself.
class NamePrompt : public testing::TempFolderTest {};

// Names are centred in 8 characters, with the odd blank on the right: Guest leaves 3, so 1 before
// and 2 after. An emptied name becomes Guest.
TEST_F(NamePrompt, AnswerIsCutTrimmedAndCentred) {
  display::OpenOptions o;
  o.headless = true;
  display::Open(o);
  display::SetPacing(false);
  const struct {
    const char* saved;
    const char* script;
    const char* expected;
  } cases[] = {
      {"Al\r\n", "<Esc>", "   Al   "},  // Esc keeps the saved name
      {"Al\r\n", "<Backspace><Backspace><Enter>", " Guest  "},
      {"", "Zoe<Enter>", "  Zoe   "},
      {"", "abcdefghij<Enter>", "abcdefgh"},  // maxLen 8
  };
  for (const auto& c : cases) {
    // The line end is not part of the name, which is why two backspaces are enough to empty "Al".
    WriteFile(kIpFileName, c.saved);
    input::FlushKeys();
    StartKeyScript(c.script);
    AskPlayerName();
    EXPECT_EQ(PlayerName, c.expected) << c.script;
  }
}

}  // namespace
}  // namespace game
