// The demo's options and F12 on the headless backend: a windowed start that leaves the display
// alone, the size asked of window and display mode, the swap interval set only when asked for,
// screenshots of the frame as presented, and the frame time drawn beside the counter.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/demo_app.h"
#include "app/demo_options.h"
#include "app/frame_timing.h"
#include "app/main_frame.h"
#include "gl/extensions.h"
#include "image/image.h"
#include "platform/headless/headless.h"
#include "support/platform_guard.h"

namespace fs = std::filesystem;

namespace {

void pump() {
  Message m;
  while (platform_get_message(&m))
    if (m.message != WM_QUIT) platform_dispatch_message(m);
}

class DemoRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_platform();
    saved_ = demo_options;
  }
  void TearDown() override {
    if (frame_) {
      if (platform_window_from_handle(frame_->GetSafeHwnd())) {
        frame_->PostMessage(WM_CLOSE);
        pump();
      }
      delete frame_;
    }
    demo_options = saved_;
    if (!root_.empty()) {
      std::error_code ec;
      fs::current_path(previous_, ec);
      fs::remove_all(root_, ec);
    }
  }
  static void fresh_platform() {
    PlatformGuard::reset({DisplayMode{32, 1024, 768, 85}, DisplayMode{32, 800, 600, 85},
                          DisplayMode{32, 640, 480, 85}});
    // Nanosecond clocks both sides: a 10 ms frame is exactly 1000 time units.
    headless_set_clocks(1000000000, 1000000000u, 1000000);
  }
  MainFrame* open() {
    frame_ = new MainFrame;
    pump();
    return frame_;
  }
  // Works from bin/ of a fresh folder whose Textures/ holds the font, as the demo finds it.
  void work_in_fresh_folder() {
    // Named by the clock as well: two runs of the tests at once get folders of their own.
    root_ = fs::temp_directory_path() /
            ("demo_run_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "Textures");
    fs::copy_file(fs::path(TEST_TEXTURE_DIR) / "Font.png", root_ / "Textures" / "Font.png");
    previous_ = fs::current_path();
    fs::current_path(root_ / "bin");
  }
  // Runs the demo for `frames` frames of 10 ms; keys[i] is pressed (and held) before frame i + 1
  // when not 0. Answers the presented frames that `keep` names, as RGB.
  std::vector<std::vector<uint8_t>> run(long frames, const std::vector<long>& keep,
                                        const std::vector<std::pair<long, bool>>& f12Presses = {}) {
    DemoApp app;
    std::vector<std::vector<uint8_t>> kept;
    auto wanted = [&](long frame) {
      for (long k : keep)
        if (k == frame) return true;
      return false;
    };
    headless_set_idle_hooks(
        [&](long turn) {
          if (turn > 0) headless_advance_clock(10000000);
          for (const auto& press : f12Presses)
            if (press.first == turn + 1) headless_key_down(VK_F12, false, press.second);
          headless_keep_frames(wanted(turn + 1));
        },
        [&](long turn) {
          if (!wanted(turn + 1)) return;
          std::vector<uint8_t> rgba;
          int w = 0, h = 0;
          EXPECT_TRUE(headless_last_frame(&rgba, &w, &h));
          width_ = w, height_ = h;
          std::vector<uint8_t> rgb(size_t(w) * h * 3);
          for (size_t p = 0; p < size_t(w) * h; ++p)
            for (int k = 0; k < 3; ++k) rgb[p * 3 + k] = rgba[p * 4 + k];
          kept.push_back(rgb);
        });
    headless_close_after_idle_turns(frames);
    EXPECT_EQ(platform_main(0, nullptr), 0);
    headless_set_idle_hooks(nullptr, nullptr);
    return kept;
  }

  MainFrame* frame_ = nullptr;
  DemoOptions saved_;
  fs::path root_, previous_;
  int width_ = 0, height_ = 0;
};

std::vector<uint8_t> read_png_rgb(const std::string& path, uint32_t* w, uint32_t* h) {
  uint8_t* pixels = nullptr;
  uint32_t c = 0, format = 0;
  if (load_png(path.c_str(), &pixels, w, h, &c, &format) != IMAGE_OK || c != 3) return {};
  std::vector<uint8_t> out(pixels, pixels + size_t(*w) * *h * 3);
  std::free(pixels);
  return out;
}

}  // namespace

// --windowed starts where Alt+Enter from fullscreen would lead: a window with mouse look.
TEST_F(DemoRun, AWindowedStartLeavesTheDisplayModeAloneAndTakesTheSizeAskedFor) {
  demo_options.windowed = true;
  demo_options.width = 640;
  demo_options.height = 480;
  MainFrame* f = open();
  EXPECT_FALSE(headless_display_switched());
  EXPECT_FALSE(f->fullscreen);
  EXPECT_TRUE(f->mouseLook);
  EXPECT_FALSE(headless_cursor_visible());
  EXPECT_EQ(f->modeWidth, 640);
  EXPECT_EQ(f->modeHeight, 480);
  EXPECT_EQ(f->cursorCentreX, 320);
  EXPECT_EQ(f->cursorCentreY, 240);
  const HeadlessWindow* w = headless_window(f->GetSafeHwnd());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->rect.right - w->rect.left, 640);
  EXPECT_EQ(w->rect.bottom - w->rect.top, 480);

  // Escape first frees the cursor, as in any window with mouse look; Alt+Enter then asks for
  // the display mode of the window's size.
  headless_key_down(VK_ESCAPE);
  pump();
  EXPECT_FALSE(f->mouseLook);
  EXPECT_TRUE(platform_window_from_handle(f->GetSafeHwnd()));
  headless_key_down(VK_RETURN, true);
  pump();
  EXPECT_TRUE(f->fullscreen);
  EXPECT_TRUE(headless_display_switched());
  EXPECT_EQ(headless_display_mode().width, 640u);
  EXPECT_EQ(headless_display_mode().height, 480u);

  f->PostMessage(WM_CLOSE);
  pump();
  EXPECT_FALSE(headless_display_switched());
}

