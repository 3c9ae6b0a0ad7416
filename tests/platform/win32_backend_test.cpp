// The Win32 backend on a real window system (Wine on Xvfb in the test stage): the demo's window
// where it asked to be, a pixel format with what the record asks for, the WGL extension string
// read through wglGetExtensionsStringARB and used by the registry, keyboard input sent through
// the system's own input queue arriving with Windows' key flags, a held key surviving focus
// loss, cursor placement as a mouse move, the cursor's one state and its clip in mouse look,
// display modes (the display held awake while switched) and clocks, a WM_QUIT from outside, the
// last resort on the session's end and on an unhandled exception, and the programs' resources.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gl/extensions.h"
#include "gl/gl_api.h"
#include "platform/backend.h"
#include "platform/key_message.h"
#include "core/utf8_paths.h"
#include "platform/platform.h"
#include "support/key_sequences.h"

// After the framework's names: windows.h makes macros of the same names with the same values.
#undef APIENTRY
#undef WINGDIAPI
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

// The demo's kind of window: no client edge either.
class FramelessWindow : public CFrameWnd {
 public:
  bool PreCreateWindow(CreateParams& cs) override {
    CFrameWnd::PreCreateWindow(cs);
    cs.exStyle &= ~WS_EX_CLIENTEDGE;
    return true;
  }
};

// One window, the demo's, for the whole suite: Wine with no window manager takes a while over
// each window it takes down.
class Win32BackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    frame_ = new FramelessWindow;
    frame_->Create(nullptr, "OpenGL", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, Rect{0, 0, 1024, 768});
  }
  static void TearDownTestSuite() {
    delete frame_;
    frame_ = nullptr;
    drain();
  }
  void SetUp() override {
    ASSERT_FALSE(platform_is_headless());
    ASSERT_NE(frame_->GetSafeHwnd(), 0u);
    frame_->MoveWindow(Rect{0, 0, 1024, 768});
    frame_->ShowWindow();
    frame_->SetForegroundWindow();
    frame_->SetFocus();
    drain();
  }

  static void drain() {
    Message m;
    while (platform_get_message(&m)) {
    }
  }

  // Takes messages for up to ms milliseconds, until one satisfies want; all are kept in seen.
  static bool wait_for(const std::function<bool(const Message&)>& want, int ms, std::vector<Message>* seen) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
      Message m;
      while (platform_get_message(&m)) {
        seen->push_back(m);
        if (want(m)) return true;
      }
      Sleep(5);
    }
    return false;
  }

  // As a keyboard sends it: the arrows come from extended keys.
  static void send_key(WORD vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (key_is_extended(vk) ? KEYEVENTF_EXTENDEDKEY : 0);
    SendInput(1, &in, sizeof in);
  }

  static bool is_key(const Message& m) {
    return m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_SYSKEYDOWN || m.message == WM_SYSKEYUP;
  }

  // The key messages (down, up, system or not) up to the release of vk, or all that arrive
  // within five seconds.
  static std::vector<Message> key_messages_until_release_of(uint32_t vk) {
    std::vector<Message> seen, keys;
    wait_for([vk](const Message& m) { return (m.message == WM_KEYUP || m.message == WM_SYSKEYUP) && m.wParam == vk; },
             5000, &seen);
    for (const Message& m : seen)
      if (is_key(m)) keys.push_back(m);
    return keys;
  }

  static uint32_t flags_of(const Message& m) { return static_cast<uint32_t>((m.lParam >> 16) & 0xFFFF); }

  static FramelessWindow* frame_;
};

FramelessWindow* Win32BackendTest::frame_ = nullptr;

TEST_F(Win32BackendTest, WindowStandsWhereItAskedWithNoFrame) {
  const Rect r = frame_->GetWindowRect();
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 1024);
  EXPECT_EQ(r.bottom, 768);
  Point p{10, 20};
  frame_->ClientToScreen(&p);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 20);
  frame_->MoveWindow(Rect{100, 50, 420, 290});
  p = Point{10, 20};
  frame_->ClientToScreen(&p);
  EXPECT_EQ(p.x, 110);
  EXPECT_EQ(p.y, 70);

  // A window with the frame window's client edge: the client area starts inside the edge.
  CFrameWnd edged;
  ASSERT_TRUE(edged.Create(nullptr, "edged", WS_POPUP | WS_VISIBLE, Rect{200, 100, 400, 300}));
  const Rect e = edged.GetWindowRect();
  p = Point{0, 0};
  edged.ClientToScreen(&p);
  EXPECT_GT(p.x, e.left);
  EXPECT_GT(p.y, e.top);
  EXPECT_LT(p.x, e.left + 10);
  edged.DestroyWindow();
}

