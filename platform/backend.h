// What a backend of the platform layer implements. Only platform/ sees this header: the
// framework (framework.cpp) turns these calls into the windows, messages and loop of
// platform.h. Each backend is one file: sdl/sdl_backend.cpp (Linux), win32/win32_backend.cpp
// (Windows), headless/headless_backend.cpp (both, over offscreen_surface.h).
//
//                                      sdl        win32                 headless
//   windows                            SDL        CreateWindowEx        records
//   messages                           SDL events window messages       injected
//   pixel formats, GL contexts, swap   SDL_GL     GDI + WGL             offscreen surfaces
//   window-system extension string     none       wglGetExtensionsString set by the test
//   display modes                      SDL        EnumDisplaySettings / a list the test sets
//                                                 ChangeDisplaySettings
//   cursor                             SDL        ShowCursor (one state), SetCursorPos
//   message box                        SDL        MessageBox            recorded
//   clocks                             SDL, rdtsc QueryPerformance*,    virtual
//                                                 rdtsc
#pragma once

#include <deque>

#include "platform/platform.h"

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
  virtual int choose_pixel_format(DeviceContext dc, const PixelFormatDescriptor* pfd) = 0;
  virtual bool set_pixel_format(DeviceContext dc, int format, const PixelFormatDescriptor* pfd) = 0;
  // By default the backend has one format, number 1, the surface every window gets.
  virtual int describe_pixel_format(DeviceContext dc, int format, PixelFormatDescriptor* pfd);
  virtual GLContextHandle create_context(DeviceContext dc) = 0;
  virtual bool make_current(DeviceContext dc, GLContextHandle context) = 0;
  virtual bool delete_context(GLContextHandle context) = 0;
  virtual bool swap_buffers(DeviceContext dc) = 0;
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
