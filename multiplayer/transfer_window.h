// The sends of one outgoing transfer that are handed over and not yet reported complete. The
// send-complete handler counts each completion and wakes the sending thread at once, so a chunk
// leaves as soon as there is room for it instead of at the next turn of a polling loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zrv {

class SendWindow {
 public:
  enum class Wait { kDone, kStopped, kTimedOut };

  // Starts a new series of sends, numbered from 1.
  void Reset() {
    std::lock_guard<std::mutex> lock(mu_);
    handed_ = completed_ = firstFailed_ = 0;
  }
  // One more send of the series was handed over.
  void Handed() {
    std::lock_guard<std::mutex> lock(mu_);
    ++handed_;
  }
  // A send of the series completed with `result` (negative: it failed). The layer completes the
  // sends of one transfer in the order they were handed over (one guaranteed, ordered link), so
  // the n-th completion is the n-th send's.
  void Completed(int32_t result) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (completed_ >= handed_) return;  // a late completion of a series that is over
      ++completed_;
      if (result < 0 && firstFailed_ == 0) firstFailed_ = completed_;
    }
    cv_.notify_all();
  }
  // Something the waiting thread watches besides completions changed (a cancel, shutdown).
  void Wake() {
    { std::lock_guard<std::mutex> lock(mu_); }
    cv_.notify_all();
  }
  // Waits until at most `outstanding` sends are not yet complete, `stopped()` answers true, or
  // `bound` passed without any completion. `stopped` is asked again at least every
  // `kRecheck`, so a stop that nobody announced with Wake is still seen.
  template <class Stopped>
  Wait WaitUntil(int64_t outstanding, Stopped stopped, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(mu_);
    auto last = std::chrono::steady_clock::now();
    int64_t seen = completed_;
    for (;;) {
      if (handed_ - completed_ <= outstanding) return Wait::kDone;
      if (stopped()) return Wait::kStopped;
      const auto now = std::chrono::steady_clock::now();
      if (completed_ != seen) {
        seen = completed_;
        last = now;
      }
      if (now - last > bound) return Wait::kTimedOut;
      cv_.wait_for(lock, kRecheck);
    }
  }
  int64_t completed() const {
    std::lock_guard<std::mutex> lock(mu_);
    return completed_;
  }
  // The number of the first send that failed, 0 when none did.
  int64_t firstFailed() const {
    std::lock_guard<std::mutex> lock(mu_);
    return firstFailed_;
  }

 private:
  static constexpr std::chrono::milliseconds kRecheck{50};
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int64_t handed_ = 0, completed_ = 0, firstFailed_ = 0;
};

}  // namespace zrv