TEST_F(Win32BackendTest, PixelFormatContextAndWindowSystemExtensions) {
  DeviceContext dc = platform_get_dc(frame_->GetSafeHwnd());
  ASSERT_NE(dc, nullptr);
  const PixelFormatDescriptor request = pixel_format_request(32);
  const int format = platform_choose_pixel_format(dc, &request);
  ASSERT_GT(format, 0);
  PixelFormatDescriptor got{};
  EXPECT_GE(platform_describe_pixel_format(dc, format, &got), format);
  EXPECT_EQ(got.flags & request.flags, request.flags);
  EXPECT_EQ(got.pixelType, PFD_TYPE_RGBA);
  EXPECT_EQ(got.depthBits, 24);
  EXPECT_EQ(got.stencilBits, 8);
  EXPECT_EQ(platform_describe_pixel_format(dc, 0, &got), 0);
  ASSERT_TRUE(platform_set_pixel_format(dc, format, &request));

  GLContextHandle context = platform_gl_create_context(dc);
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(platform_gl_make_current(dc, context));
  GLint stencil = 0, depth = 0;
  glGetIntegerv(GL_STENCIL_BITS, &stencil);
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  EXPECT_EQ(stencil, 8);
  EXPECT_EQ(depth, 24);
  // GL 1.1 names come from opengl32.dll itself, later ones from the driver.
  EXPECT_EQ(platform_gl_proc_address("glBindTexture"), reinterpret_cast<void*>(&glBindTexture));
  EXPECT_NE(platform_gl_proc_address("glActiveTextureARB"), nullptr);
  EXPECT_EQ(platform_gl_proc_address("glNoSuchFunction"), nullptr);

  const char* wgl = platform_window_system_extensions(dc);
  ASSERT_NE(wgl, nullptr);
  const std::string list = std::string(" ") + wgl + " ";
  EXPECT_NE(list.find(" WGL_ARB_extensions_string "), std::string::npos) << wgl;
  // The registry's WGL rows answer from that string, which the platform puts in the GL table.
  EXPECT_EQ(gl.WindowSystemExtensions, &platform_window_system_extensions);
  load_extensions(dc);
  if (gl_extensions.WGL_EXT_extensions_string) {
    EXPECT_EQ(gl_extensions.WGL_ARB_pbuffer, list.find(" WGL_ARB_pbuffer ") != std::string::npos);
    EXPECT_TRUE(has_wgl_extension(dc, "WGL_ARB_extensions_string"));
  }
  EXPECT_TRUE(platform_swap_buffers(dc));
  // The swap interval is the driver's, where it lists WGL_EXT_swap_control.
  if (list.find(" WGL_EXT_swap_control ") != std::string::npos) {
    using SwapIntervalGet = int(WINAPI*)();
    auto get = reinterpret_cast<SwapIntervalGet>(reinterpret_cast<void*>(wglGetProcAddress("wglGetSwapIntervalEXT")));
    for (int interval : {1, 0}) {
      EXPECT_TRUE(platform_gl_set_swap_interval(interval)) << interval;
      if (get) {
        EXPECT_EQ(get(), interval);
      }
    }
  }

  EXPECT_TRUE(platform_gl_make_current(nullptr, nullptr));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_TRUE(platform_gl_delete_context(context));
  platform_release_dc(frame_->GetSafeHwnd(), dc);
}

// The table every backend is held to, typed through the system's own input queue: Windows'
// messages and flags are what the other backends build by their rule.
TEST_F(Win32BackendTest, KeySequencesArriveWithWindowsMessagesAndFlags) {
  for (const KeySequence& sequence : windows_key_sequences()) {
    SCOPED_TRACE(sequence.name);
    type_key_sequence(sequence, [](uint32_t vk, bool down, bool, bool) { send_key(static_cast<WORD>(vk), !down); });
    const size_t want = sequence.messages.size();
    std::vector<Message> seen;
    wait_for([&](const Message&) { return key_messages_of(seen).size() >= want; }, 5000, &seen);
    wait_for([](const Message&) { return false; }, 100, &seen);  // and nothing after them
    EXPECT_EQ(key_messages_of(seen), sequence.messages);
  }
}

