// Session layer in the shape of DirectPlay 8, carried over ENet (UDP).
//
// Three session objects -- Server, Client and Peer -- each with one service thread that owns its ENet host
// and calls the registered message handler. The handler is never called while the layer holds a lock of
// its own, so it may call back into the layer (SendTo, GetPlayerContext, ...). Close() returns only when no
// handler call is running and none will follow. A thread that polls may also do the service work itself
// (DoWork); then the handler runs on that thread, still one call at a time and in order.
//
// Conventions, as in DirectPlay 8:
//  * results are HRESULT-like 32-bit codes (negative = failure); DPNSUCCESS_PENDING for async operations;
//  * variable-size results use the two-call pattern: call with a null buffer (or too small a size), get
//    DPNERR_BUFFERTOOSMALL with the size needed, call again with a buffer of that size;
//  * every structure passed in has dwSize set to sizeof(that structure) (our sizes are the 64-bit ones);
//  * every buffer passed in is copied during the call;
//  * strings called pwsz... are UTF-16 (char16_t), NUL-terminated.
//
// Player and group ids (DPNID) are never 0 (0 means "all players") and never 0xFFFFFFFF, and are not reused
// within the process's lifetime.
//
// From inside the handler (on the service thread, or in DoWork) nothing may wait for that same thread: Close and a
// synchronous Connect are refused there with DPNERR_NOTALLOWED, a DPNSEND_SYNC send returns S_OK once queued,
// and a synchronous group or info call returns before its notice (which follows right after the handler).
//
// Receive hold-back (not in the DirectPlay shape): a handler that answers DPNERR_NOTREADY to a RECEIVE of a
// guaranteed message has not taken it. The layer keeps that message and hands it on again, in order before
// every later message of the same sender, about every 10 ms (and at each DoWork) until the handler takes it;
// meanwhile that sender's data is left unread in the transport, whose reliable window then holds the sender
// back. The answer means nothing for an unguaranteed message, which is simply not delivered.
//
// Order of notices per remote player: INDICATE_CONNECT -> CREATE_PLAYER -> RECEIVE* -> DESTROY_PLAYER (none
// after a refusal). A Client gets CONNECT_COMPLETE before any RECEIVE, and no player notices. Every async send
// without DPNSEND_NOCOMPLETE gets exactly one SEND_COMPLETE; with DPNSEND_COMPLETEONPROCESS it comes after the
// receiver's handler has returned for that message.
//
// Send time-outs: an unguaranteed send still queued when its time-out passes is dropped and completes with
// DPNERR_TIMEDOUT. A guaranteed send is never dropped by its time-out: once accepted it waits in the queue
// (behind the packets still in flight to that player) until it can leave; only a complete-on-process wait,
// which follows the send, still ends with DPNERR_TIMEDOUT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dp {

using HRESULT = std::int32_t;
using DWORD = std::uint32_t;
using DPNID = std::uint32_t;
using DPNHANDLE = std::uint32_t;

constexpr HRESULT hr(std::uint32_t v) { return static_cast<HRESULT>(v); }
constexpr bool Succeeded(HRESULT r) { return r >= 0; }
constexpr bool Failed(HRESULT r) { return r < 0; }

// ---------------------------------------------------------------------------------------------- results
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT DPNSUCCESS_PENDING = hr(0x0015800E);
constexpr HRESULT E_FAIL = hr(0x80004005);
constexpr HRESULT E_INVALIDARG = hr(0x80070057);
constexpr HRESULT E_OUTOFMEMORY = hr(0x8007000E);
constexpr HRESULT E_NOTIMPL = hr(0x80004001);
constexpr HRESULT DPNERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DPNERR_GENERIC = E_FAIL;
constexpr HRESULT DPNERR_ALREADYCONNECTED = hr(0x80158060);
constexpr HRESULT DPNERR_ALREADYINITIALIZED = hr(0x80158080);
constexpr HRESULT DPNERR_BUFFERTOOSMALL = hr(0x80158100);
constexpr HRESULT DPNERR_CANNOTCANCEL = hr(0x80158110);
constexpr HRESULT DPNERR_CONNECTING = hr(0x80158150);
constexpr HRESULT DPNERR_CONNECTIONLOST = hr(0x80158160);
constexpr HRESULT DPNERR_DOESNOTEXIST = hr(0x80158180);
constexpr HRESULT DPNERR_HOSTREJECTEDCONNECTION = hr(0x80158260);
constexpr HRESULT DPNERR_HOSTTERMINATEDSESSION = hr(0x80158270);
constexpr HRESULT DPNERR_INVALIDAPPLICATION = hr(0x80158300);
constexpr HRESULT DPNERR_INVALIDDEVICEADDRESS = hr(0x80158320);
constexpr HRESULT DPNERR_INVALIDFLAGS = hr(0x80158340);
constexpr HRESULT DPNERR_INVALIDGROUP = hr(0x80158350);
constexpr HRESULT DPNERR_INVALIDHANDLE = hr(0x80158360);
constexpr HRESULT DPNERR_INVALIDHOSTADDRESS = hr(0x80158370);
constexpr HRESULT DPNERR_INVALIDINSTANCE = hr(0x80158380);
constexpr HRESULT DPNERR_INVALIDINTERFACE = hr(0x80158390);
constexpr HRESULT DPNERR_INVALIDPASSWORD = hr(0x80158410);
constexpr HRESULT DPNERR_INVALIDPLAYER = hr(0x80158420);
// The joiner speaks another version of this layer's join than the host: reported in CONNECT_COMPLETE.
constexpr HRESULT DPNERR_INVALIDVERSION = hr(0x80158460);
constexpr HRESULT DPNERR_NOCONNECTION = hr(0x80158480);
constexpr HRESULT DPNERR_NOTALLOWED = hr(0x80158510);
constexpr HRESULT DPNERR_NOTHOST = hr(0x80158530);
constexpr HRESULT DPNERR_NOTREADY = hr(0x80158540);
constexpr HRESULT DPNERR_PLAYERALREADYINGROUP = hr(0x80158560);
constexpr HRESULT DPNERR_PLAYERLOST = hr(0x80158570);
constexpr HRESULT DPNERR_PLAYERNOTINGROUP = hr(0x80158580);
constexpr HRESULT DPNERR_SESSIONFULL = hr(0x80158610);
constexpr HRESULT DPNERR_TIMEDOUT = hr(0x80158630);
constexpr HRESULT DPNERR_UNINITIALIZED = hr(0x80158640);
constexpr HRESULT DPNERR_UNSUPPORTED = hr(0x80158650);
constexpr HRESULT DPNERR_USERCANCEL = hr(0x80158660);

