// The send path of a session object (send_queue.cpp): SendTo and its fast path, the drain of the per-player
// queues (each Player's SendQueue) into ENet packets, at most kMaxInflight a player, the datagram bundling of
// sends made from callers' threads (SendPacer), the send completions (on ENet's free of a packet, or on the
// receiver's notice for complete-on-process), time-outs and cancels. It keeps no lock of its own: the send
// records are guarded by the session's layer lock (SessionCore::mu_), the pacer and the freed-packet list by
// the service loop's ENet lock (ServiceLoop::EnetLock).
#pragma once

#include <enet/enet.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dplay/dplay.h"
#include "platform/dplay/pacing.h"
#include "platform/dplay/send_queue.h"
#include "platform/dplay/wire.h"

namespace dp {

class SessionCore;

class Sending {
 public:
  // What an ENet packet made from a queued piece reports when ENet frees it.
  struct Tracker;

  explicit Sending(SessionCore& core) : core_(core) {}

  // The DirectPlay calls, from any thread.
  HRESULT SendTo(DPNID target, const BufferDesc* bufs, DWORD count, DWORD timeoutMs, void* ctx, DPNHANDLE* h,
                 DWORD flags);
  HRESULT GetSendQueueInfo(DPNID player, DWORD* numMsgs, DWORD* numBytes, DWORD flags);
  // Cancels sends (one by its handle, a player's queues, or all); a pending join or enumeration, by its handle
  // or by the flags, is handed to its own concern.
  HRESULT CancelAsyncOperation(DPNHANDLE h, DWORD flags);

  // The service thread's round (or a caller's in DoWork): the queued pieces of every player go to ENet, and
  // the statistics of each connection are brought up to date.
  void Pump();
  // ENet lock held: the sends whose packets ENet freed complete (ENet frees them under that lock, on any
  // thread; OnPacketFreed only notes them).
  void ProcessFreed();
  void OnPacketFreed(Tracker* t);
  // Service thread: the receiver's notice that a complete-on-process send was handled.
  void OnProcessed(DPNID from, wire::Reader& r);

  // Layer lock held. Complete-on-process waits and queued unguaranteed sends past their time-out.
  void ExpireSendsLocked(std::uint64_t now);
  // A player leaves or the object closes: everything of its queue q ends with why, the queued pieces first,
  // then the complete-on-process waits.
  void EndAllLocked(SendQueue& q, HRESULT why);
  // The object closed: no send is remembered.
  void ClearLocked() { sendOps_.clear(); }
  // The service thread tore down: whatever is still open counts as done, with no completion to follow.
  void AbandonAllLocked();

  // Pacing, as the service loop sees it: when data last left from any thread (us); whether a caller left
  // sends unflushed since the last look (clears the mark); a new ENet host starts with a fresh pacer.
  std::uint64_t LastSendUs() const { return lastSendUs_.load(std::memory_order_relaxed); }
  bool TakeHeldFlush() { return pacer_.TakeHeld(); }
  void ResetPacer() { pacer_.Reset(); }

 private:
  // A packet made from a queued piece, ready for ENet.
  struct Out {
    ENetPeer* peer;
    ENetPacket* pkt;
    std::uint8_t channel;
    Tracker* t;
  };
  // A send's targets: the remote players it goes to, and whether it loops back to this end's own player
  // (defined beside the code, since it holds the session's player records).
  struct SendTargets;

  static HRESULT CheckSend(const BufferDesc* bufs, DWORD count, const DPNHANDLE* h, DWORD flags,
                           std::size_t* total);
  HRESULT SendTargetsLocked(DPNID target, DWORD flags, SendTargets* to);
  bool DirectSendFitsLocked(DWORD flags, const SendTargets& to) const;
  bool SendQueuedFromCaller(std::unique_lock<std::mutex>& lk, SendTargets& to);
  void PostLoopback(const std::shared_ptr<SendOp>& op,
                    const std::shared_ptr<std::vector<std::uint8_t>>& payload);
  bool FlushFromSenderLocked(ENetHost* host);  // ENet lock held
  void SendOut(std::vector<Out>& out);
  // One piece of op ended with r; the send completes when its last piece does.
  void FinishPieceLocked(const std::shared_ptr<SendOp>& op, HRESULT r);
  // Ends the queued pieces of q in the priorities of prioMask (bit 1 << prio), of the send only or of all,
  // with why; DPNERR_CANNOTCANCEL when there were none.
  HRESULT CancelQueuedLocked(SendQueue& q, int prioMask, const std::shared_ptr<SendOp>& only, HRESULT why);

  // The steps on one of the session's player records (SessionCore::Player, which this header cannot see):
  // templates over that one type, defined and used in send_queue.cpp only.
  //
  // The fast path, with the ENet lock taken. Releases both locks.
  template <class Player>
  HRESULT SendDirect(std::unique_lock<std::mutex>& lk, Player& p, const BufferDesc* bufs, DWORD count,
                     std::size_t total, DWORD flags, DPNHANDLE* h);
  // Moves queued pieces of one player into ENet packets (layer lock held); SendOut hands them to ENet
  // (ENet lock held). Both run on the service thread, or on a sender's thread holding the ENet lock.
  template <class Player>
  void DrainLocked(DPNID id, Player& p, std::uint64_t now, std::vector<Out>& out);
  template <class Player>
  void PacketFromPieceLocked(DPNID id, Player& p, const Piece& pc, int prio, std::vector<Out>& out);

  SessionCore& core_;
  std::map<DPNHANDLE, std::shared_ptr<SendOp>> sendOps_;  // the open sends by handle: guarded by mu_
  SendPacer pacer_;                                       // guarded by enetMu_ (but its mark)
  std::atomic<std::uint64_t> lastSendUs_{0};              // when data last left, from any thread (us)
  std::vector<Tracker*> freed_;  // guarded by enetMu_ (ENet frees packets under it, on any thread)
  std::uint64_t lastStats_ = 0;  // when Pump last took the throughput figures (ms): guarded by mu_
};

}  // namespace dp
