// The headless backend: everything a test or a capture needs, no display.
//
//   [x] windows: plain records, each with an offscreen GL surface (platform/offscreen_gl.h: SDL's
//       offscreen driver on Linux, a WGL pbuffer on Windows)
//   [x] input: injected through headless.h, queued as messages
//   [x] GL: real contexts on the offscreen surfaces; swaps counted, optionally read back
//   [x] swap like a display's swap chain: a fence per frame, and each swap waits for the frame
//       from two swaps before, so at most two frames are in flight (glFinish without fences)
//   [x] display modes: a list the test sets; switches and restores recorded
//   [x] cursor: a visibility state and a position, recorded; placing it over a window is a
//       mouse move there
//   [x] message box: recorded, answered with OK at once
//   [x] clocks: virtual time in nanoseconds, advanced by the test (and a step per
//       performance counter read)
//   [x] a call log of the calls whose order matters
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "platform/backend.h"
#include "platform/headless/headless.h"
#include "platform/key_message.h"
#include "platform/offscreen_gl.h"

struct DeviceContextRecord {
  WindowHandle window;
};
// The sync entry points, looked up once per context; null where the driver has no fences.
struct FenceEntryPoints {
  PFNGLFENCESYNCPROC fenceSync = nullptr;
  PFNGLCLIENTWAITSYNCPROC clientWaitSync = nullptr;
  PFNGLDELETESYNCPROC deleteSync = nullptr;
};
struct GLContextRecord {
  OffscreenContext* context;
  bool fencesLookedUp = false;
  FenceEntryPoints fences;
  // The fences of the last two frames presented with this context, older first; null for none.
  GLsync inFlight[2] = {nullptr, nullptr};
};

namespace {

struct Window {
  HeadlessWindow record;
  OffscreenSurface* surface = nullptr;
  int pixelFormat = 0;
  PixelFormatDescriptor request{};
};

// Input a test has queued, delivered the next time the loop looks.
struct PendingInput {
  enum Kind { Key, Mouse, Button, FocusLost } kind;
  uint32_t message;
  uint64_t wParam;
  int64_t lParam;
  WindowHandle window = 0;  // 0: the window taking input when it is delivered
};

class HeadlessBackend;
HeadlessBackend* instance = nullptr;

std::string mode_text(const DisplayMode& m) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%ux%ux%u@%u", m.width, m.height, m.bitsPerPixel, m.frequency);
  return buf;
}

