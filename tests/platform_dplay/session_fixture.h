// Shared pieces of the session tests: a recording message handler and loopback addresses.
#pragma once

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dplay/dplay.h"
#include "platform/dplay/netif.h"

namespace dptest {

using namespace dp;
using Clock = std::chrono::steady_clock;

// Gives the session tests a recording message handler, builders for addresses and descriptions,
// and a polling helper. A Recorder is passed to Initialize together with its static Handler; each
// message is copied into an Event, stored under a lock, and only then shown to the test's own
// hook. Test threads read copies of the stored events or wait until enough of one kind have come.
// The recorder must outlive the object that reports to it, as closing can still raise messages.
inline const GUID kApp{0x1234abcd, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from kApp in the first field and the last byte, so the two never compare equal.
inline const GUID kOtherApp{0x4321dcba, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 9}};

// One flat record for all message kinds. Payloads and texts are copied, as the message's own
// pointers need not outlast the handler; contexts stay raw pointers to compare. Fields that a kind
// does not use keep their defaults.
struct Event {
  DWORD id = 0;
  DPNID player = 0;  // sender, player, new host, group member ...
  DPNID group = 0;
  void* ctx = nullptr;  // player context (or user context for completions)
  void* groupCtx = nullptr;
  // The message's result code, or for INDICATE_CONNECT the answer the recorder gave.
  HRESULT hr = S_OK;
  // Holds the reason of a DESTROY_PLAYER but the receive flags of a RECEIVE.
  DWORD reason = 0;
  DPNID local = 0;
  DPNHANDLE handle = 0;
  // Received bytes, connect data or reply data; for an enumeration answer, the sender's host name.
  std::vector<std::uint8_t> data;
  std::string text;  // session name of an enumeration answer, host of an address
  DWORD maxPlayers = 0, currentPlayers = 0;
  Clock::time_point at;
};

// Records every message; lets a test answer INDICATE_CONNECT and run code inside the handler.
class Recorder {
 public:
  // The settings from here to onMessage are read in the handler without the lock, so set them
  // before messages can arrive.
  void* connectCtx = nullptr;  // stored into INDICATE_CONNECT's player context
  HRESULT indicateAnswer = S_OK;
  std::vector<std::uint8_t> reply;                         // reply data given with INDICATE_CONNECT
  std::function<void(const Event&, void* msg)> onMessage;  // runs inside the handler, after recording
  std::atomic<bool> closed{false};  // set by the test after Close: no handler may follow
  std::atomic<int> lateCalls{0};

  // Static so that it fits a plain callback; self must be the Recorder pointer that was given to
  // Initialize.
  static HRESULT Handler(void* self, DWORD id, void* msg) {
    return static_cast<Recorder*>(self)->Handle(id, msg);
  }

