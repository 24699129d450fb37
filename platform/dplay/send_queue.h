// One player's outgoing messages: the queues by priority (0 high, 1 normal, 2 low), the number of its
// packets ENet has not freed yet, and the complete-on-process waits by sequence number. The table has no
// lock of its own: the session guards it with its layer lock. Finishing a send (its completion) is the
// session's: the calls that end pieces hand them back in order.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "platform/dplay/dplay.h"

namespace dp {

// One send, over every player it goes to.
struct SendOp {
  DPNHANDLE handle = 0;
  void* ctx = nullptr;
  DWORD flags = 0;
  std::uint64_t start = 0;
  int remaining = 0;
  HRESULT result = S_OK;
  bool notify = false;
  bool done = false;
};

// A send's share for one player, queued.
struct Piece {
  std::shared_ptr<SendOp> op;
  std::shared_ptr<const std::vector<std::uint8_t>> payload;
  std::uint64_t deadline = 0;  // 0: none
  int prio = 1;                // 0 high, 1 normal, 2 low
};

class SendQueue {
 public:
  // A piece that timed out: its send, its priority and its size.
  struct Dropped {
    std::shared_ptr<SendOp> op;
    int prio;
    std::size_t bytes;
    bool queued;  // a queued piece (else a complete-on-process wait)
  };

  // A queued unguaranteed piece past its time-out (guaranteed pieces never expire in the queue).
  static bool Expired(const Piece& pc, std::uint64_t now) {
    return pc.deadline != 0 && now > pc.deadline && (pc.op->flags & DPNSEND_GUARANTEED) == 0;
  }

  void Push(int prio, Piece pc) { q_[prio].push_back(std::move(pc)); }
  bool Empty() const { return q_[0].empty() && q_[1].empty() && q_[2].empty(); }
  // Takes the next piece of priority prio while fewer than maxInflight packets are in flight.
  bool Next(int prio, int maxInflight, Piece* pc);
  // The queued pieces of priority prio: their number and bytes are added to *msgs and *bytes.
  void Count(int prio, DWORD* msgs, DWORD* bytes) const;
  // Takes the queued pieces of the priorities in prioMask (bit 1 << prio), of the send only or of all.
  std::vector<std::shared_ptr<SendOp>> TakeQueued(int prioMask, const std::shared_ptr<SendOp>& only);

  // A packet went to ENet; ENet freed one.
  void Sent() { inflight_++; }
  void Freed() {
    if (inflight_ > 0) inflight_--;
  }

  // Complete-on-process waits: one starts (its sequence number), one ends (its send, or null).
  std::uint32_t StartWait(const Piece& pc, int prio);
  std::shared_ptr<SendOp> EndWait(std::uint32_t seq);
  std::vector<std::shared_ptr<SendOp>> TakeWaits();

  // Takes the queued pieces and the waits past their time-out at now, in that order.
  std::vector<Dropped> Expire(std::uint64_t now);

 private:
  struct Wait {
    std::shared_ptr<SendOp> op;
    std::uint64_t deadline = 0;
    int prio = 1;
  };
  std::deque<Piece> q_[3];
  int inflight_ = 0;
  std::uint32_t nextSeq_ = 1;
  std::map<std::uint32_t, Wait> waits_;
};

}  // namespace dp