// ---------------------------------------------------------------------------------------------- flags
// Initialize
constexpr DWORD DPNINITIALIZE_DISABLEPARAMVAL = 0x1;
constexpr DWORD DPNINITIALIZE_HINTLANSESSION = 0x2;
constexpr DWORD DPNINITIALIZE_DISABLELINKTUNING = 0x4;
// Host / Connect
constexpr DWORD DPNHOST_OKTOQUERYFORADDRESSING = 0x1;
constexpr DWORD DPNCONNECT_OKTOQUERYFORADDRESSING = 0x1;
constexpr DWORD DPNCONNECT_SYNC = 0x80000000;
// Sends
constexpr DWORD DPNSEND_NOCOPY = 0x01;  // refused: buffers are always copied
constexpr DWORD DPNSEND_NOCOMPLETE = 0x02;
constexpr DWORD DPNSEND_COMPLETEONPROCESS = 0x04;
constexpr DWORD DPNSEND_GUARANTEED = 0x08;
constexpr DWORD DPNSEND_NONSEQUENTIAL = 0x10;
constexpr DWORD DPNSEND_NOLOOPBACK = 0x20;
constexpr DWORD DPNSEND_PRIORITY_LOW = 0x40;
constexpr DWORD DPNSEND_PRIORITY_HIGH = 0x80;
constexpr DWORD DPNSEND_COALESCE = 0x100;  // accepted, ignored
constexpr DWORD DPNSEND_SYNC = 0x80000000;
// Receive flags (MsgReceive::dwReceiveFlags)
constexpr DWORD DPNRECEIVE_GUARANTEED = 0x1;
constexpr DWORD DPNRECEIVE_COALESCED = 0x2;
// GetSendQueueInfo
constexpr DWORD DPNGETSENDQUEUEINFO_PRIORITY_NORMAL = 0x1;
constexpr DWORD DPNGETSENDQUEUEINFO_PRIORITY_HIGH = 0x2;
constexpr DWORD DPNGETSENDQUEUEINFO_PRIORITY_LOW = 0x4;
// CancelAsyncOperation. With a handle of 0: CONNECT / ENUM / ALL_OPERATIONS. With a send handle: CANCEL_SEND.
// With a player id in the handle slot: PLAYER_SENDS (all of that player's queued sends), optionally limited to
// one priority by the _PRIORITY_ bits.
constexpr DWORD DPNCANCEL_CONNECT = 0x1;
constexpr DWORD DPNCANCEL_ENUM = 0x2;
constexpr DWORD DPNCANCEL_SEND = 0x4;
constexpr DWORD DPNCANCEL_ALL_OPERATIONS = 0x8000;
constexpr DWORD DPNCANCEL_PLAYER_SENDS = 0x80000000;
constexpr DWORD DPNCANCEL_PLAYER_SENDS_PRIORITY_HIGH = 0x80010000;
constexpr DWORD DPNCANCEL_PLAYER_SENDS_PRIORITY_NORMAL = 0x80020000;
constexpr DWORD DPNCANCEL_PLAYER_SENDS_PRIORITY_LOW = 0x80040000;
// Close
constexpr DWORD DPNCLOSE_IMMEDIATE = 0x1;
// Application description flags
constexpr DWORD DPNSESSION_CLIENT_SERVER = 0x1;
constexpr DWORD DPNSESSION_MIGRATE_HOST = 0x4;
constexpr DWORD DPNSESSION_NODPNSVR = 0x40;
constexpr DWORD DPNSESSION_REQUIREPASSWORD = 0x80;
constexpr DWORD DPNSESSION_FAST_SIGNED = 0x200;  // not implemented: Host refuses it with DPNERR_UNSUPPORTED
constexpr DWORD DPNSESSION_FULL_SIGNED = 0x400;  // not implemented: Host refuses it with DPNERR_UNSUPPORTED
// EnumPlayersAndGroups
constexpr DWORD DPNENUM_PLAYERS = 0x1;
constexpr DWORD DPNENUM_GROUPS = 0x10;
// Player / group info
constexpr DWORD DPNINFO_NAME = 0x1;
constexpr DWORD DPNINFO_DATA = 0x2;
constexpr DWORD DPNPLAYER_LOCAL = 0x2;
constexpr DWORD DPNPLAYER_HOST = 0x4;
// Group operations
constexpr DWORD DPNCREATEGROUP_SYNC = 0x80000000;
constexpr DWORD DPNDESTROYGROUP_SYNC = 0x80000000;
constexpr DWORD DPNADDPLAYERTOGROUP_SYNC = 0x80000000;
constexpr DWORD DPNREMOVEPLAYERFROMGROUP_SYNC = 0x80000000;
constexpr DWORD DPNSETGROUPINFO_SYNC = 0x80000000;
constexpr DWORD DPNSETCLIENTINFO_SYNC = 0x80000000;
constexpr DWORD DPNSETSERVERINFO_SYNC = 0x80000000;
constexpr DWORD DPNSETPEERINFO_SYNC = 0x80000000;
// Enumeration
constexpr DWORD DPNENUMHOSTS_SYNC = 0x80000000;
constexpr DWORD DPNENUMHOSTS_OKTOQUERYFORADDRESSING = 0x1;
constexpr DWORD DPNENUMSERVICEPROVIDERS_ALL = 0x1;
constexpr DWORD INFINITE = 0xFFFFFFFF;
// Destroy reasons (MsgDestroyPlayer::dwReason, MsgDestroyGroup::dwReason)
constexpr DWORD DPNDESTROYPLAYERREASON_NORMAL = 0x1;
constexpr DWORD DPNDESTROYPLAYERREASON_CONNECTIONLOST = 0x2;
constexpr DWORD DPNDESTROYPLAYERREASON_SESSIONTERMINATED = 0x3;
constexpr DWORD DPNDESTROYPLAYERREASON_HOSTDESTROYEDPLAYER = 0x4;
constexpr DWORD DPNDESTROYGROUPREASON_NORMAL = 0x1;
constexpr DWORD DPNDESTROYGROUPREASON_AUTODESTRUCTED = 0x2;
constexpr DWORD DPNDESTROYGROUPREASON_SESSIONTERMINATED = 0x3;
// Address component types
constexpr DWORD DPNA_DATATYPE_STRING = 1;  // UTF-16 with its NUL; size in bytes
constexpr DWORD DPNA_DATATYPE_DWORD = 2;
constexpr DWORD DPNA_DATATYPE_GUID = 3;
constexpr DWORD DPNA_DATATYPE_BINARY = 4;
constexpr DWORD DPNA_DATATYPE_STRING_ANSI = 5;  // 8-bit with its NUL; size in bytes
// Address keys the layer reads or writes
inline constexpr const char* DPNA_KEY_PROVIDER = "provider";
inline constexpr const char* DPNA_KEY_DEVICE = "device";
inline constexpr const char* DPNA_KEY_HOSTNAME = "hostname";
inline constexpr const char* DPNA_KEY_PORT = "port";

