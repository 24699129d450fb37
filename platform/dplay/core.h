// The implementation shared by Server, Client and Peer: one service thread per object services the ENet
// host, runs posted work and calls the message handler with no layer lock held. Sending threads may use the
// host too, one at a time with the service thread (see ServiceLoop's enetMu_). Its work is split by concern
// over the files named beside each group of methods below; groups, enumeration, joining, the peer mesh and
// the send path are classes of their own (Groups in groups.h, Enumerating in enumeration.h, Joining in
// join.h, PeerMesh in mesh.h, Sending in sending.h), and so are the service loop, the receive path and link
// upkeep (ServiceLoop in service_loop.h, Receiving in receive.h, LinkUpkeep in link_upkeep.h).
#pragma once

#include <enet/enet.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/dplay/dplay.h"
#include "platform/dplay/enumeration.h"
#include "platform/dplay/groups.h"
#include "platform/dplay/join.h"
#include "platform/dplay/link_upkeep.h"
#include "platform/dplay/mesh.h"
#include "platform/dplay/receive.h"
#include "platform/dplay/service_loop.h"
#include "platform/dplay/send_queue.h"
#include "platform/dplay/sending.h"
#include "platform/dplay/frames.h"
#include "platform/dplay/wire.h"

namespace dp {

enum class Role { Server, Client, Peer };

// ENet's intercept hook for raw datagrams on a session socket (enumeration queries and answers).
int DplayInterceptThunk(ENetHost* host, ENetEvent* ev);

// How long a connection may stay silent before its player counts as gone (ms). Both ends send a keep-alive
// every kBeatMs, so at heavy loss a live link is still heard many times within it.
constexpr std::uint64_t kPeerSilenceMs = 10000;
constexpr std::uint64_t kBeatMs = 250;
// Gives a transport connection the layer's time-outs: ENet itself gives up on a reliable packet only after
// twice the silence bound, so a lossy spell is bridged and the layer's silence check decides first.
void ApplyPeerTimeouts(ENetPeer* peer);

// The largest message a send may carry.
constexpr std::size_t kMaxSendSize = 8u << 20;

inline bool PeerLive(const ENetPeer* p) {
  return p->state == ENET_PEER_STATE_CONNECTED || p->state == ENET_PEER_STATE_DISCONNECT_LATER;
}

// The "provider", "hostname" (dotted IPv4) and "port" of an address at ip (network order) and port.
void AppendAddress(Address* a, std::uint32_t ip, std::uint16_t port);
// The host named by an address: its "hostname" (broadcast when it names none; *hasName tells) and its
// "port" or defPort. False for an address that names no reachable host.
bool ResolveHost(const Address* a, std::uint16_t defPort, ENetAddress* out, bool* hasName);
// The local end named by a device address: its "port" (or defPort) and, with a "device", that interface.
HRESULT DeviceBind(const Address* dev, std::uint16_t defPort, ENetAddress* bind);

class SessionCore {
 public:
  explicit SessionCore(Role role);
  ~SessionCore();

  HRESULT Initialize(void* userCtx, MessageHandler handler, DWORD flags);
  HRESULT Close(DWORD flags);
  HRESULT Host(const ApplicationDesc* desc, Address* const* devices, DWORD numDevices, const void* security,
               const void* credentials, void* playerContext, DWORD flags);
  HRESULT Connect(const ApplicationDesc* desc, const Address* host, const Address* device,
                  const void* security, const void* credentials, const void* connectData,
                  DWORD connectDataSize, void* playerContext, void* asyncCtx, DPNHANDLE* h, DWORD flags);
  HRESULT SendTo(DPNID target, const BufferDesc* bufs, DWORD count, DWORD timeoutMs, void* ctx, DPNHANDLE* h,
                 DWORD flags);
  HRESULT GetSendQueueInfo(DPNID player, DWORD* numMsgs, DWORD* numBytes, DWORD flags);
  HRESULT CancelAsyncOperation(DPNHANDLE h, DWORD flags);
  HRESULT TerminateSession(const void* data, DWORD size, DWORD flags);
  HRESULT DestroyPlayer(DPNID player, const void* data, DWORD size, DWORD flags);

  HRESULT GetApplicationDesc(ApplicationDesc* buf, DWORD* size, DWORD flags);
  HRESULT SetApplicationDesc(const ApplicationDesc* desc, DWORD flags);
  HRESULT SetLocalInfo(const PlayerInfo* info, void* asyncCtx, DPNHANDLE* h, DWORD flags);
  HRESULT GetPlayerInfo(DPNID player, PlayerInfo* buf, DWORD* size, DWORD flags);
  HRESULT GetPlayerAddress(DPNID player, std::unique_ptr<Address>* out, DWORD flags);
  HRESULT GetLocalHostAddresses(std::vector<Address>* out, DWORD flags);
  HRESULT EnumPlayersAndGroups(DPNID* buf, DWORD* count, DWORD flags);
  HRESULT GetPlayerContext(DPNID player, void** ctx, DWORD flags);

