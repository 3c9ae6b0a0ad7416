// The running demo on the headless backend: the input handlers in each mode, the camera
// movement, a key change showing from the next frame, the missing-extension check and the
// texture indices that start-up hands out when files are missing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/frame_timing.h"
#include "app/input.h"
#include "app/main_frame.h"
#include "app/startup.h"
#include "app/texture_files.h"
#include "platform/headless/headless.h"
#include "gl/extensions.h"
#include "gl/gl_api.h"
#include "support/gl_recorder.h"
#include "render/renderer.h"
#include "scene/frame_passes.h"
#include "scene/wall_quad.h"
#include "support/key_sequences.h"
#include "texture/texture.h"
#include "support/platform_guard.h"

namespace {

void pump() {
  Message m;
  while (platform_get_message(&m))
    if (m.message != WM_QUIT) platform_dispatch_message(m);
}

// Whether a WM_CLOSE for the window is waiting; takes every queued message off the queue.
bool close_queued(WindowHandle w) {
  bool found = false;
  Message m;
  while (platform_get_message(&m)) found |= m.window == w && m.message == WM_CLOSE;
  return found;
}

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformGuard::reset({DisplayMode{32, 1024, 768, 85}, DisplayMode{32, 1280, 1024, 60}});
  }
  void TearDown() override {
    if (frame) {
      if (platform_window_from_handle(frame->GetSafeHwnd())) {
        frame->PostMessage(WM_CLOSE);
        pump();
      }
      delete frame;
    }
    RegistryGuard::reset();
  }
  void open() {
    frame = new MainFrame;
    window = frame->GetSafeHwnd();
    pump();
  }
  void set_mode(bool fullscreen, bool mouseLook) {
    frame->fullscreen = fullscreen;
    frame->mouseLook = mouseLook;
    platform_show_cursor(!mouseLook);
  }
  MainFrame* frame = nullptr;
  WindowHandle window = 0;
};

TEST_F(Frame, EscapeClosesOrLeavesMouseLookByMode) {
  struct Case {
    bool fullscreen, mouseLook;
    bool closes;
  } cases[] = {{true, true, true}, {false, true, false}, {false, false, true}};
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fullscreen " << c.fullscreen << " mouse look " << c.mouseLook);
    set_mode(c.fullscreen, c.mouseLook);
    frame->OnKeyDown(VK_ESCAPE, 1, 0);
    EXPECT_EQ(close_queued(frame->GetSafeHwnd()), c.closes);
    EXPECT_TRUE(frame->keyDown[VK_ESCAPE]);
    frame->OnKeyUp(VK_ESCAPE, 1, 0);
    if (!c.closes) {
      EXPECT_FALSE(frame->mouseLook);
      EXPECT_TRUE(headless_cursor_visible());
      // The second Escape, now with a free cursor, closes.
      frame->OnKeyDown(VK_ESCAPE, 1, 0);
      EXPECT_TRUE(close_queued(frame->GetSafeHwnd()));
    }
  }
}

TEST_F(Frame, AltEnterTogglesOncePerPressAndOtherSystemKeysDoNothing) {
  open();
  frame->windowRect = Rect{100, 50, 700, 451};
  frame->OnSysKeyDown(VK_RETURN, 1, KF_ALTDOWN);
  EXPECT_FALSE(frame->fullscreen);
  EXPECT_TRUE(frame->mouseLook);
  EXPECT_FALSE(headless_display_switched());
  EXPECT_EQ(frame->cursorCentreX, 400);
  EXPECT_EQ(frame->cursorCentreY, 250);  // (50 + 451) / 2, truncated
  EXPECT_EQ(headless_window(frame->GetSafeHwnd())->rect.left, 100);

  // Auto-repeats of the held combination change nothing.
  for (int i = 0; i < 5; ++i) frame->OnSysKeyDown(VK_RETURN, 1, KF_ALTDOWN | KF_REPEAT);
  EXPECT_FALSE(frame->fullscreen);

  // Enter without Alt, Alt+F4 and F10 are swallowed: no toggle, no close.
  frame->OnSysKeyDown(VK_RETURN, 1, 0);
  frame->OnSysKeyDown(VK_F4, 1, KF_ALTDOWN);
  frame->OnSysKeyDown(VK_F10, 1, 0);
  EXPECT_FALSE(frame->fullscreen);
  EXPECT_FALSE(close_queued(frame->GetSafeHwnd()));

  // A fresh press goes back to fullscreen, with mouse look and the cursor hidden.
  frame->mouseLook = false;
  platform_show_cursor(true);
  frame->OnSysKeyDown(VK_RETURN, 1, KF_ALTDOWN);
  EXPECT_TRUE(frame->fullscreen);
  EXPECT_TRUE(frame->mouseLook);
  EXPECT_FALSE(headless_cursor_visible());
  EXPECT_TRUE(headless_display_switched());
  EXPECT_EQ(frame->cursorCentreX, 512);
  EXPECT_EQ(frame->cursorCentreY, 384);
  const Rect r = headless_window(frame->GetSafeHwnd())->rect;
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 1024);
  EXPECT_EQ(r.bottom, 768);
}

