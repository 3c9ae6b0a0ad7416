// The SDL backend (on SDL's offscreen driver, as ctest runs it): SDL events become the messages,
// virtual-key codes and key flags the system's handlers expect, the window's surface has the
// format the pixel-format record asks for, and the cursor has one visibility state.
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/key_sequences.h"

// Xlib's headers last: their macros (None, Bool, Status, ...) would clash with the ones above.
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>

namespace {

class SdlBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(platform_is_headless());
    ASSERT_TRUE(frame_.Create(nullptr, "OpenGL", WS_POPUP, Rect{0, 0, 320, 240}));
    drain();
  }
  void TearDown() override { frame_.DestroyWindow(); drain(); }

  static void drain() {
    Message m;
    while (platform_get_message(&m)) {
    }
  }

  // Pushes e and answers the first message it turned into (WM_NULL when none).
  Message translate(SDL_Event e) {
    SDL_PushEvent(&e);
    Message m{};
    Message first{0, WM_NULL, 0, 0};
    bool got = false;
    while (platform_get_message(&m))
      if (!got && m.message != WM_SETFOCUS && m.message != WM_KILLFOCUS) first = m, got = true;
    return first;
  }

  SDL_Event key(Uint32 type, SDL_Keycode sym, Uint16 mod = 0, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.windowID = frame_.GetSafeHwnd();
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
  }

  // Takes messages as they arrive until one satisfies want or ms milliseconds pass; every
  // message taken is appended to seen.
  static bool wait_for(const std::function<bool(const Message&)>& want, int ms, std::vector<Message>* seen) {
    const Uint32 end = SDL_GetTicks() + static_cast<Uint32>(ms);
    for (;;) {
      Message m;
      while (platform_get_message(&m)) {
        seen->push_back(m);
        if (want(m)) return true;
      }
      if (SDL_TICKS_PASSED(SDL_GetTicks(), end)) return false;
      SDL_Delay(5);
    }
  }

  static bool on_x11() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "x11") == 0;
  }

  CFrameWnd frame_;
};

