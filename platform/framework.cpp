// The application framework on top of a backend: the application object, the message queue and
// loop, frame windows with their message maps, and the free functions of platform.h, each of
// which forwards to the backend in use.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

#include "platform/backend.h"
#include "platform/platform.h"

const char* const kDefaultFrameClass = "FrameWindow";

namespace {

Backend* current_backend = nullptr;
bool headless_requested = false;
CWinApp* the_app = nullptr;
int exit_status = 0;
std::deque<Message> queue;
std::map<WindowHandle, CFrameWnd*> windows;

bool environment_asks_for_headless() {
  const char* v = std::getenv("DEMO_PLATFORM");
  return v && std::strcmp(v, "headless") == 0;
}

}  // namespace

Backend& platform_backend() {
  if (!current_backend) {
    const bool headless = headless_requested || environment_asks_for_headless();
    current_backend = headless ? make_headless_backend() : make_native_backend();
  }
  return *current_backend;
}

void platform_use_headless() {
  headless_requested = true;
  if (current_backend && std::strcmp(current_backend->name(), "headless") != 0) {
    delete current_backend;
    current_backend = nullptr;
  }
}

bool platform_is_headless() { return std::strcmp(platform_backend().name(), "headless") == 0; }

void platform_queue_message(const Message& msg) { queue.push_back(msg); }

// ---- Free functions ---------------------------------------------------------------------------

bool platform_enum_display_mode(uint32_t n, DisplayMode* mode) { return platform_backend().enum_display_mode(n, mode); }
bool platform_change_display_mode(const DisplayMode* mode) { return platform_backend().change_display_mode(mode); }

DeviceContext platform_get_dc(WindowHandle window) { return platform_backend().get_dc(window); }
void platform_release_dc(WindowHandle window, DeviceContext dc) { platform_backend().release_dc(window, dc); }
int platform_choose_pixel_format(DeviceContext dc, const PixelFormatDescriptor* pfd) {
  return platform_backend().choose_pixel_format(dc, pfd);
}
bool platform_set_pixel_format(DeviceContext dc, int format, const PixelFormatDescriptor* pfd) {
  return platform_backend().set_pixel_format(dc, format, pfd);
}
int platform_describe_pixel_format(DeviceContext dc, int format, PixelFormatDescriptor* pfd) {
  return platform_backend().describe_pixel_format(dc, format, pfd);
}

PixelFormatDescriptor pixel_format_request(uint8_t colorBits) {
  PixelFormatDescriptor pfd{};
  pfd.size = sizeof pfd;
  pfd.version = 1;
  pfd.flags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.pixelType = PFD_TYPE_RGBA;
  pfd.colorBits = colorBits;
  pfd.depthBits = 24;
  pfd.stencilBits = 8;
  pfd.layerType = PFD_MAIN_PLANE;
  return pfd;
}

bool surface_serves(const PixelFormatDescriptor& request) {
  const SurfaceFormat& s = kSurfaceFormat;
  return request.pixelType == PFD_TYPE_RGBA && (request.flags & PFD_SUPPORT_OPENGL) &&
         request.colorBits <= s.pixelBits && request.depthBits <= s.depth && request.stencilBits <= s.stencil;
}

int Backend::choose_pixel_format(DeviceContext dc, const PixelFormatDescriptor* pfd) {
  return dc && pfd && surface_serves(*pfd) ? 1 : 0;
}

int Backend::describe_pixel_format(DeviceContext dc, int format, PixelFormatDescriptor* pfd) {
  if (!dc || (pfd && format != 1)) return 0;
  if (pfd) {
    const SurfaceFormat& s = kSurfaceFormat;
    *pfd = PixelFormatDescriptor{};
    pfd->size = sizeof *pfd;
    pfd->version = 1;
    pfd->flags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (s.doubleBuffered ? PFD_DOUBLEBUFFER : 0);
    pfd->pixelType = PFD_TYPE_RGBA;
    pfd->colorBits = uint8_t(s.pixelBits);  // blue in the lowest bits
    pfd->redBits = uint8_t(s.red);
    pfd->greenBits = uint8_t(s.green);
    pfd->blueBits = uint8_t(s.blue);
    pfd->alphaBits = uint8_t(s.alpha);
    pfd->redShift = uint8_t(s.green + s.blue);
    pfd->greenShift = uint8_t(s.blue);
    pfd->blueShift = 0;
    pfd->depthBits = uint8_t(s.depth);
    pfd->stencilBits = uint8_t(s.stencil);
    pfd->layerType = PFD_MAIN_PLANE;
  }
  return 1;
}

