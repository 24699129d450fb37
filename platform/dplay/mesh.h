// The peer mesh and host migration (mesh.cpp): a joined peer's links to the other peers, each presenting the
// token the host gave out for the newcomer; the host's notices of newcomers and of removed peers; and the
// choice of a new host when the host leaves a session that allows it. It keeps no lock of its own: the
// expected peers are guarded by the session's layer lock, and its frame handlers run on the service thread.
#pragma once

#include <enet/enet.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/dplay/dplay.h"
#include "platform/dplay/frames.h"
#include "platform/dplay/wire.h"

namespace dp {

class SessionCore;

// How long a peer's link to another (announced by the host) may take to come up (ms).
constexpr std::uint64_t kMeshLinkMs = 5000;

class PeerMesh {
 public:
  // Per connection: the peer a link of ours expects at its other end, and a hello that came in before the
  // host's notice of its peer.
  struct ConnState {
    DPNID expectId = 0;  // MeshOut: the peer expected at the other end
    // Incoming: a hello waiting for the host's notice of its peer.
    DPNID helloId = 0;
    std::uint8_t helloToken[16] = {};
    bool helloPending = false;
  };

  explicit PeerMesh(SessionCore& core) : core_(core) {}

  // Layer lock held: a newcomer expects the peers its join answer named, each presenting token; peers
  // expected that never linked are forgotten; the object closed, nobody is expected.
  void ExpectLinksLocked(const std::vector<wire::AcceptLink>& links, const std::uint8_t token[16]);
  void ExpireExpectedLocked(std::uint64_t now);
  void ResetLocked() { expected_.clear(); }

  // Service thread: connections to the peers of a join answer; one of them came up; the mesh's frames.
  void LinkToPeers(const std::vector<wire::AcceptLink>& links);
  void SendMeshHello(ENetPeer* peer);
  void OnPeerExpect(ENetPeer* peer, wire::Reader& r);
  void OnMeshHello(ENetPeer* peer, wire::Reader& r);
  void OnMeshOk(ENetPeer* peer, wire::Reader& r);
  void OnPeerGone(ENetPeer* peer, wire::Reader& r);
  // Service thread: the host left a session that migrates; the oldest remaining peer becomes host.
  void MigrateHost();

 private:
  // A peer the host announced, not linked yet: what it is to present and what it told the host.
  struct Expected {
    std::uint8_t token[16] = {};
    std::u16string name;
    std::vector<std::uint8_t> data;
    DWORD infoFlags = 0;
    std::uint64_t deadline = 0;
  };

  // The connection record of peer (the session's), or null.
  auto* ConnOf(ENetPeer* peer);
  void AnswerPendingHello(DPNID id, const Expected& e);
  void AcceptMeshPeer(ENetPeer* peer, DPNID id, const Expected& e);
  void NotifyMeshPlayerCreated(DPNID id);

  SessionCore& core_;
  std::map<DPNID, Expected> expected_;  // peers to link to; guarded by the layer lock
};

}  // namespace dp