// Default session port when a device address names none.
constexpr std::uint16_t DPN_DEFAULT_PORT = 6073;

// ---------------------------------------------------------------------------------------------- GUID
struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::uint8_t Data4[8] = {};
  friend bool operator==(const GUID&, const GUID&) = default;
};
inline constexpr GUID GUID_NULL{};
// Service providers. Only TCP/IP is available (carried over UDP).
extern const GUID CLSID_DP8SP_TCPIP;
extern const GUID CLSID_DP8SP_IPX;
extern const GUID CLSID_DP8SP_MODEM;
extern const GUID CLSID_DP8SP_SERIAL;
extern const GUID CLSID_DP8SP_BLUETOOTH;

// 16 little-endian bytes (Data1, Data2, Data3 little-endian, then Data4) and back.
void GuidToBytes(const GUID& g, std::uint8_t out[16]);
GUID GuidFromBytes(const std::uint8_t in[16]);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38 characters, upper-case hex).
std::string GuidToString(const GUID& g);
// A random GUID (version 4), from the system's random source.
GUID NewGuid();

// ---------------------------------------------------------------------------------------------- Address
// A list of named, typed components, kept in the order they were first added. Adding a key that already
// exists replaces its value (and type) in place. Keys are compared exactly (case-sensitive).
class Address {
 public:
  Address();
  Address(const Address&);
  Address& operator=(const Address&);
  ~Address();

  HRESULT SetSP(const GUID* sp);  // sets "provider"
  HRESULT GetSP(GUID* sp) const;  // DPNERR_DOESNOTEXIST when none
  HRESULT Duplicate(std::unique_ptr<Address>* out) const;
  HRESULT Clear();

  // key as 8-bit text or as UTF-16 (NUL-terminated).
  HRESULT AddComponent(std::string_view key, const void* data, DWORD size, DWORD type);
  HRESULT AddComponent(const char16_t* key, const void* data, DWORD size, DWORD type);

