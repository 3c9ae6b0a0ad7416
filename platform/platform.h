// The platform layer: our own small stand-in for the windowing framework the system is written
// against. Everything above platform/ sees only these types and calls; SDL, EGL and windows.h
// stay inside.
//
// What it provides (each backend, platform/sdl, platform/win32 and platform/headless, implements
// all of it):
//   [x] the application object (CWinApp) and the entry point platform_main: InitInstance, then
//       the message loop with idle turns, ending when the main window is destroyed
//   [x] the frame window (CFrameWnd): PreCreateWindow, Create with WM_CREATE sent inside it,
//       a message map, WM_CLOSE default = DestroyWindow, posting messages, show, foreground,
//       focus, move, client-to-screen
//   [x] messages WM_* and virtual-key codes VK_*, key flags in the high half of the key data:
//       KF_ALTDOWN (0x2000) while Alt is held, KF_REPEAT (0x4000) on an auto-repeat
//   [x] device context, pixel-format record, GL context create / make current / delete,
//       buffer swap and its interval, GL entry-point lookup (platform_gl_proc_address),
//       the window system's extension string (WGL's on Win32; none on SDL: null)
//   [x] display modes: enumerate in a fixed order, switch temporarily, restore
//   [x] cursor: one visibility state (shown or hidden, not a counter), placement
//   [x] message box with an OK button, the cursor shown while it is up; texts for a user who
//       may have no console (platform_tell_user)
//   [x] interrupts from outside (signals, console events) turned into an orderly close
//   [x] performance counter and time-stamp counter
//   [x] whole-file reads (file.h)
// The backend is chosen once, on first use: headless when the program asked for it
// (platform_use_headless, or DEMO_PLATFORM=headless in the environment), otherwise the native
// one (SDL on Linux, Win32 on Windows).
#pragma once

#include <cstdint>

// ---- Basic records ----------------------------------------------------------------------------

struct Rect {
  int32_t left, top, right, bottom;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  void offset(int32_t dx, int32_t dy) { left += dx; right += dx; top += dy; bottom += dy; }
};

struct Point {
  int32_t x, y;
};

// Opaque handles. A window handle is a small positive number; 0 is no window.
using WindowHandle = uint32_t;
using DeviceContext = struct DeviceContextRecord*;
using GLContextHandle = struct GLContextRecord*;

// ---- Messages -----------------------------------------------------------------------------------

constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;

// Key data of WM_KEYDOWN and friends: repeat count in bits 0-15, flags in bits 16-31.
// Handlers receive the flags shifted down, so these are the bits of that high half.
constexpr uint32_t KF_EXTENDED = 0x0100;
constexpr uint32_t KF_ALTDOWN = 0x2000;  // Alt is held (the context bit)
constexpr uint32_t KF_REPEAT = 0x4000;   // the key was already down: an auto-repeat
constexpr uint32_t KF_UP = 0x8000;       // the key is being released

inline int64_t make_key_data(uint32_t repeatCount, uint32_t flags) {
  return static_cast<int64_t>((repeatCount & 0xFFFFu) | ((flags & 0xFFFFu) << 16));
}
inline int64_t make_point_data(int32_t x, int32_t y) {
  return static_cast<int64_t>((static_cast<uint32_t>(x) & 0xFFFFu) | ((static_cast<uint32_t>(y) & 0xFFFFu) << 16));
}
// The button state of a mouse message (its wParam): the left button is held.
constexpr uint32_t MK_LBUTTON = 0x0001;

// Client coordinates of a mouse message, sign-extended from 16 bits.
inline Point point_from_data(int64_t data) {
  return Point{static_cast<int16_t>(data & 0xFFFF), static_cast<int16_t>((data >> 16) & 0xFFFF)};
}

