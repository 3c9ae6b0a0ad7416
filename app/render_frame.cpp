// MainFrame::renderFrame: one frame, timed, drawn and presented. The pass order and the depth
// and stencil state between passes live in scene/frame_passes.cpp.
#include "app/frame_timing.h"
#include "app/main_frame.h"
#include "app/screenshot.h"
#include "gl/gl_api.h"
#include "render/renderer.h"
#include "render/text.h"
#include "scene/frame_passes.h"
#include "scene/frame_view.h"
#include "scene/scene_table.h"

namespace {
constexpr float kMovementPerTimeUnit = 0.005f;  // 500 world units per second
}  // namespace

// Expects the GL context current and the renderer built.
void MainFrame::renderFrame() {
  const float dt = frame_timing_step(frame_timing, platform_time_stamp_counter(), clockRate);

  const CameraAxes axes = load_frame_view(modeWidth, modeHeight, roll, pitch, yaw, cameraPosition);

  // The view is already loaded: movement shows from the next frame on.
  moveCamera(dt * kMovementPerTimeUnit, axes.right, axes.up, axes.back);

  mark_frame_pass(PASS_CLEAR);
  clear_frame();
  animate_lights(lights, frame_timing.elapsedTime);
  draw_scene_passes(*renderer, quads, lights, coronaTexture, axes.right, axes.up);

  if (showFrameRate) {
    mark_frame_pass(PASS_TEXT);
    char text[32];
    const int32_t figure = frame_rate_step(frame_timing, dt);
    if (showFrameTime)
      frame_time_text(figure, frame_time_step(frame_timing, dt), text, sizeof text);
    else
      frame_rate_text(figure, text, sizeof text);
    renderer->setTexture(fontTexture);
    renderer->setTexEnvModes(ENV_REPLACE);
    renderer->setBlend(GL_ONE, GL_ONE);
    renderer->apply();
    gl.Color3f(1, 1, 1);
    draw_text(text, 0.02f, 0.02f, 0.03f, 0.03f);
  }

  // The frame as drawn, before the swap leaves the back buffer undefined.
  if (screenshotRequested) {
    screenshotRequested = false;
    save_screenshot();
  }

  mark_frame_pass(PASS_FRAME_END);
  platform_swap_buffers(deviceContext);
}