  // Returns a copy, so the caller can walk it while the handler goes on adding events.
  std::vector<Event> Events() const {
    std::lock_guard lk(mu_);
    return events_;
  }
  int Count(DWORD id) const {
    std::lock_guard lk(mu_);
    int n = 0;
    for (auto& e : events_) n += e.id == id;
    return n;
  }
  // Counts from the start of the recording, not from this call: after one RECEIVE, waiting for 1
  // returns at once and a second message needs 2. More than n also passes; false means that the
  // time ran out.
  bool WaitCount(DWORD id, int n, int ms = 3000) const {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] {
      int c = 0;
      for (auto& e : events_) c += e.id == id;
      return c >= n;
    });
  }
  std::vector<Event> Of(DWORD id) const {
    std::lock_guard lk(mu_);
    std::vector<Event> out;
    for (auto& e : events_)
      if (e.id == id) out.push_back(e);
    return out;
  }

 private:
  // Fills the event without the lock, stores it, wakes the waiting tests and then runs the hook. A
  // waiting test can therefore go on before onMessage has finished.
  HRESULT Handle(DWORD id, void* msg) {
    Event e;
    e.id = id;
    e.at = Clock::now();
    HRESULT answer = S_OK;
    switch (id) {
      case DPN_MSGID_INDICATE_CONNECT: {
        auto* m = static_cast<MsgIndicateConnect*>(msg);
        // Written back into the message: the context becomes that of the new player, which tests
        // later find in its CREATE_PLAYER.
        m->pvPlayerContext = connectCtx;
        if (!reply.empty()) {
          // Points into the recorder's own vector, so reply must not be changed while the library
          // may still read it.
          m->pvReplyData = reply.data();
          m->dwReplyDataSize = static_cast<DWORD>(reply.size());
        }
        if (m->pAddressPlayer) m->pAddressPlayer->GetString(DPNA_KEY_HOSTNAME, &e.text);
        if (m->pvUserConnectData)
          e.data.assign(static_cast<const std::uint8_t*>(m->pvUserConnectData),
                        static_cast<const std::uint8_t*>(m->pvUserConnectData) + m->dwUserConnectDataSize);
        // Anything but success turns the joining player away.
        answer = indicateAnswer;
        e.hr = answer;
        break;
      }
      case DPN_MSGID_CREATE_PLAYER: {
        auto* m = static_cast<MsgCreatePlayer*>(msg);
        e.player = m->dpnidPlayer;
        e.ctx = m->pvPlayerContext;
        break;
      }
      case DPN_MSGID_DESTROY_PLAYER: {
        auto* m = static_cast<MsgDestroyPlayer*>(msg);
        e.player = m->dpnidPlayer;
        e.ctx = m->pvPlayerContext;
        e.reason = m->dwReason;
        break;
      }
      case DPN_MSGID_RECEIVE: {
        auto* m = static_cast<MsgReceive*>(msg);
        e.player = m->dpnidSender;
        e.ctx = m->pvPlayerContext;
        // Copied because the handler returns S_OK, which hands the receive buffer back to the
        // library.
        e.data.assign(m->pReceiveData, m->pReceiveData + m->dwReceiveDataSize);
        e.reason = m->dwReceiveFlags;
        break;
      }
      case DPN_MSGID_CONNECT_COMPLETE: {
        auto* m = static_cast<MsgConnectComplete*>(msg);
        e.hr = m->hResultCode;
        e.local = m->dpnidLocal;
        e.ctx = m->pvUserContext;
        e.handle = m->hAsyncOp;
        // The reply is optional; without one, data stays empty.
        if (m->pvApplicationReplyData)
          e.data.assign(
              static_cast<const std::uint8_t*>(m->pvApplicationReplyData),
              static_cast<const std::uint8_t*>(m->pvApplicationReplyData) + m->dwApplicationReplyDataSize);
        break;
      }
      case DPN_MSGID_SEND_COMPLETE: {
        auto* m = static_cast<MsgSendComplete*>(msg);
        e.hr = m->hResultCode;
        e.ctx = m->pvUserContext;
        e.handle = m->hAsyncOp;
        break;
      }
      case DPN_MSGID_TERMINATE_SESSION: {
        auto* m = static_cast<MsgTerminateSession*>(msg);
        e.hr = m->hResultCode;
        break;
      }
      case DPN_MSGID_HOST_MIGRATE: {
        auto* m = static_cast<MsgHostMigrate*>(msg);
        e.player = m->dpnidNewHost;
        e.ctx = m->pvPlayerContext;
        break;
      }
      case DPN_MSGID_CREATE_GROUP: {
        auto* m = static_cast<MsgCreateGroup*>(msg);
        e.group = m->dpnidGroup;
        e.groupCtx = m->pvGroupContext;
        break;
      }
      case DPN_MSGID_DESTROY_GROUP: {
        auto* m = static_cast<MsgDestroyGroup*>(msg);
        e.group = m->dpnidGroup;
        e.groupCtx = m->pvGroupContext;
        break;
      }
      case DPN_MSGID_ADD_PLAYER_TO_GROUP:
      case DPN_MSGID_REMOVE_PLAYER_FROM_GROUP: {
        // The removal is read through the same type as the addition, which holds only as long as
        // both messages have the same layout.
        auto* m = static_cast<MsgAddPlayerToGroup*>(msg);
        e.group = m->dpnidGroup;
        e.groupCtx = m->pvGroupContext;
        e.player = m->dpnidPlayer;
        e.ctx = m->pvPlayerContext;
        break;
      }
      case DPN_MSGID_CLIENT_INFO:
        e.player = static_cast<MsgClientInfo*>(msg)->dpnidClient;
        break;
      case DPN_MSGID_SERVER_INFO:
        e.player = static_cast<MsgServerInfo*>(msg)->dpnidServer;
        break;
      case DPN_MSGID_PEER_INFO:
        e.player = static_cast<MsgPeerInfo*>(msg)->dpnidPeer;
        break;
      case DPN_MSGID_ENUM_HOSTS_RESPONSE: {
        auto* m = static_cast<MsgEnumHostsResponse*>(msg);
        if (m->pApplicationDescription) {
          const char16_t* n = m->pApplicationDescription->pwszSessionName;
          // A session may have no name; a null pointer must not reach the conversion.
          e.text = n ? Utf16ToUtf8(n) : "";
          e.maxPlayers = m->pApplicationDescription->dwMaxPlayers;
          e.currentPlayers = m->pApplicationDescription->dwCurrentPlayers;
        }
        std::string host;
        if (m->pAddressSender) m->pAddressSender->GetString(DPNA_KEY_HOSTNAME, &host);
        // text already holds the session name, so the host name goes into data as bytes.
        e.data.assign(host.begin(), host.end());
        e.ctx = m->pvUserContext;
        break;
      }
      case DPN_MSGID_ASYNC_OP_COMPLETE: {
        auto* m = static_cast<MsgAsyncOpComplete*>(msg);
        e.hr = m->hResultCode;
        e.handle = m->hAsyncOp;
        break;
      }
      // Other kinds, such as GROUP_INFO, are still recorded with their id and time, so they can be
      // counted and put in order.
      default:
        break;
    }
    {
      // The lock ends with this block. Held any longer, a hook that calls Count or Of would
      // deadlock on the same mutex.
      std::lock_guard lk(mu_);
      // A late message is counted and still recorded as well.
      if (closed) lateCalls++;
      events_.push_back(e);
    }
    cv_.notify_all();
    // The hook also gets the original message, so it can read fields that Event does not keep.
    if (onMessage) onMessage(e, msg);
    return answer;
  }

  // Mutable so that the const readers can lock and wait.
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Event> events_;
};

