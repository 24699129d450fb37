// The keyboard layer: hit counts, down state, typed characters, flush, close request, SDL events and
// key names.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/input/input.h"

namespace {

namespace in = platform::input;
using in::Key;

// The functions under test share one keyboard state for the whole process, so what one test leaves
// held, counted or typed would reach the next. Tests that inject keys use this fixture to start
// from a cleared state.
class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    in::FlushKeys();
    // Reading is what clears a close request. FlushKeys leaves it standing, so without this read a
    // request left by an earlier test would show up here.
    in::CloseRequested();
  }
  // Empties the typed queue in arrival order. GetChar gives 0 once nothing is left, so 0 ends the
  // loop and can't appear among the codes returned.
  static std::vector<int> DrainTyped() {
    std::vector<int> codes;
    for (int c = in::GetChar(); c != 0; c = in::GetChar()) codes.push_back(c);
    return codes;
  }
};

TEST_F(InputTest, HitCountsCountPressesAndResetWhenRead) {
  // Three full presses with no read between them add up to 3. The first KeyHit returns that and
  // zeroes it, so the second returns 0.
  for (int i = 0; i < 3; ++i) in::InjectKeyPress(Key::Space);
  in::InjectKeyPress(Key::Esc);
  EXPECT_EQ(in::KeyHit(Key::Space), 3);
  EXPECT_EQ(in::KeyHit(Key::Space), 0);
  EXPECT_EQ(in::KeyHit(Key::Esc), 1) << "reading one key leaves the others";
  EXPECT_EQ(in::KeyHit(Key::F1), 0);
}

TEST_F(InputTest, AutoRepeatNeitherCountsNorReleases) {
  in::InjectKeyDown(Key::Left);
  // The second argument marks an auto-repeat. Five of them after the real press leave the count at
  // 1, and the key stays down until the key-up.
  for (int i = 0; i < 5; ++i) in::InjectKeyDown(Key::Left, true);
  EXPECT_EQ(in::KeyHit(Key::Left), 1);
  EXPECT_TRUE(in::KeyDown(Key::Left));
  in::InjectKeyUp(Key::Left);
  EXPECT_FALSE(in::KeyDown(Key::Left));
  EXPECT_EQ(in::KeyHit(Key::Left), 0);
}

TEST_F(InputTest, KeyDownFollowsEachKeySeparately) {
  in::InjectKeyDown(Key::Left);
  in::InjectKeyDown(Key::Space);
  in::InjectKeyUp(Key::Left);
  EXPECT_FALSE(in::KeyDown(Key::Left));
  EXPECT_TRUE(in::KeyDown(Key::Space));
  EXPECT_FALSE(in::KeyDown(Key::Right));
  in::InjectFocusLost();
  EXPECT_FALSE(in::KeyDown(Key::Space)) << "a key released in another window stays held otherwise";
}

// One row of the typed-character table. The injection is kept as a function because the rows are
// built before any test runs. Calling it in the test body puts it after SetUp's flush, which would
// otherwise discard the characters.
struct TypedCase {
  const char* name;
  std::function<void()> feed;
  std::vector<int> codes;
};
// Lets a failure message show the row's name, where gtest would otherwise print the raw bytes of
// the struct.
inline void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