GLContextHandle platform_gl_create_context(DeviceContext dc) { return platform_backend().create_context(dc); }
bool platform_gl_make_current(DeviceContext dc, GLContextHandle context) {
  return platform_backend().make_current(dc, context);
}
bool platform_gl_delete_context(GLContextHandle context) { return platform_backend().delete_context(context); }
bool platform_swap_buffers(DeviceContext dc) { return platform_backend().swap_buffers(dc); }
bool platform_gl_set_swap_interval(int interval) { return platform_backend().set_swap_interval(interval); }
const char* platform_window_system_extensions(void* dc) {
  return platform_backend().window_system_extensions(static_cast<DeviceContext>(dc));
}

void platform_show_cursor(bool show) { platform_backend().show_cursor(show); }
bool platform_cursor_visible() { return platform_backend().cursor_visible(); }
void platform_set_cursor_pos(int32_t x, int32_t y) { platform_backend().set_cursor_pos(x, y); }
int platform_message_box(WindowHandle owner, const char* text, const char* caption, uint32_t type) {
  // A box with no pointer over its button is no use: the cursor shows while it is up.
  Backend& backend = platform_backend();
  const bool hidden = !backend.cursor_visible();
  if (hidden) backend.show_cursor(true);
  const int answer = backend.message_box(owner, text ? text : "", caption ? caption : "", type);
  if (hidden) backend.show_cursor(false);
  return answer;
}

int64_t platform_performance_frequency() { return platform_backend().performance_frequency(); }
int64_t platform_performance_counter() { return platform_backend().performance_counter(); }
uint64_t platform_time_stamp_counter() { return platform_backend().time_stamp_counter(); }

// ---- Messages ---------------------------------------------------------------------------------

bool platform_peek_message() {
  if (queue.empty()) platform_backend().pump_events(queue);
  return !queue.empty();
}

bool platform_get_message(Message* msg) {
  if (!platform_peek_message()) return false;
  *msg = queue.front();
  queue.pop_front();
  return true;
}

void platform_wait_message() {
  if (queue.empty()) platform_backend().wait_events(queue);
}

void platform_dispatch_message(const Message& msg) {
  CFrameWnd* window = platform_window_from_handle(msg.window);
  if (window) window->WindowProc(msg.message, msg.wParam, msg.lParam);
}

void platform_post_quit_message(int status) {
  queue.push_back(Message{0, WM_QUIT, static_cast<uint64_t>(static_cast<uint32_t>(status)), 0});
}

bool platform_post_message(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (!platform_window_from_handle(window)) return false;
  queue.push_back(Message{window, message, wParam, lParam});
  return true;
}

CFrameWnd* platform_window_from_handle(WindowHandle window) {
  auto it = windows.find(window);
  return it == windows.end() ? nullptr : it->second;
}

// ---- Application ------------------------------------------------------------------------------

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName) { the_app = this; }

CWinApp::~CWinApp() {
  if (the_app == this) the_app = nullptr;
}

bool CWinApp::OnIdle(long) { return false; }

