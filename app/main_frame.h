// MainFrame: the one window of the demo and the owner of everything that lives as long as it:
// the device and GL contexts, the Renderer with its textures, the scene lists, the camera, the
// input state and the display-mode flags.
//
// Where the bodies live: construction, PreCreateWindow, WM_CREATE and WM_CLOSE in
// main_frame.cpp; the start-up and shut-down sequences in startup.cpp; the input handlers and
// the camera movement in input.cpp; renderFrame in render_frame.cpp.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "core/pointer_list.h"
#include "core/vec3.h"

class Renderer;
struct WallQuad;
struct PointLight;

class MainFrame : public CFrameWnd {
 public:
  // Switches the display mode and creates the window; WM_CREATE runs the start-up sequence
  // before this returns. On a failed start-up check a close request is left queued.
  MainFrame();
  // Frees the storage of lights, then of quads; their elements went in WM_CLOSE.
  ~MainFrame() override;

  bool PreCreateWindow(CreateParams& cs) override;
  const MessageMap* GetMessageMap() const override;

  // Message handlers, in message-map order.
  int OnCreate(const CreateParams& cs);
  void OnClose();
  void OnKeyDown(uint32_t vk, uint32_t repeatCount, uint32_t flags);
  void OnKeyUp(uint32_t vk, uint32_t repeatCount, uint32_t flags);
  void OnSysKeyDown(uint32_t vk, uint32_t repeatCount, uint32_t flags);
  void OnLButtonDown(uint32_t buttons, Point client);
  void OnLButtonUp(uint32_t buttons, Point client);
  void OnMouseMove(uint32_t buttons, Point client);
  void OnKillFocus(WindowHandle newFocus);

  // The start-up sequence, run by WM_CREATE once the GL context is current; its answer is
  // WM_CREATE's answer (0).
  int startUp();
  // The shut-down sequence, the first step of WM_CLOSE, while the GL context still exists.
  void shutDown();

  // One frame; the idle loop calls it once per turn.
  void renderFrame();
  // Turns the held keys into camera motion of step world units along the frame's camera axes.
  void moveCamera(float step, const Vec3& right, const Vec3& up, const Vec3& back);

  // Fields, in declaration order.
  DeviceContext deviceContext = nullptr;
  GLContextHandle glContext = nullptr;
  Rect windowRect = {0, 0, 1024, 768};
  int32_t modeWidth = 1024;
  int32_t modeHeight = 768;
  int32_t modeBits = 32;
  int32_t modeFrequency = 85;
  bool fullscreen = true;
  bool mouseLook = true;
  bool dragMoved = false;
  int32_t cursorCentreX = 512;
  int32_t cursorCentreY = 384;
  bool keyDown[256] = {};
  bool dragging = false;
  float mouseSensitivity = 0.1f;
  bool invertMouseY = true;
  int32_t dragStartX = 0;
  int32_t dragStartY = 0;
  bool showFrameRate = true;
  int64_t clockRate = 0;
  Vec3 cameraPosition = {256, 256, 256};
  float pitch = 45;
  float yaw = 225;
  float roll = 0;
  Renderer* renderer = nullptr;
  int32_t fontTexture = -1;
  int32_t coronaTexture = -1;
  PointerList<WallQuad> quads;
  PointerList<PointLight> lights;

  // From the command line (app/demo_options.h) and F12, beyond the fields above.
  bool showFrameTime = false;        // the frame time beside the frame-rate counter
  bool screenshotRequested = false;  // F12: the next frame is written to a file before its swap
};

// The pixel-format request of every MainFrame: one record for the process, filled on the first
// WM_CREATE and reused by later ones.
PixelFormatDescriptor& main_frame_pixel_format();
bool main_frame_pixel_format_filled();