class TypedCharacters : public InputTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedCharacters, ArriveInOrderWithControlCodes) {
  GetParam().feed();
  EXPECT_EQ(DrainTyped(), GetParam().codes);
  EXPECT_EQ(in::GetChar(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Input, TypedCharacters,
    ::testing::Values(TypedCase{"Nothing", [] {}, {}},
                      TypedCase{"Text", [] { in::InjectText("Ab 1"); }, {'A', 'b', ' ', '1'}},
                      TypedCase{"Enter", [] { in::InjectKeyPress(Key::Enter); }, {13}},
                      TypedCase{"KeypadEnter", [] { in::InjectKeyPress(Key::KeypadEnter); }, {13}},
                      TypedCase{"Esc", [] { in::InjectKeyPress(Key::Esc); }, {27}},
                      TypedCase{"Backspace", [] { in::InjectKeyPress(Key::Backspace); }, {8}},
                      TypedCase{"BackspaceRepeats",
                                [] {
                                  // Unlike the hit count, typing follows auto-repeat: one press
                                  // and two repeats give three codes of 8.
                                  in::InjectKeyDown(Key::Backspace);
                                  in::InjectKeyDown(Key::Backspace, true);
                                  in::InjectKeyDown(Key::Backspace, true);
                                },
                                {8, 8, 8}},
                      TypedCase{"LetterKeyAloneTypesNothing", [] { in::InjectKeyPress(Key::Y); }, {}},
                      TypedCase{"Mixed",
                                [] {
                                  // Text and control keys go through one queue, so the 8 must come
                                  // out between "ok" and "!". Backspace is delivered as a code and
                                  // doesn't remove the 'k' already queued.
                                  in::InjectText("ok");
                                  in::InjectKeyPress(Key::Backspace);
                                  in::InjectText("!");
                                  in::InjectKeyPress(Key::Enter);
                                },
                                {'o', 'k', 8, '!', 13}},
                      TypedCase{"EightBitCodes", [] { in::InjectText("\xE9\x7F"); }, {0xE9, 0x7F}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputTest, TypedQueueIsBounded) {
  // With 1000 characters offered, the count drained must equal the capacity exactly. Only the
  // number is checked, not which characters were kept.
  in::InjectText(std::string(1000, 'x'));
  EXPECT_EQ(DrainTyped().size(), static_cast<std::size_t>(in::kTypedQueueCapacity));
}

TEST_F(InputTest, FlushClearsHitsCharactersAndDownStates) {
  // Sets up each kind of state before the flush: hits, held keys, typed characters and a close
  // request. The checks below then show which of them it clears.
  in::InjectKeyDown(Key::F2);
  in::InjectKeyDown(Key::Right);
  in::InjectText("abc");
  in::InjectCloseRequest();
  in::FlushKeys();
  EXPECT_EQ(in::KeyHit(Key::F2), 0);
  EXPECT_FALSE(in::KeyDown(Key::Right));
  EXPECT_EQ(in::GetChar(), 0);
  EXPECT_TRUE(in::CloseRequested()) << "the close request is not a key and survives a flush";
  // A held key shows as down again with its next auto-repeat.
  in::InjectKeyDown(Key::Right, true);
  EXPECT_TRUE(in::KeyDown(Key::Right));
  // The repeat restores the down state without counting as a new press, so a flush in the middle
  // of a hold can't produce a second hit.
  EXPECT_EQ(in::KeyHit(Key::Right), 0);
}

TEST_F(InputTest, CloseRequestIsReadAndCleared) {
  EXPECT_FALSE(in::CloseRequested());
  // Two requests before a read collapse into one flag: the first read returns true and the second
  // false.
  in::InjectCloseRequest();
  in::InjectCloseRequest();
  EXPECT_TRUE(in::CloseRequested());
  EXPECT_FALSE(in::CloseRequested());
}

TEST_F(InputTest, KeysOutsideTheTableAreIgnored) {
  // Covers both sides of the range and its edges. Code 0 is rejected as well, and the last value
  // is the smallest int, written as a subtraction because 2147483648 doesn't fit an int literal.
  for (int k : {-1, 0, in::kKeyCount, 100000, -2147483647 - 1}) {
    const Key key = static_cast<Key>(k);
    in::InjectKeyDown(key);
    EXPECT_EQ(in::KeyHit(key), 0);
    EXPECT_FALSE(in::KeyDown(key));
    in::InjectKeyUp(key);
  }
  // The highest code inside the table still counts, which pins the upper bound to exactly
  // kKeyCount.
  in::InjectKeyDown(static_cast<Key>(in::kKeyCount - 1));
  EXPECT_EQ(in::KeyHit(static_cast<Key>(in::kKeyCount - 1)), 1);
}

// ---------------------------------------------------------------------------- SDL events

class SdlEvents : public InputTest {
 protected:
  // Events must be initialised before anything is pumped or pushed. The last reset comes after the
  // pump, since the pump may turn SDL's start-up events into key or close state.
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    InputTest::SetUp();
    in::PumpEvents();  // drop anything SDL queued on start
    InputTest::SetUp();
  }
  // Balances the SDL_InitSubSystem call in SetUp. InputHeadless asserts that the event subsystem
  // is not running, so leaving it up would break that test.
  void TearDown() override { SDL_QuitSubSystem(SDL_INIT_EVENTS); }

  // SDL_PushEvent takes a non-const pointer but copies the event into its queue, so callers may
  // pass locals. It returns 1 when the event was queued, 0 when it was filtered out and a negative
  // value on error.
  static void Push(const SDL_Event& e) { ASSERT_EQ(SDL_PushEvent(const_cast<SDL_Event*>(&e)), 1); }
  static void PushKey(SDL_EventType type, SDL_Scancode sc, int repeat = 0) {
    SDL_Event e{};
    e.type = type;
    // Only the scancode is filled in and the key symbol stays 0, so these tests pass only if the
    // pump goes by scancode.
    e.key.keysym.scancode = sc;
    e.key.repeat = static_cast<Uint8>(repeat);
    Push(e);
  }
  static void Text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // Copies at most one byte less than the buffer holds. The event was zeroed, so the text stays
    // terminated even when it is cut.
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    Push(e);
  }
  static void Window(SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = static_cast<Uint8>(id);
    Push(e);
  }
};

TEST_F(SdlEvents, KeyEventsUseScancodes) {
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_S);
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_S, 1);
  PushKey(SDL_KEYUP, SDL_SCANCODE_S);
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_F10);
  // A repeat with no press before it adds no hit for Enter, yet it still types 13.
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_RETURN, 1);
  in::PumpEvents();
  EXPECT_EQ(in::KeyHit(Key::S), 1);
  EXPECT_FALSE(in::KeyDown(Key::S));
  EXPECT_EQ(in::KeyHit(Key::F10), 1);
  EXPECT_TRUE(in::KeyDown(Key::F10));
  EXPECT_EQ(in::KeyHit(Key::Enter), 0);
  EXPECT_EQ(DrainTyped(), std::vector<int>{13}) << "a repeated Enter still types";
}