// Keys typed through the system's input queue: the message kinds and key flags are Windows' own.
TEST_F(Win32BackendTest, KeysArriveWithWindowsKeyFlags) {
  send_key(VK_ESCAPE, false);
  send_key(VK_ESCAPE, false);  // held: an auto-repeat
  send_key(VK_ESCAPE, true);
  std::vector<Message> keys = key_messages_until_release_of(VK_ESCAPE);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].message, WM_KEYDOWN);
  EXPECT_EQ(keys[0].wParam, VK_ESCAPE);
  EXPECT_EQ(keys[0].window, frame_->GetSafeHwnd());
  EXPECT_EQ(keys[0].lParam & 0xFFFF, 1);
  EXPECT_EQ(flags_of(keys[0]) & (KF_ALTDOWN | KF_REPEAT | KF_UP), 0u);
  EXPECT_EQ(keys[1].message, WM_KEYDOWN);
  EXPECT_EQ(flags_of(keys[1]) & (KF_ALTDOWN | KF_REPEAT | KF_UP), KF_REPEAT);
  EXPECT_EQ(keys[2].message, WM_KEYUP);
  EXPECT_EQ(flags_of(keys[2]) & (KF_ALTDOWN | KF_REPEAT | KF_UP), KF_REPEAT | KF_UP);

  // Alt+Enter is a system key with the context bit; Alt+F4 is a key too, and then the system's
  // close request, as in every Windows program.
  send_key(VK_MENU, false);
  send_key(VK_RETURN, false);
  send_key(VK_RETURN, true);
  send_key(VK_F4, false);
  send_key(VK_F4, true);
  send_key(VK_MENU, true);
  std::vector<Message> seen;
  wait_for([](const Message& m) { return (m.message == WM_KEYUP || m.message == WM_SYSKEYUP) && m.wParam == VK_MENU; },
           5000, &seen);
  // Whatever Alt+F4 might have set off has had the time to arrive.
  wait_for([](const Message&) { return false; }, 200, &seen);
  bool altEnter = false, altF4 = false;
  int closes = 0;
  for (const Message& m : seen) {
    if (m.message == WM_CLOSE) {
      EXPECT_TRUE(altF4) << "a close request before Alt+F4";
      EXPECT_EQ(m.window, frame_->GetSafeHwnd());
      ++closes;
    }
    if (m.message == WM_SYSKEYDOWN && m.wParam == VK_RETURN)
      altEnter = (flags_of(m) & (KF_ALTDOWN | KF_REPEAT)) == KF_ALTDOWN;
    if (m.message == WM_SYSKEYDOWN && m.wParam == VK_F4) altF4 = true;
  }
  EXPECT_TRUE(altEnter);
  EXPECT_TRUE(altF4);
  EXPECT_EQ(closes, 1) << "Alt+F4 is one close request";
  // The framework's close handler decides: nothing dispatched it here, so the window stands.
  EXPECT_NE(platform_window_from_handle(frame_->GetSafeHwnd()), nullptr);
}

// F10 and a lone Alt open no system menu: its modal loop would take the keys that follow (and
// hold up the idle loop). A key typed after them reaches the framework; Escape would leave a
// menu that had opened all the same, so a failure does not hang.
TEST_F(Win32BackendTest, F10AndALoneAltOpenNoMenu) {
  for (WORD vk : {VK_F10, VK_MENU}) {
    SCOPED_TRACE(vk);
    send_key(vk, false);
    send_key(vk, true);
    send_key('A', false);
    send_key('A', true);
    send_key(VK_ESCAPE, false);
    send_key(VK_ESCAPE, true);
    std::vector<Message> seen;
    wait_for([](const Message& m) { return m.message == WM_KEYUP && m.wParam == VK_ESCAPE; }, 5000, &seen);
    bool typed = false;
    for (const Message& m : seen) {
      if (m.message == WM_KEYDOWN && m.wParam == 'A') typed = true;
      EXPECT_NE(m.message, WM_CLOSE);
    }
    EXPECT_TRUE(typed) << "the key after it went to a menu";
  }
}