// Virtual-key codes.
constexpr uint32_t VK_BACK = 8;
constexpr uint32_t VK_TAB = 9;
constexpr uint32_t VK_RETURN = 13;
constexpr uint32_t VK_SHIFT = 16;
constexpr uint32_t VK_CONTROL = 17;
constexpr uint32_t VK_MENU = 18;  // Alt
constexpr uint32_t VK_PAUSE = 19;
constexpr uint32_t VK_CAPITAL = 20;
constexpr uint32_t VK_ESCAPE = 27;
constexpr uint32_t VK_SPACE = 32;
constexpr uint32_t VK_PRIOR = 33;
constexpr uint32_t VK_NEXT = 34;
constexpr uint32_t VK_END = 35;
constexpr uint32_t VK_HOME = 36;
constexpr uint32_t VK_LEFT = 37;
constexpr uint32_t VK_UP = 38;
constexpr uint32_t VK_RIGHT = 39;
constexpr uint32_t VK_DOWN = 40;
constexpr uint32_t VK_INSERT = 45;
constexpr uint32_t VK_DELETE = 46;
// '0'..'9' are 48..57 and 'A'..'Z' 65..90, as their characters.
constexpr uint32_t VK_NUMPAD0 = 96;
constexpr uint32_t VK_MULTIPLY = 106;
constexpr uint32_t VK_ADD = 107;
constexpr uint32_t VK_SUBTRACT = 109;
constexpr uint32_t VK_DECIMAL = 110;
constexpr uint32_t VK_DIVIDE = 111;
constexpr uint32_t VK_F1 = 112;  // F1..F12 are 112..123
constexpr uint32_t VK_F4 = 115;
constexpr uint32_t VK_F10 = 121;
constexpr uint32_t VK_F12 = 123;

struct Message {
  WindowHandle window;
  uint32_t message;
  uint64_t wParam;
  int64_t lParam;
};

// ---- Window styles and creation ---------------------------------------------------------------

constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr uint32_t WS_VISIBLE = 0x10000000u;
constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000u;
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000u;
constexpr uint32_t WS_CAPTION = 0x00C00000u;
constexpr uint32_t WS_BORDER = 0x00800000u;
constexpr uint32_t WS_SYSMENU = 0x00080000u;
constexpr uint32_t WS_THICKFRAME = 0x00040000u;
constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000u;
constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200u;

// The creation parameters PreCreateWindow may adjust.
struct CreateParams {
  const char* className;
  const char* title;
  uint32_t style;
  uint32_t exStyle;
  int32_t x, y, cx, cy;
  WindowHandle parent;
};

// The window class every frame window gets unless PreCreateWindow names another.
extern const char* const kDefaultFrameClass;

// ---- Pixel format -----------------------------------------------------------------------------

// The pixel-format request: 40 bytes, the fields a driver matches a surface against.
struct PixelFormatDescriptor {
  uint16_t size;
  uint16_t version;
  uint32_t flags;
  uint8_t pixelType;
  uint8_t colorBits;
  uint8_t redBits, redShift, greenBits, greenShift, blueBits, blueShift;
  uint8_t alphaBits, alphaShift;
  uint8_t accumBits, accumRedBits, accumGreenBits, accumBlueBits, accumAlphaBits;
  uint8_t depthBits;
  uint8_t stencilBits;
  uint8_t auxBuffers;
  uint8_t layerType;
  uint8_t reserved;
  uint32_t layerMask;
  uint32_t visibleMask;
  uint32_t damageMask;
};
static_assert(sizeof(PixelFormatDescriptor) == 40, "the pixel-format record is 40 bytes");

constexpr uint32_t PFD_DOUBLEBUFFER = 0x00000001u;
constexpr uint32_t PFD_DRAW_TO_WINDOW = 0x00000004u;
constexpr uint32_t PFD_SUPPORT_OPENGL = 0x00000020u;
constexpr uint8_t PFD_TYPE_RGBA = 0;
constexpr uint8_t PFD_MAIN_PLANE = 0;