TEST_F(Frame, SpaceAndMToggleOnEveryRepeat) {
  open();
  const bool shown = frame->showFrameRate, inverted = frame->invertMouseY;
  for (int i = 1; i <= 3; ++i) {
    frame->OnKeyDown(VK_SPACE, 1, i > 1 ? KF_REPEAT : 0);
    EXPECT_EQ(frame->showFrameRate, i % 2 ? !shown : shown);
    frame->OnKeyDown('M', 1, i > 1 ? KF_REPEAT : 0);
    EXPECT_EQ(frame->invertMouseY, i % 2 ? !inverted : inverted);
  }
}

TEST_F(Frame, FocusLossLeavesFullscreenWithAFreeCursorOnlyOnce) {
  open();
  frame->windowRect = Rect{10, 20, 410, 320};
  frame->OnKillFocus(0);
  EXPECT_FALSE(frame->fullscreen);
  EXPECT_FALSE(frame->mouseLook);
  EXPECT_TRUE(headless_cursor_visible());
  EXPECT_EQ(frame->cursorCentreX, 210);
  EXPECT_EQ(frame->cursorCentreY, 170);
  // In a windowed state focus loss changes nothing.
  frame->mouseLook = true;
  platform_show_cursor(false);
  frame->OnKillFocus(0);
  EXPECT_TRUE(frame->mouseLook);
  EXPECT_FALSE(headless_cursor_visible());
}

TEST_F(Frame, MouseLookTurnsByTheOffsetFromTheCentreAndRecentresEveryOtherMove) {
  open();  // fullscreen at (0, 0): client and screen coordinates agree
  const float pitch = frame->pitch, yaw = frame->yaw;
  frame->OnMouseMove(0, Point{512 + 30, 384 + 20});  // right and down
  EXPECT_FLOAT_EQ(frame->yaw, yaw + 3.0f);
  EXPECT_FLOAT_EQ(frame->pitch, pitch - 2.0f);  // inverted: moving down lowers the pitch
  EXPECT_EQ(headless_cursor_pos().x, 512);
  EXPECT_EQ(headless_cursor_pos().y, 384);
  // The move that re-centring causes adds nothing and does not re-centre again.
  platform_set_cursor_pos(0, 0);
  frame->OnMouseMove(0, Point{512, 384});
  EXPECT_FLOAT_EQ(frame->yaw, yaw + 3.0f);
  EXPECT_EQ(headless_cursor_pos().x, 0);
  // Without inversion moving down raises the pitch.
  frame->invertMouseY = false;
  frame->OnMouseMove(0, Point{512, 384 + 10});
  EXPECT_FLOAT_EQ(frame->pitch, pitch - 2.0f + 1.0f);
}

