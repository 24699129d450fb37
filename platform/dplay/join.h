// Joining a session and the handshake (join.cpp): a joining end's pending join with its transport connect
// and retry, and the host's side of it (the challenge, the checks of a join, the handler's verdict and the
// answer). It keeps no lock of its own: its state is guarded by the session's layer lock, and its frame
// handlers and timers run on the service thread.
#pragma once

#include <enet/enet.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/dplay/dplay.h"
#include "platform/dplay/frames.h"
#include "platform/dplay/wire.h"

namespace dp {

class SessionCore;

class Joining {
 public:
  // Per connection: the challenge sent to a joiner, and how far the handshake got.
  struct ConnState {
    std::uint8_t nonce[16] = {};
    bool sent = false;      // ToHost: our join went out
    bool answered = false;  // Incoming: the join (or a peer's hello) was answered
  };

  explicit Joining(SessionCore& core) : core_(core) {}

  // The Connect call, from any thread (a synchronous one not from the service thread).
  HRESULT Connect(const ApplicationDesc* desc, const Address* host, const Address* device,
                  const void* security, const void* credentials, const void* connectData,
                  DWORD connectDataSize, void* playerContext, void* asyncCtx, DPNHANDLE* h, DWORD flags);

  // Layer lock held.
  bool PendingLocked() const { return connect_.active; }
  bool PendingLocked(DPNHANDLE h) const { return connect_.active && connect_.handle == h; }
  // A pending join is cancelled: it completes with DPNERR_USERCANCEL on the service thread, unless it ended
  // meanwhile. False when there is none.
  bool CancelConnectLocked();
  // The object closed: no join is remembered.
  void ResetLocked() { connect_ = ConnectOp{}; }

  // Service thread: the handshake's frames, a new incoming connection, the joiner's transport connection
  // lost, the join's time limit and the object's teardown.
  void OnChallenge(ENetPeer* peer, wire::Reader& r);
  void OnJoin(ENetPeer* peer, wire::Reader& r);
  void OnAccept(ENetPeer* peer, wire::Reader& r);
  void OnReject(ENetPeer* peer, wire::Reader& r);
  void OfferChallenge(ENetPeer* peer);
  void OnHostConnectionLost(ENetPeer* peer);
  void ExpireConnect(std::uint64_t now);
  void CancelOnTeardown();

 private:
  struct ConnectOp {
    bool active = false;
    bool done = false;
    DPNHANDLE handle = 0;
    void* asyncCtx = nullptr;
    void* playerCtx = nullptr;
    std::uint64_t deadline = 0;
    HRESULT result = S_OK;
    ENetAddress addr{};
    ENetPeer* peer = nullptr;
    GUID app{}, instance{};
    std::u16string password;
    std::vector<std::uint8_t> connectData;
  };
  using Others = std::vector<std::pair<DPNID, ENetPeer*>>;

  // The connection record of peer (the session's), or null.
  auto* ConnOf(ENetPeer* peer);

  // --- joiner
  void StartConnectAttempt(DPNHANDLE handle);
  bool RetryConnect(ENetPeer* failed);
  void FinishConnect(HRESULT hr, const std::vector<std::uint8_t>& reply);
  bool AdoptSession(ENetPeer* peer, wire::AcceptFrame& a, void** playerCtx);
  void CreateJoinedPlayers(const wire::AcceptFrame& a, void* playerCtx);

  // --- host
  HRESULT JoinVerdict(const ConnState& conn, const wire::JoinFrame& join);
  void RejectJoin(ENetPeer* peer, HRESULT why, const std::vector<std::uint8_t>& reply);
  HRESULT IndicateConnect(ENetPeer* peer, const wire::JoinFrame& join, MsgIndicateConnect* ic,
                          std::vector<std::uint8_t>* reply);
  DPNID AdmitPlayer(ENetPeer* peer, const wire::JoinFrame& join, void* playerCtx, Others* others);
  void AnnounceNewcomer(DPNID id, const std::uint8_t token[16], const wire::JoinFrame& join,
                        const Others& others);
  void SendAccept(ENetPeer* peer, DPNID id, void* playerCtx, const std::uint8_t token[16],
                  const Others& others, const std::vector<std::uint8_t>& reply);

  SessionCore& core_;
  ConnectOp connect_;  // the pending join; guarded by the layer lock
};

}  // namespace dp