// The request the system makes for every GL surface: drawn to a window, with OpenGL, double
// buffered, RGBA of colorBits bits, 24 depth and 8 stencil bits, the main plane; every other
// field 0 (no request).
PixelFormatDescriptor pixel_format_request(uint8_t colorBits);

// ---- Display modes ----------------------------------------------------------------------------

struct DisplayMode {
  uint32_t bitsPerPixel;
  uint32_t width;
  uint32_t height;
  uint32_t frequency;  // Hz; 0 when the driver does not say
};

// Mode n of the primary display, in the platform's fixed order; false past the last mode.
bool platform_enum_display_mode(uint32_t n, DisplayMode* mode);
// Switches the display temporarily to mode (one that enumeration gave); with null, back to the
// mode stored in the system's settings. True when the platform reports success.
bool platform_change_display_mode(const DisplayMode* mode);

// ---- Device and GL contexts -------------------------------------------------------------------

DeviceContext platform_get_dc(WindowHandle window);
void platform_release_dc(WindowHandle window, DeviceContext dc);
// The number (from 1) of the format closest to the request, 0 when there is none.
int platform_choose_pixel_format(DeviceContext dc, const PixelFormatDescriptor* pfd);
bool platform_set_pixel_format(DeviceContext dc, int format, const PixelFormatDescriptor* pfd);
// Fills pfd with what format number `format` (from 1) really is and answers how many formats
// dc offers; 0 when format is not one of them. With a null pfd only the count.
int platform_describe_pixel_format(DeviceContext dc, int format, PixelFormatDescriptor* pfd);
GLContextHandle platform_gl_create_context(DeviceContext dc);
// With a null context: no context is current afterwards (dc may then be null too).
bool platform_gl_make_current(DeviceContext dc, GLContextHandle context);
bool platform_gl_delete_context(GLContextHandle context);
bool platform_swap_buffers(DeviceContext dc);
// How many display refreshes each buffer swap of the current context waits for: 0 none, 1 the
// vertical blank. Without a call the driver's own setting holds. False when it cannot be set.
bool platform_gl_set_swap_interval(int interval);
// The address of a GL entry point of the current context, or null.
void* platform_gl_proc_address(const char* name);
// The window system's own extension string for dc; null when it has none, in which case the
// extension registry answers window-system queries from the GL string. The GL call table
// (gl/gl_api.h) holds it beside platform_gl_proc_address.
const char* platform_window_system_extensions(void* dc);

// ---- Cursor, message box ----------------------------------------------------------------------

// One visibility state: hiding a hidden cursor or showing a shown one changes nothing.
void platform_show_cursor(bool show);
bool platform_cursor_visible();
// Screen coordinates.
void platform_set_cursor_pos(int32_t x, int32_t y);

constexpr uint32_t MB_OK = 0x0;
constexpr int IDOK = 1;
// A modal message box owned by window (0 for none); returns the button pressed. The cursor is
// shown while the box is up and given its own state back afterwards.
int platform_message_box(WindowHandle owner, const char* text, const char* caption, uint32_t type);

// Text for the user from a program that may have no console: --help, a refused option, a
// missing file. It goes to stderr when error, else to stdout. A Windows program with neither
// stream (a windowed one started from Explorer) first takes the console of the program that
// started it, if that has one; with no console either, the text is shown in a message box owned
// by owner (0 for none) and captioned caption. Text and caption are UTF-8.
void platform_tell_user(WindowHandle owner, const char* text, const char* caption, bool error);

// ---- Clocks -----------------------------------------------------------------------------------

int64_t platform_performance_frequency();
int64_t platform_performance_counter();
// The processor's time-stamp counter (rdtsc on x86-64; a nanosecond monotonic clock elsewhere).
uint64_t platform_time_stamp_counter();

// ---- The application framework ----------------------------------------------------------------

class CFrameWnd;