// Through the message loop: re-centring the cursor is itself a mouse move, at the centre, in
// the window's client coordinates. It adds nothing and flips the toggle back, so every real
// move is measured from the centre and re-centred again.
TEST_F(Frame, RecentringArrivesAsAMouseMoveAtTheCentreThatAddsNothing) {
  struct Case {
    const char* name;
    Rect window;
  } cases[] = {
      {"fullscreen at the origin", Rect{0, 0, 1024, 768}},
      {"windowed elsewhere", Rect{100, 50, 740, 530}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    frame->MoveWindow(c.window, true);
    frame->cursorCentreX = (c.window.left + c.window.right) / 2;
    frame->cursorCentreY = (c.window.top + c.window.bottom) / 2;
    frame->invertMouseY = false;
    const float pitch = frame->pitch, yaw = frame->yaw;
    const int32_t cx = frame->cursorCentreX - c.window.left, cy = frame->cursorCentreY - c.window.top;

    headless_mouse_move(cx + 30, cy + 20);
    pump();  // the move, then the one placing the cursor back at the centre causes
    EXPECT_FLOAT_EQ(frame->yaw, yaw + 3.0f);
    EXPECT_FLOAT_EQ(frame->pitch, pitch + 2.0f);
    EXPECT_FALSE(mouse_recentre_toggle) << "no mouse move came from the re-centring";
    EXPECT_EQ(headless_cursor_pos().x, frame->cursorCentreX);
    EXPECT_EQ(headless_cursor_pos().y, frame->cursorCentreY);

    headless_mouse_move(cx - 10, cy);
    pump();
    EXPECT_FLOAT_EQ(frame->yaw, yaw + 2.0f) << "the second move is measured from the centre too";
    EXPECT_FALSE(mouse_recentre_toggle);

    frame->PostMessage(WM_CLOSE);
    pump();
    delete frame;
    frame = nullptr;
    SetUp();
  }
}

// The headless controls type keys as a keyboard would: Alt held from its press to its release.
TEST(HeadlessKeys, SequencesArriveWithWindowsMessagesAndFlags) {
  headless_reset();
  CFrameWnd window;
  ASSERT_TRUE(window.Create(nullptr, "keys", WS_POPUP, Rect{0, 0, 64, 64}));
  for (const KeySequence& sequence : windows_key_sequences()) {
    SCOPED_TRACE(sequence.name);
    type_key_sequence(sequence, [](uint32_t vk, bool down, bool repeat, bool) {
      if (down)
        headless_key_down(vk, false, repeat);
      else
        headless_key_up(vk);
    });
    std::vector<Message> seen;
    Message m;
    while (platform_get_message(&m)) seen.push_back(m);
    EXPECT_EQ(key_messages_of(seen), sequence.messages);
  }
  window.DestroyWindow();
}

// Shift, then Alt (Windows' keyboard-layout switch), then Shift up under Alt: the release comes
// as a system key and still lets the camera stop.
TEST_F(Frame, AKeyReleasedUnderAltStopsTheCamera) {
  open();
  headless_key_down(VK_SHIFT);
  headless_key_down(VK_MENU);
  pump();
  EXPECT_TRUE(frame->keyDown[VK_SHIFT]);
  headless_key_up(VK_SHIFT);
  headless_key_up(VK_MENU);
  pump();
  EXPECT_FALSE(frame->keyDown[VK_SHIFT]);
  EXPECT_FALSE(frame->keyDown[VK_MENU]);
  frame->renderFrame();
  const Vec3 stopped = frame->cameraPosition;
  headless_advance_clock(10000000);
  frame->renderFrame();
  EXPECT_EQ(frame->cameraPosition.y, stopped.y);
  EXPECT_TRUE(frame->fullscreen) << "Alt and Shift are no command";
}

// A key held when the focus goes stays down until its own key-up: focus loss sends no key-up,
// so the camera keeps moving meanwhile.
TEST_F(Frame, AKeyHeldWhenTheFocusIsLostStaysDownUntilItsKeyUp) {
  open();
  headless_key_down(VK_UP);
  pump();
  headless_focus_lost();
  pump();
  EXPECT_FALSE(frame->fullscreen);
  EXPECT_TRUE(frame->keyDown[VK_UP]);

  frame->renderFrame();
  const Vec3 before = frame->cameraPosition;
  headless_advance_clock(10000000);
  frame->renderFrame();
  Vec3 moved;
  vec3_sub(moved, frame->cameraPosition, before);
  EXPECT_NEAR(std::sqrt(vec3_length_squared(moved)), 5.0, 1e-3) << "10 ms at 500 units per second";

  headless_key_up(VK_UP);
  pump();
  EXPECT_FALSE(frame->keyDown[VK_UP]);
  const Vec3 stopped = frame->cameraPosition;
  headless_advance_clock(10000000);
  frame->renderFrame();
  EXPECT_EQ(frame->cameraPosition.z, stopped.z);
}

TEST_F(Frame, DragMovesTheWindowAndMouseLookThenRecentresOnItsNewCentre) {
  open();
  frame->OnSysKeyDown(VK_RETURN, 1, KF_ALTDOWN);  // windowed, mouse look
  frame->OnKeyDown(VK_ESCAPE, 1, 0);              // windowed, free cursor
  frame->OnKeyUp(VK_ESCAPE, 1, 0);
  frame->windowRect = Rect{0, 0, 1024, 768};

  // In mouse look the button drags nothing; with a free cursor a press and move drags.
  frame->OnLButtonDown(0, Point{100, 100});
  frame->OnMouseMove(MK_LBUTTON, Point{150, 120});
  frame->OnLButtonUp(0, Point{150, 120});
  EXPECT_EQ(frame->windowRect.left, 50);
  EXPECT_EQ(frame->windowRect.top, 20);
  EXPECT_EQ(headless_window(frame->GetSafeHwnd())->rect.left, 50);
  EXPECT_EQ(frame->cursorCentreX, 50 + 512);
  EXPECT_EQ(frame->cursorCentreY, 20 + 384);
  EXPECT_FALSE(frame->mouseLook);  // a drag is not a click
  EXPECT_FALSE(frame->dragging);

  // A click without a drag turns mouse look on; the next move re-centres on the new centre.
  frame->OnLButtonDown(0, Point{10, 10});
  frame->OnLButtonUp(0, Point{10, 10});
  EXPECT_TRUE(frame->mouseLook);
  EXPECT_FALSE(headless_cursor_visible());
  frame->OnMouseMove(0, Point{300, 300});
  EXPECT_EQ(headless_cursor_pos().x, 562);
  EXPECT_EQ(headless_cursor_pos().y, 404);
}

// The button-up of a drag released outside the window may never arrive: the next move without
// the button ends the drag, and the window stays where the drag left it.
TEST_F(Frame, AMoveWithoutTheButtonEndsADrag) {
  open();
  set_mode(false, false);
  frame->windowRect = Rect{0, 0, 1024, 768};
  headless_left_button(true, 100, 100);
  headless_mouse_move(130, 110);
  pump();
  EXPECT_TRUE(frame->dragging);
  EXPECT_EQ(frame->windowRect.left, 30);
  // Released outside: the platform sent no button-up, only moves with the button no longer held.
  frame->OnMouseMove(0, Point{400, 300});
  frame->OnMouseMove(0, Point{500, 350});
  EXPECT_FALSE(frame->dragging);
  EXPECT_EQ(frame->windowRect.left, 30);
  EXPECT_EQ(frame->windowRect.top, 10);
  EXPECT_EQ(headless_window(window)->rect.left, 30);
  EXPECT_FALSE(frame->mouseLook) << "a drag that ended unseen is not a click";
}

TEST_F(Frame, CameraMovesAtOneSpeedInAnyDirectionAndEnterResets) {
  open();
  const Vec3 right{1, 0, 0}, up{0, 1, 0}, back{0, 0, 1};
  struct Case {
    std::vector<uint32_t> keys;
    Vec3 want;  // from (0, 0, 0) with a step of 10
  } cases[] = {
      {{VK_UP}, {0, 0, -10}},
      {{VK_LEFT, VK_RIGHT}, {0, 0, 0}},
      {{VK_RIGHT, VK_CONTROL}, {7.0710678f, 7.0710678f, 0}},
      {{VK_DOWN, VK_SHIFT, VK_LEFT}, {-5.7735027f, -5.7735027f, 5.7735027f}},
      // Enter with an arrow: the start point plus this frame's step.
      {{VK_RETURN, VK_UP}, {256, 256, 246}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.size());
    for (bool& k : frame->keyDown) k = false;
    for (uint32_t k : c.keys) frame->keyDown[k] = true;
    frame->cameraPosition = Vec3{0, 0, 0};
    frame->pitch = 10;
    frame->moveCamera(10.0f, right, up, back);
    EXPECT_NEAR(frame->cameraPosition.x, c.want.x, 1e-4);
    EXPECT_NEAR(frame->cameraPosition.y, c.want.y, 1e-4);
    EXPECT_NEAR(frame->cameraPosition.z, c.want.z, 1e-4);
  }
  EXPECT_EQ(frame->pitch, 45);
  EXPECT_EQ(frame->yaw, 225);

  // Roll is a degree per frame whatever the step.
  for (bool& k : frame->keyDown) k = false;
  frame->keyDown['1'] = true;
  frame->roll = 0;
  frame->moveCamera(0.0f, right, up, back);
  frame->moveCamera(100.0f, right, up, back);
  EXPECT_EQ(frame->roll, 2);
  frame->keyDown['2'] = true;
  frame->moveCamera(5.0f, right, up, back);
  EXPECT_EQ(frame->roll, 2);
}

// Frames rendered by the real renderFrame, each read back as presented.
std::vector<std::vector<uint8_t>> run_frames(MainFrame* frame, int count, int keyFrame) {
  std::vector<std::vector<uint8_t>> frames;
  headless_keep_frames(true);
  for (int n = 1; n <= count; ++n) {
    if (n > 1) headless_advance_clock(10000000);
    if (n == keyFrame) {
      headless_key_down(VK_UP);
      pump();
    }
    frame->renderFrame();
    std::vector<uint8_t> rgba;
    int w, h;
    EXPECT_TRUE(headless_last_frame(&rgba, &w, &h));
    frames.push_back(rgba);
  }
  headless_keep_frames(false);
  return frames;
}

TEST_F(Frame, AKeyPressedBeforeAFrameShowsFromTheNextFrameOn) {
  open();
  const Vec3 start = frame->cameraPosition;
  std::vector<std::vector<uint8_t>> still = run_frames(frame, 3, 0);
  frame->PostMessage(WM_CLOSE);
  pump();
  delete frame;
  frame = nullptr;

  SetUp();
  open();
  std::vector<std::vector<uint8_t>> moving = run_frames(frame, 3, 2);
  ASSERT_EQ(still.size(), 3u);
  EXPECT_EQ(moving[0], still[0]);
  EXPECT_EQ(moving[1], still[1]) << "the frame in which the key was first seen";
  EXPECT_NE(moving[2], still[2]);
  // Frames 2 and 3 each moved 10 ms at 500 units per second: 5 units forwards each.
  Vec3 moved;
  vec3_sub(moved, frame->cameraPosition, start);
  EXPECT_NEAR(std::sqrt(vec3_length_squared(moved)), 10.0, 1e-3);
}

TEST_F(Frame, WithTheCounterOffFramesStillRunButItsSamplesStandStill) {
  open();
  frame->renderFrame();
  headless_advance_clock(10000000);
  frame->renderFrame();  // a 10 ms frame: one sample of 100
  EXPECT_FLOAT_EQ(frame_timing.frameRateSamples[7], 100.0f);
  frame->OnKeyDown(VK_SPACE, 1, 0);
  const int presented = headless_frames_presented();
  const float elapsed = frame_timing.elapsedTime;
  for (int i = 0; i < 3; ++i) {
    headless_advance_clock(20000000);
    frame->renderFrame();
  }
  EXPECT_EQ(headless_frames_presented(), presented + 3);
  EXPECT_FLOAT_EQ(frame_timing.elapsedTime, elapsed + 6000.0f);  // the lights went on moving
  EXPECT_FLOAT_EQ(frame_timing.frameRateSamples[7], 100.0f);
  EXPECT_FLOAT_EQ(frame_timing.frameRateSamples[6], 0.0f);
}

void log_pass(FramePass pass, int32_t light, void* user) {
  static const char* const names[] = {"clear", "depth", "shadow", "lighting", "decal", "coronas", "text", "end"};
  std::string text = names[pass];
  if (light >= 0) text += " " + std::to_string(light);
  static_cast<std::vector<std::string>*>(user)->push_back(text);
}

TEST_F(Frame, PassMarkersSeeEveryPassInOrderAndChangeNoCallOfTheFrame) {
  open();
  frame->renderFrame();  // the renderer's record of GL state is now that of a frame's end
  struct Unmark {
    ~Unmark() { set_frame_pass_marker(nullptr, nullptr); }
  } unmark;
  for (bool counter : {true, false}) {
    SCOPED_TRACE(counter ? "with the counter" : "without the counter");
    frame->showFrameRate = counter;
    GLRecorder rec;  // the clock stands still: both frames are the same frame
    frame->renderFrame();
    const std::vector<std::string> plain = rec.texts();
    rec.clear();
    std::vector<std::string> passes;
    set_frame_pass_marker(log_pass, &passes);
    frame->renderFrame();
    set_frame_pass_marker(nullptr, nullptr);
    const std::vector<std::string> marked = rec.texts();
    EXPECT_EQ(marked.size(), plain.size());
    for (size_t i = 0; i < std::min(marked.size(), plain.size()); ++i)
      if (marked[i] != plain[i]) {
        ADD_FAILURE() << "call " << i << ": " << marked[i] << " instead of " << plain[i];
        break;
      }
    std::vector<std::string> want = {"clear",  "depth",      "shadow 0", "lighting 0", "shadow 1",
                                     "lighting 1", "decal", "coronas"};
    if (counter) want.push_back("text");
    want.push_back("end");
    EXPECT_EQ(passes, want);
  }
}

struct ExtensionCase {
  const char* name;
  std::vector<const char*> hide;
  // A driver listing nothing and exporting no glTexImage3D either (the recorder stands in).
  bool bareDriver;
  const char* lines;  // the list in the message box, or null when the check passes
};

void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << c.name; }

