// The Win32 backend: native windows through USER, GDI and WGL.
//
//   [x] windows: one window class per class name (own device context), CreateWindowEx with the
//       frame window's styles; the window handle is our own small number for the HWND
//   [x] input: a PeekMessage loop; the window procedure queues WM_KEYDOWN/UP, WM_SYSKEYDOWN/UP,
//       WM_MOUSEMOVE, WM_LBUTTONDOWN/UP, WM_SETFOCUS/KILLFOCUS and WM_CLOSE with the wParam and
//       lParam Windows gave them (the key flags are Windows' own); system keys are the
//       framework's, but for Alt+F4, which also goes on to the system and so closes the window
//       through WM_CLOSE as everywhere on Windows; F10 and a lone Alt open no system menu (whose
//       modal loop would stall the idle loop); a left-button press captures the mouse until
//       its release; WaitMessage when the loop has nothing to do
//   [x] the window class carries the program's icon (resource 1), large and small
//   [x] GL: GetDC, ChoosePixelFormat / SetPixelFormat / DescribePixelFormat,
//       wglCreateContext / wglMakeCurrent / wglDeleteContext, SwapBuffers, wglSwapIntervalEXT;
//       the window-system extension string from wglGetExtensionsStringARB (or EXT)
//   [x] display modes: EnumDisplaySettings of the primary display; ChangeDisplaySettings with
//       CDS_FULLSCREEN, and with no mode to restore the stored one; while switched, the
//       screensaver and the monitor's power-off are refused (WM_SYSCOMMAND and
//       SetThreadExecutionState), and the stored mode comes back however the process ends that
//       can be caught: the session ending (WM_ENDSESSION), an unhandled exception, the console
//       closing (the framework's interrupt watcher)
//   [x] cursor: ShowCursor driven to one state, SetCursorPos, ClientToScreen; while hidden (mouse
//       look) it is held inside our focused window (ClipCursor)
//   [x] message box: MessageBox, also written to stderr
//   [x] a WM_QUIT posted to the thread from outside is a close request to every window, and its
//       code the program's exit status
//   [x] clocks: QueryPerformanceFrequency / QueryPerformanceCounter, __rdtsc
// The framework's names for messages, styles and flags are constants with Windows' own values;
// they are declared before windows.h makes macros of the same names.
#include "platform/backend.h"

// windows.h defines these two again; the build gives them to <GL/gl.h> in every other file.
#undef APIENTRY
#undef WINGDIAPI
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <intrin.h>

#include "core/utf8_paths.h"
#include "platform/win32/win32_pixel_format.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>

struct DeviceContextRecord {
  WindowHandle window;
  HWND hwnd;
  HDC hdc;
};
struct GLContextRecord {
  HGLRC context;
};

namespace {

// The messages the framework has handlers for; everything else gets Windows' default.
bool is_framework_message(UINT message) {
  switch (message) {
    case WM_KEYDOWN: case WM_KEYUP: case WM_SYSKEYDOWN: case WM_SYSKEYUP: case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_SETFOCUS: case WM_KILLFOCUS: case WM_CLOSE:
      return true;
    default:
      return false;
  }
}

class Win32Backend;
Win32Backend* instance = nullptr;

// Whether the display is in a mode of ours: read on whichever thread the system ends the
// process from.
std::atomic<bool> display_switched{false};

void restore_display_if_switched() {
  if (display_switched.exchange(false)) ChangeDisplaySettingsA(nullptr, 0);
}

// While the display is ours, neither the screensaver nor the monitor's power-off may take it.
void hold_display(bool hold) {
  SetThreadExecutionState(hold ? ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED : ES_CONTINUOUS);
}

using GetExtensionsStringARB = const char*(WINAPI*)(HDC);
using GetExtensionsStringEXT = const char*(WINAPI*)();
using SwapIntervalEXT = BOOL(WINAPI*)(int);

class Win32Backend final : public Backend {
 public:
  Win32Backend() {
    instance = this;
    platform_set_last_resort(&restore_display_if_switched);
  }
  ~Win32Backend() override {
    for (auto& w : windows_) ::DestroyWindow(w.second);
    instance = nullptr;
  }

  const char* name() const override { return "win32"; }

