// A stand-in for libZarvik.so that the game binds in-process: it records every message the game
// builds (as the packet bytes the library would hand to the transport: CRC-32, kind 0, items) with
// the send's arguments, and serves a receive queue that the test fills.
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum ItemType : uint8_t { kByte = 2, kLong = 8, kString = 64 };

struct Item {
  uint8_t type = kByte;
  int32_t number = 0;
  std::string text;
  std::string name;  // received fields only: "" or a metadata name such as "SenderID"
};

struct Packet {
  int32_t target, priority, timeout, flags, result;
  std::vector<uint8_t> bytes;
};

std::vector<Item> g_stream;
std::vector<Packet> g_packets;
std::deque<std::pair<int32_t, std::vector<Item>>> g_queue;
std::pair<int32_t, std::vector<Item>> g_building;
std::deque<std::string> g_texts;  // every text handed out stays valid
std::vector<int32_t> g_destroyed;
int32_t g_sendResult = -1, g_clears = 0, g_timer = 0;
int64_t g_textBytes = 0;  // bytes of every text handed out by ZRV_GetString, terminators included

uint32_t Crc32(const uint8_t* data, std::size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

const char* Keep(std::string s) {
  g_texts.push_back(std::move(s));
  if (g_texts.size() > 4096) g_texts.pop_front();
  return g_texts.back().c_str();
}

const Item* Field(int32_t index) {
  if (g_queue.empty() || index < 0 || index >= static_cast<int32_t>(g_queue.front().second.size()))
    return nullptr;
  return &g_queue.front().second[static_cast<std::size_t>(index)];
}

}  // namespace

// ---- Building and sending ----
EXPORT int32_t ZRV_SendByte(int32_t value) {
  g_stream.push_back({kByte, value & 0xFF, {}, {}});
  return -1;
}
EXPORT int32_t ZRV_SendInteger(int32_t value) {
  g_stream.push_back({kLong, value, {}, {}});
  return -1;
}
EXPORT int32_t ZRV_SendString(const char* text) {
  g_stream.push_back({kString, 0, text ? text : "", {}});
  return -1;
}
EXPORT int32_t ZRV_ClearStream(void) {
  g_stream.clear();
  ++g_clears;
  return -1;
}
EXPORT int32_t ZRV_UpdateNetwork(int32_t target, int32_t priority, int32_t timeout, int32_t flags) {
  Packet p{target, priority, timeout, flags, g_sendResult, {}};
  std::vector<uint8_t> body{0};
  for (const Item& i : g_stream) {
    body.push_back(i.type);
    if (i.type == kByte) body.push_back(static_cast<uint8_t>(i.number));
    if (i.type == kLong)
      for (int k = 0; k < 4; ++k)
        body.push_back(static_cast<uint8_t>(static_cast<uint32_t>(i.number) >> (8 * k)));
    if (i.type == kString) {
      body.insert(body.end(), i.text.begin(), i.text.end());
      body.push_back(0);
    }
  }
  const uint32_t crc = Crc32(body.data(), body.size());
  for (int k = 0; k < 4; ++k) p.bytes.push_back(static_cast<uint8_t>(crc >> (8 * k)));
  p.bytes.insert(p.bytes.end(), body.begin(), body.end());
  g_packets.push_back(std::move(p));
  // A refused send keeps the stream, as the library does.
  if (g_sendResult != 0) g_stream.clear();
  return g_sendResult;
}

// ---- The receive queue ----
EXPORT int32_t ZRV_CheckMessages(void) { return g_queue.empty() ? 0 : -1; }
EXPORT int32_t ZRV_GetMessageID(void) { return g_queue.empty() ? 0 : g_queue.front().first; }
EXPORT int32_t ZRV_MessageFields(void) {
  return g_queue.empty() ? 0 : static_cast<int32_t>(g_queue.front().second.size());
}
EXPORT int32_t ZRV_ClearMessage(void) {
  if (g_queue.empty()) return 0;
  g_queue.pop_front();
  return -1;
}
// A byte reads sign-extended; a long gives its low 8 bits; a missing field reads 0.
EXPORT int32_t ZRV_GetByte(int32_t index) {
  const Item* f = Field(index);
  if (!f || f->type == kString) return 0;
  return static_cast<int8_t>(f->number & 0xFF);
}
EXPORT int32_t ZRV_GetInteger(int32_t index) {
  const Item* f = Field(index);
  if (!f || f->type == kString) return 0;
  return f->type == kByte ? static_cast<int8_t>(f->number & 0xFF) : f->number;
}
EXPORT const char* ZRV_GetString(int32_t index) {
  const Item* f = Field(index);
  const std::string text = !f ? std::string() : f->type == kString ? f->text : std::to_string(f->number);
  g_textBytes += static_cast<int64_t>(text.size()) + 1;
  return Keep(text);
}
// A text field's characters, a number's width; 0 for no such field. The game sends no arrays.
EXPORT int32_t ZRV_FieldSize(int32_t index) {
  const Item* f = Field(index);
  if (!f) return 0;
  return f->type == kString ? static_cast<int32_t>(f->text.size()) : f->type == kByte ? 1 : 4;
}
EXPORT int32_t ZRV_FieldElements(int32_t index) { return Field(index) ? 1 : 0; }
// The item type code of a field; 0 for no such field.
EXPORT int32_t ZRV_FieldType(int32_t index) {
  const Item* f = Field(index);
  return f ? f->type : 0;
}
EXPORT int32_t ZRV_FieldIndex(const char* name) {
  if (g_queue.empty() || !name) return -1;
  const auto& fields = g_queue.front().second;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == name) return static_cast<int32_t>(i);
  return -1;
}
EXPORT int32_t ZRV_FieldGetInteger(const char* name) {
  const int32_t i = ZRV_FieldIndex(name);
  return i >= 0 ? ZRV_GetInteger(i) : 0;
}
// The head message's own items (before the library's named fields) go into the outgoing stream.
EXPORT int32_t ZRV_ForwardMessage(void) {
  if (g_queue.empty()) return 0;
  for (const Item& f : g_queue.front().second) {
    if (!f.name.empty()) break;
    g_stream.push_back({f.type, f.number, f.text, {}});
  }
  return -1;
}