// One process-wide application object. Its constructor makes it the application that
// platform_main runs.
class CWinApp {
 public:
  explicit CWinApp(const char* appName = nullptr);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // Creates the main window. False ends the program before the message loop.
  virtual bool InitInstance() { return true; }
  // One idle turn, run whenever no message is waiting; count is 0 on the first turn after a
  // message. True asks for another turn; false waits for the next message.
  virtual bool OnIdle(long count);
  // The message loop; answers the exit status.
  virtual int Run();

  CFrameWnd* m_pMainWnd = nullptr;
  const char* m_pszAppName;
};

// The running application object, or null.
CWinApp* platform_app();

// The framework's entry point: runs the application object through InitInstance and its
// message loop. When InitInstance fails or leaves no main window with a live window, it ends
// at once with status 1. Afterwards it deletes the main-window object. An interrupt from
// outside (below) that arrives meanwhile ends it with the interrupt's status.
int platform_main(int argc, char** argv);

// The status the loop ends with when the main window's destruction ends it: 0 unless a failure
// has set another (platform_main starts each run at 0).
void platform_set_exit_status(int status);

// ---- Interrupts from outside ------------------------------------------------------------------
// SIGINT, SIGTERM and SIGHUP on POSIX systems; Ctrl+C, Ctrl+Break, the console closing, log-off
// and shut-down on Windows. platform_main watches for them from its start: the frame or handler
// running when one arrives finishes, then the loop sends the main window WM_CLOSE, so the
// window's own teardown (display mode, cursor, files) runs. A second interrupt before the loop
// has ended ends the process at once, the system's default way.
void platform_watch_interrupts();
// The exit status the interrupt asks for, as a shell reports a program ended by it: 130 for an
// interrupt (SIGINT, Ctrl+C, Ctrl+Break), 143 for a termination (SIGTERM, console closed,
// log-off, shut-down), 129 for a hang-up (SIGHUP); 0 while none has arrived.
int platform_interrupt_status();

// Pumps every pending platform event into the message queue (input arrives here).
// Answers whether at least one message is waiting.
bool platform_peek_message();
// Takes the next message, false when none is waiting.
bool platform_get_message(Message* msg);
// Blocks until a message is waiting (the loop calls this only when idling has stopped).
void platform_wait_message();
// Hands msg to its window's handlers. Messages for destroyed windows are dropped.
void platform_dispatch_message(const Message& msg);
// Queues WM_QUIT with the exit status.
void platform_post_quit_message(int status);
// Queues a message for a window.
bool platform_post_message(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);

// Message-map entries pair a message with a member handler of the window class. The handler
// kinds are the shapes the framework knows how to unpack.
enum class HandlerKind : uint8_t {
  Create,     // int (const CreateParams&): WM_CREATE; -1 fails the creation
  Void,       // void (): WM_CLOSE, WM_DESTROY
  Key,        // void (uint32_t vk, uint32_t repeat, uint32_t flags): WM_KEYDOWN/UP, WM_SYS*
  Mouse,      // void (uint32_t buttons, Point client): WM_MOUSEMOVE, WM_LBUTTONDOWN/UP
  Focus,      // void (WindowHandle other): WM_KILLFOCUS, WM_SETFOCUS
};

struct MessageMapEntry {
  uint32_t message;
  HandlerKind kind;
  // The handler, in the member that matches kind.
  int (CFrameWnd::*create)(const CreateParams&);
  void (CFrameWnd::*plain)();
  void (CFrameWnd::*key)(uint32_t vk, uint32_t repeatCount, uint32_t flags);
  void (CFrameWnd::*mouse)(uint32_t buttons, Point client);
  void (CFrameWnd::*focus)(WindowHandle other);
};

struct MessageMap {
  const MessageMapEntry* entries;
  int count;
};