  // ---- windows ----
  WindowHandle create_window(const CreateParams& cs) override {
    const char* className = cs.className ? cs.className : kDefaultFrameClass;
    if (!register_class(className)) return 0;
    HWND parent = find(cs.parent);
    HWND hwnd = CreateWindowExA(cs.exStyle, className, cs.title ? cs.title : "", cs.style, cs.x, cs.y, cs.cx,
                                cs.cy, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!hwnd) {
      std::fprintf(stderr, "platform: cannot create the window (error %lu)\n", GetLastError());
      return 0;
    }
    const WindowHandle h = nextHandle_++;
    windows_[h] = hwnd;
    handles_[hwnd] = h;
    return h;
  }

  void destroy_window(WindowHandle window) override {
    HWND hwnd = find(window);
    if (!hwnd) return;
    windows_.erase(window);
    handles_.erase(hwnd);
    ::DestroyWindow(hwnd);
    // What the window procedure queued for it meanwhile goes with it.
    for (auto it = pending_.begin(); it != pending_.end();) it = it->window == window ? pending_.erase(it) : it + 1;
  }

  void show_window(WindowHandle window, bool show) override {
    if (HWND hwnd = find(window)) ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
  }

  bool set_foreground(WindowHandle window) override {
    HWND hwnd = find(window);
    return hwnd && SetForegroundWindow(hwnd);
  }

  void set_focus(WindowHandle window) override {
    if (HWND hwnd = find(window)) SetFocus(hwnd);
  }

  void move_window(WindowHandle window, const Rect& rect, bool repaint) override {
    if (HWND hwnd = find(window)) MoveWindow(hwnd, rect.left, rect.top, rect.width(), rect.height(), repaint);
    clip_cursor();
  }

  Rect window_rect(WindowHandle window) override {
    RECT r{};
    HWND hwnd = find(window);
    if (!hwnd || !GetWindowRect(hwnd, &r)) return Rect{0, 0, 0, 0};
    return Rect{r.left, r.top, r.right, r.bottom};
  }

  void client_to_screen(WindowHandle window, Point* point) override {
    HWND hwnd = find(window);
    if (!hwnd) return;
    POINT p{point->x, point->y};
    if (::ClientToScreen(hwnd, &p)) *point = Point{p.x, p.y};
  }

  // ---- input ----
  void pump_events(std::deque<Message>& queue) override {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // The framework's own quit message never goes through Windows' queue, so this one came
      // from outside: every window closes in order, and the program ends with its code.
      if (msg.message == WM_QUIT) {
        platform_set_exit_status(static_cast<int>(msg.wParam));
        for (auto& w : windows_) queue_message(w.first, WM_CLOSE, 0, 0);
        continue;
      }
      DispatchMessageA(&msg);
    }
    take_pending(queue);
  }

  void wait_events(std::deque<Message>& queue) override {
    while (pending_.empty()) {
      WaitMessage();
      pump_events(queue);
      if (!queue.empty()) return;
    }
    take_pending(queue);
  }

  // ---- device context and GL ----
  DeviceContext get_dc(WindowHandle window) override {
    HWND hwnd = find(window);
    HDC hdc = hwnd ? GetDC(hwnd) : nullptr;
    return hdc ? new DeviceContextRecord{window, hwnd, hdc} : nullptr;
  }

  void release_dc(WindowHandle, DeviceContext dc) override {
    if (!dc) return;
    ReleaseDC(dc->hwnd, dc->hdc);
    delete dc;
  }

  int choose_pixel_format(DeviceContext dc, const PixelFormatDescriptor* pfd) override {
    if (!dc || !pfd) return 0;
    const PIXELFORMATDESCRIPTOR request = to_windows(*pfd);
    return ChoosePixelFormat(dc->hdc, &request);
  }

  bool set_pixel_format(DeviceContext dc, int format, const PixelFormatDescriptor* pfd) override {
    if (!dc) return false;
    const PIXELFORMATDESCRIPTOR request = pfd ? to_windows(*pfd) : PIXELFORMATDESCRIPTOR{};
    return SetPixelFormat(dc->hdc, format, pfd ? &request : nullptr);
  }

  int describe_pixel_format(DeviceContext dc, int format, PixelFormatDescriptor* pfd) override {
    if (!dc) return 0;
    PIXELFORMATDESCRIPTOR d{};
    const int count = DescribePixelFormat(dc->hdc, format, sizeof d, pfd ? &d : nullptr);
    if (count && pfd) *pfd = from_windows(d);
    return count;
  }

  GLContextHandle create_context(DeviceContext dc) override {
    if (!dc) return nullptr;
    HGLRC context = wglCreateContext(dc->hdc);
    if (!context) {
      std::fprintf(stderr, "platform: cannot create the GL context (error %lu)\n", GetLastError());
      return nullptr;
    }
    return new GLContextRecord{context};
  }