// ---- Others the game calls ----
EXPORT int32_t ZRV_GetTimer(void) { return g_timer; }
EXPORT int32_t ZRV_DestroyPlayer(int32_t player) {
  g_destroyed.push_back(player);
  return -1;
}
EXPORT const char* ZRV_ParseString(const char* text, int32_t piece, const char* separator) {
  const std::string t = text ? text : "", sep = separator ? separator : "";
  if (piece < 1 || sep.empty()) return Keep("");
  std::size_t start = 0;
  for (int32_t k = 1;; ++k) {
    const std::size_t end = t.find(sep, start);
    if (k == piece) return Keep(t.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return Keep("");
    start = end + sep.size();
  }
}
EXPORT int32_t ZRV_Shutdown(void) {
  g_queue.clear();
  return -1;
}
// A session that always starts; the test fills the queue with what the other side would send.
EXPORT int32_t ZRV_Initialize(const char*, int32_t, int32_t) { return -1; }
EXPORT int32_t ZRV_CreateHost(int32_t, const char*, const char*, const char*, int32_t) { return -1; }
EXPORT int32_t ZRV_SetPlayerInfo(const char*, const char*) { return -1; }
EXPORT int32_t ZRV_StartTimer(void) { return -1; }
static int32_t g_connects = 0;  // connects the game started
EXPORT int32_t ZRV_Connect(const char*, const char*, const char*, int32_t, const char*, int32_t) {
  ++g_connects;
  return -1;
}

// ---- Test controls (not part of the library's interface) ----
EXPORT void Rec_Reset(void) {
  g_stream.clear();
  g_packets.clear();
  g_queue.clear();
  g_connects = 0;
  g_destroyed.clear();
  g_sendResult = -1;
  g_clears = 0;
  g_textBytes = 0;
}
EXPORT void Rec_SetSendResult(int32_t result) { g_sendResult = result; }
EXPORT void Rec_SetTimer(int32_t ms) { g_timer = ms; }
EXPORT int32_t Rec_Clears(void) { return g_clears; }
EXPORT int32_t Rec_Connects(void) { return g_connects; }
EXPORT int32_t Rec_StreamItems(void) { return static_cast<int32_t>(g_stream.size()); }
EXPORT int32_t Rec_PacketCount(void) { return static_cast<int32_t>(g_packets.size()); }
// Send arguments (target, priority, timeout, flags) into args; the packet's bytes into out (at most
// capacity); answers the packet's length, -1 for no such packet.
EXPORT int32_t Rec_Packet(int32_t index, int32_t* args, uint8_t* out, int32_t capacity) {
  if (index < 0 || index >= static_cast<int32_t>(g_packets.size())) return -1;
  const Packet& p = g_packets[static_cast<std::size_t>(index)];
  args[0] = p.target, args[1] = p.priority, args[2] = p.timeout, args[3] = p.flags;
  const int32_t n = static_cast<int32_t>(p.bytes.size());
  std::memcpy(out, p.bytes.data(), static_cast<std::size_t>(n < capacity ? n : capacity));
  return n;
}
EXPORT int32_t Rec_DestroyedCount(void) { return static_cast<int32_t>(g_destroyed.size()); }
EXPORT int32_t Rec_Destroyed(int32_t index) {
  return index >= 0 && index < static_cast<int32_t>(g_destroyed.size())
             ? g_destroyed[static_cast<std::size_t>(index)]
             : 0;
}
// A queued message: Rec_Begin(id), its fields in order, then Rec_End().
EXPORT void Rec_Begin(int32_t id) { g_building = {id, {}}; }
EXPORT void Rec_AddByte(int32_t v) { g_building.second.push_back({kByte, v & 0xFF, {}, {}}); }
EXPORT void Rec_AddLong(int32_t v) { g_building.second.push_back({kLong, v, {}, {}}); }
EXPORT void Rec_AddString(const char* s) { g_building.second.push_back({kString, 0, s ? s : "", {}}); }
EXPORT void Rec_AddNamedLong(const char* name, int32_t v) {
  g_building.second.push_back({kLong, v, {}, name});
}
EXPORT void Rec_End(void) { g_queue.push_back(std::move(g_building)); }
EXPORT int32_t Rec_Queued(void) { return static_cast<int32_t>(g_queue.size()); }
EXPORT int64_t Rec_TextBytes(void) { return g_textBytes; }