  // Two-call pattern: buf may be null with *size 0 -> DPNERR_BUFFERTOOSMALL and *size = bytes needed.
  // Absent key -> DPNERR_DOESNOTEXIST.
  HRESULT GetComponentByName(std::string_view key, void* buf, DWORD* size, DWORD* type) const;
  HRESULT GetComponentByName(const char16_t* key, void* buf, DWORD* size, DWORD* type) const;
  // nameLen is in char16_t units including the NUL. Both the name and the value follow the two-call
  // pattern (either too small gives DPNERR_BUFFERTOOSMALL with both sizes filled in). Past the last
  // component -> DPNERR_DOESNOTEXIST.
  HRESULT GetComponentByIndex(DWORD index, char16_t* name, DWORD* nameLen, void* buf, DWORD* size,
                              DWORD* type) const;
  HRESULT GetNumComponents(DWORD* count) const;

  // Conveniences for C++ callers.
  HRESULT AddString(std::string_view key, std::string_view ansiValue);  // type 5, with NUL
  HRESULT AddDword(std::string_view key, DWORD value);                  // type 2
  HRESULT AddGuid(std::string_view key, const GUID& value);             // type 3
  bool GetString(std::string_view key, std::string* out) const;         // type 5 or 1 (as UTF-8)
  bool GetDword(std::string_view key, DWORD* out) const;
  bool GetGuid(std::string_view key, GUID* out) const;

  struct Component {
    std::string key;
    DWORD type = 0;
    std::vector<std::uint8_t> data;
  };
  const std::vector<Component>& Components() const;

 private:
  std::vector<Component> components_;
};

// ---------------------------------------------------------------------------------------------- structures
struct BufferDesc {
  DWORD dwBufferSize = 0;
  const std::uint8_t* pBufferData = nullptr;
};

struct ApplicationDesc {
  DWORD dwSize = sizeof(ApplicationDesc);
  DWORD dwFlags = 0;
  GUID guidInstance{};  // zero from the caller on Host: the layer makes a random one
  GUID guidApplication{};
  DWORD dwMaxPlayers = 0;      // 0 = no limit; counts the host's own player
  DWORD dwCurrentPlayers = 0;  // filled in by GetApplicationDesc and enumeration answers
  const char16_t* pwszSessionName = nullptr;
  const char16_t* pwszPassword = nullptr;
  const void* pvReservedData = nullptr;
  DWORD dwReservedDataSize = 0;
  const void* pvApplicationReservedData = nullptr;
  DWORD dwApplicationReservedDataSize = 0;
};

struct PlayerInfo {
  DWORD dwSize = sizeof(PlayerInfo);
  DWORD dwInfoFlags = 0;  // DPNINFO_NAME / DPNINFO_DATA: which fields are set (unflagged stay unchanged)
  const char16_t* pwszName = nullptr;
  const void* pvData = nullptr;
  DWORD dwDataSize = 0;
  DWORD dwPlayerFlags = 0;  // out: DPNPLAYER_LOCAL / DPNPLAYER_HOST
};

struct GroupInfo {
  DWORD dwSize = sizeof(GroupInfo);
  DWORD dwInfoFlags = 0;
  const char16_t* pwszName = nullptr;
  const void* pvData = nullptr;
  DWORD dwDataSize = 0;
  DWORD dwGroupFlags = 0;
};

// All 32-bit: 4 + 22 * 4 = 92 bytes, counters in this order.
struct ConnectionInfo {
  DWORD dwSize = sizeof(ConnectionInfo);
  DWORD dwRoundTripLatencyMS = 0;
  DWORD dwThroughputBPS = 0;
  DWORD dwPeakThroughputBPS = 0;
  DWORD dwBytesSentGuaranteed = 0;
  DWORD dwPacketsSentGuaranteed = 0;
  DWORD dwBytesSentNonGuaranteed = 0;
  DWORD dwPacketsSentNonGuaranteed = 0;
  DWORD dwBytesRetried = 0;
  DWORD dwPacketsRetried = 0;
  DWORD dwBytesDropped = 0;
  DWORD dwPacketsDropped = 0;
  DWORD dwMessagesTransmittedHighPriority = 0;
  DWORD dwMessagesTimedOutHighPriority = 0;
  DWORD dwMessagesTransmittedNormalPriority = 0;
  DWORD dwMessagesTimedOutNormalPriority = 0;
  DWORD dwMessagesTransmittedLowPriority = 0;
  DWORD dwMessagesTimedOutLowPriority = 0;
  DWORD dwBytesReceivedGuaranteed = 0;
  DWORD dwPacketsReceivedGuaranteed = 0;
  DWORD dwBytesReceivedNonGuaranteed = 0;
  DWORD dwPacketsReceivedNonGuaranteed = 0;
  DWORD dwMessagesReceived = 0;
};
static_assert(sizeof(ConnectionInfo) == 92);

