/*
 * Builds, uses and tears down the one network session of the process. Initialize checks the GUID
 * text and the flags, then makes a device address and one server, client or peer object;
 * CreateHost and Connect start the session with that object, and Shutdown takes everything down in
 * a fixed order. The unique_ptrs here own the objects while session_state holds plain pointers to
 * them for the other modules, so both sides have to change together. The export bodies answer -1
 * for success and 0 for failure, except Shutdown, which answers 0 either way.
 */
#include "multiplayer/session.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "multiplayer/enumerate.h"
#include "multiplayer/events.h"
#include "multiplayer/frame.h"
#include "multiplayer/players.h"
#include "multiplayer/queries.h"
#include "multiplayer/receive.h"
#include "multiplayer/session_frame.h"
#include "multiplayer/stream.h"
#include "multiplayer/timer.h"
#include "platform/dplay/dplay.h"

namespace zrv {
namespace {

// Longest wait of ZRV_Shutdown for the library's worker threads to end.
constexpr int32_t kWorkerWaitMs = 5000;

// What session start owns; what the other modules read of it is published in session_state.
struct Session {
  // `device` is the local end and is made by Initialize; `host` stays empty until the first
  // Connect copies it from `device`. At most one of server, client and peer is set.
  std::unique_ptr<dp::Address> device, host;
  std::unique_ptr<dp::Server> server;
  std::unique_ptr<dp::Client> client;
  std::unique_ptr<dp::Peer> peer;
};

Session& S() {
  static Session* s = new Session;  // never destroyed: the objects may still be in use at exit
  return *s;
}

// Turns each byte into one UTF-16 unit of the same value, without decoding UTF-8. The loop
// variable is unsigned so that byte 0xE9 becomes 0x00E9 and is not sign-extended to 0xFFE9.
std::u16string Widen(const std::string& t) {
  std::u16string w;
  w.reserve(t.size());
  for (unsigned char c : t) w += char16_t(c);
  return w;
}

// The application description of host and connect calls, with the texts it points to.
struct AppDesc {
  // `desc` points into the strings below it, so a filled AppDesc must not be copied or moved: the
  // pointers would still lead to the strings of the old one.
  dp::ApplicationDesc desc;
  std::u16string name, password;
  std::string data;
};

// Reads the session's flags from session_state, so it gives the right result only after Initialize
// has stored them. Connect passes an empty name, empty data and 0 players.
void FillAppDesc(AppDesc& a, const std::string& name, const std::string& password, const std::string& data,
                 uint32_t maxPlayers) {
  const uint32_t flags = SessionInitFlags();
  a.name = Widen(name);
  a.password = Widen(password);
  a.data = data;
  dp::ApplicationDesc& d = a.desc;
  d.dwFlags = 0;
  // Client/server takes precedence over host migration: flags 0x11 give DPNSESSION_CLIENT_SERVER
  // alone.
  if (flags & kInitClientServer) {
    d.dwFlags |= dp::DPNSESSION_CLIENT_SERVER;
  } else if (flags & kInitMigrateHost) {
    d.dwFlags |= dp::DPNSESSION_MIGRATE_HOST;
  }
  // kInitFullSigned only chooses the kind of signing once kInitSigned is set: 0x200 gives fast
  // signing, 0x600 full signing and 0x400 alone none.
  if (flags & kInitSigned)
    d.dwFlags |= (flags & kInitFullSigned) ? dp::DPNSESSION_FULL_SIGNED : dp::DPNSESSION_FAST_SIGNED;
  // An empty password means no password: the flag is left out here and the pointer below is null,
  // and the two must agree.
  if (!password.empty()) d.dwFlags |= dp::DPNSESSION_REQUIREPASSWORD;
  d.guidInstance = dp::GUID_NULL;
  d.guidApplication = dp::GuidFromBytes(SessionAppGuid());
  d.dwMaxPlayers = maxPlayers;
  d.pwszSessionName = a.name.c_str();
  d.pwszPassword = password.empty() ? nullptr : a.password.c_str();
  // The size counts the terminating zero, so the text "abc" is passed as 4 bytes.
  if (!data.empty()) {
    d.pvApplicationReservedData = a.data.c_str();
    d.dwApplicationReservedDataSize = dp::DWORD(a.data.size() + 1);
  }
}

// Also clears up after an Initialize that failed halfway, since resetting an empty pointer does
// nothing.
void ReleaseObjects() {
  Session& s = S();
  {
    // A worker thread that still runs (a sending thread while the library unloads) may be inside
    // a send, which it makes under SendLock with the object it found: the objects go only once it
    // came out, and later sends find none.
    LockGuard lock(net::SendLock());
    SetSessionObjects(nullptr, nullptr, nullptr);
    SetSessionAddresses(nullptr, nullptr);
  }
  s.server.reset();
  s.client.reset();
  s.peer.reset();
  s.host.reset();
  s.device.reset();
}

// Handle 0 names no single operation; the flag selects them all. The results are dropped because
// shutdown goes on whatever they are.
void CancelAllOperations() {
  if (dp::Server* sv = SessionServer())
    sv->CancelAsyncOperation(0, dp::DPNCANCEL_ALL_OPERATIONS);
  else if (dp::Peer* p = SessionPeer())
    p->CancelAsyncOperation(0, dp::DPNCANCEL_ALL_OPERATIONS);
  else if (dp::Client* c = SessionClient())
    c->CancelAsyncOperation(0, dp::DPNCANCEL_ALL_OPERATIONS);
}

// Polls the count every 10 ms for up to kWorkerWaitMs, and gives up at once when the library
// unloads. The count is tested first, so with no worker left the answer is true even then. The
// steady clock keeps a change of the system time from stretching or cutting the wait.
bool WaitWorkers() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWorkerWaitMs);
  while (net::WorkerCount() > 0) {
    if (std::chrono::steady_clock::now() > end || frame().Unloading.load()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Matches whole values, not bits: 9 (IPX plus TCP/IP) gives null just as an unknown number does.
const dp::GUID* ProviderGuid(int32_t provider) {
  switch (provider) {
    case kProviderIpx:
      return &dp::CLSID_DP8SP_IPX;
    case kProviderModem:
      return &dp::CLSID_DP8SP_MODEM;
    case kProviderSerial:
      return &dp::CLSID_DP8SP_SERIAL;
    case kProviderTcpIp:
      return &dp::CLSID_DP8SP_TCPIP;
    case kProviderBluetooth:
      return &dp::CLSID_DP8SP_BLUETOOTH;
    default:
      return nullptr;
  }
}

dp::HRESULT Handler(void* user, dp::DWORD id, void* msg) { return MessageHandler(user, id, msg); }

// The frame's hooks into the session side.
struct HookRegistration {
  // Runs during static initialisation, so the frame can call into the session code without
  // including it and without an explicit registration call.
  HookRegistration() {
    SetShutdownHook(&Shutdown);
    SetCheckMessagesHook(&CheckMessages);
    SetGameTimerHook(&GetTimer);
    SetSessionIsHostHook(&SessionIsHost);
    SetDropPlayersByIPHook(&DropPlayersByIP);
  }
} gHooks;

}  // namespace

// Compares the text with a template in which a dot stands for one hex digit and any other
// character for itself. The 38 characters are 32 digits, 4 dashes and 2 braces. Lower-case digits
// pass because the text is upper-cased first, and null counts as empty and fails on its length.
bool CheckGuidText(const char* text) {
  static const char kTemplate[] = "{........-....-....-....-............}";
  const std::string t = UpperText(text ? text : "");
  if (t.size() != 38) {
    net::Raise(kErrInvalidGameId, "ZRV_Initialize");
    return false;
  }
  for (size_t i = 0; i < 38; ++i) {
    const char want = kTemplate[i];
    const char c = t[i];
    const bool ok = want == '.' ? ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) : c == want;
    if (!ok) {
      net::Raise(kErrInvalidGameId, "ZRV_Initialize");
      return false;
    }
  }
  return true;
}

// Exactly one of client/server and peer (mask 3) and exactly one of host and client (mask 12) must
// be set. The checks don't stop at the first failure: flags 0 raise both "missing" errors, while 5
// (client/server host) passes.
bool CheckSessionFlags(uint32_t flags) {
  bool ok = true;
  if ((flags & 3) == 3) {
    net::Raise(kErrSessionTypeConflict, "ZRV_Initialize");
    ok = false;
  }
  if ((flags & 3) == 0) {
    net::Raise(kErrSessionTypeMissing, "ZRV_Initialize");
    ok = false;
  }
  if ((flags & 12) == 12) {
    net::Raise(kErrGameTypeConflict, "ZRV_Initialize");
    ok = false;
  }
  if ((flags & 12) == 0) {
    net::Raise(kErrGameTypeMissing, "ZRV_Initialize");
    ok = false;
  }
  return ok;
}

// The argument checks come before anything is made, so they can simply return; from the device
// address on, a failure has to go through ReleaseObjects, which leaves the next call a fresh
// start.
int32_t Initialize(const char* guidText, int32_t provider, uint32_t flags) {
  Session& s = S();
  if (net::Initialized()) {
    net::Raise(kErrAlreadyInitialized, "ZRV_Initialize");
    return 0;
  }
  if (!CheckGuidText(guidText)) return 0;
  if (!CheckSessionFlags(flags)) return 0;
  s.device = std::make_unique<dp::Address>();
  SetSessionAddresses(s.device.get(), s.host.get());
  dp::DWORD dpFlags = 0;
  // The sense is reversed: the layer tunes the link unless told not to, so tuning is switched off
  // whenever kInitLinkTuning is missing.
  if (!(flags & kInitLinkTuning)) dpFlags |= dp::DPNINITIALIZE_DISABLELINKTUNING;
  if (flags & kInitLan) dpFlags |= dp::DPNINITIALIZE_HINTLANSESSION;
  const dp::GUID* sp = ProviderGuid(provider);
  // A provider number without a GUID is not an error here: SetSP is skipped and the published type
  // is 0.
  SetSessionProviderType(sp ? provider : 0);
  if (sp && dp::Failed(s.device->SetSP(sp))) {
    net::Raise(kErrSetProvider, "ZRV_Initialize");
    ReleaseObjects();
    SetSessionProviderType(0);
    return 0;
  }
  // A failed initialisation releases every object it made.
  auto fail = [&](int32_t code) {
    net::Raise(code, "ZRV_Initialize");
    ReleaseObjects();
    SetSessionProviderType(0);
    return 0;
  };
  // CheckSessionFlags has made sure that exactly one of the two session types is set, so the else
  // branch means peer.
  if (flags & kInitClientServer) {
    if (flags & kInitHost) {
      s.server = std::make_unique<dp::Server>();
      if (dp::Failed(s.server->Initialize(nullptr, &Handler, dpFlags))) return fail(kErrServerInit);
      // Published only after its Initialize succeeded, so other modules don't find an object that
      // may yet be released by `fail`.
      SetSessionObjects(s.server.get(), nullptr, nullptr);
    } else {
      s.client = std::make_unique<dp::Client>();
      if (dp::Failed(s.client->Initialize(nullptr, &Handler, dpFlags))) return fail(kErrClientInit);
      SetSessionObjects(nullptr, s.client.get(), nullptr);
    }
  } else {
    s.peer = std::make_unique<dp::Peer>();
    if (dp::Failed(s.peer->Initialize(nullptr, &Handler, dpFlags))) return fail(kErrPeerInit);
    SetSessionObjects(nullptr, nullptr, s.peer.get());
  }
  uint8_t guid[16];
  TextToGuid(guidText, guid);
  SetSessionAppGuid(guid);
  SetSessionInitFlags(flags);
  SetSessionHostPlayerId(0);
  SetSessionLocalPlayerId(0);
  // Set last: code that tests Initialized may then rely on the objects, flags, GUID and player ids
  // stored above.
  net::SetInitialized(true);
  return -1;
}

// Refuses only a client object, so a server and a peer can both host. The session name is
// required; a null password or null data counts as empty.
int32_t CreateHost(uint32_t port, const char* sessionName, const char* password, const char* sessionData,
                   uint32_t maxPlayers) {
  if (!net::Initialized()) return 0;
  const std::string name = sessionName ? sessionName : "";
  if (name.empty()) {
    net::Raise(kErrNoGameName, "ZRV_CreateHost");
    return 0;
  }
  Session& s = S();
  if (s.client) {
    net::Raise(kErrNotAllowed, "ZRV_CreateHost");
    return 0;
  }
  AppDesc a;
  FillAppDesc(a, name, password ? password : "", sessionData ? sessionData : "", maxPlayers);
  const dp::DWORD hostFlags =
      (SessionInitFlags() & kInitQueryAddressing) ? dp::DPNHOST_OKTOQUERYFORADDRESSING : 0;
  const std::string portText = std::to_string(port);
  // The port goes on the device address because it is the one this side listens on; Connect puts
  // its port on the host's address instead.
  if (!AddAddressComponent("port", portText.c_str(), s.device.get())) return 0;
  dp::Address* devices[1] = {s.device.get()};
  // Stays E_FAIL if there is neither a server nor a peer, so that case also ends in kErrHostStart.
  dp::HRESULT r = dp::E_FAIL;
  if (s.server)
    r = s.server->Host(&a.desc, devices, 1, nullptr, nullptr, SentinelContext(4), hostFlags);
  else if (s.peer)
    r = s.peer->Host(&a.desc, devices, 1, nullptr, nullptr, SentinelContext(4), hostFlags);
  if (dp::Failed(r)) {
    net::Raise(kErrHostStart, "ZRV_CreateHost");
    return 0;
  }
  return -1;
}

// Depends on the client flag, not on the kind of object, so a peer initialised with kInitClient
// connects too. With `sync` 0, a result of -1 may mean only that the attempt has begun.
int32_t Connect(const char* playerName, const char* playerData, const char* host, uint32_t port,
                const char* password, int32_t sync) {
  if (!net::Initialized()) return 0;
  Session& s = S();
  if (!(SessionInitFlags() & kInitClient)) {
    net::Raise(kErrNotAllowed, "ZRV_Connect");
    return 0;
  }
  // Must come before the connect call, because the layer passes the player's name and data to the
  // host while connecting.
  if (!SetPlayerInfo(playerName, playerData)) return 0;
  // Copying the device address gives the host address the same service provider. It is made once
  // and kept until ReleaseObjects; later calls set host name and port on it again.
  if (!s.host) {
    std::unique_ptr<dp::Address> dup;
    if (dp::Failed(s.device->Duplicate(&dup)) || !dup) {
      net::Raise(kErrAddressCreate, "ZRV_Connect");
      return 0;
    }
    s.host = std::move(dup);
    SetSessionAddresses(s.device.get(), s.host.get());
  }
  const std::string portText = std::to_string(port);
  const bool a1 = AddAddressComponent("hostname", host ? host : "", s.host.get()) != 0;
  const bool a2 = AddAddressComponent("port", portText.c_str(), s.host.get()) != 0;
  if (!a1 || !a2) return 0;
  AppDesc a;
  FillAppDesc(a, "", password ? password : "", "", 0);
  dp::DWORD flags = (SessionInitFlags() & kInitQueryAddressing) ? dp::DPNCONNECT_OKTOQUERYFORADDRESSING : 0;
  // A synchronous call leaves no running operation to name, so no handle is asked for below.
  if (sync) flags |= dp::DPNCONNECT_SYNC;
  dp::DPNHANDLE handle = 0;
  dp::HRESULT r = dp::E_FAIL;
  if (s.client) {
    r = s.client->Connect(&a.desc, s.host.get(), s.device.get(), nullptr, nullptr, nullptr, 0, nullptr,
                          sync ? nullptr : &handle, flags);
  } else if (s.peer) {
    r = s.peer->Connect(&a.desc, s.host.get(), s.device.get(), nullptr, nullptr, nullptr, 0,
                        SentinelContext(5), nullptr, sync ? nullptr : &handle, flags);
  }
  switch (r) {
    case dp::S_OK:
      return -1;
    // The attempt is still running: the event gives the application the handle that belongs to it.
    case dp::DPNSUCCESS_PENDING:
      EventBuilder(kMsgConnectPending).Long("Handle", int32_t(handle)).Queue();
      return -1;
    case dp::DPNERR_HOSTREJECTEDCONNECTION:
      net::Raise(kErrHostRejected, "ZRV_Connect");
      return 0;
    case dp::DPNERR_INVALIDAPPLICATION:
      net::Raise(kErrInvalidApplication, "ZRV_Connect");
      return 0;
    case dp::DPNERR_INVALIDDEVICEADDRESS:
      net::Raise(kErrInvalidDeviceAddress, "ZRV_Connect");
      return 0;
    case dp::DPNERR_INVALIDFLAGS:
      net::Raise(kErrInvalidFlags, "ZRV_Connect");
      return 0;
    case dp::DPNERR_INVALIDHOSTADDRESS:
      net::Raise(kErrInvalidHostAddress, "ZRV_Connect");
      return 0;
    case dp::DPNERR_INVALIDINSTANCE:
      net::Raise(kErrInvalidInstance, "ZRV_Connect");
      return 0;
    case dp::DPNERR_INVALIDINTERFACE:
      net::Raise(kErrInvalidInterface, "ZRV_Connect");
      return 0;
    case dp::DPNERR_INVALIDPASSWORD:
      net::Raise(kErrInvalidPassword, "ZRV_Connect");
      return 0;
    case dp::DPNERR_NOCONNECTION:
      net::Raise(kErrNoConnection, "ZRV_Connect");
      return 0;
    case dp::DPNERR_NOTHOST:
      net::Raise(kErrNotHost, "ZRV_Connect");
      return 0;
    case dp::DPNERR_SESSIONFULL:
      net::Raise(kErrSessionFull, "ZRV_Connect");
      return 0;
    case dp::DPNERR_ALREADYCONNECTED:
      net::Raise(kErrAlreadyConnected, "ZRV_Connect");
      return 0;
    case dp::DPNERR_ALREADYINITIALIZED:
      net::Raise(kErrLayerInitialized, "ZRV_Connect");
      return 0;
    case dp::DPNERR_INVALIDPARAM:
      net::Raise(kErrInvalidParam, "ZRV_Connect");
      return 0;
    default:
      // Code -1, with the result in the text, as ZRV_CatchError would add it.
      net::RaiseText(kErrSuccess, "Unexpected error in ZRV_Connect: " + std::to_string(uint32_t(r)));
      return 0;
  }
}

// Raises no error; the caller sees only the 0. A cancel that is still pending counts as success.
int32_t CancelConnect() {
  if (!net::Initialized()) return 0;
  dp::HRESULT r = dp::E_FAIL;
  if (dp::Server* sv = SessionServer())
    r = sv->CancelAsyncOperation(0, dp::DPNCANCEL_CONNECT);
  else if (dp::Peer* p = SessionPeer())
    r = p->CancelAsyncOperation(0, dp::DPNCANCEL_CONNECT);
  else if (dp::Client* c = SessionClient())
    r = c->CancelAsyncOperation(0, dp::DPNCANCEL_CONNECT);
  return (r == dp::S_OK || r == dp::DPNSUCCESS_PENDING) ? -1 : 0;
}

// Ends the session but keeps the peer object, which Shutdown still has to close and release.
int32_t TerminateSession() {
  if (!net::Initialized()) return 0;
  dp::Peer* p = SessionPeer();
  if (!p) {
    net::Raise(kErrNotAllowed, "ZRV_TerminateSession");
    return 0;
  }
  if (dp::Failed(p->TerminateSession(nullptr, 0, 0))) {
    net::Raise(kErrTerminateSession, "ZRV_TerminateSession");
    return 0;
  }
  return -1;
}

int32_t Shutdown() {
  Session& s = S();
  // Raised before anything is stopped: workers take it as a cancel, and DoSessionWork does nothing
  // from here on.
  SetSessionShuttingDown(true);
  if (net::Initialized()) {
    // Stopping the callback is safe from inside the callback too: it never waits on itself.
    net::StopCallbackForShutdown();
    ClearStream();
    // Jobs are told to end before WaitWorkers, which would otherwise sit out its full time limit
    // on them.
    RunShutdownSteps(ShutdownPhase::kStopJobs);
    ReleaseTimerSync();
    CancelAllOperations();
    // SessionIsHost reads the init flags, so this has to run before they are set to 0 below.
    if (SessionIsHost() && TimerRunning()) StopTimer();
    WaitWorkers();
    RunShutdownSteps(ShutdownPhase::kAfterWorkers);
    // Close returns only when no handler call runs and none will follow.
    if (s.server && dp::Failed(s.server->Close(dp::DPNCLOSE_IMMEDIATE)))
      net::Raise(kErrServerShutdown, "ZRV_Shutdown");
    if (s.client && dp::Failed(s.client->Close(dp::DPNCLOSE_IMMEDIATE)))
      net::Raise(kErrClientShutdown, "ZRV_Shutdown");
    if (s.peer && dp::Failed(s.peer->Close(dp::DPNCLOSE_IMMEDIATE)))
      net::Raise(kErrPeerShutdown, "ZRV_Shutdown");
    FreeEnumerationState();
    // Must follow the Close calls: until they return, a handler call may still be running on these
    // objects.
    ReleaseObjects();
    net::ResetFrameForShutdown();
    ResetContextPools();
    // The queue goes with its count, so the count always equals the events waiting.
    ClearReceiveQueue();
    SetSessionInitFlags(0);
    SetSessionProviderType(0);
    SetSessionHostPlayerId(0);
    SetSessionLocalPlayerId(0);
    // Cleared only after the rest is reset, so an Initialize that comes in during the shutdown is
    // refused as already initialised.
    net::SetInitialized(false);
  } else {
    // Workers can run without a session, so they get the same wait while the shutdown flag asks
    // them to stop.
    WaitWorkers();
  }
  // Lowered again so that a later Initialize finds DoSessionWork and the workers usable.
  SetSessionShuttingDown(false);
  return 0;
}

}  // namespace zrv
