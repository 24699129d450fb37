// The receive path (receive.cpp), on the service thread: frames of a connection handed to their handling,
// application data to the message handler (RECEIVE) with its statistics, a player's new info, and the
// hold-back of frames the handler could not take yet (see HoldFrame) and of abrupt disconnects that ENet read
// together with frames still to hand on. It keeps no lock of its own: what it reads of the session is
// guarded by the layer lock, and it runs inside the service loop's round.
#pragma once

#include <enet/enet.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "platform/dplay/dplay.h"
#include "platform/dplay/wire.h"

namespace dp {

class SessionCore;

class Receiving {
 public:
  // Per connection: frames the handler could not take yet (it answered DPNERR_NOTREADY), oldest first, and
  // every frame of this connection behind them; meanwhile ENet hands out nothing more of it (see
  // PauseReceive).
  struct HoldBack {
    struct Frame {
      std::vector<std::uint8_t> bytes;
      std::uint8_t channel = 0;
    };
    std::deque<Frame> frames;
    bool paused = false;
    std::size_t reserved = 0;  // waiting-data allowance taken from ENet while paused
  };

  explicit Receiving(SessionCore& core) : core_(core) {}

  // A frame of a connection, handed to its handling. again: a held frame handed on once more (its
  // statistics were counted the first time).
  void HandleReceive(ENetPeer* peer, const std::uint8_t* data, std::size_t len, std::uint8_t channel,
                     bool again = false);
  // The time (ms) a round's frames count as heard at, read once for the round by the service loop.
  void SetHeardTime(std::uint64_t nowMs) { heardMs_ = nowMs; }
  // Each round: the held frames handed on again, as far as the handler takes them.
  void ReleaseHeld();
  // The connection's frames flow from ENet again.
  void ResumeReceive(ENetPeer* peer, HoldBack& hold);
  // From ENet's intercept hook: an abrupt disconnect to handle only after its connection's frames.
  bool HoldAbruptDisconnect(ENetHost* host);
  // After ENet's events of a round: the abrupt disconnects held back.
  void ReleaseHeldDisconnects();

 private:
  // True when the handler could not take the message now: the frame is to be held.
  bool OnData(ENetPeer* peer, DPNID player, wire::Reader& r, bool reliable, bool again);
  void OnInfo(DPNID player, wire::Reader& r);
  // A frame kept for later, ENet's dispatch of its connection paused.
  void HoldFrame(ENetPeer* peer, HoldBack& hold, const std::uint8_t* data, std::size_t len,
                 std::uint8_t channel, bool front);
  void PauseReceive(ENetPeer* peer, HoldBack& hold);

  SessionCore& core_;
  std::vector<std::pair<ENetPeer*, std::uint32_t>> heldDisconnects_;
  std::uint64_t heardMs_ = 0;  // see SetHeardTime; 0: not set, the clock is read  // see HoldAbruptDisconnect
};

}  // namespace dp