// 48 bytes.
struct CapsEx {
  DWORD dwSize = sizeof(CapsEx);
  DWORD dwFlags = 0;
  // A connect has (retries + 1) x timeout ms, 15 s by default; its request is repeated within that time
  // until the host answers, and a transport connect that fails is started again while time is left.
  DWORD dwConnectTimeout = 1000;  // ms per attempt
  DWORD dwConnectRetries = 14;
  DWORD dwTimeoutUntilKeepAlive = 60000;
  DWORD dwMaxRecvMsgSize = 0xFFFFFFFF;  // larger incoming messages are dropped
  DWORD dwNumSendRetries = 10;
  DWORD dwMaxSendRetryInterval = 5000;
  DWORD dwDropThresholdRate = 7;
  DWORD dwThrottleRate = 25;
  DWORD dwNumHardDisconnectSends = 3;
  DWORD dwMaxHardDisconnectPeriod = 500;
};
static_assert(sizeof(CapsEx) == 48);

// 36 bytes.
struct SPCaps {
  DWORD dwSize = sizeof(SPCaps);
  DWORD dwFlags = 0;
  DWORD dwNumThreads = 1;
  DWORD dwDefaultEnumCount = 5;
  DWORD dwDefaultEnumRetryInterval = 1500;
  DWORD dwDefaultEnumTimeout = 1500;
  DWORD dwMaxEnumPayloadSize = 983;
  DWORD dwBuffersPerThread = 1;
  DWORD dwSystemBufferSize = 8192;
};
static_assert(sizeof(SPCaps) == 36);

struct ServiceProviderInfo {
  DWORD dwFlags = 0;
  GUID guid{};
  const char16_t* pwszName = nullptr;
  void* pvReserved = nullptr;
  DWORD dwReserved = 0;
};

// ---------------------------------------------------------------------------------------------- messages
constexpr DWORD DPN_MSGID_OFFSET = 0xFFFF0000;
constexpr DWORD DPN_MSGID_ADD_PLAYER_TO_GROUP = DPN_MSGID_OFFSET | 0x01;
constexpr DWORD DPN_MSGID_APPLICATION_DESC = DPN_MSGID_OFFSET | 0x02;
constexpr DWORD DPN_MSGID_ASYNC_OP_COMPLETE = DPN_MSGID_OFFSET | 0x03;
constexpr DWORD DPN_MSGID_CLIENT_INFO = DPN_MSGID_OFFSET | 0x04;
constexpr DWORD DPN_MSGID_CONNECT_COMPLETE = DPN_MSGID_OFFSET | 0x05;
constexpr DWORD DPN_MSGID_CREATE_GROUP = DPN_MSGID_OFFSET | 0x06;
constexpr DWORD DPN_MSGID_CREATE_PLAYER = DPN_MSGID_OFFSET | 0x07;
constexpr DWORD DPN_MSGID_DESTROY_GROUP = DPN_MSGID_OFFSET | 0x08;
constexpr DWORD DPN_MSGID_DESTROY_PLAYER = DPN_MSGID_OFFSET | 0x09;
constexpr DWORD DPN_MSGID_ENUM_HOSTS_QUERY = DPN_MSGID_OFFSET | 0x0A;
constexpr DWORD DPN_MSGID_ENUM_HOSTS_RESPONSE = DPN_MSGID_OFFSET | 0x0B;
constexpr DWORD DPN_MSGID_GROUP_INFO = DPN_MSGID_OFFSET | 0x0C;
constexpr DWORD DPN_MSGID_HOST_MIGRATE = DPN_MSGID_OFFSET | 0x0D;
constexpr DWORD DPN_MSGID_INDICATE_CONNECT = DPN_MSGID_OFFSET | 0x0E;
constexpr DWORD DPN_MSGID_INDICATED_CONNECT_ABORTED = DPN_MSGID_OFFSET | 0x0F;
constexpr DWORD DPN_MSGID_PEER_INFO = DPN_MSGID_OFFSET | 0x10;
constexpr DWORD DPN_MSGID_RECEIVE = DPN_MSGID_OFFSET | 0x11;
constexpr DWORD DPN_MSGID_REMOVE_PLAYER_FROM_GROUP = DPN_MSGID_OFFSET | 0x12;
constexpr DWORD DPN_MSGID_RETURN_BUFFER = DPN_MSGID_OFFSET | 0x13;
constexpr DWORD DPN_MSGID_SEND_COMPLETE = DPN_MSGID_OFFSET | 0x14;
constexpr DWORD DPN_MSGID_SERVER_INFO = DPN_MSGID_OFFSET | 0x15;
constexpr DWORD DPN_MSGID_TERMINATE_SESSION = DPN_MSGID_OFFSET | 0x16;

// Every message pointer is valid only during the handler call; buffers in it too.
struct MsgIndicateConnect {
  DWORD dwSize = sizeof(MsgIndicateConnect);
  const void* pvUserConnectData = nullptr;
  DWORD dwUserConnectDataSize = 0;
  void* pvReplyData = nullptr;  // out: sent to the connecting side (copied after the call)
  DWORD dwReplyDataSize = 0;    // out
  void* pvReplyContext = nullptr;
  void* pvPlayerContext = nullptr;          // out: comes back with every notice about this player
  const Address* pAddressPlayer = nullptr;  // "provider", "hostname" (dotted IPv4), "port"
  const Address* pAddressDevice = nullptr;
};
// Return S_OK to accept, a failure (E_FAIL) to refuse: the client gets DPNERR_HOSTREJECTEDCONNECTION.

