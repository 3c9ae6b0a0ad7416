// The demo on a platform whose GL surface will not do: no pixel format at all, one with too few
// depth or stencil bits, a context that cannot be made. Each gets one message box saying what
// is wrong (with the cursor shown over it), no start-up, an orderly close and status 1.
#include <gtest/gtest.h>

#include <string>

#include "app/demo_app.h"
#include "app/frame_timing.h"
#include "platform/headless/headless.h"
#include "support/platform_guard.h"

namespace {

struct SurfaceCase {
  const char* name;
  bool formatOffered;
  uint8_t depthBits, stencilBits;
  bool contextFails;
  const char* said;  // a part of the box's text
};

class GLSurfaceTest : public ::testing::TestWithParam<SurfaceCase> {
 protected:
  void SetUp() override {
    PlatformGuard::reset({DisplayMode{32, 1280, 1024, 60}, DisplayMode{32, 1024, 768, 85}});
  }
  void TearDown() override { PlatformGuard::reset(); }
};

TEST_P(GLSurfaceTest, TheUserIsToldWhyAndTheProgramEndsWithStatusOne) {
  const SurfaceCase& c = GetParam();
  headless_set_pixel_format_offer(c.formatOffered, c.depthBits, c.stencilBits);
  headless_fail_context_creation(c.contextFails);
  DemoApp app;
  long turns = 0;
  headless_set_idle_hooks([&](long) { ++turns; }, nullptr);
  EXPECT_EQ(platform_main(0, nullptr), 1);
  EXPECT_EQ(turns, 0);
  EXPECT_EQ(headless_frames_presented(), 0);
  ASSERT_EQ(headless_message_boxes().size(), 1u) << "one box, and not the extension list";
  const HeadlessMessageBox& box = headless_message_boxes()[0];
  EXPECT_EQ(box.caption, "OpenGL unavailable");
  EXPECT_NE(box.text.find(c.said), std::string::npos) << box.text;
  EXPECT_NE(box.text.find("This application will now exit."), std::string::npos) << box.text;
  EXPECT_NE(box.owner, 0u);
  EXPECT_EQ(box.type, MB_OK);
  EXPECT_TRUE(box.cursorVisible);
  // The close still put everything back.
  EXPECT_EQ(headless_live_contexts(), 0);
  EXPECT_FALSE(headless_context_current());
  EXPECT_FALSE(headless_display_switched());
  EXPECT_TRUE(headless_cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(
    Surfaces, GLSurfaceTest,
    ::testing::Values(
        SurfaceCase{"NoPixelFormat", false, 24, 8, false, "offer no OpenGL pixel format for this"},
        SurfaceCase{"SixteenDepthBits", true, 16, 8, false, "the closest has 16 depth bits and 8 stencil bits"},
        SurfaceCase{"NoStencil", true, 24, 0, false, "the closest has 24 depth bits and 0 stencil bits"},
        SurfaceCase{"NoContext", true, 24, 8, true, "cannot create an OpenGL rendering context"}),
    [](const ::testing::TestParamInfo<SurfaceCase>& info) { return std::string(info.param.name); });

// More bits than asked for are as good.
TEST_F(GLSurfaceTest, ASurfaceWithMoreBitsThanAskedRunsTheDemo) {
  headless_set_pixel_format_offer(true, 32, 8);
  DemoApp app;
  headless_close_after_idle_turns(2);
  EXPECT_EQ(platform_main(0, nullptr), 0);
  EXPECT_TRUE(headless_message_boxes().empty());
  EXPECT_EQ(headless_frames_presented(), 2);
}

}  // namespace