int CWinApp::Run() {
  Backend& backend = platform_backend();
  long idleCount = 0;
  long idleTurns = 0;
  long hookedTurn = -1;
  bool closeSent = false;
  for (;;) {
    // An interrupt is answered between frames, by the window's own close.
    if (!closeSent && platform_interrupt_status()) {
      closeSent = true;
      if (m_pMainWnd && m_pMainWnd->GetSafeHwnd()) m_pMainWnd->PostMessage(WM_CLOSE);
      else return platform_interrupt_status();
    }
    Message msg;
    while (platform_get_message(&msg)) {
      if (msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
      platform_dispatch_message(msg);
      idleCount = 0;
      if (!closeSent && platform_interrupt_status()) break;
    }
    if (!closeSent && platform_interrupt_status()) continue;
    if (hookedTurn != idleTurns) {
      hookedTurn = idleTurns;
      backend.before_idle(idleTurns);
      // Whatever arrived meanwhile is handled before the turn.
      if (platform_peek_message()) continue;
    }
    const bool more = OnIdle(idleCount++);
    backend.after_idle(idleTurns++);
    if (!more) {
      platform_wait_message();
      idleCount = 0;
    }
  }
}

CWinApp* platform_app() { return the_app; }

void platform_set_exit_status(int status) { exit_status = status; }

int platform_main(int, char**) {
  CWinApp* app = the_app;
  if (!app) return 1;
  platform_watch_interrupts();
  platform_set_loop_finished(false);
  exit_status = 0;
  int status = 1;
  if (app->InitInstance() && app->m_pMainWnd && app->m_pMainWnd->GetSafeHwnd()) status = app->Run();
  // The main window's object goes once its window is gone (or was never made).
  CFrameWnd* main = app->m_pMainWnd;
  app->m_pMainWnd = nullptr;
  if (main && main->GetSafeHwnd()) main->DestroyWindow();
  delete main;
  queue.clear();
  if (const int interrupted = platform_interrupt_status()) status = interrupted;
  platform_clear_interrupt();
  platform_set_loop_finished(true);
  return status;
}

// ---- Frame windows ----------------------------------------------------------------------------

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() {
  if (hwnd_) {
    // A window object deleted with its window still up: take the window down quietly.
    const WindowHandle h = hwnd_;
    hwnd_ = 0;
    windows.erase(h);
    platform_backend().destroy_window(h);
  }
}

bool CFrameWnd::PreCreateWindow(CreateParams& cs) {
  if (!cs.className) cs.className = kDefaultFrameClass;
  cs.exStyle |= WS_EX_CLIENTEDGE;
  return true;
}

bool CFrameWnd::Create(const char* className, const char* title, uint32_t style, const Rect& rect,
                       CFrameWnd* parent, const char*, uint32_t exStyle) {
  CreateParams cs{};
  cs.className = className;
  cs.title = title ? title : "";
  cs.style = style;
  cs.exStyle = exStyle;
  cs.x = rect.left;
  cs.y = rect.top;
  cs.cx = rect.width();
  cs.cy = rect.height();
  cs.parent = parent ? parent->GetSafeHwnd() : 0;
  if (!PreCreateWindow(cs)) return false;

  const WindowHandle h = platform_backend().create_window(cs);
  if (!h) return false;
  hwnd_ = h;
  createParams_ = cs;
  windows[h] = this;
  if (WindowProc(WM_CREATE, 0, reinterpret_cast<int64_t>(&cs)) == -1) {
    DestroyWindow();
    return false;
  }
  return true;
}

bool CFrameWnd::ShowWindow(bool show) {
  if (!hwnd_) return false;
  platform_backend().show_window(hwnd_, show);
  return true;
}

bool CFrameWnd::SetForegroundWindow() { return hwnd_ && platform_backend().set_foreground(hwnd_); }

void CFrameWnd::SetFocus() {
  if (hwnd_) platform_backend().set_focus(hwnd_);
}

void CFrameWnd::MoveWindow(const Rect& rect, bool repaint) {
  if (hwnd_) platform_backend().move_window(hwnd_, rect, repaint);
}

void CFrameWnd::ClientToScreen(Point* point) const {
  if (hwnd_) platform_backend().client_to_screen(hwnd_, point);
}

Rect CFrameWnd::GetWindowRect() const { return hwnd_ ? platform_backend().window_rect(hwnd_) : Rect{0, 0, 0, 0}; }

bool CFrameWnd::PostMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
  return platform_post_message(hwnd_, message, wParam, lParam);
}

bool CFrameWnd::DestroyWindow() {
  if (!hwnd_) return false;
  const WindowHandle h = hwnd_;
  WindowProc(WM_DESTROY, 0, 0);
  hwnd_ = 0;
  windows.erase(h);
  platform_backend().destroy_window(h);
  // Nothing may reach the window object through messages still queued for it.
  for (auto it = queue.begin(); it != queue.end();) it = it->window == h ? queue.erase(it) : it + 1;
  if (the_app && the_app->m_pMainWnd == this) platform_post_quit_message(exit_status);
  return true;
}

int64_t CFrameWnd::WindowProc(uint32_t message, uint64_t wParam, int64_t lParam) {
  if (const MessageMap* map = GetMessageMap()) {
    for (int i = 0; i < map->count; ++i) {
      const MessageMapEntry& e = map->entries[i];
      if (e.message != message) continue;
      switch (e.kind) {
        case HandlerKind::Create:
          return (this->*e.create)(*reinterpret_cast<const CreateParams*>(lParam));
        case HandlerKind::Void:
          (this->*e.plain)();
          return 0;
        case HandlerKind::Key:
          (this->*e.key)(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam & 0xFFFF),
                         static_cast<uint32_t>((lParam >> 16) & 0xFFFF));
          return 0;
        case HandlerKind::Mouse:
          (this->*e.mouse)(static_cast<uint32_t>(wParam), point_from_data(lParam));
          return 0;
        case HandlerKind::Focus:
          (this->*e.focus)(static_cast<WindowHandle>(wParam));
          return 0;
      }
    }
  }
  // Default processing.
  switch (message) {
    case WM_CREATE:
      return OnCreate(*reinterpret_cast<const CreateParams*>(lParam));
    case WM_CLOSE:
      OnClose();
      return 0;
    default:
      return 0;
  }
}
