/*
 * Moves address components between their typed binary form and plain text, and answers the session
 * queries about names, data, statistics and capabilities. Text going in is typed by a key table in
 * AddComponent, and ValueText turns stored components back into text. The session queries ask
 * whichever of the server, client or peer objects exists and yield nothing until
 * net::Initialized() holds. Names and data come back directly as strings, while larger sets of
 * numbers are packed into an event with EventBuilder and put on the receive queue, so their return
 * value tells just whether that worked. Failed library calls are reported through net::Raise.
 */
#include "multiplayer/queries.h"

#include <cstring>
#include <vector>

#include "multiplayer/frame.h"
#include "multiplayer/receive.h"
#include "multiplayer/session_frame.h"
#include "multiplayer/session_state.h"
#include "multiplayer/wire.h"
#include "platform/dplay/dplay.h"

namespace zrv {
namespace {

// Ties a component key to the number that decides how AddComponent stores its value.
struct KeyType {
  const char* key;
  dp::DWORD type;
};
// AddComponent stores type 2 as a DWORD, type 3 as a GUID and every other number as ANSI text, so
// a new key needs the right number here. A key absent from this table is refused.
constexpr KeyType kKeys[] = {
    {"applicationinstance", 3},
    {"baud", 2},
    {"device", 3},
    {"flowcontrol", 5},
    {"hostname", 5},
    {"parity", 5},
    {"phonenumber", 5},
    {"port", 2},
    {"program", 3},
    {"provider", 3},
    {"stopbits", 5},
    {"natresolver", 5},
    {"natresolveruserstring", 5},
    {"nameinfo", 5},
    {"processor", 5},
    {"traversalmode", 5},
};

// The match is exact and case-sensitive: "port" gives 2, while "Port" gives -1 and makes
// AddComponent raise kErrInvalidParam.
int KeyTypeOf(const std::string& key) {
  for (const KeyType& k : kKeys)
    if (key == k.key) return int(k.type);
  return -1;
}

// The signed decimal reading of a DWORD value text: leading blanks, a sign, then digits.
int32_t DecimalOf(const std::string& t) {
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  // Unsigned arithmetic makes overlong input wrap modulo 2^32 instead of overflowing a signed
  // integer: "4294967297" gives 1. Text without digits leaves 0.
  uint32_t v = 0;
  // Reading stops at the first character that is not a digit, so "2302x" gives 2302.
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = v * 10 + uint32_t(t[i] - '0');
  // Negating as unsigned keeps the lowest value well defined: for "-5", 0 - 5 is 0xFFFFFFFB, which
  // is -5 as int32_t.
  return neg ? int32_t(0u - v) : int32_t(v);
}

// A GUID component from its text: the hexadecimal digits in GUID order, read only within the text.
void GuidBytesOf(const std::string& t, uint8_t out[16]) {
  std::memset(out, 0, 16);
  TextToGuid(t.c_str(), out);
}

// Picks the text form from the stored type, not from the key, so it also reads components that
// were not added through the key table. Data too short for its type, and types not handled here,
// give "".
std::string ValueText(const dp::Address::Component& c) {
  const std::vector<uint8_t>& d = c.data;
  switch (c.type) {
    case dp::DPNA_DATATYPE_STRING: {
      std::string s;
      // Two bytes make one little-endian UTF-16 unit. The i + 1 bound skips an odd last byte, and
      // keeping just the low byte narrows each unit to 8 bits: 0x20AC becomes 0xAC.
      for (size_t i = 0; i + 1 < d.size(); i += 2) {
        const uint16_t u = LoadLe16(&d[i]);
        if (u == 0) break;
        s += char(uint8_t(u));
      }
      return s;
    }
    case dp::DPNA_DATATYPE_DWORD: {
      if (d.size() < 4) return std::string();
      const uint32_t v = LoadLe32(d.data());
      // Printed unsigned, so a value given as "-1" reads back as "4294967295".
      return std::to_string(v);
    }
    case dp::DPNA_DATATYPE_GUID:
      return d.size() >= 16 ? GuidToText(d.data()) : std::string();
    case dp::DPNA_DATATYPE_STRING_ANSI: {
      // The text ends at the first NUL, or at the end of the data when there is none, so the
      // stored size is never passed.
      const void* nul = d.empty() ? nullptr : std::memchr(d.data(), 0, d.size());
      const size_t n = nul ? size_t(static_cast<const uint8_t*>(nul) - d.data()) : d.size();
      return std::string(reinterpret_cast<const char*>(d.data()), n);
    }
    default:
      return std::string();
  }
}

std::string MemberName(const std::string& key) {
  if (key == "hostname") return "PlayerIP";
  if (key == "port") return "PlayerPort";
  if (key == "provider") return "PlayerProvider";
  return key;
}

// Shared by SetSession and AddAddressComponent; `location` is the export name reported with an
// error. Null texts count as empty, so a null key fails the table lookup, while a null value is
// stored as 0, a GUID made from empty text, or an empty string.
int32_t AddComponent(const char* keyText, const char* valueText, dp::Address* address, const char* location) {
  const std::string key = keyText ? keyText : "";
  const std::string value = valueText ? valueText : "";
  const int type = KeyTypeOf(key);
  if (type < 0 || !address) {
    net::Raise(kErrInvalidParam, location);
    return 0;
  }
  dp::HRESULT r;
  if (type == 2) {
    const uint32_t v = uint32_t(DecimalOf(value));
    r = address->AddComponent(key, &v, 4, dp::DPNA_DATATYPE_DWORD);
  } else if (type == 3) {
    uint8_t g[16];
    GuidBytesOf(value, g);
    r = address->AddComponent(key, g, 16, dp::DPNA_DATATYPE_GUID);
  } else {
    // The size counts the closing NUL, so an empty value still stores one byte.
    r = address->AddComponent(key, value.c_str(), dp::DWORD(value.size() + 1), dp::DPNA_DATATYPE_STRING_ANSI);
  }
  if (dp::Failed(r)) {
    net::Raise(kErrInvalidSetting, location);
    return 0;
  }
  return -1;
}

// GetApplicationDesc of the first session object (Server, Client, Peer), two-call pattern.
bool ReadAppDesc(std::vector<uint8_t>& buf, const dp::ApplicationDesc*& desc) {
  dp::DWORD size = 0;
  dp::HRESULT r = dp::E_FAIL;
  // `size` is captured by reference: the first call, with a null buffer, fills in the bytes
  // needed, and the second passes the same variable as the room available. With no session object
  // the result is E_FAIL.
  auto call = [&](dp::ApplicationDesc* b) {
    if (dp::Server* s = SessionServer()) return s->GetApplicationDesc(b, &size, 0);
    if (dp::Client* c = SessionClient()) return c->GetApplicationDesc(b, &size, 0);
    if (dp::Peer* p = SessionPeer()) return p->GetApplicationDesc(b, &size, 0);
    return dp::E_FAIL;
  };
  r = call(nullptr);
  // Asking without a buffer must answer "too small"; any other result, even success, means there
  // is no usable size.
  if (r != dp::DPNERR_BUFFERTOOSMALL) {
    net::Raise(kErrBufferSize, "ZRV_GetGameInfo");
    return false;
  }
  // The lower bound guarantees room for the structure whose dwSize is written below; the upper
  // one, 16 MiB, keeps a bad size from causing a huge allocation.
  if (size < sizeof(dp::ApplicationDesc) || size > (16u << 20)) {
    net::Raise(kErrOutOfMemory, "ZRV_GetGameInfo");
    return false;
  }
  buf.assign(size, 0);
  auto* d = reinterpret_cast<dp::ApplicationDesc*>(buf.data());
  d->dwSize = sizeof(dp::ApplicationDesc);
  if (dp::Failed(call(d))) {
    net::Raise(kErrGameInformation, "ZRV_GetGameInfo");
    return false;
  }
  // `desc` points into `buf`, so the caller must keep `buf` alive and unchanged while it reads the
  // description.
  desc = d;
  return true;
}

// Index i here, in kCapsFields and in the DWORDs that start at CapsEx::dwFlags must mean the same
// setting. SetCaps compares these with upper-cased input; kCapsFields holds the names GetCaps puts
// in its event.
const char* kCapsNames[11] = {
    "FLAGS",          "CONNECTTIMEOUT",         "CONNECTRETRIES",         "TIMEOUTUNTILKEEPALIVE",
    "MAXRECVMSGSIZE", "NUMSENDRETRIES",         "MAXSENDRETRYINTERVAL",   "DROPTHRESHOLDRATE",
    "THROTTLERATE",   "NUMHARDDISCONNECTSENDS", "MAXHARDDISCONNECTPERIOD"};
const char* kCapsFields[11] = {
    "Flags",          "ConnectTimeout",         "ConnectRetries",         "TimeoutUntilKeepAlive",
    "MaxRecvMsgSize", "NumSendRetries",         "MaxSendRetryInterval",   "DropThresholdRate",
    "ThrottleRate",   "NumHardDisconnectSends", "MaxHardDisconnectPeriod"};
// In the order of the DWORDs from SPCaps::dwFlags on, because GetSPCaps pairs names and values by
// index.
const char* kSpCapsFields[8] = {"Flags",
                                "NumThreads",
                                "DefaultEnumCount",
                                "DefaultEnumRetryInterval",
                                "DefaultEnumTimeOut",
                                "MaxEnumPayloadSize",
                                "BuffersPerThread",
                                "SystemBufferSize"};
// In the order of the DWORDs from ConnectionInfo::dwRoundTripLatencyMS on; swapping two names
// would label their values wrongly.
const char* kConnectionFields[22] = {"RoundTripLatencyMS",
                                     "ThroughputBPS",
                                     "PeakThroughputBPS",
                                     "BytesSentGuaranteed",
                                     "PacketsSentGuaranteed",
                                     "BytesSentNonGuaranteed",
                                     "PacketsSentNonGuaranteed",
                                     "BytesRetried",
                                     "PacketsRetried",
                                     "BytesDropped",
                                     "PacketsDropped",
                                     "MessagesTransmittedHighPriority",
                                     "MessagesTimedOutHighPriority",
                                     "MessagesTransmittedNormalPriority",
                                     "MessagesTimedOutNormalPriority",
                                     "MessagesTransmittedLowPriority",
                                     "MessagesTimedOutLowPriority",
                                     "BytesReceivedGuaranteed",
                                     "PacketsReceivedGuaranteed",
                                     "BytesReceivedNonGuaranteed",
                                     "PacketsReceivedNonGuaranteed",
                                     "MessagesReceived"};

dp::HRESULT GetCapsOf(dp::CapsEx* caps) {
  if (dp::Server* s = SessionServer()) return s->GetCaps(caps, 0);
  if (dp::Peer* p = SessionPeer()) return p->GetCaps(caps, 0);
  if (dp::Client* c = SessionClient()) return c->GetCaps(caps, 0);
  return dp::E_FAIL;
}

dp::HRESULT GetSpCapsOf(const dp::GUID* sp, dp::SPCaps* caps) {
  if (dp::Server* s = SessionServer()) return s->GetSPCaps(sp, caps, 0);
  if (dp::Peer* p = SessionPeer()) return p->GetSPCaps(sp, caps, 0);
  if (dp::Client* c = SessionClient()) return c->GetSPCaps(sp, caps, 0);
  return dp::E_FAIL;
}

// Null for an unknown provider number, which lets GetSPCaps and SetSPCaps raise kErrInvalidParam
// before they ask the session.
const dp::GUID* SpCapsProvider(int32_t provider) {
  if (provider == kProviderIpx) return &dp::CLSID_DP8SP_IPX;
  if (provider == kProviderTcpIp) return &dp::CLSID_DP8SP_TCPIP;
  return nullptr;
}

// The player info of the server (client sessions), two-call pattern; false on failure.
bool ServerInfo(const char* location, std::vector<uint8_t>& buf, const dp::PlayerInfo*& info) {
  dp::Client* c = SessionClient();
  if (!c) {
    net::Raise(kErrNotAllowed, location);
    return false;
  }
  dp::DWORD size = 0;
  if (c->GetServerInfo(nullptr, &size, 0) != dp::DPNERR_BUFFERTOOSMALL) {
    net::Raise(kErrBufferSize, location);
    return false;
  }
  if (size < sizeof(dp::PlayerInfo) || size > (16u << 20)) {
    net::Raise(kErrOutOfMemory, location);
    return false;
  }
  buf.assign(size, 0);
  // As in ReadAppDesc, `info` will point into `buf`, and dwSize must be set before the library
  // fills the structure.
  auto* p = reinterpret_cast<dp::PlayerInfo*>(buf.data());
  p->dwSize = sizeof(dp::PlayerInfo);
  if (dp::Failed(c->GetServerInfo(p, &size, 0))) {
    net::Raise(kErrServerInfo, location);
    return false;
  }
  info = p;
  return true;
}

}  // namespace

void TextToGuid(const char* text, uint8_t guid[16]) {
  std::string h;
  for (const char* p = text ? text : ""; *p; ++p)
    if (*p != '{' && *p != '}' && *p != '-') h += *p;
  auto at = [&](size_t from, size_t n) { return from < h.size() ? h.substr(from, n) : std::string(); };
  // Reverses the byte pairs of the first three GUID parts and leaves the rest in order. For
  // 00112233-4455-6677-8899-AABBCCDDEEFF the pairs become 33 22 11 00, 55 44, 77 66, then 88 99 AA
  // and so on.
  const std::string r = at(6, 2) + at(4, 2) + at(2, 2) + at(0, 2) + at(10, 2) + at(8, 2) + at(14, 2) +
                        at(12, 2) + (h.size() > 16 ? h.substr(16) : std::string());
  for (size_t n = 0; n < 16; ++n) {
    // A pair is taken when both its digits exist, so a single digit left at the end is ignored.
    const std::string pair = 2 * n + 2 <= r.size() ? r.substr(2 * n, 2) : std::string();
    guid[n] = pair.size() == 2 ? uint8_t(HexToByte(pair)) : 0;
  }
}

int32_t AddAddressComponent(const char* key, const char* value, dp::Address* address, const char* location) {
  return AddComponent(key, value, address, location ? location : "ZRV_CreateHost");
}

// The first component whose key matches exactly wins. An absent key and a value that ValueText
// cannot express both give "".
std::string nSessionGet(const char* key, dp::Address* address) {
  if (!address || !key) return std::string();
  for (const auto& c : address->Components())
    if (c.key == key) return ValueText(c);
  return std::string();
}

std::string iSessionGetValue(int index, dp::Address* address) {
  if (!address || index < 0) return std::string();
  const auto& cs = address->Components();
  return size_t(index) < cs.size() ? ValueText(cs[size_t(index)]) : std::string();
}

std::string iSessionGetMemberName(int index, dp::Address* address) {
  if (!address || index < 0) return std::string();
  const auto& cs = address->Components();
  if (size_t(index) >= cs.size()) return std::string();
  // Names as the 8-bit form of the key; a name that could not be a field name gives none.
  std::string name = MemberName(cs[size_t(index)].key);
  // Cuts long keys to 40 characters, the same limit that receive.cpp puts on received field names
  // (kMaxFieldName).
  if (name.size() > 40) name.resize(40);
  return name;
}

// --- exports' bodies (extern "C" wrappers in exports_queries.cpp) ---

int32_t SetSession(const char* key, const char* value) {
  // Before initialization this returns 0 without raising anything; afterwards a missing device
  // address is raised as kErrInvalidParam by AddComponent.
  if (!net::Initialized()) return 0;
  return AddComponent(key, value, SessionDeviceAddress(), "ZRV_SetSession");
}

std::string GetSession(const char* key) {
  if (!net::Initialized()) return std::string();
  return nSessionGet(key, SessionDeviceAddress());
}

std::string GetServerName() {
  if (!net::Initialized()) return std::string();
  std::vector<uint8_t> buf;
  const dp::PlayerInfo* info = nullptr;
  if (!ServerInfo("ZRV_GetServerName", buf, info)) return std::string();
  std::string s;
  // The loop tests the pointer again, so a name flag with a null name gives "". Each UTF-16 unit
  // keeps its low byte.
  if ((info->dwInfoFlags & dp::DPNINFO_NAME) || info->pwszName)
    for (const char16_t* w = info->pwszName; w && *w; ++w) s += char(uint8_t(*w));
  return s;
}

std::string GetServerData() {
  if (!net::Initialized()) return std::string();
  std::vector<uint8_t> buf;
  const dp::PlayerInfo* info = nullptr;
  if (!ServerInfo("ZRV_GetServerData", buf, info)) return std::string();
  if (!info->pvData || info->dwDataSize == 0) return std::string();
  const char* d = static_cast<const char*>(info->pvData);
  // The data is binary with an explicit size and may lack a NUL, hence the bounded search instead
  // of a C-string read.
  const void* nul = std::memchr(d, 0, info->dwDataSize);
  return std::string(d, nul ? size_t(static_cast<const char*>(nul) - d) : info->dwDataSize);
}

int32_t GetGameInfo() {
  if (!net::Initialized()) return 0;
  std::vector<uint8_t> buf;
  const dp::ApplicationDesc* d = nullptr;
  if (!ReadAppDesc(buf, d)) return 0;
  std::string name, data;
  for (const char16_t* w = d->pwszSessionName; w && *w; ++w) name += char(uint8_t(*w));
  if (d->pvApplicationReservedData && d->dwApplicationReservedDataSize) {
    const char* p = static_cast<const char*>(d->pvApplicationReservedData);
    const void* nul = std::memchr(p, 0, d->dwApplicationReservedDataSize);
    data.assign(p, nul ? size_t(static_cast<const char*>(nul) - p) : d->dwApplicationReservedDataSize);
  }
  // The answer travels as a kMsgGameInfo event, read later from the receive queue; -1 says that it
  // was queued.
  return EventBuilder(kMsgGameInfo)
                 .Long("MaxPlayers", int32_t(d->dwMaxPlayers))
                 .Long("CurrentPlayers", int32_t(d->dwCurrentPlayers))
                 .Text("SessionName", name)
                 .Text("SessionData", data)
                 .Queue()
             ? -1
             : 0;
}

// `player` matters for server and peer sessions; a client has one connection, to its server, and
// ignores it. Without a session r stays E_FAIL and the error is raised.
int32_t GetConnectionInfo(int32_t player) {
  if (!net::Initialized()) return 0;
  dp::ConnectionInfo ci;
  dp::HRESULT r = dp::E_FAIL;
  if (dp::Client* c = SessionClient())
    r = c->GetConnectionInfo(&ci, 0);
  else if (dp::Server* s = SessionServer())
    r = s->GetConnectionInfo(dp::DPNID(player), &ci, 0);
  else if (dp::Peer* p = SessionPeer())
    r = p->GetConnectionInfo(dp::DPNID(player), &ci, 0);
  if (dp::Failed(r)) {
    net::Raise(kErrConnectionInfo, "ZRV_GetConnectionInfo");
    return 0;
  }
  // Reads the structure as an array of 22 DWORDs, which holds as long as those members stay
  // adjacent and in kConnectionFields order.
  const dp::DWORD* v = &ci.dwRoundTripLatencyMS;
  EventBuilder b(kMsgConnectionInfo);
  for (int i = 0; i < 22; ++i) b.Long(kConnectionFields[i], int32_t(v[i]));
  if (!b.Queue()) {
    net::Raise(kErrConnectionInfo, "ZRV_GetConnectionInfo");
    return 0;
  }
  return -1;
}

int32_t GetCaps() {
  if (!net::Initialized()) return 0;
  dp::CapsEx caps;
  if (dp::Failed(GetCapsOf(&caps))) {
    net::Raise(kErrGetConnectionCaps, "ZRV_GetCaps");
    return 0;
  }
  const dp::DWORD* v = &caps.dwFlags;
  EventBuilder b(kMsgCaps);
  for (int i = 0; i < 11; ++i) b.Long(kCapsFields[i], int32_t(v[i]));
  return b.Queue() ? -1 : 0;
}

// Reads all the caps, changes one and writes the whole set back, so the other settings keep their
// values. A name that matches none writes them back as read and still answers -1.
int32_t SetCaps(const char* name, int32_t value) {
  if (!net::Initialized()) return 0;
  dp::CapsEx caps;
  if (dp::Failed(GetCapsOf(&caps))) {
    net::Raise(kErrGetConnectionCaps, "ZRV_SetCaps");
    return 0;
  }
  const std::string upper = UpperText(name ? name : "");
  // Entry i of kCapsNames addresses the i-th DWORD from dwFlags on: "ConnectRetries" matches index
  // 2, so v[2] is replaced.
  dp::DWORD* v = &caps.dwFlags;
  for (int i = 0; i < 11; ++i)
    if (upper == kCapsNames[i]) v[i] = dp::DWORD(value);
  dp::HRESULT r = dp::E_FAIL;
  if (dp::Server* s = SessionServer())
    r = s->SetCaps(&caps, 0);
  else if (dp::Peer* p = SessionPeer())
    r = p->SetCaps(&caps, 0);
  else if (dp::Client* c = SessionClient())
    r = c->SetCaps(&caps, 0);
  if (dp::Failed(r)) {
    net::Raise(kErrSetConnectionCaps, "ZRV_SetCaps");
    return 0;
  }
  return -1;
}

int32_t GetSPCaps(int32_t provider) {
  if (!net::Initialized()) return 0;
  const dp::GUID* sp = SpCapsProvider(provider);
  if (!sp) {
    net::Raise(kErrInvalidParam, "ZRV_GetSPCaps");
    return 0;
  }
  dp::SPCaps caps;
  if (dp::Failed(GetSpCapsOf(sp, &caps))) {
    net::Raise(kErrGetProviderCaps, "ZRV_GetSPCaps");
    return 0;
  }
  const dp::DWORD* v = &caps.dwFlags;
  EventBuilder b(kMsgSpCaps);
  for (int i = 0; i < 8; ++i) b.Long(kSpCapsFields[i], int32_t(v[i]));
  return b.Queue() ? -1 : 0;
}

int32_t SetSPCaps(int32_t provider, int32_t systemBufferSize) {
  if (!net::Initialized()) return 0;
  const dp::GUID* sp = SpCapsProvider(provider);
  if (!sp) {
    net::Raise(kErrInvalidParam, "ZRV_SetSPCaps");
    return 0;
  }
  dp::SPCaps caps;
  if (dp::Failed(GetSpCapsOf(sp, &caps))) {
    net::Raise(kErrGetProviderCaps, "ZRV_SetSPCaps");
    return 0;
  }
  // The rest of the structure goes back as just read, so this call changes the buffer size alone.
  caps.dwSystemBufferSize = dp::DWORD(systemBufferSize);
  dp::HRESULT r = dp::E_FAIL;
  if (dp::Server* s = SessionServer())
    r = s->SetSPCaps(sp, &caps, 0);
  else if (dp::Peer* p = SessionPeer())
    r = p->SetSPCaps(sp, &caps, 0);
  else if (dp::Client* c = SessionClient())
    r = c->SetSPCaps(sp, &caps, 0);
  if (dp::Failed(r)) {
    net::Raise(kErrSetProviderCaps, "ZRV_SetSPCaps");
    return 0;
  }
  return -1;
}

}  // namespace zrv