// Builders for message-map entries of a class W derived from CFrameWnd.
template <class W>
MessageMapEntry on_create(int (W::*h)(const CreateParams&)) {
  MessageMapEntry e{WM_CREATE, HandlerKind::Create, nullptr, nullptr, nullptr, nullptr, nullptr};
  e.create = static_cast<int (CFrameWnd::*)(const CreateParams&)>(h);
  return e;
}
template <class W>
MessageMapEntry on_void(uint32_t message, void (W::*h)()) {
  MessageMapEntry e{message, HandlerKind::Void, nullptr, nullptr, nullptr, nullptr, nullptr};
  e.plain = static_cast<void (CFrameWnd::*)()>(h);
  return e;
}
template <class W>
MessageMapEntry on_key(uint32_t message, void (W::*h)(uint32_t, uint32_t, uint32_t)) {
  MessageMapEntry e{message, HandlerKind::Key, nullptr, nullptr, nullptr, nullptr, nullptr};
  e.key = static_cast<void (CFrameWnd::*)(uint32_t, uint32_t, uint32_t)>(h);
  return e;
}
template <class W>
MessageMapEntry on_mouse(uint32_t message, void (W::*h)(uint32_t, Point)) {
  MessageMapEntry e{message, HandlerKind::Mouse, nullptr, nullptr, nullptr, nullptr, nullptr};
  e.mouse = static_cast<void (CFrameWnd::*)(uint32_t, Point)>(h);
  return e;
}
template <class W>
MessageMapEntry on_focus(uint32_t message, void (W::*h)(WindowHandle)) {
  MessageMapEntry e{message, HandlerKind::Focus, nullptr, nullptr, nullptr, nullptr, nullptr};
  e.focus = static_cast<void (CFrameWnd::*)(WindowHandle)>(h);
  return e;
}

// A frame window. Messages with no entry in the message map get the default processing:
// WM_CREATE succeeds, WM_CLOSE destroys the window, everything else is ignored.
class CFrameWnd {
 public:
  CFrameWnd();
  virtual ~CFrameWnd();
  CFrameWnd(const CFrameWnd&) = delete;
  CFrameWnd& operator=(const CFrameWnd&) = delete;

  // Creates the window; WM_CREATE is handled before this returns. False when the platform
  // cannot make the window or the WM_CREATE handler answers -1 (the window is then gone).
  bool Create(const char* className, const char* title, uint32_t style, const Rect& rect,
              CFrameWnd* parent = nullptr, const char* menuName = nullptr, uint32_t exStyle = 0);
  // Fills the class, and adds the client edge to the extended style, as frame windows have.
  virtual bool PreCreateWindow(CreateParams& cs);
  virtual const MessageMap* GetMessageMap() const { return nullptr; }

  // The default handlers, which a derived class's handlers hide and may call.
  // WM_CREATE: nothing to set up on our platform, so it succeeds.
  int OnCreate(const CreateParams&) { return 0; }
  // WM_CLOSE: destroys the window.
  void OnClose() { DestroyWindow(); }

  bool ShowWindow(bool show = true);
  bool SetForegroundWindow();
  void SetFocus();
  void MoveWindow(const Rect& rect, bool repaint = true);
  void ClientToScreen(Point* point) const;
  Rect GetWindowRect() const;
  bool PostMessage(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0);
  // Destroys the window; for the application's main window this ends the message loop.
  bool DestroyWindow();

  WindowHandle GetSafeHwnd() const { return hwnd_; }

  // Runs the handler for msg (from the message map, else the default processing).
  int64_t WindowProc(uint32_t message, uint64_t wParam, int64_t lParam);

 private:
  WindowHandle hwnd_ = 0;
  CreateParams createParams_{};
};

// The window object behind a handle, or null once the window is destroyed.
CFrameWnd* platform_window_from_handle(WindowHandle window);

// ---- Backend selection ------------------------------------------------------------------------

// Chooses the headless backend for the rest of the process; call before any other platform
// call. platform/headless/headless.h holds what tests and tools can do with it.
void platform_use_headless();
bool platform_is_headless();
