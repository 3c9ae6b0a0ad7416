// MainFrame and DemoApp on the headless backend: the order of construction, WM_CREATE and
// WM_CLOSE as the platform sees it, the window and pixel format asked for, and the frame loop
// of the application object.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/demo_app.h"
#include "app/frame_timing.h"
#include "app/main_frame.h"
#include "platform/headless/headless.h"
#include "gl/extensions.h"
#include "support/platform_guard.h"

namespace {

using Calls = std::vector<std::string>;

// The calls from the first one equal to first, up to and including the first equal to last.
Calls span(const std::string& first, const std::string& last) {
  const Calls& all = headless_calls();
  auto b = std::find(all.begin(), all.end(), first);
  auto e = std::find(b, all.end(), last);
  return e == all.end() ? Calls(b, all.end()) : Calls(b, e + 1);
}

// Runs every queued message to the end, as the loop would between idle turns.
void pump() {
  Message m;
  while (platform_get_message(&m))
    if (m.message != WM_QUIT) platform_dispatch_message(m);
}

// A fresh headless platform offering 1024 x 768 x 32 at 85 Hz among other modes.
void fresh_platform() {
  // Each MainFrame loads the registry from its own context.
  PlatformGuard::reset({DisplayMode{32, 1280, 1024, 60}, DisplayMode{32, 1024, 768, 60},
                        DisplayMode{32, 1024, 768, 85}, DisplayMode{16, 1024, 768, 85}});
}

class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh_platform(); }
};

TEST_F(MainFrameTest, ConstructionSwitchesTheModeThenCreatesAndSetsUpTheWindow) {
  MainFrame* frame = new MainFrame;
  const Calls want = {"change_display_mode 1024x768x32@85",
                      "set_cursor_pos 512 384",
                      "create_window OpenGL",
                      "show_window",
                      "set_foreground",
                      "set_focus",
                      "get_dc",
                      "choose_pixel_format",
                      "set_pixel_format 1",
                      "create_context",
                      "make_current",
                      "show_cursor 0"};
  EXPECT_EQ(span(want.front(), want.back()), want);
  EXPECT_EQ(headless_calls().front(), want.front());

  const HeadlessWindow* w = headless_window(frame->GetSafeHwnd());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->title, "OpenGL");
  EXPECT_EQ(w->className, kDefaultFrameClass);
  EXPECT_EQ(w->style, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  EXPECT_EQ(w->style & (WS_CAPTION | WS_BORDER | WS_THICKFRAME | WS_SYSMENU), 0u);
  EXPECT_EQ(w->exStyle, 0u);  // the frame window's client edge is taken off again
  EXPECT_EQ(w->rect.left, 0);
  EXPECT_EQ(w->rect.top, 0);
  EXPECT_EQ(w->rect.right, 1024);
  EXPECT_EQ(w->rect.bottom, 768);
  EXPECT_TRUE(w->visible);
  EXPECT_TRUE(w->foreground);
  EXPECT_TRUE(w->focused);

  EXPECT_TRUE(headless_display_switched());
  EXPECT_FALSE(headless_cursor_visible());
  EXPECT_EQ(headless_cursor_pos().x, 512);
  EXPECT_EQ(headless_cursor_pos().y, 384);
  EXPECT_TRUE(headless_context_current());
  EXPECT_EQ(headless_live_contexts(), 1);
  EXPECT_GT(frame->clockRate, 0);

  // The field values after construction.
  EXPECT_TRUE(frame->fullscreen);
  EXPECT_TRUE(frame->mouseLook);
  EXPECT_FALSE(frame->dragging);
  EXPECT_EQ(frame->windowRect.right, 1024);
  EXPECT_EQ(frame->windowRect.bottom, 768);
  EXPECT_FLOAT_EQ(frame->pitch, 45);
  EXPECT_FLOAT_EQ(frame->yaw, 225);
  EXPECT_EQ(frame->quads.capacity(), 32);
  EXPECT_EQ(frame->lights.capacity(), 32);
  for (bool down : frame->keyDown) EXPECT_FALSE(down);

  frame->PostMessage(WM_CLOSE);
  pump();
  delete frame;
}

TEST_F(MainFrameTest, ThePixelFormatRecordIsFilledOnceAndReused) {
  MainFrame* frame = new MainFrame;
  ASSERT_TRUE(main_frame_pixel_format_filled());
  const PixelFormatDescriptor* got = headless_pixel_format_request(frame->GetSafeHwnd());
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->size, 40);
  EXPECT_EQ(got->version, 1);
  EXPECT_EQ(got->flags, PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER);
  EXPECT_EQ(got->pixelType, PFD_TYPE_RGBA);
  EXPECT_EQ(got->colorBits, 32);
  EXPECT_EQ(got->depthBits, 24);
  EXPECT_EQ(got->stencilBits, 8);
  EXPECT_EQ(got->alphaBits + got->accumBits + got->auxBuffers + got->layerType, 0);
  frame->PostMessage(WM_CLOSE);
  pump();
  delete frame;

  // A later window gets the record as it stands, not a fresh one.
  main_frame_pixel_format().colorBits = 16;
  RegistryGuard::reset();
  frame = new MainFrame;
  got = headless_pixel_format_request(frame->GetSafeHwnd());
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->colorBits, 16);
  frame->PostMessage(WM_CLOSE);
  pump();
  delete frame;
  main_frame_pixel_format().colorBits = 32;
}