TEST_F(SdlEvents, TextInputIsDecodedToEightBitCodes) {
  // The two bytes decode as 3 * 64 + 41 = 233. Below, the literals are split because b, c and d
  // are hex digits and would be read as part of the escape before them.
  Text("a\xC3\xA9");  // a, e acute (233)
  Text(
      "\xE2\x82\xAC"
      "b");  // the euro sign has no 8-bit code and is dropped
  Text(
      "\xC3"
      "c");  // a cut-off sequence is dropped, the next character kept
  Text(
      "\x80\xFF"
      "d");  // stray bytes
  in::PumpEvents();
  EXPECT_EQ(DrainTyped(), (std::vector<int>{'a', 233, 'b', 'c', 'd'}));
}

TEST_F(SdlEvents, QuitAndWindowCloseRequestClosing) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Push(quit);
  in::PumpEvents();
  // This read also clears the flag, so the next true can only come from the window event.
  EXPECT_TRUE(in::CloseRequested());
  Window(SDL_WINDOWEVENT_CLOSE);
  in::PumpEvents();
  EXPECT_TRUE(in::CloseRequested());
  EXPECT_FALSE(in::CloseRequested());
}

TEST_F(SdlEvents, FocusLossReleasesKeys) {
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_RIGHT);
  Window(SDL_WINDOWEVENT_FOCUS_LOST);
  in::PumpEvents();
  EXPECT_FALSE(in::KeyDown(Key::Right));
  // Losing focus releases the key but keeps the press already counted, unlike FlushKeys, which
  // clears both.
  EXPECT_EQ(in::KeyHit(Key::Right), 1);
}

