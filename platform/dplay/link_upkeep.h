// Link upkeep (link_upkeep.cpp), a step of the service loop's timers: ENet's retry interval capped on every
// connection, keep-alives after a quiet spell, and the end of a connection gone silent.
#pragma once

#include <cstdint>

namespace dp {

class SessionCore;

class LinkUpkeep {
 public:
  // Per connection.
  struct ConnState {
    std::uint64_t lastHeard = 0;  // when a frame of this connection last arrived (ms)
    std::uint64_t nextBeat = 0;   // when this end sends its next keep-alive (ms)
  };

  explicit LinkUpkeep(SessionCore& core) : core_(core) {}

  // Service thread, with the time now (ms).
  void Step(std::uint64_t now);

 private:
  SessionCore& core_;
  std::uint64_t lastUpkeep_ = 0;  // when Step last walked the connections (ms)
};

}  // namespace dp
