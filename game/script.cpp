/*
 * Turns a key script into a queue of items and plays it back into the input layer, one item per
 * call. StartKeyScript does all the parsing up front and replaces whatever was still queued;
 * FeedScriptedKey then takes items off the front until the queue is empty. The startup options are
 * one shared copy beside it, which changes only through SetStartupOptions.
 */
#include "game/script.h"

#include <cctype>
#include <cstdlib>
#include <deque>

#include "platform/input/input.h"

namespace game {

namespace {

struct ScriptItem {
  enum Kind { Char, Key, Wait, Close } kind;
  char c = 0;
  input::Key key = input::Key::Unknown;
};

std::deque<ScriptItem> g_script;
StartupOptions g_options;

// getenv gives null for an unset variable; it becomes an empty string, so callers see unset and
// empty alike.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Works by offset, so 'c' or 'C' gives A + 2; this relies on the key codes A to Z and D1 to D9
// being consecutive.
input::Key KeyOfChar(char c) {
  const unsigned char u = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)));
  if (u >= 'A' && u <= 'Z') return static_cast<input::Key>(static_cast<int>(input::Key::A) + (u - 'A'));
  if (u >= '1' && u <= '9') return static_cast<input::Key>(static_cast<int>(input::Key::D1) + (u - '1'));
  if (u == '0') return input::Key::D0;
  if (u == ' ') return input::Key::Space;
  return input::Key::Unknown;
}

}  // namespace

StartupOptions StartupOptions::FromEnvironment() {
  StartupOptions o;
  o.keys = Env("VOBO_KEYS");
  const std::string exitAfter = Env("VOBO_EXIT_AFTER");
  o.exitAfterTitle = exitAfter == "title";
  o.exitAfterFirstTitleFrame = exitAfter == "title-frame";
  o.noPacing = Env("VOBO_NO_PACING") == "1";
  o.screenshot = Env("VOBO_SCREENSHOT");
  return o;
}

const StartupOptions& CurrentStartupOptions() { return g_options; }

void SetStartupOptions(const StartupOptions& options) { g_options = options; }

void StartKeyScript(const std::string& script) {
  g_script.clear();
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '<') {
      const std::size_t close = script.find('>', i + 1);
      // A '<' with no '>' after it falls through and is typed as an ordinary character.
      if (close != std::string::npos) {
        const std::string name = script.substr(i + 1, close - i - 1);
        i = close;
        std::string lower = name;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (lower == "wait") {
          g_script.push_back({ScriptItem::Wait});
        } else if (lower == "close") {
          g_script.push_back({ScriptItem::Close});
        } else if (input::Key k = input::KeyFromName(name); k != input::Key::Unknown) {
          g_script.push_back({ScriptItem::Key, 0, k});
        }
        continue;
      }
    }
    g_script.push_back({ScriptItem::Char, script[i], KeyOfChar(script[i])});
  }
}

bool KeyScriptRunning() { return !g_script.empty(); }

void FeedScriptedKey() {
  if (g_script.empty()) return;
  // Copied, because the pop destroys the front element.
  const ScriptItem item = g_script.front();
  g_script.pop_front();
  switch (item.kind) {
    case ScriptItem::Wait:
      break;
    case ScriptItem::Close:
      input::InjectCloseRequest();
      break;
    case ScriptItem::Key:
      input::InjectKeyPress(item.key);
      break;
    case ScriptItem::Char:
      input::InjectText(std::string(1, item.c));
      // Characters without a mapped key, such as '.', arrive as text only.
      if (item.key != input::Key::Unknown) input::InjectKeyPress(item.key);
      break;
  }
}

}  // namespace game
