// The keyboard layer: per-key hit counts that reset when read, per-key down state, a queue of typed
// characters, a flush, and the window's close request.
//
// Keys are keyboard positions (scancodes), numbered by the USB HID keyboard usage table, which is also
// SDL's scancode numbering: Key::A is the key left of S whatever letter the layout prints on it. Every
// value 0 to kKeyCount - 1 is a valid key; the enum names the ones the game uses and a few more.
//
// Events reach this layer through PumpEvents, which the display's Flip calls once per frame; tests feed
// the same logic without SDL through the Inject functions. Everything is for the game's one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::input {

enum class Key : int {
  Unknown = 0,
  A = 4,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  D1 = 30,
  D2,
  D3,
  D4,
  D5,
  D6,
  D7,
  D8,
  D9,
  D0,  // the digit row, 1 to 9 then 0
  Enter = 40,
  Esc = 41,
  Backspace = 42,
  Tab = 43,
  Space = 44,
  Minus = 45,
  Equals = 46,
  LeftBracket = 47,
  RightBracket = 48,
  Backslash = 49,
  Semicolon = 51,
  Apostrophe = 52,
  Grave = 53,
  Comma = 54,
  Period = 55,
  Slash = 56,
  CapsLock = 57,
  F1 = 58,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  PrintScreen = 70,
  ScrollLock = 71,
  Pause = 72,
  Insert = 73,
  Home = 74,
  PageUp = 75,
  Delete = 76,
  End = 77,
  PageDown = 78,
  Right = 79,
  Left = 80,
  Down = 81,
  Up = 82,
  KeypadEnter = 88,
  LeftCtrl = 224,
  LeftShift = 225,
  LeftAlt = 226,
  LeftGui = 227,
  RightCtrl = 228,
  RightShift = 229,
  RightAlt = 230,
  RightGui = 231,
};

inline constexpr int kKeyCount = 512;

// The most typed characters kept; later ones are dropped until the queue is read.
inline constexpr int kTypedQueueCapacity = 256;

// Codes that key-downs of these keys put into the typed-character queue (auto-repeats included).
inline constexpr int kCharEnter = 13;     // Enter and keypad Enter
inline constexpr int kCharEsc = 27;       // Esc
inline constexpr int kCharBackspace = 8;  // Backspace

// ------------------------------------------------------------------------------ reading

// How often `key` went down since the last KeyHit of that key or the last flush (auto-repeats do not
// count); the count is reset to 0 by this call. 0 for a key outside 0 to kKeyCount - 1.
int KeyHit(Key key);
// True while `key` is held (since its last key-down, until its key-up, a flush or focus loss).
bool KeyDown(Key key);
// The next typed character, oldest first, and takes it off the queue; 0 when the queue is empty.
// Printable text arrives as its 8-bit code (characters beyond code 255 are dropped); Enter, Esc and
// Backspace arrive as 13, 27 and 8.
int GetChar();
// Clears every hit count, the typed-character queue and every key's down state.
void FlushKeys();
// True when the window's close button (or the system's quit request) was used since the last call;
// the request is cleared by this call. The window never closes by itself.
bool CloseRequested();

// ------------------------------------------------------------------------------ events

// Takes every pending SDL event and applies the keyboard, text, focus and quit events to the state
// above. Does nothing when SDL's event subsystem is not running (headless).
void PumpEvents();

// Test and script feeds: the same effect as the matching SDL events.
// A key-down: counts a hit unless `repeat`, marks the key down, and for Enter / keypad Enter, Esc and
// Backspace queues 13, 27 or 8 (also when `repeat`).
void InjectKeyDown(Key key, bool repeat = false);
// A key-up: the key is no longer down.
void InjectKeyUp(Key key);
// Key-down then key-up.
void InjectKeyPress(Key key);
// Typed text: each byte of `chars` is queued as one 8-bit character code.
void InjectText(std::string_view chars);
// The window's close button.
void InjectCloseRequest();
// Loss of keyboard focus: every key counts as up (their key-ups will not arrive).
void InjectFocusLost();

// ------------------------------------------------------------------------------ key names

// "A".."Z", "0".."9", "Space", "Esc", "Enter", "Backspace", "Tab", "F1".."F12", "Left", "Right", "Up",
// "Down", and the other names of the enum ("LeftShift", "KeypadEnter", ...); "" for a key without a
// name here.
std::string_view KeyName(Key key);
// The key of a name as KeyName gives it, in any case ("esc", "ESCAPE", "Return" and "BackSpace" are
// accepted too); Key::Unknown for an unknown name.
Key KeyFromName(std::string_view name);

}  // namespace platform::input

// Short name used by the game's code.
namespace input = platform::input;