  HRESULT CreateGroup(const GroupInfo* info, void* groupCtx, void* asyncCtx, DPNHANDLE* h, DWORD flags);
  HRESULT DestroyGroup(DPNID group, void* asyncCtx, DPNHANDLE* h, DWORD flags);
  HRESULT AddPlayerToGroup(DPNID group, DPNID player, void* asyncCtx, DPNHANDLE* h, DWORD flags);
  HRESULT RemovePlayerFromGroup(DPNID group, DPNID player, void* asyncCtx, DPNHANDLE* h, DWORD flags);
  HRESULT SetGroupInfo(DPNID group, const GroupInfo* info, void* asyncCtx, DPNHANDLE* h, DWORD flags);
  HRESULT GetGroupInfo(DPNID group, GroupInfo* buf, DWORD* size, DWORD flags);
  HRESULT EnumGroupMembers(DPNID group, DPNID* buf, DWORD* count, DWORD flags);
  HRESULT GetGroupContext(DPNID group, void** ctx, DWORD flags);

  HRESULT GetCaps(CapsEx* caps, DWORD flags);
  HRESULT SetCaps(const CapsEx* caps, DWORD flags);
  HRESULT GetSPCaps(const GUID* sp, SPCaps* caps, DWORD flags);
  HRESULT SetSPCaps(const GUID* sp, const SPCaps* caps, DWORD flags);
  HRESULT GetConnectionInfo(DPNID player, ConnectionInfo* info, DWORD flags);
  HRESULT EnumServiceProviders(const GUID* sp, const GUID* app, ServiceProviderInfo* buf, DWORD* size,
                               DWORD* count, DWORD flags);
  HRESULT EnumHosts(const ApplicationDesc* desc, const Address* host, const Address* device,
                    const void* userData, DWORD userDataSize, DWORD enumCount, DWORD retryMs, DWORD timeoutMs,
                    void* userCtx, DPNHANDLE* h, DWORD flags);

  std::uint16_t BoundPort() const;
  bool DoWork();  // one round of the service thread's work on the calling thread
  DPNID LocalPlayerId() const;
  DPNID HostPlayerId() const;

  // Called from ENet's callbacks on the service thread.
  int OnRawDatagram(const ENetAddress& from, const std::uint8_t* data, std::size_t len);
  bool HoldAbruptDisconnect(ENetHost* host);
  void OnPacketFreed(Sending::Tracker* t) { sending_.OnPacketFreed(t); }

 private:
  struct Player {
    DPNID id = 0;
    void* ctx = nullptr;
    bool local = false;
    bool created = false;  // CREATE_PLAYER delivered: data flows from now on
    // The other end knows this player (its join answer or link frame went out): from now on a send may
    // leave straight from the caller's thread. Until then only the service thread sends, after that frame.
    bool linked = true;
    ENetPeer* peer = nullptr;
    std::uint32_t ip = 0;  // network order, as ENet keeps it
    std::uint16_t port = 0;
    std::u16string name;
    std::vector<std::uint8_t> data;
    DWORD infoFlags = 0;
    SendQueue out;  // what this end sends to the player
    ConnectionInfo stats{};
    std::uint64_t bytesSentTotal = 0;
    std::uint64_t lastBytes = 0;
    // A player at the other end of peer, with the name and data it told us.
    static Player Remote(DPNID id, ENetPeer* peer, std::u16string name, std::vector<std::uint8_t> data,
                         DWORD infoFlags);
  };
  enum class ConnKind { Incoming, ToHost, MeshOut };
  struct Conn {
    ConnKind kind = ConnKind::Incoming;
    DPNID player = 0;            // set once the connection belongs to a player
    std::uint64_t deadline = 0;  // a connection not a player's by then is dropped (ms)
    // Link upkeep (link_upkeep.cpp), and the receive hold-back (receive.cpp).
    LinkUpkeep::ConnState upkeep;
    Receiving::HoldBack hold;
    // Joining (join.cpp): the challenge sent to a joiner, and how far the handshake got.
    Joining::ConnState join;
    // The mesh (mesh.cpp): the peer a link expects, a hello waiting for the host's notice.
    PeerMesh::ConnState mesh;
  };
  struct AppDesc {
    DWORD flags = 0;
    GUID instance{}, app{};
    DWORD maxPlayers = 0;
    DWORD currentPlayers = 0;
    std::u16string name, password;
    bool hasPassword = false;
    std::vector<std::uint8_t> reserved, appReserved;
  };
  using Task = ServiceLoop::Task;

  // --- the service loop (service_loop.h); Now, Post, Wake and EnsureHostLocked from any thread
  static std::uint64_t Now();
  static std::uint64_t NowUs();
  void Post(Task t) { loop_.Post(std::move(t)); }  // run on the service thread, in order
  void Wake() { loop_.Wake(); }
  bool OnServiceThread() const { return loop_.OnServiceThread(); }
  // Creates the ENet host and the service thread (layer lock held).
  HRESULT EnsureHostLocked(const ENetAddress* bind, std::size_t peers) {
    return loop_.StartLocked(bind, peers);
  }
  void SendFrame(ENetPeer* peer, wire::Writer& w, std::uint8_t channel = 0, bool reliable = true);
  void BroadcastFrame(wire::Writer& w, DPNID except = 0);
  HRESULT Call(DWORD id, void* msg) { return loop_.Call(id, msg); }