  bool make_current(DeviceContext dc, GLContextHandle context) override {
    if (!context) return wglMakeCurrent(nullptr, nullptr);
    return dc && wglMakeCurrent(dc->hdc, context->context);
  }

  bool delete_context(GLContextHandle context) override {
    if (!context) return false;
    const bool ok = wglDeleteContext(context->context);
    delete context;
    return ok;
  }

  bool swap_buffers(DeviceContext dc) override { return dc && SwapBuffers(dc->hdc); }

  // The current context's driver's entry point, looked up at each call as the extension strings'
  // are: it belongs to the driver of whatever context is current.
  bool set_swap_interval(int interval) override {
    auto swapInterval = reinterpret_cast<SwapIntervalEXT>(reinterpret_cast<void*>(wglGetProcAddress("wglSwapIntervalEXT")));
    return swapInterval && swapInterval(interval);
  }

  // Both entry points belong to the current context's driver, so they are looked up each time.
  const char* window_system_extensions(DeviceContext dc) override {
    if (!dc) return nullptr;
    if (auto arb = reinterpret_cast<GetExtensionsStringARB>(
            reinterpret_cast<void*>(wglGetProcAddress("wglGetExtensionsStringARB"))))
      return arb(dc->hdc);
    if (auto ext = reinterpret_cast<GetExtensionsStringEXT>(
            reinterpret_cast<void*>(wglGetProcAddress("wglGetExtensionsStringEXT"))))
      return ext();
    return nullptr;
  }

  // ---- display modes ----
  bool enum_display_mode(uint32_t n, DisplayMode* mode) override {
    DEVMODEA dm{};
    dm.dmSize = sizeof dm;
    if (!EnumDisplaySettingsA(nullptr, n, &dm)) return false;
    *mode = DisplayMode{dm.dmBitsPerPel, dm.dmPelsWidth, dm.dmPelsHeight, dm.dmDisplayFrequency};
    return true;
  }