TEST_F(SdlBackendTest, KeysBecomeVirtualKeyCodesWithWindowsStyleFlags) {
  struct Case {
    const char* name;
    Uint32 type;
    SDL_Keycode sym;
    Uint16 mod;
    Uint8 repeat;
    uint32_t message;
    uint32_t vk;
    uint32_t flags;  // context and previous-state bits
  };
  const Case cases[] = {
      {"Escape", SDL_KEYDOWN, SDLK_ESCAPE, 0, 0, WM_KEYDOWN, 27, 0},
      {"Space", SDL_KEYDOWN, SDLK_SPACE, 0, 0, WM_KEYDOWN, 32, 0},
      {"Space repeated", SDL_KEYDOWN, SDLK_SPACE, 0, 1, WM_KEYDOWN, 32, KF_REPEAT},
      {"Enter", SDL_KEYDOWN, SDLK_RETURN, 0, 0, WM_KEYDOWN, 13, 0},
      {"keypad Enter", SDL_KEYDOWN, SDLK_KP_ENTER, 0, 0, WM_KEYDOWN, 13, 0},
      {"Left", SDL_KEYDOWN, SDLK_LEFT, 0, 0, WM_KEYDOWN, 37, 0},
      {"Up", SDL_KEYDOWN, SDLK_UP, 0, 0, WM_KEYDOWN, 38, 0},
      {"Right", SDL_KEYDOWN, SDLK_RIGHT, 0, 0, WM_KEYDOWN, 39, 0},
      {"Down", SDL_KEYDOWN, SDLK_DOWN, 0, 0, WM_KEYDOWN, 40, 0},
      {"left Shift", SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT, 0, WM_KEYDOWN, 16, 0},
      {"right Shift", SDL_KEYDOWN, SDLK_RSHIFT, KMOD_RSHIFT, 0, WM_KEYDOWN, 16, 0},
      {"left Control", SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL, 0, WM_KEYDOWN, 17, 0},
      {"right Control", SDL_KEYDOWN, SDLK_RCTRL, KMOD_RCTRL, 0, WM_KEYDOWN, 17, 0},
      {"1", SDL_KEYDOWN, SDLK_1, 0, 0, WM_KEYDOWN, 49, 0},
      {"2", SDL_KEYDOWN, SDLK_2, 0, 0, WM_KEYDOWN, 50, 0},
      {"m is M", SDL_KEYDOWN, SDLK_m, 0, 0, WM_KEYDOWN, 77, 0},
      {"Shift+m is still M", SDL_KEYDOWN, SDLK_m, KMOD_LSHIFT, 0, WM_KEYDOWN, 77, 0},
      {"Alt+Enter", SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT, 0, WM_SYSKEYDOWN, 13, KF_ALTDOWN},
      {"Alt+Enter held", SDL_KEYDOWN, SDLK_RETURN, KMOD_RALT, 1, WM_SYSKEYDOWN, 13, KF_ALTDOWN | KF_REPEAT},
      {"Alt+F4", SDL_KEYDOWN, SDLK_F4, KMOD_LALT, 0, WM_SYSKEYDOWN, VK_F4, KF_ALTDOWN},
      {"Alt itself", SDL_KEYDOWN, SDLK_LALT, KMOD_LALT, 0, WM_SYSKEYDOWN, VK_MENU, KF_ALTDOWN},
      {"F10", SDL_KEYDOWN, SDLK_F10, 0, 0, WM_SYSKEYDOWN, VK_F10, 0},
      {"Escape released", SDL_KEYUP, SDLK_ESCAPE, 0, 0, WM_KEYUP, 27, KF_REPEAT},
      {"Up released", SDL_KEYUP, SDLK_UP, 0, 0, WM_KEYUP, 38, KF_REPEAT},
      {"Enter released under Alt", SDL_KEYUP, SDLK_RETURN, KMOD_LALT, 0, WM_SYSKEYUP, 13, KF_ALTDOWN | KF_REPEAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Message m = translate(key(c.type, c.sym, c.mod, c.repeat));
    EXPECT_EQ(m.window, frame_.GetSafeHwnd());
    EXPECT_EQ(m.message, c.message);
    EXPECT_EQ(m.wParam, c.vk);
    const uint32_t flags = static_cast<uint32_t>(m.lParam >> 16) & 0xFFFF;
    EXPECT_EQ(flags & (KF_ALTDOWN | KF_REPEAT), c.flags);
    EXPECT_EQ(m.lParam & 0xFFFF, 1);  // repeat count
  }
}

// SDL's key events in the order a keyboard gives them, Alt's modifier state as SDL reports it
// (set on Alt's own press, cleared on its release).
TEST_F(SdlBackendTest, KeySequencesArriveWithWindowsMessagesAndFlags) {
  const auto keycode = [](uint32_t vk) -> SDL_Keycode {
    switch (vk) {
      case VK_ESCAPE: return SDLK_ESCAPE;
      case VK_UP: return SDLK_UP;
      case VK_F10: return SDLK_F10;
      case VK_MENU: return SDLK_LALT;
      case VK_RETURN: return SDLK_RETURN;
      case VK_SHIFT: return SDLK_LSHIFT;
      default: ADD_FAILURE() << "no SDL key for " << vk; return SDLK_UNKNOWN;
    }
  };
  for (const KeySequence& sequence : windows_key_sequences()) {
    SCOPED_TRACE(sequence.name);
    type_key_sequence(sequence, [&](uint32_t vk, bool down, bool repeat, bool alt) {
      SDL_Event e = key(down ? SDL_KEYDOWN : SDL_KEYUP, keycode(vk), alt ? KMOD_LALT : 0, repeat ? 1 : 0);
      SDL_PushEvent(&e);
    });
    std::vector<Message> seen;
    Message m;
    while (platform_get_message(&m)) seen.push_back(m);
    EXPECT_EQ(key_messages_of(seen), sequence.messages);
  }
}

TEST_F(SdlBackendTest, MouseAndWindowEventsBecomeMessages) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = frame_.GetSafeHwnd();
  e.motion.x = 300;
  e.motion.y = 17;
  Message m = translate(e);
  EXPECT_EQ(m.message, WM_MOUSEMOVE);
  EXPECT_EQ(point_from_data(m.lParam).x, 300);
  EXPECT_EQ(point_from_data(m.lParam).y, 17);

  e = SDL_Event{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = frame_.GetSafeHwnd();
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = 5;
  e.button.y = 6;
  m = translate(e);
  EXPECT_EQ(m.message, WM_LBUTTONDOWN);
  EXPECT_EQ(point_from_data(m.lParam).x, 5);
  EXPECT_EQ(point_from_data(m.lParam).y, 6);

  e.type = SDL_MOUSEBUTTONUP;
  EXPECT_EQ(translate(e).message, WM_LBUTTONUP);

  e.button.button = SDL_BUTTON_RIGHT;  // only the left button has handlers
  EXPECT_EQ(translate(e).message, WM_NULL);

  e = SDL_Event{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = frame_.GetSafeHwnd();
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&e);
  ASSERT_TRUE(platform_get_message(&m));
  EXPECT_EQ(m.message, WM_KILLFOCUS);
  drain();

  e.window.event = SDL_WINDOWEVENT_CLOSE;
  m = translate(e);
  EXPECT_EQ(m.message, WM_CLOSE);
}

TEST_F(SdlBackendTest, TheSurfaceIsDoubleBufferedRgbaWithDepthAndStencil) {
  DeviceContext dc = platform_get_dc(frame_.GetSafeHwnd());
  ASSERT_NE(dc, nullptr);
  const PixelFormatDescriptor pfd = pixel_format_request(32);
  const int format = platform_choose_pixel_format(dc, &pfd);
  ASSERT_NE(format, 0);
  EXPECT_TRUE(platform_set_pixel_format(dc, format, &pfd));
  GLContextHandle context = platform_gl_create_context(dc);
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(platform_gl_make_current(dc, context));

  // (The offscreen driver's pbuffer has no second buffer to report; a real window does.)
  GLint depth = 0, stencil = 0, red = 0, alpha = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  glGetIntegerv(GL_STENCIL_BITS, &stencil);
  glGetIntegerv(GL_RED_BITS, &red);
  glGetIntegerv(GL_ALPHA_BITS, &alpha);
  EXPECT_EQ(depth, 24);
  EXPECT_EQ(stencil, 8);
  EXPECT_EQ(red, 8);
  EXPECT_EQ(alpha, 0);  // the record asks for no alpha bits
  EXPECT_TRUE(platform_swap_buffers(dc));
  EXPECT_NE(platform_gl_proc_address("glActiveTextureARB"), nullptr);
  EXPECT_EQ(platform_window_system_extensions(dc), nullptr);

  EXPECT_TRUE(platform_gl_make_current(nullptr, nullptr));
  EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
  EXPECT_TRUE(platform_gl_delete_context(context));
  platform_release_dc(frame_.GetSafeHwnd(), dc);
}

TEST_F(SdlBackendTest, DisplayModesAreListedInAFixedOrder) {
  DisplayMode first{}, again{};
  ASSERT_TRUE(platform_enum_display_mode(0, &first));
  ASSERT_TRUE(platform_enum_display_mode(0, &again));
  EXPECT_EQ(first.width, again.width);
  EXPECT_EQ(first.height, again.height);
  EXPECT_EQ(first.bitsPerPixel, again.bitsPerPixel);
  EXPECT_EQ(first.frequency, again.frequency);
  uint32_t n = 0;
  DisplayMode m{};
  while (n < 10000 && platform_enum_display_mode(n, &m)) ++n;
  EXPECT_LT(n, 10000u);
  EXPECT_FALSE(platform_enum_display_mode(n, &m));
  EXPECT_TRUE(platform_change_display_mode(nullptr));
}

TEST_F(SdlBackendTest, TheCursorHasOneVisibilityStateNotACounter) {
  platform_show_cursor(false);
  platform_show_cursor(false);
  EXPECT_FALSE(platform_cursor_visible());
  platform_show_cursor(true);
  EXPECT_TRUE(platform_cursor_visible());
  platform_show_cursor(true);
  platform_show_cursor(false);
  EXPECT_FALSE(platform_cursor_visible());
  platform_show_cursor(true);
}

TEST_F(SdlBackendTest, ClocksAdvanceAndTheCounterHasAFrequency) {
  EXPECT_GT(platform_performance_frequency(), 0);
  const int64_t c0 = platform_performance_counter();
  const uint64_t t0 = platform_time_stamp_counter();
  SDL_Delay(2);
  EXPECT_GT(platform_performance_counter(), c0);
  EXPECT_GT(platform_time_stamp_counter(), t0);
}

// Placing the cursor over the window is a mouse move there, in client coordinates, whichever
// way the driver places it (X11 warps the pointer; the offscreen driver reports the motion).
TEST_F(SdlBackendTest, PlacingTheCursorOverTheWindowIsAMouseMoveThere) {
  frame_.ShowWindow();
  const Rect r = frame_.GetWindowRect();
  for (Point p : {Point{10, 10}, Point{160, 120}}) {
    SCOPED_TRACE(p.x);
    platform_set_cursor_pos(r.left + p.x, r.top + p.y);
    std::vector<Message> seen;
    EXPECT_TRUE(wait_for(
        [&](const Message& m) {
          return m.message == WM_MOUSEMOVE && point_from_data(m.lParam).x == p.x && point_from_data(m.lParam).y == p.y;
        },
        2000, &seen))
        << seen.size() << " messages, none a mouse move at the new place";
  }
}

// The window carries the programs' icon for the window manager: a tile whose corners are
// clear and whose middle is opaque. Needs X11, so it runs under Xvfb (below).
TEST_F(SdlBackendTest, TheWindowCarriesTheProgramsIcon) {
  if (!on_x11()) GTEST_SKIP() << "the icon is an X property; run under Xvfb by RealXInput";
  SDL_Window* w = SDL_GetWindowFromID(frame_.GetSafeHwnd());
  ASSERT_NE(w, nullptr);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(w, &info));
  ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
  Display* display = info.info.x11.display;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(display, info.info.x11.window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 20,
                               False, XA_CARDINAL, &type, &format, &count, &after, &data),
            Success);
  ASSERT_NE(data, nullptr) << "no _NET_WM_ICON";
  const unsigned long* v = reinterpret_cast<const unsigned long*>(data);  // 32-bit items come as longs
  ASSERT_GE(count, 2u);
  const unsigned long size = v[0];
  EXPECT_EQ(v[1], size);
  EXPECT_GE(size, 32u);
  ASSERT_EQ(count, 2 + size * size);
  const auto argb = [&](unsigned long x, unsigned long y) { return v[2 + y * size + x] & 0xFFFFFFFFul; };
  EXPECT_EQ(argb(0, 0) >> 24, 0u);
  EXPECT_EQ(argb(size - 1, size - 1) >> 24, 0u);
  EXPECT_EQ(argb(size / 2, size / 2) >> 24, 255u);
  // The white light's glow up and to the left of the middle, the red one's below and right.
  const unsigned long white = argb(size * 38 / 100, size * 40 / 100), red = argb(size * 66 / 100, size * 64 / 100);
  EXPECT_GT(white & 0xFF, 200u) << std::hex << white;
  EXPECT_GT((red >> 16) & 0xFF, 2 * (red & 0xFF)) << std::hex << red;
  XFree(data);
}

