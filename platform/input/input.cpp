// The keyboard state, fed by SDL's events (PumpEvents) or by the Inject functions.
#include "platform/input/input.h"

#include <SDL.h>

#include <array>
#include <deque>

namespace platform::input {
namespace {

// Ceiling for one key's hit count. InjectKeyDown stops adding here, so a counter that nobody reads
// cannot overflow its signed int.
constexpr int kMaxHits = 1 << 30;

struct Keyboard {
  std::array<int, kKeyCount> hits{};
  std::array<bool, kKeyCount> down{};
  std::deque<int> typed;
  bool closeRequested = false;
};

// Built on the first call and shared by every function below, so there is no start-up order to
// keep.
Keyboard& K() {
  static Keyboard keyboard;
  return keyboard;
}

// Scancodes arrive as plain casts, so this check must come before a key is used as an array index.
// It turns away 0 (Key::Unknown) too.
bool Valid(Key key) {
  const int k = static_cast<int>(key);
  return k > 0 && k < kKeyCount;
}

// When the queue is full the new code is lost and the older ones stay, so reading order is kept.
void Queue(int code) {
  auto& typed = K().typed;
  if (static_cast<int>(typed.size()) < kTypedQueueCapacity) typed.push_back(code);
}

// Queues the characters of UTF-8 text; characters beyond code 255 have no 8-bit code and are dropped,
// as are malformed sequences.
void QueueUtf8(const char* text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (s[i] != 0) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      Queue(c);
      ++i;
      continue;
    }
    int extra = 0;
    unsigned int code = 0;
    // Two-byte form: C3 A9 gives 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9, code 233.
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      ++i;  // a stray continuation byte or an invalid lead byte
      continue;
    }
    bool ok = true;
    for (int n = 1; n <= extra; ++n) {
      if ((s[i + n] & 0xC0) != 0x80) {  // also stops at the terminating zero
        ok = false;
        // Skips just the bytes accepted so far, so the byte that broke the sequence is looked at
        // afresh: C3 41 drops C3 and still queues 'A'.
        extra = n - 1;
        break;
      }
      code = (code << 6) | (s[i + n] & 0x3F);
    }
    i += 1 + extra;
    // The lower limit drops ASCII spelt in too many bytes: C1 81 decodes to 0x41 and is not
    // queued.
    if (ok && code >= 0x80 && code <= 0xFF) Queue(static_cast<int>(code));
  }
}

void HandleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
      InjectKeyDown(static_cast<Key>(e.key.keysym.scancode), e.key.repeat != 0);
      break;
    case SDL_KEYUP:
      InjectKeyUp(static_cast<Key>(e.key.keysym.scancode));
      break;
    case SDL_TEXTINPUT:
      QueueUtf8(e.text.text);
      break;
    case SDL_QUIT:
      InjectCloseRequest();
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) InjectCloseRequest();
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) InjectFocusLost();
      break;
    default:
      break;
  }
}

}  // namespace

int KeyHit(Key key) {
  if (!Valid(key)) return 0;
  int& hits = K().hits[static_cast<int>(key)];
  const int n = hits;
  hits = 0;
  return n;
}

bool KeyDown(Key key) { return Valid(key) && K().down[static_cast<int>(key)]; }

int GetChar() {
  auto& typed = K().typed;
  if (typed.empty()) return 0;
  const int c = typed.front();
  typed.pop_front();
  return c;
}

// A pending close request survives the flush.
void FlushKeys() {
  Keyboard& k = K();
  k.hits.fill(0);
  k.down.fill(false);
  k.typed.clear();
}

bool CloseRequested() {
  const bool requested = K().closeRequested;
  K().closeRequested = false;
  return requested;
}

void PumpEvents() {
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) HandleEvent(e);
}

void InjectKeyDown(Key key, bool repeat) {
  if (!Valid(key)) return;
  Keyboard& k = K();
  const int i = static_cast<int>(key);
  // An auto-repeat adds no hit but still marks the key down and queues its code below.
  if (!repeat && k.hits[i] < kMaxHits) ++k.hits[i];
  k.down[i] = true;
  // SDL sends no text event for these keys, so their codes come from the key-down. Printable keys
  // must stay out of this switch, or they would be queued twice.
  switch (key) {
    case Key::Enter:
    case Key::KeypadEnter:
      Queue(kCharEnter);
      break;
    case Key::Esc:
      Queue(kCharEsc);
      break;
    case Key::Backspace:
      Queue(kCharBackspace);
      break;
    default:
      break;
  }
}

void InjectKeyUp(Key key) {
  if (Valid(key)) K().down[static_cast<int>(key)] = false;
}

void InjectKeyPress(Key key) {
  InjectKeyDown(key);
  InjectKeyUp(key);
}

void InjectText(std::string_view chars) {
  // Without the cast, a byte such as 0xE9 could be queued as -23 instead of 233.
  for (const char c : chars) Queue(static_cast<unsigned char>(c));
}

void InjectCloseRequest() { K().closeRequested = true; }

void InjectFocusLost() { K().down.fill(false); }

}  // namespace platform::input