class MissingExtensions : public Frame, public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(MissingExtensions, MessageBoxNamesWhatIsMissingAndStartUpStops) {
  const ExtensionCase& c = GetParam();
  for (const char* name : c.hide) gl_hide_extension(name);
  std::unique_ptr<GLRecorder> bare;
  if (c.bareDriver) {
    bare.reset(new GLRecorder);
    bare->setExtensions("");
    bare->withoutEntryPoint("glTexImage3D");
  }
  open();
  const std::vector<HeadlessMessageBox>& boxes = headless_message_boxes();
  if (!c.lines) {
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(frame->renderer, nullptr);
    EXPECT_EQ(frame->quads.count(), 8);
    return;
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Missing extensions");
  EXPECT_EQ(boxes[0].type, MB_OK);
  EXPECT_EQ(boxes[0].owner, window);
  EXPECT_EQ(boxes[0].text,
            std::string("The following required OpenGL extensions isn't supported by the graphic card and driver "
                        "you're using:\n\n") +
                c.lines + "\nThis application will now exit.");
  // The queued close has been handled: nothing was built, the window is gone.
  EXPECT_EQ(frame->renderer, nullptr);
  EXPECT_EQ(frame->quads.count(), 0);
  EXPECT_EQ(frame->lights.count(), 0);
  EXPECT_EQ(platform_window_from_handle(window), nullptr);
  EXPECT_EQ(headless_frames_presented(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, MissingExtensions,
    ::testing::Values(
        ExtensionCase{"all_present", {}, false, nullptr},
        // The EXT DOT3 extension that remains listed does not count.
        ExtensionCase{"arb_dot3", {"GL_ARB_texture_env_dot3"}, false, "GL_ARB_texture_env_dot3\n"},
        ExtensionCase{"combine4_without_crossbar", {"GL_ARB_texture_env_crossbar"}, false, nullptr},
        ExtensionCase{"neither_crossbar_nor_combine4",
                      {"GL_ARB_texture_env_crossbar", "GL_NV_texture_env_combine4"},
                      false,
                      "GL_ARB_texture_env_crossbar/GL_NV_texture_env_combine4\n"},
        // Hiding the 3D name alone is not enough on a driver that exports glTexImage3D.
        ExtensionCase{"only_3d_name", {"GL_EXT_texture3D"}, false, nullptr},
        ExtensionCase{"everything",
                      {},
                      true,
                      "GL_ARB_multitexture\nGL_ARB_texture_env_dot3\nGL_ARB_texture_env_combine\n"
                      "GL_EXT_texture_edge_clamp\nGL_EXT_texture3D\n"
                      "GL_ARB_texture_env_crossbar/GL_NV_texture_env_combine4\n"}),
    [](const ::testing::TestParamInfo<ExtensionCase>& info) { return std::string(info.param.name); });

// A working directory beside a Textures folder holding the generated files but those left out.
class TextureFolder : public Frame {
 protected:
  void make(const std::vector<std::string>& leaveOut) {
    char dir[] = "/tmp/frame_textures_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root = dir;
    mkdir((root + "/Textures").c_str(), 0755);
    mkdir((root + "/bin").c_str(), 0755);
    for (const char* name : {"Font.png", "Corona2.png", "Fieldstone.dds", "FieldstoneBump.png", "wood.dds", "WoodBump.png"}) {
      bool skip = false;
      for (const std::string& l : leaveOut) skip |= l == name;
      if (skip) continue;
      std::ifstream in(std::string(TEST_TEXTURE_DIR) + "/" + name, std::ios::binary);
      ASSERT_TRUE(in) << name << " (run make_textures first)";
      std::ofstream(root + "/Textures/" + name, std::ios::binary) << in.rdbuf();
    }
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    previous = here;
    ASSERT_EQ(chdir((root + "/bin").c_str()), 0);
    // Only this folder: the build's own textures beside the test program would fill the gaps.
    texture_search_folders = {"../Textures/"};
  }
  void TearDown() override {
    Frame::TearDown();
    texture_search_folders.clear();
    if (!previous.empty()) {
      EXPECT_EQ(chdir(previous.c_str()), 0);
    }
    if (!root.empty()) std::system(("rm -rf '" + root + "'").c_str());
  }
  struct Indices {
    int32_t font, corona, stoneColour, stoneBump, woodColour, woodBump;
  };
  Indices indices() const {
    return {frame->fontTexture,           frame->coronaTexture,        frame->quads[2]->colourTexture,
            frame->quads[2]->bumpTexture, frame->quads[0]->colourTexture, frame->quads[0]->bumpTexture};
  }
  std::string root, previous;
};

TEST_F(TextureFolder, EveryFileLoadedGivesTheFixedIndices) {
  ASSERT_NO_FATAL_FAILURE(make({}));
  open();
  Indices i = indices();
  EXPECT_EQ(frame->renderer->texture(0)->target, GLenum(GL_TEXTURE_3D));
  EXPECT_EQ(i.font, 1);
  EXPECT_EQ(i.corona, 2);
  EXPECT_EQ(i.stoneColour, 3);
  EXPECT_EQ(i.stoneBump, 4);
  EXPECT_EQ(i.woodColour, 5);
  EXPECT_EQ(i.woodBump, 6);
  EXPECT_EQ(frame->renderer->textureCount(), 7);
  // The height maps became RGB normal maps with a mipmap chain.
  for (int32_t bump : {4, 6}) {
    Texture* t = frame->renderer->texture(bump);
    EXPECT_NE(t->glName, TEXTURE_NO_NAME);
    GLint minFilter = 0;
    gl.BindTexture(GL_TEXTURE_2D, t->glName);
    gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_NEAREST);
    gl.BindTexture(GL_TEXTURE_2D, 0);
  }
}

TEST_F(TextureFolder, AMissingCoronaShiftsTheLaterIndicesDown) {
  ASSERT_NO_FATAL_FAILURE(make({"Corona2.png"}));
  open();
  Indices i = indices();
  EXPECT_EQ(i.font, 1);
  EXPECT_EQ(i.corona, -1);
  EXPECT_EQ(i.stoneColour, 2);
  EXPECT_EQ(i.stoneBump, 3);
  EXPECT_EQ(i.woodColour, 4);
  EXPECT_EQ(i.woodBump, 5);
  frame->renderFrame();  // a corona without a texture still draws
}

TEST_F(TextureFolder, AMissingHeightMapIsSkippedAndTheRestStillLoads) {
  ASSERT_NO_FATAL_FAILURE(make({"WoodBump.png"}));
  open();
  Indices i = indices();
  EXPECT_EQ(i.woodColour, 5);
  EXPECT_EQ(i.woodBump, -1);
  EXPECT_EQ(frame->renderer->textureCount(), 6);
  // The start-up reported each step; only calibration may take a while.
  EXPECT_GE(startup_times.uploads, 0.0);
  frame->renderFrame();
}

TEST_F(TextureFolder, EachTextureThatCannotBeUsedSaysWhyInOneLine) {
  ASSERT_NO_FATAL_FAILURE(make({"Corona2.png"}));
  std::ofstream(root + "/Textures/wood.dds", std::ios::binary) << "not a DDS file";
  ::testing::internal::CaptureStderr();
  open();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said,
            "cannot find texture Corona2.png in ../Textures/\n"
            "cannot read texture ../Textures/wood.dds: DDS: no DDS signature\n");
  Indices i = indices();
  EXPECT_EQ(i.corona, -1);
  EXPECT_EQ(i.woodColour, -1);
  EXPECT_EQ(i.woodBump, 4);  // start-up went on
  frame->renderFrame();
}

TEST_F(TextureFolder, ADamagedCopyGivesWayToAGoodOneInALaterFolder) {
  ASSERT_NO_FATAL_FAILURE(make({"Fieldstone.dds"}));
  std::ofstream(root + "/Textures/Font.png", std::ios::binary) << "not a PNG file";
  mkdir((root + "/Spare").c_str(), 0755);
  for (const char* name : {"Font.png", "Fieldstone.dds"}) {
    std::ifstream in(std::string(TEST_TEXTURE_DIR) + "/" + name, std::ios::binary);
    std::ofstream(root + "/Spare/" + name, std::ios::binary) << in.rdbuf();
  }
  texture_search_folders = {"../Textures/", "../Spare/"};
  ::testing::internal::CaptureStderr();
  open();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  Indices i = indices();
  EXPECT_EQ(i.font, 1);
  EXPECT_EQ(i.stoneColour, 3);
  EXPECT_EQ(frame->renderer->textureCount(), 7);
}


// A recorded driver that lists every extension the demo reads and exports every entry point but
// one. The entry points of the table are those that start-up or a frame calls; a driver lacking
// one of them is refused at start-up with the extension's line, instead of failing in a frame.
struct EntryPointCase {
  const char* missing;     // the one entry point the driver does not export
  const char* extensions;  // what the driver lists
  const char* lines;       // the message's list, or null when the demo runs without it
};

void PrintTo(const EntryPointCase& c, std::ostream* os) { *os << c.missing; }

constexpr const char* kListsEverything =
    "GL_ARB_multitexture GL_ARB_texture_env_dot3 GL_ARB_texture_env_combine GL_EXT_texture_edge_clamp "
    "GL_EXT_texture3D GL_ARB_texture_env_crossbar GL_ARB_texture_compression GL_EXT_texture_compression_s3tc";
constexpr const char* kWithout3DName =
    "GL_ARB_multitexture GL_ARB_texture_env_dot3 GL_ARB_texture_env_combine GL_EXT_texture_edge_clamp "
    "GL_ARB_texture_env_crossbar GL_ARB_texture_compression GL_EXT_texture_compression_s3tc";

const EntryPointCase kEntryPointCases[] = {
    {"glActiveTextureARB", kListsEverything, "GL_ARB_multitexture\n"},
    {"glMultiTexCoord2fARB", kListsEverything, "GL_ARB_multitexture\n"},
    {"glMultiTexCoord3fARB", kListsEverything, "GL_ARB_multitexture\n"},
    {"glTexImage3DEXT", kListsEverything, "GL_EXT_texture3D\n"},
    // Without the 3D name listed, the OpenGL 1.2 entry point stands in for it.
    {"glTexImage3D", kWithout3DName, "GL_EXT_texture3D\n"},
    // Compressed colour maps are decoded in software instead.
    {"glCompressedTexImage2DARB", kListsEverything, nullptr},
};

// The names of the calls made through looked-up entry points.
std::set<std::string> extension_calls(const GLRecorder& rec) {
  std::set<std::string> looked_up(rec.lookups().begin(), rec.lookups().end()), out;
  for (const GLCall& c : rec.calls())
    if (looked_up.count(c.name)) out.insert(c.name);
  return out;
}

// With nothing missing the demo starts and draws, and the table names every entry point it calls.
TEST_F(TextureFolder, TheEntryPointTableCoversEveryExtensionCallOfStartUpAndAFrame) {
  ASSERT_NO_FATAL_FAILURE(make({}));
  GLRecorder rec;
  rec.setExtensions(kListsEverything);
  rec.setInteger(GL_MAX_TEXTURE_UNITS_ARB, 4);
  open();
  ASSERT_TRUE(headless_message_boxes().empty());
  ASSERT_NE(frame->renderer, nullptr);
  frame->renderFrame();
  EXPECT_EQ(headless_frames_presented(), 1);
  std::set<std::string> table;
  for (const EntryPointCase& c : kEntryPointCases)
    if (c.extensions == kListsEverything) table.insert(c.missing);
  EXPECT_EQ(extension_calls(rec), table);
  frame->PostMessage(WM_CLOSE);
  pump();
  delete frame;
  frame = nullptr;
}

class MissingEntryPoint : public TextureFolder, public ::testing::WithParamInterface<EntryPointCase> {};

TEST_P(MissingEntryPoint, IsRefusedAtStartUpOrNotNeeded) {
  const EntryPointCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(make({}));
  GLRecorder rec;
  rec.setExtensions(c.extensions);
  rec.setInteger(GL_MAX_TEXTURE_UNITS_ARB, 4);
  rec.withoutEntryPoint(c.missing);
  open();
  const std::vector<HeadlessMessageBox>& boxes = headless_message_boxes();
  if (!c.lines) {
    EXPECT_TRUE(boxes.empty());
    ASSERT_NE(frame->renderer, nullptr);
    frame->renderFrame();
    EXPECT_EQ(headless_frames_presented(), 1);
    EXPECT_GT(rec.count("glMultiTexCoord3fARB"), 0);
    EXPECT_EQ(rec.count(c.missing), 0);
    frame->PostMessage(WM_CLOSE);
    pump();
    delete frame;
    frame = nullptr;
    return;
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Missing extensions");
  EXPECT_EQ(boxes[0].text,
            std::string("The following required OpenGL extensions isn't supported by the graphic card and driver "
                        "you're using:\n\n") +
                c.lines + "\nThis application will now exit.");
  // Closed before any frame: nothing built, nothing drawn, no extension entry point called.
  EXPECT_EQ(frame->renderer, nullptr);
  EXPECT_EQ(frame->quads.count(), 0);
  EXPECT_EQ(platform_window_from_handle(window), nullptr);
  EXPECT_EQ(headless_frames_presented(), 0);
  EXPECT_EQ(rec.count("glBegin"), 0);
  EXPECT_TRUE(extension_calls(rec).empty());
}

INSTANTIATE_TEST_SUITE_P(Drivers, MissingEntryPoint, ::testing::ValuesIn(kEntryPointCases),
                         [](const ::testing::TestParamInfo<EntryPointCase>& info) {
                           return std::string(info.param.missing);
                         });

}  // namespace