// The class carries the program's icon, large and small: the taskbar and Alt+Tab show it.
TEST_F(Win32BackendTest, TheWindowClassCarriesTheProgramsIcon) {
  HWND hwnd = FindWindowA(nullptr, "OpenGL");
  ASSERT_NE(hwnd, nullptr);
  EXPECT_NE(GetClassLongPtrA(hwnd, GCLP_HICON), 0);
  EXPECT_NE(GetClassLongPtrA(hwnd, GCLP_HICONSM), 0);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(reinterpret_cast<HICON>(GetClassLongPtrA(hwnd, GCLP_HICON)), &info));
  BITMAP bitmap{};
  GetObjectA(info.hbmColor, sizeof bitmap, &bitmap);
  EXPECT_EQ(bitmap.bmWidth, GetSystemMetrics(SM_CXICON));
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
}

// Losing the focus releases nothing: the held key's window sees WM_KILLFOCUS and no key-up.
TEST_F(Win32BackendTest, FocusLossLeavesAHeldKeyDown) {
  send_key(VK_UP, false);
  std::vector<Message> seen;
  ASSERT_TRUE(wait_for([](const Message& m) { return m.message == WM_KEYDOWN && m.wParam == VK_UP; }, 5000, &seen));
  FramelessWindow other;
  ASSERT_TRUE(other.Create(nullptr, "other", WS_POPUP | WS_VISIBLE, Rect{0, 0, 100, 100}));
  other.SetFocus();
  seen.clear();
  const WindowHandle mine = frame_->GetSafeHwnd();
  EXPECT_TRUE(wait_for([mine](const Message& m) { return m.message == WM_KILLFOCUS && m.window == mine; }, 5000, &seen));
  wait_for([](const Message&) { return false; }, 200, &seen);
  for (const Message& m : seen) EXPECT_FALSE(m.window == mine && is_key(m)) << "message " << m.message;
  send_key(VK_UP, true);
  wait_for([](const Message& m) { return m.message == WM_KEYUP && m.wParam == VK_UP; }, 5000, &seen);
  other.DestroyWindow();
}

// Placing the cursor over the window is a mouse move there, at the new position.
TEST_F(Win32BackendTest, PlacingTheCursorIsAMouseMove) {
  platform_set_cursor_pos(100, 100);
  std::vector<Message> seen;
  wait_for([](const Message& m) { return m.message == WM_MOUSEMOVE && point_from_data(m.lParam).x == 100; }, 2000,
           &seen);
  seen.clear();
  platform_set_cursor_pos(512, 384);
  ASSERT_TRUE(wait_for([](const Message& m) { return m.message == WM_MOUSEMOVE; }, 5000, &seen));
  const Message& move = seen.back();
  EXPECT_EQ(move.window, frame_->GetSafeHwnd());
  EXPECT_EQ(point_from_data(move.lParam).x, 512);
  EXPECT_EQ(point_from_data(move.lParam).y, 384);
}

// A press in the window captures the mouse: the release outside it still reaches the window,
// and the moves after it carry no button, so a drag ends either way.
TEST_F(Win32BackendTest, AReleaseOutsideTheWindowReachesIt) {
  frame_->MoveWindow(Rect{100, 50, 420, 290});
  const auto button = [](bool down) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput(1, &in, sizeof in);
  };
  const WindowHandle w = frame_->GetSafeHwnd();
  std::vector<Message> seen;
  SetCursorPos(200, 150);
  wait_for([](const Message& m) { return m.message == WM_MOUSEMOVE; }, 2000, &seen);
  button(true);
  ASSERT_TRUE(wait_for([](const Message& m) { return m.message == WM_LBUTTONDOWN; }, 5000, &seen));
  SetCursorPos(700, 600);
  wait_for([](const Message& m) { return m.message == WM_MOUSEMOVE && point_from_data(m.lParam).x == 600; }, 2000,
           &seen);
  button(false);
  seen.clear();
  ASSERT_TRUE(wait_for([](const Message& m) { return m.message == WM_LBUTTONUP; }, 5000, &seen));
  EXPECT_EQ(seen.back().window, w);
  EXPECT_EQ(GetCapture(), nullptr) << "the release gives the mouse back";
  SetCursorPos(750, 650);
  SetCursorPos(210, 160);
  seen.clear();
  ASSERT_TRUE(wait_for([](const Message& m) { return m.message == WM_MOUSEMOVE; }, 5000, &seen));
  EXPECT_EQ(seen.back().wParam & MK_LBUTTON, 0u);
  EXPECT_EQ(frame_->GetWindowRect().left, 100);
}

