// Whether the service thread may watch its socket for a while (spinning) before it sleeps. A watch saves the
// wake-up latency of a sleep while this thread has a CPU to itself; when threads wait for CPUs (more runnable
// threads than cores), a thread that spun has used up its share and the scheduler lets it wait when the answer
// comes, so then a plain sleep, which the kernel ends at once, is the faster way. The judge reads how long the
// thread waited for a CPU over each window and turns the watch off while that is a noticeable share; after a
// quiet window it is tried again, after ever longer pauses while the contention lasts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace dp {

class WatchJudge {
 public:
  bool Allowed() const { return !off_; }
  void Watched() { watched_ = true; }
  // Called with the time now (us) on each turn of the service loop in which a watch was considered.
  void Judge(std::uint64_t nowUs) {
    if (nowUs - windowStart_ < kWindowUs) return;
    const std::uint64_t delay = RunDelayUs();
    const bool contended = delay - delayAtStart_ > kContendedUs;
    windowStart_ = nowUs;
    delayAtStart_ = delay;
    if (off_) {
      if (!contended && ++offWindows_ >= offFor_) off_ = false;
    } else if (watched_ && contended) {
      off_ = true;
      offWindows_ = 0;
      offFor_ = std::min(offFor_ * 2, kMaxOffWindows);
    } else if (watched_) {
      offFor_ = 1;
    }
    watched_ = false;
  }

 private:
  static constexpr std::uint64_t kWindowUs = 100000;
  // Waited for a CPU this long in one window (7.5 %): waking from a sleep on an idle machine costs a little
  // of it too, so the mark is well above what wake-ups alone add.
  static constexpr std::uint64_t kContendedUs = 7500;
  static constexpr int kMaxOffWindows = 32;

  // Time the calling thread spent runnable but waiting for a CPU (us); 0 when the system does not tell.
  static std::uint64_t RunDelayUs() {
    std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
    if (f == nullptr) return 0;
    unsigned long long ran = 0, waited = 0;
    const int n = std::fscanf(f, "%llu %llu", &ran, &waited);
    std::fclose(f);
    return n == 2 ? waited / 1000u : 0;
  }

  std::uint64_t windowStart_ = 0, delayAtStart_ = 0;
  bool off_ = false, watched_ = false;
  int offWindows_ = 0, offFor_ = 1;
};

}  // namespace dp