// Names the loopback interface by its device guid, which keeps the sessions on this machine. Port
// 0 lets the system choose.
inline Address LoopbackDevice(DWORD port) {
  Address a;
  a.SetSP(&CLSID_DP8SP_TCPIP);
  a.AddGuid(DPNA_KEY_DEVICE, netif::DeviceGuid(htonl(INADDR_LOOPBACK)));
  a.AddDword(DPNA_KEY_PORT, port);
  return a;
}

// The address of a host to connect to, by name and not by device; port must be the one the host
// really bound.
inline Address LoopbackHost(DWORD port) {
  Address a;
  a.SetSP(&CLSID_DP8SP_TCPIP);
  a.AddString(DPNA_KEY_HOSTNAME, "127.0.0.1");
  a.AddDword(DPNA_KEY_PORT, port);
  return a;
}

inline ApplicationDesc Desc(DWORD flags, const char16_t* name = u"Test session",
                            const char16_t* password = nullptr, DWORD maxPlayers = 0, GUID app = kApp) {
  ApplicationDesc d;
  // The password flag follows from the argument, so the flag and the pointer cannot disagree.
  d.dwFlags = flags | (password ? DPNSESSION_REQUIREPASSWORD : 0);
  d.guidApplication = app;
  // Only pointers are stored: name and password must live as long as the description is in use, as
  // literals do.
  d.pwszSessionName = name;
  d.pwszPassword = password;
  d.dwMaxPlayers = maxPlayers;
  return d;
}

// Borrows the vector's storage, so v must stay alive and unchanged as long as the descriptor is
// used.
inline BufferDesc Buf(const std::vector<std::uint8_t>& v) {
  BufferDesc b;
  b.dwBufferSize = static_cast<DWORD>(v.size());
  b.pBufferData = v.data();
  return b;
}

// Polls cond every few ms up to ms; true once it holds.
inline bool Eventually(const std::function<bool()>& cond, int ms = 3000) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A last look catches a condition that came true during the final pause, and with ms of 0 it is
  // the only check.
  return cond();
}

}  // namespace dptest