TEST(InputHeadless, PumpWithoutSdlDoesNothing) {
  // The case means something only while SDL events are not initialised. The pump must then leave
  // the injected key as it was.
  ASSERT_EQ(SDL_WasInit(SDL_INIT_EVENTS), 0u);
  in::InjectKeyDown(Key::A);
  in::PumpEvents();
  EXPECT_TRUE(in::KeyDown(Key::A));
  in::FlushKeys();
}

// ---------------------------------------------------------------------------- key names

TEST(InputKeys, NamedKeysAreSdlScancodes) {
  // Key values must equal SDL's scancodes, so that a scancode can be used as a Key without a
  // translation table.
  const std::pair<Key, SDL_Scancode> table[] = {
      {Key::A, SDL_SCANCODE_A},
      {Key::S, SDL_SCANCODE_S},
      {Key::Y, SDL_SCANCODE_Y},
      {Key::Z, SDL_SCANCODE_Z},
      {Key::D1, SDL_SCANCODE_1},
      {Key::D0, SDL_SCANCODE_0},
      {Key::Enter, SDL_SCANCODE_RETURN},
      {Key::Esc, SDL_SCANCODE_ESCAPE},
      {Key::Backspace, SDL_SCANCODE_BACKSPACE},
      {Key::Space, SDL_SCANCODE_SPACE},
      {Key::F1, SDL_SCANCODE_F1},
      {Key::F10, SDL_SCANCODE_F10},
      {Key::F12, SDL_SCANCODE_F12},
      {Key::Left, SDL_SCANCODE_LEFT},
      {Key::Right, SDL_SCANCODE_RIGHT},
      {Key::Up, SDL_SCANCODE_UP},
      {Key::Down, SDL_SCANCODE_DOWN},
      {Key::KeypadEnter, SDL_SCANCODE_KP_ENTER},
      {Key::LeftShift, SDL_SCANCODE_LSHIFT},
      {Key::RightGui, SDL_SCANCODE_RGUI},
  };
  for (const auto& [key, sc] : table)
    EXPECT_EQ(static_cast<int>(key), static_cast<int>(sc)) << in::KeyName(key);
  // Each SDL scancode must also fit inside the key table, or its events would be ignored as out of
  // range.
  EXPECT_LE(static_cast<int>(SDL_NUM_SCANCODES), in::kKeyCount);
}

TEST(InputKeys, EveryNamedKeyRoundTripsThroughItsName) {
  int named = 0;
  for (int k = 0; k < in::kKeyCount; ++k) {
    const Key key = static_cast<Key>(k);
    const std::string_view name = in::KeyName(key);
    if (name.empty()) continue;
    ++named;
    // The lookup must give back the same key, so two keys can't share one name.
    EXPECT_EQ(in::KeyFromName(name), key) << name;
  }
  // Unnamed codes are skipped above, so a KeyName that always returned nothing would pass the
  // loop. The floor of 56 names rules that out.
  EXPECT_GE(named, 26 + 10 + 12 + 4 + 4);
}

TEST(InputKeys, NamesAreMatchedInAnyCaseWithAliases) {
  const std::pair<const char*, Key> table[] = {
      {"esc", Key::Esc},
      {"ESCAPE", Key::Esc},
      {"Return", Key::Enter},
      {"enter", Key::Enter},
      {"BackSpace", Key::Backspace},
      {"space", Key::Space},
      {"f2", Key::F2},
      {"F12", Key::F12},
      {"y", Key::Y},
      {"7", Key::D7},
      {"0", Key::D0},
      {"left", Key::Left},
      {"", Key::Unknown},
      {"F13", Key::Unknown},
      {"Spacebar", Key::Unknown},
      {"!", Key::Unknown},
  };
  // The last rows show that a name must match whole: "Spacebar" does not match "space", and
  // unknown or empty names give Key::Unknown.
  for (const auto& [name, key] : table) EXPECT_EQ(in::KeyFromName(name), key) << name;
  EXPECT_EQ(in::KeyName(Key::Unknown), "");
}

}  // namespace