class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend() {
    instance = this;
    reset();
  }
  ~HeadlessBackend() override {
    for (auto& w : windows_) offscreen_surface_destroy(w.second.surface);
    instance = nullptr;
  }

  void reset() {
    for (auto& w : windows_) offscreen_surface_destroy(w.second.surface);
    windows_.clear();
    pending_.clear();
    modes_ = {DisplayMode{32, 1024, 768, 60}};
    stored_ = modes_[0];
    current_ = stored_;
    switched_ = false;
    switchResult_ = true;
    cursorVisible_ = true;
    cursor_ = Point{0, 0};
    perfFrequency_ = 10000000;
    ticksPerSecond_ = 3000000000ull;
    stepNs_ = 1000000;
    nowNs_ = 0;
    calls_.clear();
    boxes_.clear();
    focused_ = 0;
    failCreate_ = false;
    formatOffered_ = true;
    offeredDepth_ = 24;
    offeredStencil_ = 8;
    failContext_ = false;
    keyRule_ = KeyMessageRule{};
    altDown_ = false;
    leftButtonDown_ = false;
    before_ = nullptr;
    after_ = nullptr;
    closeAfter_ = -1;
    frames_ = 0;
    keepFrames_ = false;
    lastFrame_.clear();
    lastWidth_ = lastHeight_ = 0;
    liveContexts_ = 0;
    current_context_ = false;
    currentRecord_ = nullptr;
  }

  const char* name() const override { return "headless"; }

  // ---- windows ----
  WindowHandle create_window(const CreateParams& cs) override {
    log("create_window " + std::string(cs.title ? cs.title : ""));
    if (failCreate_) return 0;
    const WindowHandle h = nextHandle_++;
    Window& w = windows_[h];
    w.record = HeadlessWindow{cs.className ? cs.className : "", cs.title ? cs.title : "", cs.style, cs.exStyle,
                              Rect{cs.x, cs.y, cs.x + cs.cx, cs.y + cs.cy}, (cs.style & WS_VISIBLE) != 0, false,
                              false};
    w.surface = offscreen_surface_create(cs.cx, cs.cy);
    return h;
  }

  void destroy_window(WindowHandle window) override {
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    log("destroy_window");
    offscreen_surface_destroy(it->second.surface);
    windows_.erase(it);
    if (focused_ == window) focused_ = 0;
  }

  void show_window(WindowHandle window, bool show) override {
    log(show ? "show_window" : "hide_window");
    if (Window* w = find(window)) w->record.visible = show;
  }

  bool set_foreground(WindowHandle window) override {
    log("set_foreground");
    Window* w = find(window);
    if (!w) return false;
    for (auto& other : windows_) other.second.record.foreground = false;
    w->record.foreground = true;
    return true;
  }

  void set_focus(WindowHandle window) override {
    log("set_focus");
    if (!find(window)) return;
    for (auto& other : windows_) other.second.record.focused = false;
    find(window)->record.focused = true;
    focused_ = window;
  }

  void move_window(WindowHandle window, const Rect& rect, bool repaint) override {
    char buf[96];
    std::snprintf(buf, sizeof buf, "move_window %d %d %d %d%s", rect.left, rect.top, rect.right, rect.bottom,
                  repaint ? " repaint" : "");
    log(buf);
    if (Window* w = find(window)) w->record.rect = rect;
  }

  Rect window_rect(WindowHandle window) override {
    Window* w = find(window);
    return w ? w->record.rect : Rect{0, 0, 0, 0};
  }

  // ---- input ----
  void pump_events(std::deque<Message>& queue) override {
    for (const PendingInput& in : pending_) {
      const WindowHandle target = in.window ? in.window : input_window();
      if (!target || !windows_.count(target)) continue;
      queue.push_back(Message{target, in.message, in.wParam, in.lParam});
      if (in.kind == PendingInput::FocusLost) {
        for (auto& other : windows_) other.second.record.focused = false;
        focused_ = 0;
      }
    }
    pending_.clear();
  }

  // Nothing will ever arrive by itself: an idle loop with nothing to wait for would hang, so
  // the wait ends with a close request to every window.
  void wait_events(std::deque<Message>& queue) override {
    pump_events(queue);
    if (queue.empty())
      for (auto& w : windows_) queue.push_back(Message{w.first, WM_CLOSE, 0, 0});
  }

  void before_idle(long turn) override {
    if (closeAfter_ >= 0 && turn == closeAfter_) {
      if (CWinApp* app = platform_app())
        if (app->m_pMainWnd) app->m_pMainWnd->PostMessage(WM_CLOSE);
    }
    if (before_) before_(turn);
  }
  void after_idle(long turn) override {
    if (after_) after_(turn);
  }

  // ---- device context and GL ----
  DeviceContext get_dc(WindowHandle window) override {
    log("get_dc");
    return find(window) ? new DeviceContextRecord{window} : nullptr;
  }

  void release_dc(WindowHandle, DeviceContext dc) override {
    log("release_dc");
    delete dc;
  }

  int choose_pixel_format(DeviceContext dc, const PixelFormatDescriptor* pfd) override {
    log("choose_pixel_format");
    if (!dc || !find(dc->window) || !formatOffered_) return 0;
    // As a driver's closest match: the one format, whatever depth and stencil bits it has.
    return Backend::choose_pixel_format(dc, pfd);
  }

  int describe_pixel_format(DeviceContext dc, int format, PixelFormatDescriptor* pfd) override {
    if (!formatOffered_) return 0;
    const int count = Backend::describe_pixel_format(dc, format, pfd);
    if (count && pfd) {
      pfd->depthBits = offeredDepth_;
      pfd->stencilBits = offeredStencil_;
    }
    return count;
  }

  bool set_pixel_format(DeviceContext dc, int format, const PixelFormatDescriptor* pfd) override {
    log("set_pixel_format " + std::to_string(format));
    Window* w = dc ? find(dc->window) : nullptr;
    if (!w || format != 1 || w->pixelFormat != 0) return false;
    w->pixelFormat = format;
    if (pfd) w->request = *pfd;
    return true;
  }

  GLContextHandle create_context(DeviceContext dc) override {
    log("create_context");
    Window* w = dc ? find(dc->window) : nullptr;
    if (!w || !w->surface || w->pixelFormat == 0 || failContext_) return nullptr;
    // Creating leaves no context current; a current one drops its fences first.
    if (currentRecord_) {
      retire_fences(*currentRecord_);
      currentRecord_ = nullptr;
    }
    current_context_ = false;
    OffscreenContext* c = offscreen_context_create(w->surface);
    if (!c) return nullptr;
    ++liveContexts_;
    GLContextRecord* record = new GLContextRecord;
    record->context = c;
    return record;
  }

  bool make_current(DeviceContext dc, GLContextHandle context) override {
    if (currentRecord_ && currentRecord_ != context) retire_fences(*currentRecord_);
    currentRecord_ = nullptr;
    if (!context) {
      log("make_current none");
      current_context_ = false;
      offscreen_make_current(nullptr, nullptr);
      return true;
    }
    log("make_current");
    Window* w = dc ? find(dc->window) : nullptr;
    if (!w || !w->surface) return false;
    current_context_ = offscreen_make_current(w->surface, context->context);
    if (current_context_) currentRecord_ = context;
    return current_context_;
  }

  bool delete_context(GLContextHandle context) override {
    log("delete_context");
    if (!context) return false;
    // The current context drops its fences first; one that is not current takes them with it.
    if (context == currentRecord_) {
      retire_fences(*context);
      currentRecord_ = nullptr;
      current_context_ = false;
    }
    offscreen_context_delete(context->context);
    delete context;
    --liveContexts_;
    return true;
  }

  bool swap_buffers(DeviceContext dc) override {
    Window* w = dc ? find(dc->window) : nullptr;
    if (!w || !w->surface) return false;
    if (keepFrames_ && current_context_) read_back(w);
    offscreen_surface_swap(w->surface);
    // Swapping an offscreen pbuffer hands nothing to the driver, which would then queue frame
    // after frame; a display's swap chain submits each one and holds the program back while
    // the driver is two frames behind, so the time between swaps is what a frame costs.
    if (current_context_ && currentRecord_) limit_frames_in_flight(*currentRecord_);
    ++frames_;
    return true;
  }

  // Recorded only: an offscreen surface has no display to wait for.
  bool set_swap_interval(int interval) override {
    log("swap_interval " + std::to_string(interval));
    return true;
  }

  const char* window_system_extensions(DeviceContext) override { return nullptr; }

  // ---- display modes ----
  bool enum_display_mode(uint32_t n, DisplayMode* mode) override {
    if (n >= modes_.size()) return false;
    *mode = modes_[n];
    return true;
  }

  bool change_display_mode(const DisplayMode* mode) override {
    if (!mode) {
      log("change_display_mode restore");
      current_ = stored_;
      switched_ = false;
      return true;
    }
    log("change_display_mode " + mode_text(*mode));
    bool listed = false;
    for (const DisplayMode& m : modes_)
      listed = listed || std::memcmp(&m, mode, sizeof m) == 0;
    if (!listed || !switchResult_) return false;
    current_ = *mode;
    switched_ = true;
    return true;
  }

  // ---- cursor and message box ----
  void show_cursor(bool show) override {
    log(show ? "show_cursor 1" : "show_cursor 0");
    cursorVisible_ = show;
  }
  bool cursor_visible() override { return cursorVisible_; }
  void set_cursor_pos(int32_t x, int32_t y) override {
    log("set_cursor_pos " + std::to_string(x) + " " + std::to_string(y));
    cursor_ = Point{x, y};
    // As on Windows, the cursor arriving somewhere is a mouse move for the window under it
    // (the newest visible window holding the point), in that window's client coordinates.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
      const HeadlessWindow& w = it->second.record;
      if (!w.visible || x < w.rect.left || x >= w.rect.right || y < w.rect.top || y >= w.rect.bottom) continue;
      queue_input(PendingInput{PendingInput::Mouse, WM_MOUSEMOVE, buttons(), make_point_data(x - w.rect.left, y - w.rect.top), it->first});
      return;
    }
  }

  int message_box(WindowHandle owner, const char* text, const char* caption, uint32_t type) override {
    log("message_box " + std::string(caption));
    boxes_.push_back(HeadlessMessageBox{owner, text, caption, type, cursorVisible_});
    return IDOK;
  }

  // ---- clocks ----
  int64_t performance_frequency() override { return perfFrequency_; }
  int64_t performance_counter() override {
    nowNs_ += stepNs_;
    return static_cast<int64_t>(static_cast<unsigned __int128>(nowNs_) * static_cast<uint64_t>(perfFrequency_) /
                                1000000000u);
  }
  uint64_t time_stamp_counter() override {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(nowNs_) * ticksPerSecond_ / 1000000000u);
  }

  // ---- controls ----
  void queue_input(PendingInput in) { pending_.push_back(in); }

  Window* find(WindowHandle h) {
    auto it = windows_.find(h);
    return it == windows_.end() ? nullptr : &it->second;
  }
  uint32_t buttons() const { return leftButtonDown_ ? MK_LBUTTON : 0; }

  void queue_key(uint32_t vk, bool down, bool alt, bool repeat) {
    if (vk == VK_MENU) altDown_ = down;
    const KeyMessage m = keyRule_.translate(KeyEvent{vk, down, repeat, alt || altDown_, key_is_extended(vk)});
    queue_input(PendingInput{PendingInput::Key, m.message, vk, make_key_data(1, m.flags)});
  }

  WindowHandle newest() const { return windows_.empty() ? 0 : windows_.rbegin()->first; }
  WindowHandle input_window() const { return focused_ && windows_.count(focused_) ? focused_ : newest(); }

  void log(const std::string& line) { calls_.push_back(line); }

  // ---- frames in flight ----
  static bool lists_extension(const char* name) {
    const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const size_t length = std::strlen(name);
    for (const char* p = list; p && (p = std::strstr(p, name)) != nullptr; p += length)
      if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0')) return true;
    return false;
  }

  static void look_up_fences(GLContextRecord& c) {
    c.fencesLookedUp = true;
    int major = 0, minor = 0;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!version || std::sscanf(version, "%d.%d", &major, &minor) != 2) return;
    if ((major < 3 || (major == 3 && minor < 2)) && !lists_extension("GL_ARB_sync")) return;
    FenceEntryPoints f;
    f.fenceSync = reinterpret_cast<PFNGLFENCESYNCPROC>(platform_gl_proc_address("glFenceSync"));
    f.clientWaitSync = reinterpret_cast<PFNGLCLIENTWAITSYNCPROC>(platform_gl_proc_address("glClientWaitSync"));
    f.deleteSync = reinterpret_cast<PFNGLDELETESYNCPROC>(platform_gl_proc_address("glDeleteSync"));
    if (f.fenceSync && f.clientWaitSync && f.deleteSync) c.fences = f;
  }

  // With c current: a fence after the frame just presented, then the wait for the frame from
  // two swaps before. Without fences, the frame is finished before the swap returns.
  static void limit_frames_in_flight(GLContextRecord& c) {
    if (!c.fencesLookedUp) look_up_fences(c);
    const FenceEntryPoints& f = c.fences;
    if (!f.fenceSync) {
      glFinish();
      return;
    }
    GLsync oldest = c.inFlight[0];
    c.inFlight[0] = c.inFlight[1];
    c.inFlight[1] = f.fenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    if (!oldest) return;
    constexpr GLuint64 kSecond = 1000000000u;
    while (f.clientWaitSync(oldest, GL_SYNC_FLUSH_COMMANDS_BIT, kSecond) == GL_TIMEOUT_EXPIRED) {
    }
    f.deleteSync(oldest);
  }

  // With c current: its fences are deleted without waiting.
  static void retire_fences(GLContextRecord& c) {
    for (GLsync& s : c.inFlight) {
      if (s && c.fences.deleteSync) c.fences.deleteSync(s);
      s = nullptr;
    }
  }

  void read_back(Window* w) {
    int width = 0, height = 0;
    offscreen_surface_size(w->surface, &width, &height);
    if (width <= 0 || height <= 0) return;
    std::vector<uint8_t> rows(static_cast<size_t>(width) * height * 4);
    GLint alignment = 4, readBuffer = GL_BACK;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    glReadBuffer(static_cast<GLenum>(readBuffer));
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    lastFrame_.resize(rows.size());
    const size_t stride = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y)  // GL rows run bottom up
      std::memcpy(&lastFrame_[static_cast<size_t>(y) * stride], &rows[static_cast<size_t>(height - 1 - y) * stride],
                  stride);
    lastWidth_ = width;
    lastHeight_ = height;
  }

  std::map<WindowHandle, Window> windows_;
  WindowHandle nextHandle_ = 1;
  WindowHandle focused_ = 0;
  std::vector<PendingInput> pending_;
  std::vector<DisplayMode> modes_;
  DisplayMode stored_{}, current_{};
  bool switched_ = false, switchResult_ = true;
  bool cursorVisible_ = true;
  Point cursor_{0, 0};
  int64_t perfFrequency_ = 0;
  uint64_t ticksPerSecond_ = 0, stepNs_ = 0, nowNs_ = 0;
  std::vector<std::string> calls_;
  std::vector<HeadlessMessageBox> boxes_;
  bool failCreate_ = false;
  bool formatOffered_ = true;  // the surfaces' one pixel format, with these bits
  uint8_t offeredDepth_ = 24, offeredStencil_ = 8;
  bool failContext_ = false;
  KeyMessageRule keyRule_;
  bool altDown_ = false;         // Alt went down through headless_key_down and has not come up
  bool leftButtonDown_ = false;  // as the mouse messages report it
  std::function<void(long)> before_, after_;
  long closeAfter_ = -1;
  int frames_ = 0;
  bool keepFrames_ = false;
  std::vector<uint8_t> lastFrame_;
  int lastWidth_ = 0, lastHeight_ = 0;
  int liveContexts_ = 0;
  bool current_context_ = false;
  GLContextRecord* currentRecord_ = nullptr;

};