TEST_F(Win32BackendTest, CursorHasOneStateAndMovesOnTheScreen) {
  CURSORINFO info{};
  info.cbSize = sizeof info;
  platform_show_cursor(false);
  platform_show_cursor(false);
  EXPECT_FALSE(platform_cursor_visible());
  ASSERT_TRUE(GetCursorInfo(&info));
  EXPECT_EQ(info.flags & CURSOR_SHOWING, 0u);
  platform_show_cursor(true);  // one show undoes any number of hides
  EXPECT_TRUE(platform_cursor_visible());
  ASSERT_TRUE(GetCursorInfo(&info));
  EXPECT_NE(info.flags & CURSOR_SHOWING, 0u);
  platform_show_cursor(true);
  platform_show_cursor(false);  // and one hide any number of shows
  ASSERT_TRUE(GetCursorInfo(&info));
  EXPECT_EQ(info.flags & CURSOR_SHOWING, 0u);
  platform_show_cursor(true);

  platform_set_cursor_pos(512, 384);
  POINT p{};
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, 512);
  EXPECT_EQ(p.y, 384);
}

TEST(Win32Platform, DisplayModesAndClocks) {
  DisplayMode first{};
  ASSERT_TRUE(platform_enum_display_mode(0, &first));
  EXPECT_GT(first.width, 0u);
  EXPECT_GT(first.height, 0u);
  EXPECT_GT(first.bitsPerPixel, 0u);
  uint32_t count = 1;
  DisplayMode m{};
  while (count < 10000 && platform_enum_display_mode(count, &m)) ++count;
  EXPECT_FALSE(platform_enum_display_mode(count, &m));
  // No switch has happened: restoring the stored mode is harmless.
  EXPECT_TRUE(platform_change_display_mode(nullptr));
  const DisplayMode none{32, 12345, 678, 60};
  EXPECT_FALSE(platform_change_display_mode(&none));

  EXPECT_GT(platform_performance_frequency(), 0);
  const int64_t c0 = platform_performance_counter();
  const uint64_t t0 = platform_time_stamp_counter();
  Sleep(2);
  EXPECT_GT(platform_performance_counter(), c0);
  EXPECT_GT(platform_time_stamp_counter(), t0);
}

// In mouse look the cursor is hidden and held inside the focused window; shown, it is free.
TEST_F(Win32BackendTest, AHiddenCursorIsHeldInsideTheWindow) {
  platform_show_cursor(false);
  RECT clip{}, window{};
  ASSERT_TRUE(GetClipCursor(&clip));
  ASSERT_TRUE(GetWindowRect(GetFocus(), &window));
  EXPECT_EQ(clip.left, window.left);
  EXPECT_EQ(clip.top, window.top);
  EXPECT_EQ(clip.right, window.right);
  EXPECT_EQ(clip.bottom, window.bottom);
  platform_show_cursor(true);
  ASSERT_TRUE(GetClipCursor(&clip));
  EXPECT_EQ(clip.left, GetSystemMetrics(SM_XVIRTUALSCREEN));
  EXPECT_EQ(clip.top, GetSystemMetrics(SM_YVIRTUALSCREEN));
  EXPECT_EQ(clip.right - clip.left, GetSystemMetrics(SM_CXVIRTUALSCREEN));
  EXPECT_EQ(clip.bottom - clip.top, GetSystemMetrics(SM_CYVIRTUALSCREEN));
}

// Another program (or a library in this one) asking the thread to quit: the windows get their
// close, so their teardown runs, and the code becomes the exit status.
TEST_F(Win32BackendTest, AQuitMessageFromOutsideClosesTheWindow) {
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 7, 0));
  std::vector<Message> seen;
  ASSERT_TRUE(wait_for([](const Message& m) { return m.message == WM_CLOSE; }, 3000, &seen))
      << "the quit message was dropped";
  EXPECT_EQ(seen.back().window, frame_->GetSafeHwnd());
  platform_set_exit_status(0);
}

