// MainFrame's construction, window creation and teardown: the display mode is switched before
// the window exists, WM_CREATE sets up the pixel format and the one GL context and then runs the
// start-up sequence, WM_CLOSE runs the shut-down sequence and then releases context, device
// context and display mode, in that order.
#include "app/main_frame.h"

#include <cstdio>
#include <string>

#include "app/demo_options.h"
#include "app/display_mode.h"

namespace {

PixelFormatDescriptor pixelFormat;
bool pixelFormatFilled = false;

const char* const kWillExit = "\n\nThis application will now exit.";

// What keeps the window from drawing, as the user is told it; empty when the surface and its
// context are usable. Shadows need the stencil bits and the passes the depth bits: a surface
// with fewer would draw wrong pictures without a word.
std::string surface_problem(DeviceContext dc, int format, bool formatSet, GLContextHandle context, bool current) {
  PixelFormatDescriptor got{};
  if (!formatSet || platform_describe_pixel_format(dc, format, &got) == 0)
    return std::string("The graphic card and driver you're using offer no OpenGL pixel format for this\n"
                       "application (double-buffered RGBA with 24 depth bits and 8 stencil bits).") +
           kWillExit;
  if (!context || !current)
    return std::string("The graphic card and driver you're using cannot create an OpenGL rendering context.") +
           kWillExit;
  if (got.depthBits < 24 || got.stencilBits < 8) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "The graphic card and driver you're using offer no OpenGL pixel format with 24 depth bits\n"
                  "and 8 stencil bits: the closest has %d depth bits and %d stencil bits.",
                  got.depthBits, got.stencilBits);
    return text + std::string(kWillExit);
  }
  return std::string();
}

}  // namespace

PixelFormatDescriptor& main_frame_pixel_format() { return pixelFormat; }
bool main_frame_pixel_format_filled() { return pixelFormatFilled; }

MainFrame::MainFrame() {
  // The field initialisers have made quads and lights empty lists of capacity 32 and set the
  // requested mode, the flags, the camera and the key table to their start values; the command
  // line may ask for another size, and for a window with mouse look, as Alt+Enter gives it.
  modeWidth = demo_options.width;
  modeHeight = demo_options.height;
  cursorCentreX = modeWidth / 2;
  cursorCentreY = modeHeight / 2;
  fullscreen = !demo_options.windowed;
  showFrameTime = demo_options.showFrameTime;
  if (fullscreen) switch_display_mode(modeWidth, modeHeight, modeBits, modeFrequency);  // fullscreen either way
  platform_set_cursor_pos(cursorCentreX, cursorCentreY);
  windowRect = Rect{0, 0, modeWidth, modeHeight};
  if (!Create(nullptr, "OpenGL", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, windowRect)) {
    // No window, so no WM_CLOSE will ever put the display back: do it here. The framework
    // finds no live main window and ends the program.
    restore_display_mode();
    platform_show_cursor(true);
  }
}

MainFrame::~MainFrame() = default;

bool MainFrame::PreCreateWindow(CreateParams& cs) {
  CFrameWnd::PreCreateWindow(cs);
  cs.exStyle &= ~WS_EX_CLIENTEDGE;  // no border at all, not even the sunken client edge
  return true;
}

const MessageMap* MainFrame::GetMessageMap() const {
  static const MessageMapEntry entries[] = {
      on_create(&MainFrame::OnCreate),
      on_void(WM_CLOSE, &MainFrame::OnClose),
      on_key(WM_KEYDOWN, &MainFrame::OnKeyDown),
      on_key(WM_KEYUP, &MainFrame::OnKeyUp),
      on_key(WM_SYSKEYDOWN, &MainFrame::OnSysKeyDown),
      // A key released while Alt is held comes as a system key; it is up all the same.
      on_key(WM_SYSKEYUP, &MainFrame::OnKeyUp),
      on_mouse(WM_LBUTTONDOWN, &MainFrame::OnLButtonDown),
      on_mouse(WM_LBUTTONUP, &MainFrame::OnLButtonUp),
      on_mouse(WM_MOUSEMOVE, &MainFrame::OnMouseMove),
      on_focus(WM_KILLFOCUS, &MainFrame::OnKillFocus),
  };
  static const MessageMap map = {entries, static_cast<int>(sizeof entries / sizeof entries[0])};
  return &map;
}

int MainFrame::OnCreate(const CreateParams& cs) {
  if (CFrameWnd::OnCreate(cs) == -1) return -1;

  ShowWindow();
  SetForegroundWindow();
  SetFocus();

  deviceContext = platform_get_dc(GetSafeHwnd());

  if (!pixelFormatFilled) {
    pixelFormat = pixel_format_request(static_cast<uint8_t>(modeBits & 0xFF));
    pixelFormatFilled = true;
  }

  const int format = platform_choose_pixel_format(deviceContext, &pixelFormat);
  const bool formatSet = format > 0 && platform_set_pixel_format(deviceContext, format, &pixelFormat);
  glContext = formatSet ? platform_gl_create_context(deviceContext) : nullptr;
  const bool current = glContext && platform_gl_make_current(deviceContext, glContext);

  platform_show_cursor(false);

  // Without a usable surface the user is told why, and the window closes as after a failed
  // extension check, with nothing set up to tear down.
  const std::string problem = surface_problem(deviceContext, format, formatSet, glContext, current);
  if (!problem.empty()) {
    platform_message_box(GetSafeHwnd(), problem.c_str(), "OpenGL unavailable", MB_OK);
    renderer = nullptr;
    platform_set_exit_status(1);
    PostMessage(WM_CLOSE);
    return 0;
  }

  const int answer = startUp();
  // Only when the command line asked: the driver's own setting holds otherwise.
  if (demo_options.swapInterval >= 0) platform_gl_set_swap_interval(demo_options.swapInterval);
  return answer;
}

void MainFrame::OnClose() {
  shutDown();

  platform_gl_make_current(nullptr, nullptr);
  platform_gl_delete_context(glContext);
  glContext = nullptr;

  platform_release_dc(GetSafeHwnd(), deviceContext);
  deviceContext = nullptr;

  if (fullscreen) restore_display_mode();

  platform_show_cursor(true);

  DestroyWindow();
}