// The headless backend, selecting it when nothing else has been chosen yet.
HeadlessBackend& select_headless_backend() {
  platform_use_headless();
  platform_backend();
  return *instance;
}

}  // namespace

Backend* make_headless_backend() { return new HeadlessBackend; }

void headless_reset() { select_headless_backend().reset(); }

void headless_key_down(uint32_t vk, bool alt, bool repeat) { select_headless_backend().queue_key(vk, true, alt, repeat); }
void headless_key_up(uint32_t vk, bool alt) { select_headless_backend().queue_key(vk, false, alt, false); }

void headless_mouse_move(int32_t x, int32_t y) {
  HeadlessBackend& b = select_headless_backend();
  b.queue_input(PendingInput{PendingInput::Mouse, WM_MOUSEMOVE, b.buttons(), make_point_data(x, y)});
}

void headless_left_button(bool down, int32_t x, int32_t y) {
  HeadlessBackend& b = select_headless_backend();
  b.leftButtonDown_ = down;
  b.queue_input(PendingInput{PendingInput::Button, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, b.buttons(),
                             make_point_data(x, y)});
}

void headless_focus_lost() { select_headless_backend().queue_input(PendingInput{PendingInput::FocusLost, WM_KILLFOCUS, 0, 0}); }

void headless_set_display_modes(const std::vector<DisplayMode>& modes) {
  HeadlessBackend& b = select_headless_backend();
  b.modes_ = modes;
  if (!modes.empty()) b.stored_ = modes[0];
  if (!b.switched_) b.current_ = b.stored_;
}