// A message box over a hidden cursor (mouse look, as at start-up): while it is up the cursor
// shows, so its button can be pointed at; afterwards the cursor is hidden again. A thread of the
// test looks at the cursor once the box is there and presses OK.
TEST_F(Win32BackendTest, TheCursorShowsWhileAMessageBoxIsUp) {
  platform_show_cursor(false);
  struct Watch {
    bool boxSeen = false;
    bool cursorShowing = false;
  } watch;
  HANDLE watcher = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        Watch& w = *static_cast<Watch*>(p);
        for (int i = 0; i < 500; ++i) {
          if (HWND box = FindWindowA(nullptr, "Cursor check")) {
            w.boxSeen = true;
            CURSORINFO info{};
            info.cbSize = sizeof info;
            w.cursorShowing = GetCursorInfo(&info) && (info.flags & CURSOR_SHOWING);
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            return 0;
          }
          Sleep(10);
        }
        return 0;
      },
      &watch, 0, nullptr);
  ASSERT_NE(watcher, nullptr);
  EXPECT_EQ(platform_message_box(frame_->GetSafeHwnd(), "the cursor shows", "Cursor check", MB_OK), IDOK);
  WaitForSingleObject(watcher, 10000);
  CloseHandle(watcher);
  ASSERT_TRUE(watch.boxSeen);
  EXPECT_TRUE(watch.cursorShowing) << "the box's button had no pointer";
  EXPECT_FALSE(platform_cursor_visible());
  CURSORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetCursorInfo(&info));
  EXPECT_EQ(info.flags & CURSOR_SHOWING, 0u) << "the cursor stayed shown after the box";
  platform_show_cursor(true);
}

bool last_resort_ran = false;
void note_last_resort() { last_resort_ran = true; }

// The session ending kills the process once the message returns: the display goes back first.
TEST_F(Win32BackendTest, TheSessionsEndRunsTheLastResort) {
  void (*restore)() = platform_set_last_resort(&note_last_resort);
  EXPECT_NE(restore, nullptr) << "the backend registered nothing to put the display back";
  last_resort_ran = false;
  HWND hwnd = GetFocus();
  ASSERT_NE(hwnd, nullptr);
  SendMessageA(hwnd, WM_ENDSESSION, FALSE, 0);
  EXPECT_FALSE(last_resort_ran) << "the session goes on";
  SendMessageA(hwnd, WM_ENDSESSION, TRUE, 0);
  EXPECT_TRUE(last_resort_ran);
  platform_set_last_resort(restore);
}

// While the display is in our mode, it is to stay awake; given back, the system may sleep again.
TEST(Win32Platform, ASwitchedDisplayIsHeldAwake) {
  DisplayMode mode{};
  ASSERT_TRUE(platform_enum_display_mode(0, &mode));
  SetThreadExecutionState(ES_CONTINUOUS);
  if (!platform_change_display_mode(&mode)) GTEST_SKIP() << "this display refuses its own first mode";
  const EXECUTION_STATE held = SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
  const EXECUTION_STATE awake = ES_CONTINUOUS | ES_DISPLAY_REQUIRED;
  EXPECT_EQ(held & awake, awake);
  ASSERT_TRUE(platform_change_display_mode(nullptr));
  const EXECUTION_STATE released = SetThreadExecutionState(ES_CONTINUOUS);
  EXPECT_EQ(released & ES_DISPLAY_REQUIRED, 0u);
}

