// The headless backend's controls, for tests and tools. Select the backend first with
// platform_use_headless() (platform/platform.h), or DEMO_PLATFORM=headless.
//
// It keeps windows as plain records (title, styles, rectangle, visibility, focus) over an
// offscreen GL surface (SDL's offscreen driver on Linux, a WGL pbuffer on Windows), so GL is the
// real driver's. Input is injected here and arrives
// as messages the next time the loop looks; display modes are a list the test sets; the clocks
// stand still until the test advances them, except that every read of the performance counter
// first moves time on by a fixed step (1 ms by default), so a calibration always measures
// something. Every platform call that the system's start-up and teardown order depends on is
// written to a call log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

// Back to a fresh state: no windows, queued input or message boxes, a 1024 x 768 x 32 display
// at 60 Hz as the only mode, cursor shown at (0, 0), no key or button held, clocks at 0, empty
// call log, no hooks.
// Only while no window of the headless backend is alive.
void headless_reset();

// ---- Input, as the loop will see it -------------------------------------------------------------
// Key messages go to the focused window (else the newest window), with the message and flags
// Windows would give (platform/key_message.h). Alt counts as held from headless_key_down(VK_MENU)
// to headless_key_up(VK_MENU), and wherever alt is true; repeat: an auto-repeat (KF_REPEAT).
void headless_key_down(uint32_t vk, bool alt = false, bool repeat = false);
void headless_key_up(uint32_t vk, bool alt = false);
// Client coordinates of the window receiving mouse input (the focused one, else the newest).
// (platform_set_cursor_pos over a visible window queues a mouse move there too, as on Windows.)
// Every mouse message carries MK_LBUTTON while the left button is down.
void headless_mouse_move(int32_t x, int32_t y);
void headless_left_button(bool down, int32_t x, int32_t y);
// The focused window loses the focus (WM_KILLFOCUS); no window has it afterwards.
void headless_focus_lost();

// ---- Display modes ------------------------------------------------------------------------------
void headless_set_display_modes(const std::vector<DisplayMode>& modes);
// Whether the next switches to a listed mode succeed (true by default).
void headless_set_mode_switch_result(bool ok);
// The mode the display is in: the stored one (the first of the list when reset) unless switched.
DisplayMode headless_display_mode();
bool headless_display_switched();

// ---- Clocks -------------------------------------------------------------------------------------
// Performance counter counts per second, time-stamp ticks per second, and the step time moves
// on before each performance counter read (0 for none).
void headless_set_clocks(int64_t performanceFrequency, uint64_t ticksPerSecond, uint64_t stepNanoseconds);
void headless_advance_clock(uint64_t nanoseconds);

// ---- What the system did ------------------------------------------------------------------------
struct HeadlessMessageBox {
  WindowHandle owner;
  std::string text;
  std::string caption;
  uint32_t type;
  bool cursorVisible;  // while the box was up
};
const std::vector<HeadlessMessageBox>& headless_message_boxes();

// One line per call, for example "create_window OpenGL", "show_cursor 0", "make_current none",
// "swap_interval 1".
const std::vector<std::string>& headless_calls();
void headless_clear_calls();

struct HeadlessWindow {
  std::string className;
  std::string title;
  uint32_t style;
  uint32_t exStyle;
  Rect rect;
  bool visible;
  bool foreground;
  bool focused;
};
// The record of a live window, or null.
const HeadlessWindow* headless_window(WindowHandle window);

bool headless_cursor_visible();
Point headless_cursor_pos();
// The request with which the window's surface got its pixel format; null while it has none.
const PixelFormatDescriptor* headless_pixel_format_request(WindowHandle window);
// GL contexts created and not yet deleted, and whether one is current.
int headless_live_contexts();
bool headless_context_current();

// Buffer swaps so far, over all windows. A swap behaves like a display's swap chain: it hands
// the frame to the driver and returns once the frame from two swaps before has finished (a GL
// fence per frame; glFinish on a driver without fences), so at most two frames are in flight
// and the time from one swap to the next is what a frame costs.
int headless_frames_presented();
// When on, every swap first reads the back buffer, so the last presented frame can be looked at:
// RGBA rows from the top, width x height x 4 bytes.
void headless_keep_frames(bool keep);
bool headless_last_frame(std::vector<uint8_t>* rgba, int* width, int* height);

// ---- Knobs --------------------------------------------------------------------------------------
// The next window creations fail (as when the platform has no windows to give).
void headless_fail_window_creation(bool fail);
// The one pixel format the surfaces offer, the closest match to any GL request: its depth and
// stencil bits (24 and 8 after a reset); with offered false there is none, and choosing a format
// answers 0.
void headless_set_pixel_format_offer(bool offered, uint8_t depthBits = 24, uint8_t stencilBits = 8);
// The next GL context creations fail.
void headless_fail_context_creation(bool fail);
// Hooks around each idle turn of the message loop, with the number of turns before it. Input
// queued by the before-hook is handled ahead of the turn.
void headless_set_idle_hooks(std::function<void(long turn)> before, std::function<void(long turn)> after);
// After n idle turns, a close request (WM_CLOSE) to the application's main window.
void headless_close_after_idle_turns(long n);
