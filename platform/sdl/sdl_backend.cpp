// The SDL2 backend: real windows on X11 or Wayland.
//
//   [x] drivers: X11, then Wayland where a compositor's socket can be named; any other SDL
//       driver only when SDL_VIDEODRIVER names it; without a display, a message naming the one
//       tried
//   [x] windows: SDL windows, borderless unless the style has a caption or border, with the
//       programs' icon; the window handle is SDL's window id
//   [x] input: SDL key, mouse and focus events become WM_* messages with virtual-key codes,
//       key messages and their flags by Windows' rule (key_message.h); a close
//       request from the window system or the process (SDL_QUIT) becomes WM_CLOSE; focus
//       loss releases no key (SDL's own releases are dropped); on Wayland a keyboard leaving
//       the seat is no focus loss
//   [x] GL: the surface format (kSurfaceFormat) is fixed before the first window (SDL picks
//       the visual when it creates a window); pixel-format calls check a request against it;
//       SDL_GL_SetSwapInterval for the swap interval
//   [x] display modes: SDL's list for display 0; a switch makes the window fullscreen in
//       that mode (or, before the window exists, when it is created); restore leaves
//       fullscreen, which gives the desktop its own mode back
//   [x] cursor: SDL_ShowCursor (one state), SDL_WarpMouseGlobal (else SDL_WarpMouseInWindow);
//       placing it gives a mouse move at the new place
//   [x] message box: SDL_ShowSimpleMessageBox, also written to stderr; on X11, where SDL's box
//       cannot start (no core font it can use), one of our own drawn with Xlib
//   [x] a lost X display ends the process at once with a message and status 1: nothing may wait
//       on the dead connection on the way out
//   [x] interrupts are the framework's: SDL installs no signal handlers, and a wait for events
//       gives up every 100 ms to let the loop see one
//   [x] clocks: SDL's performance counter; rdtsc on x86-64
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/key_message.h"
#include "platform/sdl/sdl_gl.h"
#include "program_icon.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND) && defined(DEMO_HAVE_WAYLAND_CLIENT)
#include <wayland-client.h>
#define DEMO_WATCH_WAYLAND_SEAT 1
#endif

struct DeviceContextRecord {
  WindowHandle window;
};
struct GLContextRecord {
  SDL_GLContext context;
};

namespace {

uint32_t to_virtual_key(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + static_cast<uint32_t>(key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return '0' + static_cast<uint32_t>(key - SDLK_0);
  if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + static_cast<uint32_t>(key - SDLK_F1);
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return VK_NUMPAD0 + 1 + static_cast<uint32_t>(key - SDLK_KP_1);
  switch (key) {
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    default: return 0;
  }
}

#if defined(SDL_VIDEO_DRIVER_X11)
// Xlib calls this when the server connection breaks, and ends the process if it returns. An
// exit would run the exit-time handlers, which talk to the dead server and may wait for it for
// ever; the process ends here instead, with nothing left to put right on a display that is gone.
int display_lost(Display*) {
  static const char message[] = "platform: the connection to the X display was lost\n";
  const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
  (void)written;
  _exit(1);
}
#endif

// The extended keys whose codes say nothing of it: the right-hand Control and Alt, the keypad's
// Enter. The rest follow from their codes (key_is_extended).
bool is_extended(SDL_Keycode key, uint32_t vk) {
  return key == SDLK_RCTRL || key == SDLK_RALT || key == SDLK_KP_ENTER || key_is_extended(vk);
}

uint32_t bits_of(Uint32 format) {
  // Bytes of storage, as a display reports its depth: XRGB8888 is a 32-bit mode.
  const uint32_t bytes = SDL_BYTESPERPIXEL(format);
  return bytes ? bytes * 8 : SDL_BITSPERPIXEL(format);
}

// Where libwayland would look for a compositor: WAYLAND_DISPLAY as a path of its own, or a
// socket in XDG_RUNTIME_DIR.
bool wayland_reachable() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return (display && display[0] == '/') || (runtime && *runtime);
}

const char* nonempty_env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// What was tried when no window system could be reached, in the environment's own words.
std::string no_display_text() {
  const char* x = nonempty_env("DISPLAY");
  const char* wayland = nonempty_env("WAYLAND_DISPLAY");
  std::string text;
  if (x) text = std::string("cannot open X display \"") + x + "\"";
  if (wayland && wayland_reachable())
    text += std::string(text.empty() ? "cannot connect to Wayland display \"" : ", nor Wayland display \"") + wayland +
            "\"";
  if (text.empty()) {
    text = "no display to open a window on: DISPLAY is not set";
    text += wayland_reachable() ? std::string(" and no Wayland compositor listens in ") + std::getenv("XDG_RUNTIME_DIR")
                                : std::string(", nor WAYLAND_DISPLAY");
  }
  return text;
}

constexpr const char kWithoutADisplay[] =
    "platform: without a display, capture (dot3demo-capture when installed) draws the demo's frames into PNG files\n";

// The programs' icon on the window (the window manager's _NET_WM_ICON on X11).
void set_program_icon(SDL_Window* w) {
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(kProgramIconRgba), kProgramIconSize,
                                                         kProgramIconSize, 32, kProgramIconSize * 4,
                                                         SDL_PIXELFORMAT_RGBA32);
  if (!icon) return;
  SDL_SetWindowIcon(w, icon);
  SDL_FreeSurface(icon);
}

