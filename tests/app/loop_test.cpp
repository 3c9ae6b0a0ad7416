// The application object's message loop on the headless backend: messages before idle turns,
// a close request queued during start-up, a flood of input, the end of the loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/demo_app.h"
#include "app/frame_timing.h"
#include "platform/headless/headless.h"
#include "gl/extensions.h"
#include "gl/gl_api.h"
#include "support/registry_guard.h"

namespace {

// What the loop did, in order: "idle N" for each idle turn, "move X" for each mouse move.
std::vector<std::string> events;

class TestFrame : public CFrameWnd {
 public:
  explicit TestFrame(bool closeDuringCreate) : closeDuringCreate_(closeDuringCreate) {
    Create(nullptr, "test", WS_POPUP, Rect{0, 0, 64, 64});
  }
  const MessageMap* GetMessageMap() const override {
    static const MessageMapEntry entries[] = {
        on_create(&TestFrame::OnCreate),
        on_mouse(WM_MOUSEMOVE, &TestFrame::OnMouseMove),
    };
    static const MessageMap map = {entries, 2};
    return &map;
  }
  int OnCreate(const CreateParams&) {
    if (closeDuringCreate_) PostMessage(WM_CLOSE);
    return 0;
  }
  void OnMouseMove(uint32_t, Point p) {
    events.push_back("move " + std::to_string(p.x));
    // The first move of a flood ends the window; what is still queued for it must not arrive.
    if (p.x == 1000) DestroyWindow();
  }

 private:
  bool closeDuringCreate_;
};

class TestApp : public CWinApp {
 public:
  explicit TestApp(bool closeDuringCreate, bool init = true) : closeDuringCreate_(closeDuringCreate), init_(init) {}
  bool InitInstance() override {
    if (!init_) return false;
    m_pMainWnd = new TestFrame(closeDuringCreate_);
    return true;
  }
  bool OnIdle(long) override {
    events.push_back("idle " + std::to_string(turns++));
    return true;
  }
  int turns = 0;

 private:
  bool closeDuringCreate_, init_;
};

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_reset();
    events.clear();
  }
};

TEST_F(LoopTest, ACloseQueuedDuringCreationIsHandledBeforeAnyIdleTurn) {
  TestApp app(true);
  EXPECT_EQ(platform_main(0, nullptr), 0);
  EXPECT_EQ(app.turns, 0);
  EXPECT_EQ(app.m_pMainWnd, nullptr);
}

TEST_F(LoopTest, AFloodOfInputIsHandledInOrderBeforeTheNextTurn) {
  TestApp app(false);
  headless_set_idle_hooks(
      [](long turn) {
        if (turn == 1)
          for (int x = 0; x < 50; ++x) headless_mouse_move(x, 0);
      },
      nullptr);
  headless_close_after_idle_turns(3);
  EXPECT_EQ(platform_main(0, nullptr), 0);
  std::vector<std::string> want = {"idle 0"};
  for (int x = 0; x < 50; ++x) want.push_back("move " + std::to_string(x));
  want.push_back("idle 1");
  want.push_back("idle 2");
  EXPECT_EQ(events, want);
}

TEST_F(LoopTest, NothingReachesADestroyedWindowAndNoTurnFollowsIt) {
  TestApp app(false);
  headless_set_idle_hooks(
      [](long turn) {
        if (turn == 2) {
          headless_mouse_move(1000, 0);
          headless_mouse_move(1001, 0);
        }
      },
      nullptr);
  EXPECT_EQ(platform_main(0, nullptr), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"idle 0", "idle 1", "move 1000"}));
}

TEST_F(LoopTest, AFailedInitInstanceEndsWithoutALoop) {
  TestApp app(false, false);
  EXPECT_EQ(platform_main(0, nullptr), 1);
  EXPECT_TRUE(events.empty());
}

// The demo on a driver without the ARB DOT3 extension: the start-up check posts a close
// request, which the loop handles before its first turn, so no frame is ever presented, and the
// program ends with status 1.
TEST_F(LoopTest, TheDemoWithAMissingExtensionClosesWithoutAFrame) {
  frame_timing = FrameTiming{};
  RegistryGuard registry;
  gl_hide_extension("GL_ARB_texture_env_dot3");
  DemoApp app;
  long turns = 0;
  headless_set_idle_hooks([&](long) { ++turns; }, nullptr);
  const int status = platform_main(0, nullptr);
  EXPECT_EQ(status, 1);  // the program could not do its work
  EXPECT_EQ(turns, 0);
  EXPECT_EQ(headless_frames_presented(), 0);
  ASSERT_EQ(headless_message_boxes().size(), 1u);
  EXPECT_EQ(headless_message_boxes()[0].caption, "Missing extensions");
  EXPECT_EQ(headless_message_boxes()[0].type, MB_OK);
  EXPECT_NE(headless_message_boxes()[0].owner, 0u);
  EXPECT_TRUE(headless_message_boxes()[0].cursorVisible) << "the box's button had no pointer";
  // The close still released everything the window set up.
  EXPECT_EQ(headless_live_contexts(), 0);
  EXPECT_FALSE(headless_display_switched());
  EXPECT_TRUE(headless_cursor_visible());
}

}  // namespace
