// What a backend of the platform layer implements, the one surface format every GL surface has,
// and the offscreen surfaces. Only platform/ sees this header: the framework (framework.cpp)
// turns the Backend calls into the windows, messages and loop of platform.h. Each backend has a
// folder: sdl/ (Linux: the backend and its offscreen surfaces), win32/ (Windows: the backend and
// WGL pbuffers), headless/ (both, over the offscreen surfaces of the system it runs on). The SDL
// and headless backends build key messages by key_message.h; Win32 passes Windows' own through.
//
//                                      sdl        win32                 headless
//   windows                            SDL        CreateWindowEx        records
//   messages                           SDL events window messages       injected
//   pixel formats, GL contexts, swap   SDL_GL     GDI + WGL             offscreen surfaces
//   swap interval                      SDL_GL     wglSwapIntervalEXT    recorded
//   window-system extension string     none       wglGetExtensionsString none
//   display modes                      SDL        EnumDisplaySettings / a list the test sets
//                                                 ChangeDisplaySettings
//   cursor                             SDL        ShowCursor (one state), SetCursorPos
//   message box                        SDL        MessageBox            recorded
//   clocks                             SDL, rdtsc QueryPerformance*,    virtual
//                                                 rdtsc
#pragma once

#include <deque>

#include "platform/platform.h"

// The surface every window and offscreen surface of the system draws into: double-buffered
// 8-bit red, green and blue in 32-bit pixels, no alpha, 24 depth and 8 stencil bits. The SDL
// surfaces ask for it, the pbuffers are chosen by it, and the pixel-format calls of the SDL and
// headless backends describe it and serve the requests that fit within it.
struct SurfaceFormat {
  int red, green, blue, alpha, pixelBits, depth, stencil;
  bool doubleBuffered;
};
constexpr SurfaceFormat kSurfaceFormat = {8, 8, 8, 0, 32, 24, 8, true};

// Whether the surface serves a pixel-format request: RGBA with OpenGL, asking no more colour,
// depth or stencil bits than it has.
bool surface_serves(const PixelFormatDescriptor& request);

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* name() const = 0;

  // Windows. create_window answers 0 when no window can be made.
  virtual WindowHandle create_window(const CreateParams& cs) = 0;
  virtual void destroy_window(WindowHandle window) = 0;
  virtual void show_window(WindowHandle window, bool show) = 0;
  virtual bool set_foreground(WindowHandle window) = 0;
  virtual void set_focus(WindowHandle window) = 0;
  virtual void move_window(WindowHandle window, const Rect& rect, bool repaint) = 0;
  virtual Rect window_rect(WindowHandle window) = 0;
  // Client coordinates to screen coordinates; our windows have no frame, so by default the
  // client area starts at the window's corner.
  virtual void client_to_screen(WindowHandle window, Point* point) {
    const Rect r = window_rect(window);
    point->x += r.left;
    point->y += r.top;
  }

  // Input: appends the messages for every pending platform event; wait_events blocks until
  // at least one has arrived (or returns at once when the backend has nothing to wait for).
  virtual void pump_events(std::deque<Message>& queue) = 0;
  virtual void wait_events(std::deque<Message>& queue) = 0;
  // Called by the message loop around every idle turn.
  virtual void before_idle(long) {}
  virtual void after_idle(long) {}

  // Device context and GL.
  virtual DeviceContext get_dc(WindowHandle window) = 0;
  virtual void release_dc(WindowHandle window, DeviceContext dc) = 0;
  // By default the backend has one format, number 1, kSurfaceFormat, which every window gets.
  virtual int choose_pixel_format(DeviceContext dc, const PixelFormatDescriptor* pfd);
  virtual bool set_pixel_format(DeviceContext dc, int format, const PixelFormatDescriptor* pfd) = 0;
  virtual int describe_pixel_format(DeviceContext dc, int format, PixelFormatDescriptor* pfd);
  virtual GLContextHandle create_context(DeviceContext dc) = 0;
  virtual bool make_current(DeviceContext dc, GLContextHandle context) = 0;
  virtual bool delete_context(GLContextHandle context) = 0;
  virtual bool swap_buffers(DeviceContext dc) = 0;
  virtual bool set_swap_interval(int interval) = 0;
  virtual const char* window_system_extensions(DeviceContext dc) = 0;

  // Display modes.
  virtual bool enum_display_mode(uint32_t n, DisplayMode* mode) = 0;
  virtual bool change_display_mode(const DisplayMode* mode) = 0;

  // Cursor and message box.
  virtual void show_cursor(bool show) = 0;
  virtual bool cursor_visible() = 0;
  virtual void set_cursor_pos(int32_t x, int32_t y) = 0;
  virtual int message_box(WindowHandle owner, const char* text, const char* caption, uint32_t type) = 0;

  // Clocks.
  virtual int64_t performance_frequency() = 0;
  virtual int64_t performance_counter() = 0;
  virtual uint64_t time_stamp_counter() = 0;
};

// The backend in use, made on first call (headless when asked for, the native one otherwise).
Backend& platform_backend();

// The window system's own backend: SDL on Linux, Win32 on Windows.
Backend* make_native_backend();
Backend* make_headless_backend();

// What must be put right when the process ends without the window's teardown (a console closed
// before the loop could finish, an unhandled exception): the native backend registers it, the
// interrupt watcher calls it. It runs on whatever thread the system uses for such events.
// Answers the one registered before.
void (*platform_set_last_resort(void (*restore)()))();
void platform_run_last_resort();
// True once platform_main's loop and teardown are over (the watcher waits for it on Windows).
bool platform_loop_finished();
// Forgets an interrupt that platform_main has answered.
void platform_clear_interrupt();
void platform_set_loop_finished(bool finished);

// Queues a message as if the platform had delivered it (the headless backend's input).
void platform_queue_message(const Message& msg);

// ---- Offscreen surfaces -----------------------------------------------------------------------
// GL surfaces of kSurfaceFormat that no display shows, and GL contexts on them: what the headless
// backend's windows and OffscreenGL (offscreen_gl.h) draw into. A swap ends the frame without
// presenting it, so the drawn frame stays readable in the back buffer. sdl/sdl_offscreen.cpp
// makes them with SDL's offscreen driver, win32/wgl_offscreen.cpp with WGL pbuffers.

struct OffscreenSurface;
struct OffscreenContext;

// A surface of the given size (at least 1 x 1), or null with a message on stderr.
OffscreenSurface* offscreen_surface_create(int width, int height);
void offscreen_surface_destroy(OffscreenSurface* surface);
void offscreen_surface_size(OffscreenSurface* surface, int* width, int* height);

// A context that draws into surfaces like this one; no context is current afterwards. Null,
// with a message on stderr, when the driver has none to give.
OffscreenContext* offscreen_context_create(OffscreenSurface* surface);
void offscreen_context_delete(OffscreenContext* context);
// With a null context: no context is current afterwards (surface may then be null too).
bool offscreen_make_current(OffscreenSurface* surface, OffscreenContext* context);
bool offscreen_surface_swap(OffscreenSurface* surface);
