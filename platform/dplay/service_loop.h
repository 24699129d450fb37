// The service loop (service_loop.cpp): the service thread and its wake-up, the posted work, the round lock and
// the ENet lock, and the judgement of whether a caller polls for itself. The service thread (or a caller in
// DoWork) waits on the socket and on posted work, then runs a round: posted tasks, held frames, ENet's
// events, timers, the send queues and the flush. It also makes the handler call itself, which releases ENet
// to sending threads while it runs, and the teardown at Close.
#pragma once

#include <enet/enet.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dplay/dplay.h"

struct pollfd;

namespace dp {

class SessionCore;
class WatchJudge;

class ServiceLoop {
 public:
  using Task = std::function<void()>;

  explicit ServiceLoop(SessionCore& core) : core_(core) {}

  // Any thread.
  void Post(Task t);  // run on the service thread, in order
  void Wake();
  bool OnServiceThread() const;
  // Calls the message handler; on the service thread ENet is free to sending threads meanwhile.
  HRESULT Call(DWORD id, void* msg);
  // The same with the handler and its context already read (under the layer lock) by the caller.
  HRESULT CallHandler(MessageHandler h, void* ctx, DWORD id, void* msg);
  // One round of the service thread's work on the calling thread (false when it could not be done here).
  bool DoWork();

  // Layer lock held: creates the ENet host (bound at bind, with that many peer slots) and the service thread.
  HRESULT StartLocked(const ENetAddress* bind, std::size_t peers);
  // Whether a service thread was started and not yet waited for.
  bool Started() const { return thread_.joinable(); }
  // Not from the service thread: the service thread tears down and ends; this waits for it.
  void Stop();
  // Layer lock held, after Stop: the wake-up fd is closed and the thread forgotten.
  void ForgetThreadLocked();
  // The object goes away: its service thread is waited for (or let go, when this is that thread).
  void EndThread();

  // Service thread (or the caller in DoWork): runs the posted tasks and the deferred work.
  void RunTasks();

  // Layer lock held: work for the service thread's next round, after what is posted already (the caller
  // wakes the thread where it must).
  void QueueLocked(Task t) { tasks_.push_back(std::move(t)); }
  // Layer lock held: whether posted work waits for the service thread.
  bool QueuedLocked() const { return !tasks_.empty(); }
  // Service thread, inside an ENet call: work run once that call has returned.
  void Defer(Task t) { deferred_.push_back(std::move(t)); }
  // Layer lock held, at Close: posted and deferred work is dropped, and the loop may start again.
  void ResetLocked() {
    tasks_.clear();
    deferred_.clear();
    stop_ = false;
  }
  // Whether the service thread has been told to end.
  bool Stopping() const { return stop_.load(); }
  // The ENet lock (see enetMu_ below), for a sending thread's try_lock.
  std::mutex& EnetLock() { return enetMu_; }
  // Data was sent or received at us (microseconds).
  void MarkActive(std::uint64_t us) { lastActiveUs_ = us; }

 private:
  void Run();
  bool WaitForWork(pollfd* fds, bool busy, WatchJudge& judge);
  bool WaitWhileCallerSpins(pollfd* fds);
  bool WaitForCallersRound(pollfd* fds, bool skip);
  void Round();
  bool WorkLeftLocked() const;  // enetMu_ held: posted work, held flushes or queued sends remain
  void ServiceEnet();
  void HandleConnect(ENetPeer* peer);
  void Timers();
  void Teardown();

  SessionCore& core_;

  // Lock order: enetMu_ before the layer lock. enetMu_ is held by whichever thread calls ENet on the host:
  // the service thread holds it while it works (not while it waits in poll nor while the handler runs), and a
  // sending thread takes it only with try_lock, so a send never waits for the service thread or the handler.
  std::mutex enetMu_;
  // Held for a whole round of the service work (ENet events, their handler calls, timers, queues), by the
  // service thread or by a caller in DoWork, and not released while the handler runs as enetMu_ is: so
  // rounds never overlap and the handler sees messages one at a time and in order. Taken before enetMu_.
  std::mutex roundMu_;
  std::atomic<bool> serviceUp_{false};              // the service thread runs and has not torn down
  std::atomic<std::uint64_t> lastCallerWorkUs_{0};  // when a caller last did a round in DoWork (us)
  std::atomic<std::uint64_t> callerGapUs_{0};       // the usual gap between a caller's rounds (us)
  std::atomic<std::uint64_t> lastActiveUs_{0};      // when a round last received or sent (us)
  std::atomic<bool> wakePending_{false};            // a wake-up is on its way: further ones can be skipped
  bool callerRound_ = false;                        // the round runs in a caller's DoWork (roundMu_ held)
  std::atomic<bool> backlog_{false};                // the last round stopped at its share of ENet's events

  std::deque<Task> tasks_;  // posted work, guarded by the layer lock
  // Work found inside an ENet call (a raw datagram's answer), run once that call has returned (service thread).
  std::vector<Task> deferred_;
  std::atomic<bool> selfWake_{false};  // work was posted from within a round itself

  std::thread thread_;
  std::thread::id threadId_;
  int wakeFd_ = -1;
  std::atomic<bool> stop_{false};
};

}  // namespace dp