struct MsgIndicatedConnectAborted {
  DWORD dwSize = sizeof(MsgIndicatedConnectAborted);
  void* pvPlayerContext = nullptr;
};

struct MsgConnectComplete {
  DWORD dwSize = sizeof(MsgConnectComplete);
  DPNHANDLE hAsyncOp = 0;
  void* pvUserContext = nullptr;  // the async context given to Connect
  HRESULT hResultCode = S_OK;
  const void* pvApplicationReplyData = nullptr;  // the host's reply data (on acceptance or refusal)
  DWORD dwApplicationReplyDataSize = 0;
  DPNID dpnidLocal = 0;
};

struct MsgCreatePlayer {
  DWORD dwSize = sizeof(MsgCreatePlayer);
  DPNID dpnidPlayer = 0;
  void* pvPlayerContext = nullptr;  // in/out: the handler may set or replace it
};

struct MsgDestroyPlayer {
  DWORD dwSize = sizeof(MsgDestroyPlayer);
  DPNID dpnidPlayer = 0;
  void* pvPlayerContext = nullptr;
  DWORD dwReason = DPNDESTROYPLAYERREASON_NORMAL;
};

struct MsgReceive {
  DWORD dwSize = sizeof(MsgReceive);
  DPNID dpnidSender = 0;  // the connection the data came from, never a claim in the data
  void* pvPlayerContext = nullptr;
  const std::uint8_t* pReceiveData = nullptr;
  DWORD dwReceiveDataSize = 0;
  DPNHANDLE hBufferHandle = 0;
  DWORD dwReceiveFlags = 0;  // DPNRECEIVE_GUARANTEED
};

struct MsgSendComplete {
  DWORD dwSize = sizeof(MsgSendComplete);
  DPNHANDLE hAsyncOp = 0;
  void* pvUserContext = nullptr;
  HRESULT hResultCode = S_OK;  // S_OK, DPNERR_TIMEDOUT, DPNERR_USERCANCEL, DPNERR_CONNECTIONLOST...
  DWORD dwSendTime = 0;        // ms from the call to completion
  DWORD dwFirstFrameRTT = 0;
  DWORD dwFirstFrameRetryCount = 0;
};

struct MsgTerminateSession {
  DWORD dwSize = sizeof(MsgTerminateSession);
  HRESULT hResultCode = S_OK;  // DPNERR_CONNECTIONLOST, DPNERR_HOSTTERMINATEDSESSION, ...
  const void* pvTerminateData = nullptr;
  DWORD dwTerminateDataSize = 0;
};

struct MsgServerInfo {
  DWORD dwSize = sizeof(MsgServerInfo);
  DPNID dpnidServer = 0;
  void* pvPlayerContext = nullptr;
};
struct MsgClientInfo {
  DWORD dwSize = sizeof(MsgClientInfo);
  DPNID dpnidClient = 0;
  void* pvPlayerContext = nullptr;
};
struct MsgPeerInfo {
  DWORD dwSize = sizeof(MsgPeerInfo);
  DPNID dpnidPeer = 0;
  void* pvPlayerContext = nullptr;
};

struct MsgCreateGroup {
  DWORD dwSize = sizeof(MsgCreateGroup);
  DPNID dpnidGroup = 0;
  DPNID dpnidOwner = 0;
  void* pvGroupContext = nullptr;  // in/out
};
struct MsgDestroyGroup {
  DWORD dwSize = sizeof(MsgDestroyGroup);
  DPNID dpnidGroup = 0;
  void* pvGroupContext = nullptr;
  DWORD dwReason = DPNDESTROYGROUPREASON_NORMAL;
};
struct MsgAddPlayerToGroup {
  DWORD dwSize = sizeof(MsgAddPlayerToGroup);
  DPNID dpnidGroup = 0;
  void* pvGroupContext = nullptr;
  DPNID dpnidPlayer = 0;
  void* pvPlayerContext = nullptr;
};
using MsgRemovePlayerFromGroup = MsgAddPlayerToGroup;
struct MsgGroupInfo {
  DWORD dwSize = sizeof(MsgGroupInfo);
  DPNID dpnidGroup = 0;
  void* pvGroupContext = nullptr;
};

struct MsgHostMigrate {
  DWORD dwSize = sizeof(MsgHostMigrate);
  DPNID dpnidNewHost = 0;
  void* pvPlayerContext = nullptr;
};

struct MsgEnumHostsResponse {
  DWORD dwSize = sizeof(MsgEnumHostsResponse);
  const Address* pAddressSender = nullptr;  // "provider", "hostname" (dotted IPv4), "port"
  const Address* pAddressDevice = nullptr;
  const ApplicationDesc* pApplicationDescription = nullptr;  // strings valid during the call
  const void* pvResponseData = nullptr;
  DWORD dwResponseDataSize = 0;
  void* pvUserContext = nullptr;
  DWORD dwRoundTripLatencyMS = 0;
};

struct MsgAsyncOpComplete {
  DWORD dwSize = sizeof(MsgAsyncOpComplete);
  DPNHANDLE hAsyncOp = 0;
  void* pvUserContext = nullptr;
  HRESULT hResultCode = S_OK;
};

