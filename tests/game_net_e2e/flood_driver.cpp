#include "flood_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "game/gamestate.h"
#include "game/net/binding.h"
#include "game/net/protocol.h"
#include "game/players.h"
#include "game/settings.h"

namespace flood {

namespace {

using Clock = std::chrono::steady_clock;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

struct Flood {
  std::vector<std::string> kinds;
  int64_t count = 0, perSecond = 0, sent = 0, started = 0;
  std::size_t length = 0;
  bool frequent = false;
  std::string chatLine, playerInfo;
};
Flood g_flood;

// Most messages one frame sends when the rate is open, so frames (and the player's own receiving)
// go on during the flood.
constexpr int64_t kMostPerFrame = 500;

void SendOne(const std::string& kind) {
  using namespace game;
  if (kind == "chat") {
    ZrvSendByte(kChatMsg);
    ZrvSendString(g_flood.chatLine);
  } else if (kind == "info") {
    ZrvSendByte(kGameInfoRequestMsg);
  } else {
    ZrvSendByte(kPlayerInfoMsg);
    ZrvSendString(g_flood.playerInfo);
    ZrvSendInteger(SelectedSkin);
  }
  if (g_flood.frequent)
    SendFrequent();
  else
    SendReliable(0);
}

bool FloodStep(const std::string& rest, bool first, void (*print)(const std::string&)) {
  if (first) {
    g_flood = Flood();
    std::istringstream in(rest);
    std::string kinds, word;
    in >> kinds >> g_flood.count >> g_flood.perSecond;
    std::size_t length = 0;
    while (in >> word) {
      if (word == "frequent")
        g_flood.frequent = true;
      else if (word == "reliable")
        g_flood.frequent = false;
      else
        length = static_cast<std::size_t>(std::stoul(word));
    }
    std::istringstream list(kinds);
    for (std::string k; std::getline(list, k, ',');)
      if (k == "chat" || k == "info" || k == "playerinfo") g_flood.kinds.push_back(k);
    if (g_flood.kinds.empty()) {
      print("BAD FLOOD " + rest);
      std::exit(4);
    }
    const int slot = game::OwnSlot;
    g_flood.chatLine = (slot < 10 ? "0" : "") + std::to_string(slot) + ":flood";
    if (g_flood.chatLine.size() < length) g_flood.chatLine.resize(length, 'x');
    // The name and the slot digits, with the name made longer up to the text length.
    const std::string digits = std::to_string(slot);
    g_flood.playerInfo = game::PlayerName;
    if (g_flood.playerInfo.size() + digits.size() < length)
      g_flood.playerInfo.resize(length - digits.size(), 'x');
    g_flood.playerInfo += digits;
    g_flood.started = NowMs();
  }
  const int64_t elapsed = NowMs() - g_flood.started;
  int64_t due = g_flood.perSecond > 0 ? elapsed * g_flood.perSecond / 1000 + 1 : g_flood.sent + kMostPerFrame;
  due =
      std::min({due, g_flood.count, g_flood.sent + (g_flood.perSecond > 0 ? g_flood.count : kMostPerFrame)});
  while (g_flood.sent < due) {
    SendOne(g_flood.kinds[static_cast<std::size_t>(g_flood.sent) % g_flood.kinds.size()]);
    ++g_flood.sent;
  }
  if (g_flood.sent < g_flood.count) return false;
  print("FLOOD sent=" + std::to_string(g_flood.sent) + " ms=" + std::to_string(NowMs() - g_flood.started));
  return true;
}

// World broadcasts seen: the game time stamp of the last one applied, when it was seen, how many
// since the last report and the longest time between two.
int32_t g_lastUpdate = 0;
int64_t g_lastSeen = 0, g_longest = 0, g_seen = 0;
// The longest time between two frames of this player, which bounds how exactly gaps are seen. A
// broadcast seen at a frame came at the earliest when the frame before began, so a gap seen less
// that frame's length is one the broadcasts surely had, whatever this player's own stalls.
int64_t g_lastFrame = 0, g_longestFrame = 0, g_longestSure = 0;
// Events waiting at the start of frames.
int64_t g_events = 0, g_peak = 0;

}  // namespace

bool Knows(const std::string& verb) { return verb == "flood" || verb == "worldgaps" || verb == "received"; }

bool Step(const std::string& verb, const std::string& rest, bool first, void (*print)(const std::string&)) {
  if (verb == "flood") return FloodStep(rest, first, print);
  if (verb == "received") {
    print("RECEIVED events=" + std::to_string(g_events) + " peak=" + std::to_string(g_peak));
    g_events = g_peak = 0;
    return true;
  }
  // A report: the time since the last broadcast counts as a gap too, so a broadcast that stopped
  // coming shows.
  g_longest = std::max(g_longest, g_lastSeen ? NowMs() - g_lastSeen : 0);
  print("WORLDGAPS count=" + std::to_string(g_seen) + " max=" + std::to_string(g_longest) +
        " frame=" + std::to_string(g_longestFrame) + " sure=" + std::to_string(g_longestSure));
  g_seen = 0;
  g_longest = 0;
  g_longestFrame = 0;
  g_longestSure = 0;
  return true;
}

void BeforeFrame() {
  const int64_t waiting = game::LibraryEntryPoints.ZRV_ReceiveQueueCount();
  g_events += waiting;
  g_peak = std::max(g_peak, waiting);
}

void NoteFrame() {
  const int64_t now = NowMs();
  const int64_t frame = g_lastFrame ? now - g_lastFrame : 0;
  g_longestFrame = std::max(g_longestFrame, frame);
  g_lastFrame = now;
  if (game::LastWorldUpdate == g_lastUpdate) return;
  g_lastUpdate = game::LastWorldUpdate;
  if (g_lastSeen) {
    g_longest = std::max(g_longest, now - g_lastSeen);
    g_longestSure = std::max(g_longestSure, now - g_lastSeen - frame);
  }
  g_lastSeen = now;
  ++g_seen;
}

}  // namespace flood
