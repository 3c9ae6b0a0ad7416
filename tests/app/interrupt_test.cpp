// Interrupts from outside (POSIX signals) on the headless backend: the frame under way finishes,
// the main window gets its close, so the display mode and the cursor are put back, and the
// program ends with the shell's status for the signal; a second signal ends it at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "app/demo_app.h"
#include "app/frame_timing.h"
#include "platform/headless/headless.h"
#include "support/platform_guard.h"

namespace {

class InterruptTest : public ::testing::TestWithParam<std::pair<int, int>> {
 protected:
  void SetUp() override {
    PlatformGuard::reset({DisplayMode{32, 1280, 1024, 60}, DisplayMode{32, 1024, 768, 85}});
  }
};

TEST_P(InterruptTest, TheDemoFinishesItsFrameClosesAndEndsWithTheSignalsStatus) {
  const int signo = GetParam().first;
  DemoApp app;
  long before = 0, after = 0;
  headless_set_idle_hooks(
      [&](long turn) {
        ++before;
        if (turn == 2) std::raise(signo);
      },
      [&](long) { ++after; });
  EXPECT_EQ(platform_main(0, nullptr), GetParam().second);
  EXPECT_EQ(before, 3);
  EXPECT_EQ(after, 3) << "the frame under way was cut short";
  EXPECT_EQ(headless_frames_presented(), 3);
  EXPECT_EQ(headless_live_contexts(), 0);
  EXPECT_FALSE(headless_display_switched());
  EXPECT_TRUE(headless_cursor_visible());
  EXPECT_EQ(platform_interrupt_status(), 0) << "the next run would end at once";
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest,
                         ::testing::Values(std::make_pair(SIGINT, 130), std::make_pair(SIGTERM, 143),
                                           std::make_pair(SIGHUP, 129)));

// A signal during start-up: the loop closes the window before its first turn.
class InterruptedStartUp : public CWinApp {
 public:
  bool InitInstance() override {
    m_pMainWnd = new CFrameWnd;
    m_pMainWnd->Create(nullptr, "test", WS_POPUP, Rect{0, 0, 64, 64});
    std::raise(SIGTERM);
    return true;
  }
  bool OnIdle(long) override {
    ++turns;
    return true;
  }
  int turns = 0;
};

TEST_F(InterruptTest, ASignalDuringStartUpEndsTheLoopBeforeItsFirstTurn) {
  InterruptedStartUp app;
  EXPECT_EQ(platform_main(0, nullptr), 143);
  EXPECT_EQ(app.turns, 0);
}

TEST_F(InterruptTest, ASecondSignalEndsTheProcessAtOnce) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform_watch_interrupts();
    std::raise(SIGINT);
    std::raise(SIGINT);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the second signal was taken as the first";
  EXPECT_EQ(WTERMSIG(status), SIGINT);
}

}  // namespace