// A key held when the window loses the focus stays down until its own key-up: SDL's releases
// at focus loss do not reach the window. Needs real X input, so it runs under Xvfb (below).
TEST_F(SdlBackendTest, AKeyHeldWhenTheFocusIsLostStaysDownUntilItsKeyUp) {
  if (!on_x11() || std::system("command -v xdotool > /dev/null && command -v xwininfo > /dev/null") != 0)
    GTEST_SKIP() << "needs an X server and xdotool; run under Xvfb by RealXInput";
  frame_.ShowWindow();
  frame_.SetForegroundWindow();
  frame_.SetFocus();
  std::vector<Message> seen;
  ASSERT_TRUE(wait_for([](const Message& m) { return m.message == WM_SETFOCUS; }, 3000, &seen));
  ASSERT_EQ(std::system("xdotool keydown Up"), 0);
  ASSERT_TRUE(wait_for([](const Message& m) { return m.message == WM_KEYDOWN && m.wParam == VK_UP; }, 3000, &seen));

  // The focus goes to the root window, with Up still held.
  seen.clear();
  ASSERT_EQ(std::system("xdotool windowfocus $(xwininfo -root | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p')"), 0);
  ASSERT_TRUE(wait_for([](const Message& m) { return m.message == WM_KILLFOCUS; }, 3000, &seen));
  wait_for([](const Message&) { return false; }, 200, &seen);
  for (const Message& m : seen) EXPECT_FALSE(m.message == WM_KEYUP && m.wParam == VK_UP) << "focus loss released Up";

  // Back in focus, releasing the key is its key-up.
  frame_.SetFocus();
  ASSERT_TRUE(wait_for([](const Message& m) { return m.message == WM_SETFOCUS; }, 3000, &seen));
  ASSERT_EQ(std::system("xdotool keyup Up"), 0);
  EXPECT_TRUE(wait_for([](const Message& m) { return m.message == WM_KEYUP && m.wParam == VK_UP; }, 3000, &seen));
}

