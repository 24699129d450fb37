// In-process tests of the game's network pieces: the game binds a recording stand-in library, whose
// receive queue the tests fill and whose recorded packets they read back.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "game/catalogue.h"
#include "game/chatpanel.h"
#include "game/gamestate.h"
#include "game/net/binding.h"
#include "game/net/hosting.h"
#include "game/net/hosttick.h"
#include "game/net/lobby.h"
#include "game/net/play.h"
#include "game/net/protocol.h"
#include "game/pickups.h"
#include "game/enemies.h"
#include "game/players.h"
#include "game/records.h"
#include "game/room.h"
#include "game/settings.h"
#include "game/sprite.h"
#include "game/tables.h"
#include "game/text.h"
#include "game/tick.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/system/system.h"

namespace game::nettest {

// The stand-in's test controls.
struct Recorder {
  void (*Reset)();
  void (*SetSendResult)(int32_t);
  void (*SetTimer)(int32_t);
  int32_t (*Clears)();
  int32_t (*Connects)();
  int32_t (*StreamItems)();
  int32_t (*PacketCount)();
  int32_t (*Packet)(int32_t, int32_t*, uint8_t*, int32_t);
  int32_t (*DestroyedCount)();
  int32_t (*Destroyed)(int32_t);
  void (*Begin)(int32_t);
  void (*AddByte)(int32_t);
  void (*AddLong)(int32_t);
  void (*AddString)(const char*);
  void (*AddNamedLong)(const char*, int32_t);
  void (*End)();
  int32_t (*Queued)();
  int64_t (*TextBytes)();
};

inline Recorder& Rec() {
  static Recorder r = [] {
    Recorder x{};
    void* h = dlopen(RECORDING_LIBRARY_PATH, RTLD_NOW);
    if (!h) return x;
    auto get = [h](auto& fn, const char* name) {
      fn = reinterpret_cast<std::decay_t<decltype(fn)>>(dlsym(h, name));
    };
    get(x.Reset, "Rec_Reset");
    get(x.SetSendResult, "Rec_SetSendResult");
    get(x.SetTimer, "Rec_SetTimer");
    get(x.Clears, "Rec_Clears");
    get(x.Connects, "Rec_Connects");
    get(x.StreamItems, "Rec_StreamItems");
    get(x.PacketCount, "Rec_PacketCount");
    get(x.Packet, "Rec_Packet");
    get(x.DestroyedCount, "Rec_DestroyedCount");
    get(x.Destroyed, "Rec_Destroyed");
    get(x.Begin, "Rec_Begin");
    get(x.AddByte, "Rec_AddByte");
    get(x.AddLong, "Rec_AddLong");
    get(x.AddString, "Rec_AddString");
    get(x.AddNamedLong, "Rec_AddNamedLong");
    get(x.End, "Rec_End");
    get(x.Queued, "Rec_Queued");
    get(x.TextBytes, "Rec_TextBytes");
    return x;
  }();
  return r;
}

// One field of a queued message.
struct B {
  int32_t v;
};
struct L {
  int32_t v;
};
struct S {
  std::string v;
};
using F = std::variant<B, L, S>;

// One decoded item of a recorded packet.
struct Item {
  Item(int t, int32_t n = 0, std::string s = {}) : type(t), number(n), text(std::move(s)) {}
  int type;  // 2 byte, 8 long, 64 text
  int32_t number = 0;
  std::string text;
  bool operator==(const Item&) const = default;
};

struct Sent {
  int32_t target, priority, timeout, flags;
  std::vector<uint8_t> bytes;
  std::vector<Item> items;  // type byte first
  int type() const { return items.empty() ? -1 : items[0].number; }
  std::string String(std::size_t i) const { return i < items.size() ? items[i].text : std::string(); }
  int32_t Number(std::size_t i) const { return i < items.size() ? items[i].number : 0; }
};

inline std::vector<Item> Decode(const std::vector<uint8_t>& b) {
  std::vector<Item> items;
  std::size_t i = 5;
  while (i < b.size()) {
    Item it{b[i++]};
    if (it.type == 2 && i < b.size())
      it.number = b[i++];
    else if (it.type == 8 && i + 4 <= b.size()) {
      it.number = static_cast<int32_t>(b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) |
                                       (static_cast<uint32_t>(b[i + 3]) << 24));
      i += 4;
    } else if (it.type == 64) {
      while (i < b.size() && b[i] != 0) it.text.push_back(static_cast<char>(b[i++]));
      ++i;
    } else {
      break;
    }
    items.push_back(it);
  }
  return items;
}