  // --- the session's life (session_lifecycle.cpp), any thread
  DPNID AllocIdLocked();
  DPNHANDLE NewHandleLocked();
  void WaitDone(std::unique_lock<std::mutex>& lk, const std::function<bool()>& pred, std::uint64_t maxMs);
  HRESULT CheckStructSize(DWORD size, std::size_t expected) const;
  bool IsHostLocked() const;
  static AppDesc HostedDesc(const ApplicationDesc& desc);
  void CreateHostPlayerLocked(std::unique_lock<std::mutex>& lk, void* playerContext);

  // --- queries and settings (session_query.cpp)
  // The player a query names (layer lock held): a client's queries always address its server.
  HRESULT QueriedPlayerLocked(DPNID* player) const;
  // The same, for a query that only a created remote player can answer.
  HRESULT RemotePlayerLocked(DPNID player, const Player** out) const;
  // Runs a notice on the service thread, then the async-complete notice or, for a synchronous call, waits.
  HRESULT NoticeOperation(std::unique_lock<std::mutex>& lk, Task notice, void* asyncCtx, DPNHANDLE* h,
                          DWORD flags);
  void ApplySocketBuffers();

  // --- players leaving and the session's end (leaving.cpp), service thread. They stay the session's own
  // steps rather than a class: they own no state, they change the player table (with its send queues and
  // group memberships) that every concern reads, and the service loop, the mesh and the host's calls all
  // end a player through them.
  void HandleDisconnect(ENetPeer* peer, std::uint32_t data);
  void RemovePlayer(DPNID id, DWORD reason, HRESULT sendResult);
  void EndSession(HRESULT hr, const std::vector<std::uint8_t>& data, DWORD reason);
  void OnTerminate(ENetPeer* peer, Conn& conn, wire::Reader& r);
  void SendTerminate(ENetPeer* peer, const std::vector<std::uint8_t>& blob, std::uint32_t reason);

  // --- the send path and its pacing (send_queue.cpp): class Sending (sending.h), member sending_
  friend class Sending;

  // --- groups (groups.cpp), enumeration (enumeration.cpp) and joining (join.cpp): classes of their own
  // (groups.h, enumeration.h, join.h) that reach the shared state below.
  friend class Groups;
  friend class Enumerating;
  friend class Joining;

  const Role role_;
  // The service loop's locks (service_loop.h) come before the layer lock.
  // The layer lock: guards the session state below (read by every concern) and the tables each concern
  // keeps. Never held while the handler runs.
  mutable std::mutex mu_;
  std::condition_variable cv_;

  bool initialized_ = false;
  bool closing_ = false;
  MessageHandler handler_ = nullptr;
  void* userCtx_ = nullptr;
  DWORD initFlags_ = 0;
  CapsEx caps_{};
  SPCaps spcaps_{};
  bool spcapsSet_ = false;  // the socket buffers follow SP caps only once they were set

  bool hosting_ = false;     // Host succeeded (Server, Peer host)
  bool connected_ = false;   // Client/Peer joined a session
  bool terminated_ = false;  // the session ended for this object
  bool isHost_ = false;      // Peer: this object is the session host now
  DPNID localId_ = 0;
  DPNID hostId_ = 0;
  void* localCtx_ = nullptr;
  std::u16string localName_;
  std::vector<std::uint8_t> localData_;
  DWORD localInfoFlags_ = 0;
  AppDesc desc_;
  std::uint16_t boundPort_ = 0;
  DPNHANDLE nextHandle_ = 1;

  std::map<DPNID, Player> players_;  // with each player's send queues (send_queue.cpp)
  Groups groups_{*this};             // groups.cpp
  Joining joining_{*this};           // joining and the handshake: join.cpp
  Enumerating enumerating_{*this};   // enumeration.cpp

  // Service thread state (touched by the service thread only once it runs).
  ENetHost* host_ = nullptr;
  std::map<ENetPeer*, Conn> conns_;
  // The concerns that are classes of their own, each reaching the state above through its back-reference.
  friend class ServiceLoop;
  friend class Receiving;
  friend class LinkUpkeep;
  ServiceLoop loop_{*this};     // the service thread and its rounds: service_loop.cpp
  Receiving receiving_{*this};  // the receive path and its hold-back: receive.cpp
  LinkUpkeep upkeep_{*this};    // keep-alives and the silence check: link_upkeep.cpp
  friend class PeerMesh;
  PeerMesh mesh_{*this};  // the peer mesh and host migration: mesh.cpp
  // The send path (send_queue.cpp): the open sends, the pacer of callers' flushes, the freed packets.
  Sending sending_{*this};
};

}  // namespace dp