#if defined(DEMO_WATCH_WAYLAND_SEAT)
// Whether the compositor's seat has a keyboard, from a seat object of our own on a queue of its
// own (SDL's objects keep their listeners). A seat whose last keyboard goes away (a virtual
// keyboard that typed its keys and left) takes the keyboard focus with it, and SDL reports
// that as the window losing the focus; the window has lost nothing, and must not leave
// fullscreen for it.
class SeatKeyboardWatch {
 public:
  explicit SeatKeyboardWatch(wl_display* display) : display_(display) {
    queue_ = wl_display_create_queue(display);
    wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    if (!queue_ || !wrapper_) return;
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper_), queue_);
    registry_ = wl_display_get_registry(wrapper_);
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    wl_display_roundtrip_queue(display_, queue_);  // the globals
    wl_display_roundtrip_queue(display_, queue_);  // the seat's capabilities
  }
  ~SeatKeyboardWatch() {
    if (seat_) wl_seat_destroy(seat_);
    if (registry_) wl_registry_destroy(registry_);
    if (wrapper_) wl_proxy_wrapper_destroy(wrapper_);
    if (queue_) wl_event_queue_destroy(queue_);
  }
  SeatKeyboardWatch(const SeatKeyboardWatch&) = delete;
  SeatKeyboardWatch& operator=(const SeatKeyboardWatch&) = delete;

  // What the compositor says now: a round trip, so that a change it sent with the focus loss
  // (or just after it) has arrived.
  bool seat_has_keyboard() {
    if (!seat_) return true;
    if (wl_display_roundtrip_queue(display_, queue_) < 0) return true;
    return keyboard_;
  }

 private:
  static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* self = static_cast<SeatKeyboardWatch*>(data);
    if (self->seat_ || std::strcmp(interface, wl_seat_interface.name) != 0) return;
    self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    wl_seat_add_listener(self->seat_, &kSeatListener, self);
  }
  static void global_remove(void*, wl_registry*, uint32_t) {}
  static void capabilities(void* data, wl_seat*, uint32_t caps) {
    static_cast<SeatKeyboardWatch*>(data)->keyboard_ = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  }
  static void seat_name(void*, wl_seat*, const char*) {}
  static constexpr wl_registry_listener kRegistryListener = {&global, &global_remove};
  static constexpr wl_seat_listener kSeatListener = {&capabilities, &seat_name};

  wl_display* display_;
  wl_event_queue* queue_ = nullptr;
  wl_display* wrapper_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  bool keyboard_ = true;
};
#endif