void headless_set_mode_switch_result(bool ok) { select_headless_backend().switchResult_ = ok; }
DisplayMode headless_display_mode() { return select_headless_backend().current_; }
bool headless_display_switched() { return select_headless_backend().switched_; }

void headless_set_clocks(int64_t performanceFrequency, uint64_t ticksPerSecond, uint64_t stepNanoseconds) {
  HeadlessBackend& b = select_headless_backend();
  b.perfFrequency_ = performanceFrequency;
  b.ticksPerSecond_ = ticksPerSecond;
  b.stepNs_ = stepNanoseconds;
}
void headless_advance_clock(uint64_t nanoseconds) { select_headless_backend().nowNs_ += nanoseconds; }

const std::vector<HeadlessMessageBox>& headless_message_boxes() { return select_headless_backend().boxes_; }
const std::vector<std::string>& headless_calls() { return select_headless_backend().calls_; }
void headless_clear_calls() { select_headless_backend().calls_.clear(); }

const HeadlessWindow* headless_window(WindowHandle window) {
  Window* w = select_headless_backend().find(window);
  return w ? &w->record : nullptr;
}

bool headless_cursor_visible() { return select_headless_backend().cursorVisible_; }
Point headless_cursor_pos() { return select_headless_backend().cursor_; }

const PixelFormatDescriptor* headless_pixel_format_request(WindowHandle window) {
  Window* w = select_headless_backend().find(window);
  return w && w->pixelFormat ? &w->request : nullptr;
}
int headless_live_contexts() { return select_headless_backend().liveContexts_; }
bool headless_context_current() { return select_headless_backend().current_context_; }

int headless_frames_presented() { return select_headless_backend().frames_; }
void headless_keep_frames(bool keep) { select_headless_backend().keepFrames_ = keep; }
bool headless_last_frame(std::vector<uint8_t>* rgba, int* width, int* height) {
  HeadlessBackend& b = select_headless_backend();
  if (b.lastFrame_.empty()) return false;
  *rgba = b.lastFrame_;
  *width = b.lastWidth_;
  *height = b.lastHeight_;
  return true;
}

void headless_fail_window_creation(bool fail) { select_headless_backend().failCreate_ = fail; }
void headless_set_pixel_format_offer(bool offered, uint8_t depthBits, uint8_t stencilBits) {
  HeadlessBackend& b = select_headless_backend();
  b.formatOffered_ = offered;
  b.offeredDepth_ = depthBits;
  b.offeredStencil_ = stencilBits;
}
void headless_fail_context_creation(bool fail) { select_headless_backend().failContext_ = fail; }
void headless_set_idle_hooks(std::function<void(long)> before, std::function<void(long)> after) {
  HeadlessBackend& b = select_headless_backend();
  b.before_ = std::move(before);
  b.after_ = std::move(after);
}
void headless_close_after_idle_turns(long n) { select_headless_backend().closeAfter_ = n; }