// Runs command through the shell and answers what it wrote on stdout and stderr, and its status.
std::string run(const std::string& command, int* status) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  std::string output;
  if (!pipe) return output;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) output += line;
  *status = pclose(pipe);
  return output;
}

// Without a display the demo says which one it tried and points to capture; no line of a
// library's own reaches the terminal (libwayland's, when it is asked to connect without
// XDG_RUNTIME_DIR).
TEST(SdlBackendWithoutADisplay, TheMessageNamesTheDisplayTriedAndPointsToCapture) {
  struct Case {
    const char* environment;
    const char* message;
  };
  const Case cases[] = {
      {"-u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR",
       "no display to open a window on: DISPLAY is not set, nor WAYLAND_DISPLAY"},
      {"-u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR DISPLAY=:97", "cannot open X display \":97\""},
      {"DISPLAY=:97 XDG_RUNTIME_DIR=/nonexistent WAYLAND_DISPLAY=wayland-9",
       "cannot open X display \":97\", nor Wayland display \"wayland-9\""},
      {"-u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR=/nonexistent",
       "no display to open a window on: DISPLAY is not set and no Wayland compositor listens in /nonexistent"},
      {"DISPLAY=:97 SDL_VIDEODRIVER=x11", "cannot open X display \":97\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    int status = 0;
    const std::string output =
        run(std::string("env -u SDL_VIDEODRIVER ") + c.environment + " " TEST_BIN_DIR "/demo --windowed", &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;
    EXPECT_NE(output.find(std::string("platform: ") + c.message + "\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("XDG_RUNTIME_DIR"), std::string::npos) << output;
    if (!std::strstr(c.environment, "SDL_VIDEODRIVER")) {
      EXPECT_NE(output.find("capture (dot3demo-capture when installed) draws the demo's frames"), std::string::npos)
          << output;
    }
    EXPECT_EQ(output.find("offscreen"), std::string::npos) << output;
  }
}

// The tests above once more, on a real X server (Xvfb) with real input.
TEST(SdlBackendOnX11, RealXInput) {
  if (std::getenv("DEMO_SDL_TESTS_ON_X11")) GTEST_SKIP() << "this is that run";
  if (std::system("command -v Xvfb > /dev/null && command -v xdotool > /dev/null") != 0)
    GTEST_SKIP() << "Xvfb or xdotool is not installed";
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  const std::string command = std::string(TEST_SOURCE_DIR "/../stages/xvfb_run.sh env SDL_VIDEODRIVER=x11 ") +
                              "DEMO_SDL_TESTS_ON_X11=1 " + self + " --gtest_filter='SdlBackendTest.*' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) output += line;
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

}  // namespace