class SdlBackend final : public Backend {
 public:
  SdlBackend() {
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");  // focus loss is the window's business
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Asked for nothing in particular, SDL would try every driver it has and fall back to one
    // without a screen when the window system cannot be reached; the demo would then run on,
    // unseen. So only the window systems are tried (the others are used when asked for by
    // name), and Wayland only where a compositor's socket can be named at all: libwayland
    // prints a line of its own when it cannot.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const bool chosen = asked && *asked;
    if (!chosen) SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland_reachable() ? "x11,wayland" : "x11");
    if (start_sdl_video() != 0) {
      if (chosen && std::strcmp(asked, "x11") == 0 && nonempty_env("DISPLAY"))
        std::fprintf(stderr, "platform: cannot open X display \"%s\"\n", nonempty_env("DISPLAY"));
      else if (chosen)
        std::fprintf(stderr, "platform: cannot start SDL's %s video: %s\n", asked, SDL_GetError());
      else
        std::fprintf(stderr, "platform: %s\n%s", no_display_text().c_str(), kWithoutADisplay);
      return;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    ready_ = true;
#if defined(SDL_VIDEO_DRIVER_X11)
    x11_ = driver && std::strcmp(driver, "x11") == 0;
    if (x11_) {
      XSetIOErrorHandler(&display_lost);
      // A write to a server that has gone is then an error Xlib reports, not a signal that
      // ends the process without a word.
      std::signal(SIGPIPE, SIG_IGN);
    }
#endif
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);  // the raw window-system events (see translate_all)
    // However the process ends (an exit from deep inside a reader among the ways), SDL's
    // shutdown gives the display its own mode back.
    std::atexit(SDL_Quit);
    request_demo_gl_surface();
  }

  ~SdlBackend() override {
#if defined(DEMO_WATCH_WAYLAND_SEAT)
    seat_.reset();  // while SDL's display connection is still open
#endif
    for (auto& w : windows_) SDL_DestroyWindow(w.second);
    if (ready_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  const char* name() const override { return "sdl"; }

  WindowHandle create_window(const CreateParams& cs) override {
    if (!ready_) return 0;
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (!(cs.style & (WS_CAPTION | WS_BORDER | WS_THICKFRAME))) flags |= SDL_WINDOW_BORDERLESS;
    SDL_Window* w = SDL_CreateWindow(cs.title, cs.x, cs.y, cs.cx, cs.cy, flags);
    if (!w) {
      // No GL on this display (an X server without GLX): a window all the same, whose pixel
      // format calls then fail, so that the user can be told in it.
      std::fprintf(stderr, "platform: no GL window: %s\n", SDL_GetError());
      w = SDL_CreateWindow(cs.title, cs.x, cs.y, cs.cx, cs.cy, flags & ~SDL_WINDOW_OPENGL);
    }
    if (!w) {
      std::fprintf(stderr, "platform: cannot create the window: %s\n", SDL_GetError());
      return 0;
    }
    set_program_icon(w);
    watch_wayland_seat(w);
    const WindowHandle h = SDL_GetWindowID(w);
    windows_[h] = w;
    if (has_pending_mode_) enter_fullscreen(w);
    return h;
  }

  void destroy_window(WindowHandle window) override {
    SDL_Window* w = find(window);
    if (!w) return;
    windows_.erase(window);
    SDL_DestroyWindow(w);
  }

  void show_window(WindowHandle window, bool show) override {
    if (SDL_Window* w = find(window)) show ? SDL_ShowWindow(w) : SDL_HideWindow(w);
  }

  bool set_foreground(WindowHandle window) override {
    SDL_Window* w = find(window);
    if (!w) return false;
    SDL_RaiseWindow(w);
    return true;
  }

  void set_focus(WindowHandle window) override {
    if (SDL_Window* w = find(window)) SDL_SetWindowInputFocus(w);
  }

  void move_window(WindowHandle window, const Rect& rect, bool) override {
    SDL_Window* w = find(window);
    if (!w) return;
    SDL_SetWindowSize(w, rect.width(), rect.height());
    SDL_SetWindowPosition(w, rect.left, rect.top);
  }

  Rect window_rect(WindowHandle window) override {
    SDL_Window* w = find(window);
    if (!w) return Rect{0, 0, 0, 0};
    int x = 0, y = 0, cx = 0, cy = 0;
    SDL_GetWindowPosition(w, &x, &y);
    SDL_GetWindowSize(w, &cx, &cy);
    return Rect{x, y, x + cx, y + cy};
  }

  void pump_events(std::deque<Message>& queue) override {
    std::vector<Polled> batch;
    SDL_Event e;
    while (SDL_PollEvent(&e)) batch.push_back(polled(e));
    translate_all(batch, queue);
  }

  void wait_events(std::deque<Message>& queue) override {
    std::vector<Polled> batch;
    SDL_Event e;
    while (!SDL_WaitEventTimeout(&e, 100))
      if (platform_interrupt_status()) return;
    batch.push_back(polled(e));
    while (SDL_PollEvent(&e)) batch.push_back(polled(e));
    translate_all(batch, queue);
  }

  DeviceContext get_dc(WindowHandle window) override {
    if (!find(window)) return nullptr;
    return new DeviceContextRecord{window};
  }

  void release_dc(WindowHandle, DeviceContext dc) override { delete dc; }

  // A window without GL (a display without GLX) has no pixel format at all.
  int choose_pixel_format(DeviceContext dc, const PixelFormatDescriptor* pfd) override {
    if (!dc || !has_gl(dc->window)) return 0;
    return Backend::choose_pixel_format(dc, pfd);
  }

  // What the window's surface really has, once a context is current on it; before that, what
  // was asked of SDL.
  int describe_pixel_format(DeviceContext dc, int format, PixelFormatDescriptor* pfd) override {
    if (!dc || !has_gl(dc->window)) return 0;
    const int count = Backend::describe_pixel_format(dc, format, pfd);
    if (count && pfd && SDL_GL_GetCurrentWindow() == find(dc->window) && SDL_GL_GetCurrentContext()) {
      int depth = 0, stencil = 0, doubleBuffer = 0;
      SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
      SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencil);
      SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &doubleBuffer);
      pfd->depthBits = static_cast<uint8_t>(depth);
      pfd->stencilBits = static_cast<uint8_t>(stencil);
      if (!doubleBuffer) pfd->flags &= ~PFD_DOUBLEBUFFER;
    }
    return count;
  }

  bool set_pixel_format(DeviceContext dc, int format, const PixelFormatDescriptor*) override {
    return dc && has_gl(dc->window) && format == 1;
  }

  GLContextHandle create_context(DeviceContext dc) override {
    SDL_Window* w = dc ? find(dc->window) : nullptr;
    if (!w) return nullptr;
    SDL_GLContext c = SDL_GL_CreateContext(w);
    if (!c) {
      std::fprintf(stderr, "platform: cannot create the GL context: %s\n", SDL_GetError());
      return nullptr;
    }
    return new GLContextRecord{c};
  }

  bool make_current(DeviceContext dc, GLContextHandle context) override {
    if (!context) return SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr) == 0;
    SDL_Window* w = dc ? find(dc->window) : nullptr;
    return w && SDL_GL_MakeCurrent(w, context->context) == 0;
  }

  bool delete_context(GLContextHandle context) override {
    if (!context) return false;
    SDL_GL_DeleteContext(context->context);
    delete context;
    return true;
  }

  bool swap_buffers(DeviceContext dc) override {
    SDL_Window* w = dc ? find(dc->window) : nullptr;
    if (!w) return false;
    SDL_GL_SwapWindow(w);
    return true;
  }

  bool set_swap_interval(int interval) override { return SDL_GL_SetSwapInterval(interval) == 0; }

  const char* window_system_extensions(DeviceContext) override { return nullptr; }

  bool enum_display_mode(uint32_t n, DisplayMode* mode) override {
    SDL_DisplayMode m;
    if (!ready_ || n >= static_cast<uint32_t>(SDL_GetNumDisplayModes(0)) || SDL_GetDisplayMode(0, static_cast<int>(n), &m) != 0)
      return false;
    *mode = DisplayMode{bits_of(m.format), static_cast<uint32_t>(m.w), static_cast<uint32_t>(m.h),
                        static_cast<uint32_t>(m.refresh_rate)};
    return true;
  }

  bool change_display_mode(const DisplayMode* mode) override {
    if (!ready_) return false;
    if (!mode) {
      has_pending_mode_ = false;
      for (auto& w : windows_) SDL_SetWindowFullscreen(w.second, 0);
      return true;
    }
    // Back to the SDL record the mode came from.
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
      SDL_DisplayMode m;
      if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
      if (bits_of(m.format) == mode->bitsPerPixel && static_cast<uint32_t>(m.w) == mode->width &&
          static_cast<uint32_t>(m.h) == mode->height && static_cast<uint32_t>(m.refresh_rate) == mode->frequency) {
        pending_mode_ = m;
        has_pending_mode_ = true;
        bool ok = true;
        for (auto& w : windows_) ok = enter_fullscreen(w.second) && ok;
        return ok;
      }
    }
    return false;
  }

  void show_cursor(bool show) override { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }
  bool cursor_visible() override { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }
  // Placing the cursor is a mouse move like any other: the window system reports the warp as
  // pointer motion (X11 does), and where it cannot place the pointer on the screen (the
  // offscreen driver, Wayland) SDL can still place it inside one of our windows and then
  // reports the motion itself.
  void set_cursor_pos(int32_t x, int32_t y) override {
    if (!ready_ || SDL_WarpMouseGlobal(x, y) == 0) return;
    for (auto& w : windows_) {
      const Rect r = window_rect(w.first);
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
        SDL_WarpMouseInWindow(w.second, x - r.left, y - r.top);
        return;
      }
    }
  }

  int message_box(WindowHandle owner, const char* text, const char* caption, uint32_t) override {
    std::fprintf(stderr, "%s\n%s\n", caption, text);
    SDL_Window* w = find(owner);
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, w) == 0) return IDOK;
    const std::string why = SDL_GetError();
