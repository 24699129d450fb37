// Names of keys, for scripts and test descriptions.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "platform/input/input.h"

namespace platform::input {
namespace {

// The name is a view of a string literal, which lives as long as the program, so KeyName can
// return it without a copy.
struct Named {
  Key key;
  std::string_view name;
};

// Letters and digits are missing here because both lookups work them out by arithmetic. A key
// added to the enum needs a row, or KeyName gives "" for it.
constexpr Named kNamed[] = {
    {Key::Enter, "Enter"},
    {Key::Esc, "Esc"},
    {Key::Backspace, "Backspace"},
    {Key::Tab, "Tab"},
    {Key::Space, "Space"},
    {Key::Minus, "Minus"},
    {Key::Equals, "Equals"},
    {Key::LeftBracket, "LeftBracket"},
    {Key::RightBracket, "RightBracket"},
    {Key::Backslash, "Backslash"},
    {Key::Semicolon, "Semicolon"},
    {Key::Apostrophe, "Apostrophe"},
    {Key::Grave, "Grave"},
    {Key::Comma, "Comma"},
    {Key::Period, "Period"},
    {Key::Slash, "Slash"},
    {Key::CapsLock, "CapsLock"},
    {Key::F1, "F1"},
    {Key::F2, "F2"},
    {Key::F3, "F3"},
    {Key::F4, "F4"},
    {Key::F5, "F5"},
    {Key::F6, "F6"},
    {Key::F7, "F7"},
    {Key::F8, "F8"},
    {Key::F9, "F9"},
    {Key::F10, "F10"},
    {Key::F11, "F11"},
    {Key::F12, "F12"},
    {Key::PrintScreen, "PrintScreen"},
    {Key::ScrollLock, "ScrollLock"},
    {Key::Pause, "Pause"},
    {Key::Insert, "Insert"},
    {Key::Home, "Home"},
    {Key::PageUp, "PageUp"},
    {Key::Delete, "Delete"},
    {Key::End, "End"},
    {Key::PageDown, "PageDown"},
    {Key::Right, "Right"},
    {Key::Left, "Left"},
    {Key::Down, "Down"},
    {Key::Up, "Up"},
    {Key::KeypadEnter, "KeypadEnter"},
    {Key::LeftCtrl, "LeftCtrl"},
    {Key::LeftShift, "LeftShift"},
    {Key::LeftAlt, "LeftAlt"},
    {Key::LeftGui, "LeftGui"},
    {Key::RightCtrl, "RightCtrl"},
    {Key::RightShift, "RightShift"},
    {Key::RightAlt, "RightAlt"},
    {Key::RightGui, "RightGui"},
};

// Other spellings accepted by KeyFromName.
constexpr Named kAliases[] = {
    {Key::Esc, "Escape"},
    {Key::Enter, "Return"},
    {Key::Backspace, "BackSpace"},
};

// KeyName returns one-character views into this array, so it must have static storage. Its order
// has to match Key::A to Key::Z.
constexpr std::array<char, 26> kLetters = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M',
                                           'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z'};
// The 0 comes last, as Key::D0 follows Key::D9 in the enum.
constexpr std::array<char, 10> kDigitRow = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'};

// Sizes are compared first, so std::equal cannot run past the end of b. The casts matter because
// std::tolower is undefined for negative char values.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Ranges are turned into array positions: Key::C is 6, and 6 - 4 = 2 picks 'C'; Key::D0 is 39, and
// 39 - 30 = 9 picks '0'.
std::string_view KeyName(Key key) {
  const int k = static_cast<int>(key);
  if (k >= static_cast<int>(Key::A) && k <= static_cast<int>(Key::Z)) {
    return std::string_view(&kLetters[k - static_cast<int>(Key::A)], 1);
  }
  if (k >= static_cast<int>(Key::D1) && k <= static_cast<int>(Key::D0)) {
    return std::string_view(&kDigitRow[k - static_cast<int>(Key::D1)], 1);
  }
  for (const Named& n : kNamed) {
    if (n.key == key) return n.name;
  }
  return {};
}

// Reverses KeyName: "c" becomes 'C', then 4 + 2 = 6, which is Key::C. Longer names are searched
// for in the two tables.
Key KeyFromName(std::string_view name) {
  if (name.size() == 1) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    if (c >= 'A' && c <= 'Z') return static_cast<Key>(static_cast<int>(Key::A) + (c - 'A'));
    if (c >= '1' && c <= '9') return static_cast<Key>(static_cast<int>(Key::D1) + (c - '1'));
    // Needs its own case, since '0' comes before '1' in ASCII but Key::D0 comes after Key::D9.
    if (c == '0') return Key::D0;
  }
  for (const Named& n : kNamed) {
    if (SameIgnoringCase(n.name, name)) return n.key;
  }
  // Aliases work in this direction only: "Escape" gives Key::Esc, whose KeyName is "Esc".
  for (const Named& n : kAliases) {
    if (SameIgnoringCase(n.name, name)) return n.key;
  }
  return Key::Unknown;
}

}  // namespace platform::input