inline std::vector<Sent> SentPackets() {
  std::vector<Sent> all;
  for (int32_t i = 0; i < Rec().PacketCount(); ++i) {
    Sent s{};
    int32_t args[4];
    // Room for the largest message the game builds (a room state with its pickup list).
    static uint8_t buffer[8192];
    const int32_t n = Rec().Packet(i, args, buffer, sizeof buffer);
    s.target = args[0], s.priority = args[1], s.timeout = args[2], s.flags = args[3];
    s.bytes.assign(buffer, buffer + std::min<int32_t>(n, sizeof buffer));
    s.items = Decode(s.bytes);
    all.push_back(std::move(s));
  }
  return all;
}
// The packets of one game message type.
inline std::vector<Sent> SentOfType(int type) {
  std::vector<Sent> out;
  for (auto& s : SentPackets())
    if (s.type() == type) out.push_back(s);
  return out;
}

// Queues an application message from netId, with the library's own fields after the message's.
inline void QueueFrom(int32_t netId, const std::vector<F>& fields) {
  Rec().Begin(kEventApplication);
  for (const F& f : fields) {
    if (auto* b = std::get_if<B>(&f))
      Rec().AddByte(b->v);
    else if (auto* l = std::get_if<L>(&f))
      Rec().AddLong(l->v);
    else
      Rec().AddString(std::get<S>(f).v.c_str());
  }
  Rec().AddNamedLong("SenderID", netId);
  Rec().AddNamedLong("SenderContext", 0);
  Rec().AddNamedLong("Flags", 0);
  Rec().AddNamedLong("MessageSize", 0);
  Rec().End();
}
// Queues a library event with a "PlayerID" field (create or destroy player).
inline void QueuePlayerEvent(int32_t id, int32_t playerId) {
  Rec().Begin(id);
  Rec().AddNamedLong("PlayerID", playerId);
  Rec().End();
}
inline void QueueEvent(int32_t id) {
  Rec().Begin(id);
  Rec().End();
}

// The millisecond count the game sees in these tests.
inline int32_t g_now = 1000000;
inline int32_t FakeNow() { return g_now; }

// The game's start-up tables once per program, and fresh network state per test.
class NetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterEmbeddedFiles();
    display::OpenOptions o;
    o.headless = true;
    display::Open(o);
    display::SetPacing(false);
    display::SetAutoMidHandle(false);
    SpriteList.clear();
    FillModeMenuText();
    LoadPictures();
    ASSERT_TRUE(BindLibraryFrom(RECORDING_LIBRARY_PATH));
    ASSERT_NE(Rec().Reset, nullptr);
    GameState = GameStateType();
    CreateRoster();
    BuildFixedTables();
    CreatePlayers();
  }
  void SetUp() override {
    g_now = 1000000;
    platform::sys::SetClockSource(&FakeNow);
    Rec().Reset();
    Rec().SetTimer(100000);
    input::FlushKeys();
    GameState = GameStateType();
    GameState.singlePlayer = 0;
    GameState.room = 180;
    ResetNetworkState();
    UsePlayOfRole();
    for (auto& line : ChatLines) line = ChatMessagesType();
    for (auto& p : Players) p.name.clear();
    RoomPickups.clear();
    LoadPickups();
    LoadEnemies();
  }
  void TearDown() override {
    platform::sys::SetClockSource(nullptr);
    IsHost = 0;
    UsePlay(SinglePlayerPlay());
    Rec().Reset();
  }

  // This machine as the host, with clients Bob (slot 1, netId 1001) and Ann (slot 2, netId 1002).
  static constexpr int32_t kBobId = 1001, kAnnId = 1002;
  void BeHostWithTwoClients() {
    IsHost = 1;
    OwnSlot = 0;
    ResetNetworkState();
    UsePlayOfRole();
    ActivateAllPickups();
    Roster[0].name = Players[0].name = "  Hal   ";
    Roster[1].netId = kBobId;
    Roster[1].name = Players[1].name = "  Bob   ";
    Roster[2].netId = kAnnId;
    Roster[2].name = Players[2].name = "  Ann   ";
    Rec().Reset();
  }
  // This machine as the client in slot 1.
  void BeClient(int slot = 1) {
    IsHost = 0;
    OwnSlot = static_cast<uint8_t>(slot);
    ResetNetworkState();
    UsePlayOfRole();
    Players[0].name = "  Hal   ";
    Players[slot].name = "  Bob   ";
    Rec().Reset();
  }
};

}  // namespace game::nettest