// A crash: the process's last resort runs before it dies (in a child, which writes a file).
TEST(Win32Platform, AnUnhandledExceptionRunsTheLastResort) {
  static const char* marker = std::getenv("DEMO_CRASH_MARKER");
  if (marker) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    platform_watch_interrupts();
    // The process ends here, not in the system's crash reporting, which may wait for a user.
    platform_set_last_resort([] {
      if (FILE* f = std::fopen(marker, "w")) std::fclose(f);
      TerminateProcess(GetCurrentProcess(), static_cast<UINT>(EXCEPTION_ACCESS_VIOLATION));
    });
    *static_cast<volatile int*>(nullptr) = 1;
    return;
  }
  char self[MAX_PATH], dir[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
  ASSERT_GT(GetTempPathA(MAX_PATH, dir), 0u);
  const std::string file = std::string(dir) + "demo_last_resort_" + std::to_string(GetCurrentProcessId());
  DeleteFileA(file.c_str());
  SetEnvironmentVariableA("DEMO_CRASH_MARKER", file.c_str());
  std::string command =
      std::string("\"") + self + "\" --gtest_filter=Win32Platform.AnUnhandledExceptionRunsTheLastResort";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableA("DEMO_CRASH_MARKER", nullptr);
  ASSERT_TRUE(started);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  EXPECT_NE(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES) << "the last resort did not run";
  DeleteFileA(file.c_str());
}

// The resources linked into demo.exe, capture.exe and imgconv.exe, read as Windows' loader reads them.
std::string resource(HMODULE module, LPCSTR type, LPCSTR name) {
  HRSRC found = FindResourceA(module, name, type);
  if (!found) return std::string();
  HGLOBAL loaded = LoadResource(module, found);
  const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  return bytes ? std::string(bytes, SizeofResource(module, found)) : std::string();
}

// A UTF-16 text as the version record holds it, for searching.
std::string wide(const char* text) {
  std::string w;
  for (const char* p = text; *p; ++p) w += std::string(1, *p) + std::string(1, '\0');
  return w;
}

TEST(Win32Programs, CarryAManifestAnIconAndAVersion) {
  for (const char* program : {"demo", "capture", "imgconv"}) {
    SCOPED_TRACE(program);
    const std::string path = std::string(TEST_BIN_DIR) + "/" + program + ".exe";
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << path;
    const std::string manifest = resource(module, MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(1));
    EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm"),
              std::string::npos);
    EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
    // The icon group: 16, 32 and 48 pixels, 32 bits each.
    const std::string group = resource(module, MAKEINTRESOURCEA(14), MAKEINTRESOURCEA(1));
    ASSERT_GE(group.size(), 6u + 3 * 14);
    EXPECT_EQ(static_cast<unsigned char>(group[4]), 3u);
    for (int i = 0; i < 3; ++i) {
      const unsigned char* entry = reinterpret_cast<const unsigned char*>(group.data()) + 6 + 14 * i;
      EXPECT_EQ(entry[0], (i + 1) * 16);
      EXPECT_EQ(entry[6] | entry[7] << 8, 32);
    }
    HICON icon = static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(1), IMAGE_ICON, 32, 32, 0));
    EXPECT_NE(icon, nullptr);
    if (icon) DestroyIcon(icon);
    const std::string version = resource(module, MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1));
    const uint32_t signature = 0xFEEF04BD;
    EXPECT_NE(version.find(std::string(reinterpret_cast<const char*>(&signature), 4)), std::string::npos);
    EXPECT_NE(version.find(wide((std::string(program) + ".exe").c_str())), std::string::npos);
    EXPECT_NE(version.find(wide("FileDescription")), std::string::npos);
    FreeLibrary(module);
  }
}

}  // namespace