// The handler. pvUserContext is the context given to Initialize; dwMessageId one of DPN_MSGID_*; pMsg points
// to the matching Msg... structure. The handler's result matters only for INDICATE_CONNECT.
using MessageHandler = HRESULT (*)(void* pvUserContext, DWORD dwMessageId, void* pMsg);

// ---------------------------------------------------------------------------------------------- objects
class SessionCore;  // the shared implementation behind the three objects

// What Server, Client and Peer share: each owns one session implementation and forwards its calls to it.
// The calls all three offer are public here. Those that only some offer are protected; each object makes
// public the ones it has (with the same meaning on each), and names the few it calls differently.
class SessionObject {
 public:
  SessionObject(const SessionObject&) = delete;
  SessionObject& operator=(const SessionObject&) = delete;

  HRESULT Initialize(void* pvUserContext, MessageHandler handler, DWORD dwFlags);
  HRESULT EnumServiceProviders(const GUID* sp, const GUID* app, ServiceProviderInfo* buf, DWORD* size,
                               DWORD* count, DWORD dwFlags);
  HRESULT CancelAsyncOperation(DPNHANDLE h, DWORD dwFlags);
  HRESULT GetApplicationDesc(ApplicationDesc* buf, DWORD* size, DWORD dwFlags);
  HRESULT Close(DWORD dwFlags);
  HRESULT ReturnBuffer(DPNHANDLE h, DWORD dwFlags);  // receive buffers are never kept: always S_OK
  HRESULT GetCaps(CapsEx* caps, DWORD dwFlags);
  HRESULT SetCaps(const CapsEx* caps, DWORD dwFlags);
  HRESULT SetSPCaps(const GUID* sp, const SPCaps* caps, DWORD dwFlags);
  HRESULT GetSPCaps(const GUID* sp, SPCaps* caps, DWORD dwFlags);

  // Not in the DirectPlay shape: does the session's pending network work on the calling thread (received
  // packets go to the handler from here), when the service thread is not at it; true when it did. A thread
  // that polls for messages calls it to get them without waiting for the service thread to wake up.
  bool DoWork();

 protected:
  explicit SessionObject(std::unique_ptr<SessionCore> core);
  ~SessionObject();  // closes

  // Hosting, sending and the player and group tables (Server and Peer; a Client sends to its server only).
  HRESULT Host(const ApplicationDesc* desc, Address* const* devices, DWORD numDevices, const void* security,
               const void* credentials, void* playerContext, DWORD dwFlags);
  HRESULT SetApplicationDesc(const ApplicationDesc* desc, DWORD dwFlags);
  HRESULT GetLocalHostAddresses(std::vector<Address>* out, DWORD dwFlags);
  HRESULT SendTo(DPNID target, const BufferDesc* bufs, DWORD count, DWORD timeoutMs, void* ctx, DPNHANDLE* h,
                 DWORD dwFlags);
  // player 0: all players' queues together.
  HRESULT GetSendQueueInfo(DPNID player, DWORD* numMsgs, DWORD* numBytes, DWORD dwFlags);
  HRESULT CreateGroup(const GroupInfo* info, void* groupCtx, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags);
  HRESULT DestroyGroup(DPNID group, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags);
  HRESULT AddPlayerToGroup(DPNID group, DPNID player, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags);
  HRESULT RemovePlayerFromGroup(DPNID group, DPNID player, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags);
  HRESULT SetGroupInfo(DPNID group, const GroupInfo* info, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags);
  HRESULT GetGroupInfo(DPNID group, GroupInfo* buf, DWORD* size, DWORD dwFlags);
  HRESULT EnumPlayersAndGroups(DPNID* buf, DWORD* count, DWORD dwFlags);
  HRESULT EnumGroupMembers(DPNID group, DPNID* buf, DWORD* count, DWORD dwFlags);
  HRESULT GetPlayerContext(DPNID player, void** ctx, DWORD dwFlags);
  HRESULT GetGroupContext(DPNID group, void** ctx, DWORD dwFlags);
  HRESULT GetConnectionInfo(DPNID player, ConnectionInfo* info, DWORD dwFlags);
  // Joining and enumeration (Client and Peer).
  HRESULT Connect(const ApplicationDesc* desc, const Address* host, const Address* device,
                  const void* security, const void* credentials, const void* userConnectData,
                  DWORD userConnectDataSize, void* playerContext, void* asyncCtx, DPNHANDLE* h,
                  DWORD dwFlags);
  HRESULT EnumHosts(const ApplicationDesc* desc, const Address* host, const Address* device,
                    const void* userData, DWORD userDataSize, DWORD enumCount, DWORD retryIntervalMs,
                    DWORD timeoutMs, void* userCtx, DPNHANDLE* h, DWORD dwFlags);
  // Peer only.
  HRESULT TerminateSession(const void* data, DWORD size, DWORD dwFlags);
  // Named after the object's role by each: the local player's info, another player's info and address,
  // and the host's removal of a player.
  HRESULT SetLocalInfo(const PlayerInfo* info, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags);
  HRESULT GetPlayerInfo(DPNID player, PlayerInfo* buf, DWORD* size, DWORD dwFlags);
  HRESULT GetPlayerAddress(DPNID player, std::unique_ptr<Address>* out, DWORD dwFlags);
  HRESULT DestroyPlayer(DPNID player, const void* data, DWORD size, DWORD dwFlags);
  // Not in the DirectPlay shape: the UDP port the session listens on (0 before Host), this end's player
  // id once in a session (0 before) and the session host's.
  std::uint16_t BoundPort() const;
  DPNID LocalPlayerId() const;
  DPNID HostPlayerId() const;