#if defined(SDL_VIDEO_DRIVER_X11)
    if (x11_) {
      SDL_SysWMinfo info;
      SDL_VERSION(&info.version);
      const unsigned long xOwner = w && SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11
                                       ? static_cast<unsigned long>(info.info.x11.window)
                                       : 0;
      if (x11_message_box(text, caption, xOwner)) return IDOK;
    }
#endif
    std::fprintf(stderr, "platform: the message box could not be shown: %s\n", why.c_str());
    return IDOK;
  }

  int64_t performance_frequency() override { return static_cast<int64_t>(SDL_GetPerformanceFrequency()); }
  int64_t performance_counter() override { return static_cast<int64_t>(SDL_GetPerformanceCounter()); }
  uint64_t time_stamp_counter() override {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    // Nanoseconds from the monotonic clock, standing in for cycles.
    return static_cast<uint64_t>(static_cast<unsigned __int128>(SDL_GetPerformanceCounter()) * 1000000000u /
                                 SDL_GetPerformanceFrequency());
#endif
  }

 private:
  SDL_Window* find(WindowHandle h) {
    auto it = windows_.find(h);
    return it == windows_.end() ? nullptr : it->second;
  }

  bool has_gl(WindowHandle h) {
    SDL_Window* w = find(h);
    return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_OPENGL);
  }

  void watch_wayland_seat(SDL_Window* w) {
#if defined(DEMO_WATCH_WAYLAND_SEAT)
    if (seat_) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_WAYLAND && info.info.wl.display)
      seat_.reset(new SeatKeyboardWatch(info.info.wl.display));
