// Interrupts held back while capture writes a file: SIGINT, SIGTERM and SIGHUP that come then
// (a second one would end the program at once) are passed on to the handlers they had once the
// file is whole and in place, so no temporary is left behind. The handlers are swapped for the
// whole process, as a signal may reach any of its threads. Nothing on Windows, whose console
// events arrive on a thread of their own.
#pragma once
#ifndef _WIN32
#include <signal.h>

#include <atomic>
#endif

class HeldSignals {
 public:
#ifndef _WIN32
  HeldSignals() {
    struct sigaction hold {};
    hold.sa_handler = &HeldSignals::note;
    sigemptyset(&hold.sa_mask);
    hold.sa_flags = SA_RESTART;
    for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], &hold, &before_[i]);
  }
  ~HeldSignals() {
    for (int i = 0; i < kCount; ++i) {
      sigaction(kSignals[i], &before_[i], nullptr);
      for (int n = pending()[i].exchange(0); n > 0; --n) raise(kSignals[i]);
    }
  }
#endif
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
#ifndef _WIN32
  static constexpr int kCount = 3;
  static constexpr int kSignals[kCount] = {SIGINT, SIGTERM, SIGHUP};
  static std::atomic<int>* pending() {
    static std::atomic<int> counts[kCount];
    return counts;
  }
  static void note(int signo) {
    for (int i = 0; i < kCount; ++i)
      if (kSignals[i] == signo) pending()[i].fetch_add(1);
  }
  struct sigaction before_[kCount];
#endif
};
