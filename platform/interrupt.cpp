// Interrupts from outside the program: POSIX signals or Windows console events set one flag,
// which the message loop polls between frames and turns into a close request. Nothing else
// happens inside a signal handler, so a frame or a file being written is never cut short.
#include <atomic>
#include <csignal>

#include "platform/backend.h"
#include "platform/platform.h"

#ifdef _WIN32
#undef APIENTRY
#undef WINGDIAPI
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

std::atomic<int> interrupt_status{0};
std::atomic<bool> loop_finished{false};
std::atomic<void (*)()> last_resort{nullptr};
static_assert(std::atomic<int>::is_always_lock_free, "the flag is set from a signal handler");

#ifdef _WIN32

// The console's events arrive on a thread of their own. After a close, log-off or shut-down
// event the system ends the process once the handler returns (or after about five seconds), so
// the handler gives the loop time to close the window and puts the display right itself when
// the loop does not make it.
BOOL WINAPI on_console_event(DWORD event) {
  const bool ending = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  if (!ending && event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  int expected = 0;
  const bool first = interrupt_status.compare_exchange_strong(expected, ending ? 143 : 130);
  if (!first && !ending) {
    // A second Ctrl+C: the default handling ends the process now.
    platform_run_last_resort();
    return FALSE;
  }
  if (ending) {
    for (int waited = 0; waited < 4000 && !loop_finished.load(); waited += 20) Sleep(20);
    if (!loop_finished.load()) platform_run_last_resort();
  }
  return TRUE;
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS*) {
  platform_run_last_resort();
  return EXCEPTION_CONTINUE_SEARCH;
}

#else

extern "C" void on_signal(int signo) {
  int expected = 0;
  const int status = signo == SIGINT ? 130 : signo == SIGHUP ? 129 : 143;
  if (!interrupt_status.compare_exchange_strong(expected, status)) {
    std::signal(signo, SIG_DFL);
    std::raise(signo);
  }
}

#endif

}  // namespace

void platform_watch_interrupts() {
  static bool watching = false;
  if (watching) return;
  watching = true;
#ifdef _WIN32
  SetConsoleCtrlHandler(&on_console_event, TRUE);
  SetUnhandledExceptionFilter(&on_unhandled_exception);
#else
  struct sigaction action {};
  action.sa_handler = &on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // reads and writes in progress carry on
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaction(signo, &action, nullptr);
#endif
}

int platform_interrupt_status() { return interrupt_status.load(); }
void platform_clear_interrupt() { interrupt_status.store(0); }

void (*platform_set_last_resort(void (*restore)()))() { return last_resort.exchange(restore); }

void platform_run_last_resort() {
  if (void (*restore)() = last_resort.load()) restore();
}

bool platform_loop_finished() { return loop_finished.load(); }
void platform_set_loop_finished(bool finished) { loop_finished.store(finished); }