TEST_F(MainFrameTest, CloseReleasesContextDeviceContextModeAndCursorInOrder) {
  struct Case {
    bool fullscreen;
    Calls want;
  };
  const Case cases[] = {
      {true,
       {"make_current none", "delete_context", "release_dc", "change_display_mode restore", "show_cursor 1",
        "destroy_window"}},
      {false, {"make_current none", "delete_context", "release_dc", "show_cursor 1", "destroy_window"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fullscreen);
    fresh_platform();
    MainFrame* frame = new MainFrame;
    frame->fullscreen = c.fullscreen;
    headless_clear_calls();
    frame->PostMessage(WM_CLOSE);
    pump();
    EXPECT_EQ(headless_calls(), c.want);
    EXPECT_EQ(frame->GetSafeHwnd(), 0u);
    EXPECT_EQ(headless_live_contexts(), 0);
    EXPECT_FALSE(headless_context_current());
    EXPECT_TRUE(headless_cursor_visible());
    // Out of fullscreen the mode is not touched (Alt+Enter has already restored it).
    EXPECT_EQ(headless_display_switched(), !c.fullscreen);
    delete frame;
  }
}

TEST_F(MainFrameTest, EscapeClosesTheWindowThroughWmClose) {
  MainFrame* frame = new MainFrame;
  headless_clear_calls();
  headless_key_down(VK_ESCAPE);
  pump();
  EXPECT_EQ(frame->GetSafeHwnd(), 0u);
  EXPECT_EQ(headless_calls().back(), "destroy_window");
  delete frame;
}

TEST_F(MainFrameTest, AltF4AndOtherSystemKeysAreConsumed) {
  MainFrame* frame = new MainFrame;
  headless_key_down(VK_F4, true);
  headless_key_down(VK_F10);
  headless_key_down(VK_MENU, true);
  pump();
  EXPECT_NE(frame->GetSafeHwnd(), 0u);
  frame->PostMessage(WM_CLOSE);
  pump();
  delete frame;
}

TEST_F(MainFrameTest, AFailedModeSwitchStillGivesTheFullScreenWindow) {
  headless_set_mode_switch_result(false);
  MainFrame* frame = new MainFrame;
  EXPECT_FALSE(headless_display_switched());
  EXPECT_TRUE(frame->fullscreen);
  const HeadlessWindow* w = headless_window(frame->GetSafeHwnd());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->rect.right - w->rect.left, 1024);
  EXPECT_EQ(w->rect.bottom - w->rect.top, 768);
  frame->PostMessage(WM_CLOSE);
  pump();
  delete frame;
}

// The application object and its loop.

TEST_F(MainFrameTest, TheDemoRendersOneFramePerIdleTurnUntilTheWindowCloses) {
  DemoApp app;
  headless_close_after_idle_turns(5);
  long turns = 0;
  headless_set_idle_hooks(nullptr, [&](long) { ++turns; });
  EXPECT_EQ(platform_main(0, nullptr), 0);
  EXPECT_EQ(turns, 5);
  EXPECT_EQ(headless_frames_presented(), 5);
  EXPECT_EQ(app.m_pMainWnd, nullptr);  // the framework deleted the main window object
  EXPECT_EQ(headless_live_contexts(), 0);
  EXPECT_FALSE(headless_display_switched());
  EXPECT_TRUE(headless_cursor_visible());
}

TEST_F(MainFrameTest, TheFirstFrameHasNoTimeAndLaterFramesTheClocksTime) {
  DemoApp app;
  headless_close_after_idle_turns(3);
  std::vector<float> elapsed;
  headless_set_idle_hooks([](long) { headless_advance_clock(10000000); },  // 10 ms a frame
                          [&](long) { elapsed.push_back(frame_timing.elapsedTime); });
  EXPECT_EQ(platform_main(0, nullptr), 0);
  ASSERT_EQ(elapsed.size(), 3u);
  EXPECT_FLOAT_EQ(elapsed[0], 0.0f);
  EXPECT_FLOAT_EQ(elapsed[1], 1000.0f);
  EXPECT_FLOAT_EQ(elapsed[2], 2000.0f);
}

TEST_F(MainFrameTest, AWindowThatCannotBeCreatedEndsStartUpWithoutALoop) {
  DemoApp app;
  headless_fail_window_creation(true);
  long turns = 0;
  headless_set_idle_hooks([&](long) { ++turns; }, nullptr);
  EXPECT_EQ(platform_main(0, nullptr), 1);
  EXPECT_EQ(turns, 0);
  EXPECT_EQ(headless_frames_presented(), 0);
  EXPECT_FALSE(headless_display_switched());  // the mode switched for the window is undone
}

}  // namespace