  bool change_display_mode(const DisplayMode* mode) override {
    if (!mode) {
      display_switched = false;
      hold_display(false);
      return ChangeDisplaySettingsA(nullptr, 0) == DISP_CHANGE_SUCCESSFUL;
    }
    // Back to the record the mode came from.
    DEVMODEA dm{};
    dm.dmSize = sizeof dm;
    for (DWORD n = 0; EnumDisplaySettingsA(nullptr, n, &dm); ++n) {
      if (dm.dmBitsPerPel == mode->bitsPerPixel && dm.dmPelsWidth == mode->width && dm.dmPelsHeight == mode->height &&
          dm.dmDisplayFrequency == mode->frequency) {
        dm.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
        if (ChangeDisplaySettingsA(&dm, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) return false;
        display_switched = true;
        hold_display(true);
        return true;
      }
    }
    return false;
  }

  // ---- cursor and message box ----
  // Windows keeps a display counter; it is driven across zero so that one call always gives
  // the state asked for.
  void show_cursor(bool show) override {
    if (show) {
      while (ShowCursor(TRUE) < 0) {
      }
    } else {
      while (ShowCursor(FALSE) >= 0) {
      }
    }
    cursorVisible_ = show;
    clip_cursor();
  }
  bool cursor_visible() override { return cursorVisible_; }
  void set_cursor_pos(int32_t x, int32_t y) override { SetCursorPos(x, y); }

  int message_box(WindowHandle owner, const char* text, const char* caption, uint32_t type) override {
    std::fprintf(stderr, "%s\n%s\n", caption, text);
    // The texts are UTF-8 (they may name files); bytes that are not are shown as the code page has them.
    const std::wstring wideText = utf8_to_wide(text), wideCaption = utf8_to_wide(caption);
    if ((*text && wideText.empty()) || (*caption && wideCaption.empty()))
      return MessageBoxA(find(owner), text, caption, type);
    return MessageBoxW(find(owner), wideText.c_str(), wideCaption.c_str(), type);
  }

  // ---- clocks ----
  int64_t performance_frequency() override {
    LARGE_INTEGER f;
    return QueryPerformanceFrequency(&f) ? f.QuadPart : 0;
  }
  int64_t performance_counter() override {
    LARGE_INTEGER c;
    return QueryPerformanceCounter(&c) ? c.QuadPart : 0;
  }
  uint64_t time_stamp_counter() override { return __rdtsc(); }

  // ---- the window procedure ----
  static LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The clip follows the focus: another program's window gets the whole screen.
    if (instance && (message == WM_SETFOCUS || message == WM_KILLFOCUS))
      instance->clip_cursor(message == WM_SETFOCUS ? hwnd : nullptr);
    if (instance && is_framework_message(message)) {
      auto it = instance->handles_.find(hwnd);
      if (it != instance->handles_.end()) {
        // The window holds the mouse from a press to its release, so a release outside it still
        // reaches the window (a drag would go on otherwise).
        if (message == WM_LBUTTONDOWN) SetCapture(hwnd);
        if (message == WM_LBUTTONUP && GetCapture() == hwnd) ReleaseCapture();
        instance->queue_message(it->second, message, wParam, lParam);
        // Alt+F4 is also the system's: it asks the window to close (SC_CLOSE, then WM_CLOSE).
        if (message == WM_SYSKEYDOWN && wParam == VK_F4) return DefWindowProcA(hwnd, message, wParam, lParam);
        // The framework decides what a close request and every other system key do.
        return 0;
      }
    }
    switch (message) {
      case WM_SYSCHAR:  // Alt with a letter: no menu to open, no beep
        return 0;
      case WM_ERASEBKGND:  // GL paints every pixel
        return 1;
      case WM_SYSCOMMAND:
        // No system menu from the keyboard: its modal loop would hold up the frames.
        if ((wParam & 0xFFF0) == SC_KEYMENU) return 0;
        if (display_switched && ((wParam & 0xFFF0) == SC_SCREENSAVE || (wParam & 0xFFF0) == SC_MONITORPOWER))
          return 0;
        return DefWindowProcA(hwnd, message, wParam, lParam);
      case WM_ENDSESSION:
        // The process ends once this returns; no close will run.
        if (wParam) platform_run_last_resort();
        return 0;
      default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
  }

 private:
  // In mouse look (the cursor hidden) the cursor stays inside the window that has the focus, so
  // that motion at the screen's edge still turns the camera and no click lands elsewhere.
  // focused: the window taking the focus now; by default, whichever of ours has it.
  void clip_cursor(HWND focused = nullptr) {
    HWND target = focused ? focused : GetFocus();
    RECT r{};
    if (!cursorVisible_ && target && handles_.count(target) && GetWindowRect(target, &r))
      ClipCursor(&r);
    else
      ClipCursor(nullptr);
  }

  HWND find(WindowHandle h) const {
    auto it = windows_.find(h);
    return it == windows_.end() ? nullptr : it->second;
  }

  bool register_class(const char* className) {
    if (classes_.count(className)) return true;
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC;  // a GL context keeps its device context
    wc.lpfnWndProc = &Win32Backend::window_procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // The program's icon at the sizes Alt+Tab and the title bar show; none when it has no icon.
    wc.hIcon = static_cast<HICON>(LoadImageA(wc.hInstance, MAKEINTRESOURCEA(1), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                             GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR | LR_SHARED));
    wc.hIconSm = static_cast<HICON>(LoadImageA(wc.hInstance, MAKEINTRESOURCEA(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                               LR_DEFAULTCOLOR | LR_SHARED));
    wc.lpszClassName = className;
    if (!RegisterClassExA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      std::fprintf(stderr, "platform: cannot register the window class (error %lu)\n", GetLastError());
      return false;
    }
    classes_.insert(className);
    return true;
  }

  void queue_message(WindowHandle window, UINT message, WPARAM wParam, LPARAM lParam) {
    uint64_t w = static_cast<uint64_t>(wParam);
    // The focus messages name the other window: ours by its number, any other as 0.
    if (message == WM_SETFOCUS || message == WM_KILLFOCUS) {
      auto it = handles_.find(reinterpret_cast<HWND>(wParam));
      w = it == handles_.end() ? 0 : it->second;
    }
    pending_.push_back(Message{window, message, w, static_cast<int64_t>(lParam)});
  }

  void take_pending(std::deque<Message>& queue) {
    for (const Message& m : pending_) queue.push_back(m);
    pending_.clear();
  }

  std::map<WindowHandle, HWND> windows_;
  std::map<HWND, WindowHandle> handles_;
  WindowHandle nextHandle_ = 1;
  std::set<std::string> classes_;
  std::deque<Message> pending_;
  bool cursorVisible_ = true;
};

}  // namespace

Backend* make_native_backend() { return new Win32Backend; }