TEST_F(DemoRun, AFullscreenStartLooksForTheDisplayModeOfTheSizeAskedFor) {
  demo_options.width = 800;
  demo_options.height = 600;
  MainFrame* f = open();
  EXPECT_TRUE(f->fullscreen);
  EXPECT_TRUE(headless_display_switched());
  EXPECT_EQ(headless_display_mode().width, 800u);
  EXPECT_EQ(headless_display_mode().height, 600u);
  const HeadlessWindow* w = headless_window(f->GetSafeHwnd());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->rect.right, 800);
  EXPECT_EQ(w->rect.bottom, 600);
}

// The interval is set once the context is current, and only when asked for: without --vsync the
// driver's own setting holds.
TEST_F(DemoRun, TheSwapIntervalIsSetOnlyWhenAskedFor) {
  struct Case {
    int interval;
    const char* call;
  };
  for (const Case& c : {Case{-1, nullptr}, Case{0, "swap_interval 0"}, Case{1, "swap_interval 1"}}) {
    fresh_platform();
    demo_options.swapInterval = c.interval;
    MainFrame* f = new MainFrame;
    pump();
    std::vector<std::string> intervals;
    bool current = false, currentBefore = false;
    for (const std::string& call : headless_calls()) {
      if (call == "make_current") current = true;
      if (call.rfind("swap_interval", 0) == 0) {
        intervals.push_back(call);
        currentBefore = current;
      }
    }
    if (c.call) {
      EXPECT_EQ(intervals, std::vector<std::string>{c.call});
      EXPECT_TRUE(currentBefore) << "set before the context was current";
    } else {
      EXPECT_TRUE(intervals.empty()) << intervals.front();
    }
    f->PostMessage(WM_CLOSE);
    pump();
    delete f;
  }
}

// F12 writes the frame exactly as it is presented, one file per press under the next free name,
// and says the name on standard output.
TEST_F(DemoRun, F12WritesThePresentedFrameUnderTheNextFreeNumber) {
  work_in_fresh_folder();
  std::ofstream("screenshot_0001.png") << "someone else's";
  testing::internal::CaptureStdout();
  // Pressed before frame 3, held (auto-repeats) through frame 4, pressed again before frame 6.
  const auto frames = run(6, {3, 6}, {{3, false}, {4, true}, {6, false}});
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(printed, "screenshot_0002.png\nscreenshot_0003.png\n");
  EXPECT_FALSE(fs::exists("screenshot_0004.png"));
  std::ifstream untouched("screenshot_0001.png");
  std::string text;
  std::getline(untouched, text);
  EXPECT_EQ(text, "someone else's");

  for (int i = 0; i < 2; ++i) {
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> shot = read_png_rgb(i == 0 ? "screenshot_0002.png" : "screenshot_0003.png", &w, &h);
    ASSERT_EQ(w, 1024u);
    ASSERT_EQ(h, 768u);
    EXPECT_TRUE(shot == frames[i]) << "screenshot " << i << " differs from the presented frame";
  }
  EXPECT_FALSE(frames[0] == frames[1]);  // the lights moved between them
}

// The same frames with and without --frame-time differ only where the frame time is drawn: in
// the counter's row, to the right of its digits ("100", then two blanks, then "10.0 ms").
TEST_F(DemoRun, TheFrameTimeIsDrawnBesideTheCounterDigits) {
  work_in_fresh_folder();
  const auto plain = run(12, {12});
  fresh_platform();
  demo_options.showFrameTime = true;
  const auto timed = run(12, {12});
  ASSERT_EQ(plain.size(), 1u);
  ASSERT_EQ(timed.size(), 1u);
  ASSERT_EQ(width_, 1024);
  // Character cells are 0.03 of the width (30.72 pixels), starting at 0.02 (20.48).
  const int digitsEnd = int(20.48 + 3 * 30.72), frameTimeStart = int(20.48 + 5 * 30.72);
  const int rowTop = int(0.02 * 768), rowBottom = int(0.05 * 768) + 1;
  int inFrameTime = 0, elsewhere = 0;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const size_t p = (size_t(y) * width_ + x) * 3;
      const bool differs = plain[0][p] != timed[0][p] || plain[0][p + 1] != timed[0][p + 1] ||
                           plain[0][p + 2] != timed[0][p + 2];
      if (!differs) continue;
      if (y >= rowTop && y <= rowBottom && x >= frameTimeStart) ++inFrameTime;
      else ++elsewhere;
    }
  EXPECT_GT(inFrameTime, 200) << "no frame time beside the counter";
  EXPECT_EQ(elsewhere, 0) << "the frame time changed pixels outside its place (the digits end at x = "
                          << digitsEnd << ")";
}