namespace {

// ---- demo.exe's texts with no console ----

struct BoxSeen {
  std::wstring caption, text;
};

// A message box (dialog class) of the process pid, or null.
HWND box_of(DWORD pid) {
  struct Search {
    DWORD pid;
    HWND found;
  } search{pid, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(p);
        DWORD owner = 0;
        char cls[32] = {};
        GetWindowThreadProcessId(w, &owner);
        GetClassNameA(w, cls, sizeof cls);
        if (owner == s.pid && std::strcmp(cls, "#32770") == 0 && IsWindowVisible(w)) {
          s.found = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The texts of a window's children, one after the other.
std::wstring child_texts(HWND w) {
  std::wstring all;
  EnumChildWindows(
      w,
      [](HWND c, LPARAM p) -> BOOL {
        wchar_t text[4096] = {};
        GetWindowTextW(c, text, 4096);
        *reinterpret_cast<std::wstring*>(p) += std::wstring(text) + L"\n";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

// A windowed program started from Explorer has no console and no redirected output: --help, a
// refused option, a fullscreen size the display has no mode of and a missing texture are shown
// in a message box. The test program runs itself again with no console (DETACHED_PROCESS), and
// that copy starts demo.exe with no standard handles, so demo.exe finds no console to take
// either; it reads each box, presses OK and checks the status.
TEST(Win32Programs, DemoWithNoConsoleShowsItsTextsInAMessageBox) {
  const std::string bin = TEST_BIN_DIR;
  if (!std::getenv("DEMO_NO_CONSOLE_CHILD")) {
    char self[MAX_PATH], dir[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
    ASSERT_GT(GetTempPathA(MAX_PATH, dir), 0u);
    const std::string log = std::string(dir) + "demo_no_console_" + std::to_string(GetCurrentProcessId()) + ".log";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    std::string command = std::string("\"") + self + "\" --gtest_filter=Win32Programs.DemoWithNoConsoleShowsItsTextsInAMessageBox";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = out;
    PROCESS_INFORMATION pi{};
    SetEnvironmentVariableA("DEMO_NO_CONSOLE_CHILD", "1");
    const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableA("DEMO_NO_CONSOLE_CHILD", nullptr);
    CloseHandle(out);
    ASSERT_TRUE(started);
    const bool ended = WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(pi.hProcess, 1);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::string said;
    if (FILE* f = std::fopen(log.c_str(), "rb")) {
      char block[4096];
      for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) said.append(block, n);
      std::fclose(f);
    }
    DeleteFileA(log.c_str());
    EXPECT_TRUE(ended);
    EXPECT_EQ(code, 0u) << said;
    return;
  }

  // The copy with no console. The missing-texture case runs a copy of demo.exe from a folder
  // with no Textures beside it, named outside the code page: the box names it as it is.
  ASSERT_EQ(GetConsoleWindow(), nullptr);
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring alone = std::wstring(temp) + L"demo_\u65e5\u672c_" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(alone.c_str(), nullptr);
  CreateDirectoryW((alone + L"\\bin").c_str(), nullptr);
  ASSERT_TRUE(CopyFileW((widen(bin) + L"/demo.exe").c_str(), (alone + L"\\bin\\demo.exe").c_str(), FALSE));
  struct Case {
    std::wstring dir, arguments, caption, text;
    bool closeWindowAfter;
    DWORD status;
  };
  const Case cases[] = {
      {widen(bin), L"--help", L"demo", L"usage: demo", false, 0},
      {widen(bin), L"--bogus", L"demo", L"demo: unknown option --bogus", false, 2},
      {widen(bin), L"--size 1000x700", L"demo", L"the display has no mode of 1000 x 700", false, 2},
      {alone + L"\\bin", L"--windowed --size 320x240", L"Missing textures",
       L"cannot find texture Font.png in ..\\Textures\\, " + alone + L"\\Textures\\", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.arguments.begin(), c.arguments.end()));
    std::wstring command = L"\"" + c.dir + L"\\demo.exe\" " + c.arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;  // and every one of them null
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, c.dir.c_str(),
                               &si, &pi));
    HWND box = nullptr;
    for (int i = 0; i < 1500 && !box && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; ++i) {
      box = box_of(pi.dwProcessId);
      if (!box) Sleep(20);
    }
    EXPECT_NE(box, nullptr) << "no message box";
    if (box) {
      Sleep(100);  // its controls are made
      wchar_t caption[256] = {};
      GetWindowTextW(box, caption, 256);
      EXPECT_EQ(std::wstring(caption), c.caption);
      const std::wstring texts = child_texts(box);
      EXPECT_NE(texts.find(c.text), std::wstring::npos) << "the box's text: " << wide_to_utf8(texts);
      PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    if (c.closeWindowAfter) {
      HWND window = nullptr;
      for (int i = 0; i < 1500 && !window; ++i) {
        HWND w = FindWindowA(nullptr, "OpenGL");
        DWORD owner = 0;
        if (w) GetWindowThreadProcessId(w, &owner);
        if (owner == pi.dwProcessId) window = w;
        else Sleep(20);
      }
      EXPECT_NE(window, nullptr) << "the demo did not go on after the box";
      if (window) PostMessageA(window, WM_CLOSE, 0, 0);
    }
    if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, c.status);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  DeleteFileW((alone + L"\\bin\\demo.exe").c_str());
  RemoveDirectoryW((alone + L"\\bin").c_str());
  RemoveDirectoryW(alone.c_str());
}