 private:
  std::unique_ptr<SessionCore> core_;
};

// Client/server host.
class Server : public SessionObject {
 public:
  Server();
  ~Server();  // closes

  using SessionObject::AddPlayerToGroup;
  using SessionObject::BoundPort;
  using SessionObject::CreateGroup;
  using SessionObject::DestroyGroup;
  using SessionObject::EnumGroupMembers;
  using SessionObject::EnumPlayersAndGroups;
  using SessionObject::GetConnectionInfo;
  using SessionObject::GetGroupContext;
  using SessionObject::GetGroupInfo;
  using SessionObject::GetLocalHostAddresses;
  using SessionObject::GetPlayerContext;
  using SessionObject::GetSendQueueInfo;
  using SessionObject::Host;
  using SessionObject::RemovePlayerFromGroup;
  using SessionObject::SendTo;
  using SessionObject::SetApplicationDesc;
  using SessionObject::SetGroupInfo;

  HRESULT SetServerInfo(const PlayerInfo* info, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags);
  HRESULT GetClientInfo(DPNID player, PlayerInfo* buf, DWORD* size, DWORD dwFlags);
  HRESULT GetClientAddress(DPNID player, std::unique_ptr<Address>* out, DWORD dwFlags);
  HRESULT DestroyClient(DPNID player, const void* data, DWORD size, DWORD dwFlags);
};

// Client/server client.
class Client : public SessionObject {
 public:
  Client();
  ~Client();

  // Unicast to the host address's "hostname"; only with no "hostname" is the query broadcast. Query user
  // data is not carried (queries have a fixed size, so answers cannot be used to amplify traffic).
  using SessionObject::EnumHosts;
  using SessionObject::LocalPlayerId;

  HRESULT Connect(const ApplicationDesc* desc, const Address* host, const Address* device,
                  const void* security, const void* credentials, const void* userConnectData,
                  DWORD userConnectDataSize, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags);
  HRESULT Send(const BufferDesc* bufs, DWORD count, DWORD timeoutMs, void* ctx, DPNHANDLE* h, DWORD dwFlags);
  HRESULT GetSendQueueInfo(DWORD* numMsgs, DWORD* numBytes, DWORD dwFlags);
  HRESULT SetClientInfo(const PlayerInfo* info, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags);
  HRESULT GetServerInfo(PlayerInfo* buf, DWORD* size, DWORD dwFlags);
  HRESULT GetServerAddress(std::unique_ptr<Address>* out, DWORD dwFlags);
  HRESULT GetConnectionInfo(ConnectionInfo* info, DWORD dwFlags);
  // Not in the DirectPlay shape: the server's player id once connected (0 before).
  DPNID ServerPlayerId() const;
};

// Peer-to-peer: a full mesh. The host tells a newcomer the other peers, the newcomer connects to each. With
// DPNSESSION_MIGRATE_HOST the oldest remaining peer becomes host when the host leaves (HOST_MIGRATE
// everywhere); without it the session ends for everyone when the host leaves.
class Peer : public SessionObject {
 public:
  Peer();
  ~Peer();

  using SessionObject::AddPlayerToGroup;
  using SessionObject::BoundPort;
  using SessionObject::Connect;
  using SessionObject::CreateGroup;
  using SessionObject::DestroyGroup;
  using SessionObject::EnumGroupMembers;
  using SessionObject::EnumHosts;
  using SessionObject::EnumPlayersAndGroups;
  using SessionObject::GetConnectionInfo;
  using SessionObject::GetGroupContext;
  using SessionObject::GetGroupInfo;
  using SessionObject::GetLocalHostAddresses;
  using SessionObject::GetPlayerContext;
  using SessionObject::GetSendQueueInfo;
  using SessionObject::Host;
  using SessionObject::HostPlayerId;
  using SessionObject::LocalPlayerId;
  using SessionObject::RemovePlayerFromGroup;
  using SessionObject::SendTo;
  using SessionObject::SetApplicationDesc;
  using SessionObject::SetGroupInfo;
  using SessionObject::TerminateSession;  // host only, else DPNERR_NOTHOST

  HRESULT SetPeerInfo(const PlayerInfo* info, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags);
  HRESULT GetPeerInfo(DPNID player, PlayerInfo* buf, DWORD* size, DWORD dwFlags);
  HRESULT GetPeerAddress(DPNID player, std::unique_ptr<Address>* out, DWORD dwFlags);
  HRESULT DestroyPeer(DPNID player, const void* data, DWORD size, DWORD dwFlags);  // host only
};

// UTF-16 <-> UTF-8 helpers (invalid sequences become U+FFFD).
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

}  // namespace dp