#else
    (void)w;
#endif
  }

  // A focus loss that is the seat's keyboard going away, not the window's.
  bool keyboard_left_the_seat() {
#if defined(DEMO_WATCH_WAYLAND_SEAT)
    return seat_ && !seat_->seat_has_keyboard();
#else
    return false;
#endif
  }

  bool enter_fullscreen(SDL_Window* w) {
    if (SDL_SetWindowDisplayMode(w, &pending_mode_) != 0) return false;
    return SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN) == 0;
  }

  // An event as polled, with what its raw X event said (the raw event lives only until the next
  // poll): the type (0 when none), the X key code and the X time.
  struct Polled {
    SDL_Event e;
    int xType;
    unsigned keycode;
    unsigned long time;
  };

  static Polled polled(const SDL_Event& e) {
    Polled p{e, 0, 0, 0};
#if defined(SDL_VIDEO_DRIVER_X11)
    if (e.type == SDL_SYSWMEVENT && e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11) {
      const XEvent& x = e.syswm.msg->msg.x11.event;
      p.xType = x.type;
      if (x.type == KeyPress || x.type == KeyRelease) {
        p.keycode = x.xkey.keycode;
        p.time = x.xkey.time;
      }
    }
#endif
    return p;
  }

  // When a window loses the keyboard focus SDL first releases every key it holds down, then
  // reports the loss. The system's handlers expect what Windows does: a key held at that moment
  // stays down until its own key-up arrives. So the key-ups of a window that come straight
  // before its focus loss are dropped (a real release in the same instant goes with them, as
  // its key-up would go to the window that took the focus on Windows). SDL then counts those
  // keys as up and reports nothing when one is released after the focus has come back; on X11
  // the raw release event stands in for that key-up.
  void translate_all(const std::vector<Polled>& batch, std::deque<Message>& queue) {
    for (size_t i = 0; i < batch.size(); ++i) {
      const SDL_Event& e = batch[i].e;
      if (batch[i].xType) {
        raw_key_event(batch, i, queue);
      } else if (released_by_focus_loss(batch, i)) {
        auto code = keycodes_.find(e.key.keysym.scancode);
        if (code != keycodes_.end()) held_[code->second] = HeldKey{e.key.keysym, e.key.windowID};
      } else {
        if (e.type == SDL_KEYDOWN) forget_held(e.key.keysym.scancode);
        translate(e, queue);
      }
    }
  }

  // (A keyboard that left the seat has let go of its keys: those key-ups stay.)
  bool released_by_focus_loss(const std::vector<Polled>& batch, size_t i) {
    if (batch[i].e.type != SDL_KEYUP) return false;
    const Uint32 window = batch[i].e.key.windowID;
    while (i < batch.size() && batch[i].e.type == SDL_KEYUP && batch[i].e.key.windowID == window) ++i;
    return i < batch.size() && batch[i].e.type == SDL_WINDOWEVENT &&
           batch[i].e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && batch[i].e.window.windowID == window &&
           !keyboard_left_the_seat();
  }

  void raw_key_event(const std::vector<Polled>& batch, size_t i, std::deque<Message>& queue) {
#if defined(SDL_VIDEO_DRIVER_X11)
    const Polled& raw = batch[i];
    const Polled* next = i + 1 < batch.size() ? &batch[i + 1] : nullptr;
    // SDL turns the raw event into its own straight after it: learn each key's X code.
    if (raw.xType == KeyPress && next && next->e.type == SDL_KEYDOWN) keycodes_[next->e.key.keysym.scancode] = raw.keycode;
    if (raw.xType != KeyRelease) return;
    auto held = held_.find(raw.keycode);
    if (held == held_.end()) return;
    // An auto-repeat is a release straight followed by a press of the key at the same time.
    if (next && next->xType == KeyPress && next->keycode == raw.keycode && next->time == raw.time) return;
    SDL_Event up{};
    up.type = SDL_KEYUP;
    up.key.type = SDL_KEYUP;
    up.key.state = SDL_RELEASED;
    up.key.windowID = held->second.window;
    up.key.keysym = held->second.keysym;
    up.key.keysym.mod = static_cast<Uint16>(SDL_GetModState());
    held_.erase(held);
    translate(up, queue);
#else
    (void)batch, (void)i, (void)queue;
#endif
  }

  void forget_held(SDL_Scancode scancode) {
    auto code = keycodes_.find(scancode);
    if (code != keycodes_.end()) held_.erase(code->second);
  }

  void translate(const SDL_Event& e, std::deque<Message>& queue) {
    switch (e.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const uint32_t vk = to_virtual_key(e.key.keysym.sym);
        if (!vk) return;
        const KeyMessage m = keyRule_.translate(KeyEvent{vk, e.type == SDL_KEYDOWN, e.key.repeat != 0,
                                                         (e.key.keysym.mod & KMOD_ALT) != 0,
                                                         is_extended(e.key.keysym.sym, vk)});
        queue.push_back(Message{e.key.windowID, m.message, vk, make_key_data(1, m.flags)});
        return;
      }
      case SDL_MOUSEMOTION:
        queue.push_back(Message{e.motion.windowID, WM_MOUSEMOVE, (e.motion.state & SDL_BUTTON_LMASK) ? 1u : 0u,
                                make_point_data(e.motion.x, e.motion.y)});
        return;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.button != SDL_BUTTON_LEFT) return;
        queue.push_back(Message{e.button.windowID, e.type == SDL_MOUSEBUTTONDOWN ? WM_LBUTTONDOWN : WM_LBUTTONUP,
                                e.type == SDL_MOUSEBUTTONDOWN ? 1u : 0u, make_point_data(e.button.x, e.button.y)});
        return;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          if (!keyboard_left_the_seat()) queue.push_back(Message{e.window.windowID, WM_KILLFOCUS, 0, 0});
        }
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
          queue.push_back(Message{e.window.windowID, WM_SETFOCUS, 0, 0});
        else if (e.window.event == SDL_WINDOWEVENT_CLOSE)
          queue.push_back(Message{e.window.windowID, WM_CLOSE, 0, 0});
        return;
      case SDL_QUIT:
        // An interrupt or the session ending: close every window in order, as a close request.
        for (auto& w : windows_) queue.push_back(Message{w.first, WM_CLOSE, 0, 0});
        return;
      default:
        return;
    }
  }

  struct HeldKey {
    SDL_Keysym keysym;
    Uint32 window;
  };

  bool ready_ = false;
  bool x11_ = false;  // on SDL's X11 driver
  KeyMessageRule keyRule_;
  std::map<WindowHandle, SDL_Window*> windows_;
  std::map<SDL_Scancode, unsigned> keycodes_;  // the X key code of each key pressed so far
  std::map<unsigned, HeldKey> held_;           // by X key code: keys held through a focus loss
#if defined(DEMO_WATCH_WAYLAND_SEAT)
  std::unique_ptr<SeatKeyboardWatch> seat_;
#endif
  SDL_DisplayMode pending_mode_{};
  bool has_pending_mode_ = false;
};

}  // namespace

Backend* make_native_backend() { return new SdlBackend; }
