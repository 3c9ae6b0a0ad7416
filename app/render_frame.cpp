// MainFrame::renderFrame: one frame, timed, drawn and presented. The pass order and the depth
// and stencil state between passes live in scene/frame_passes.cpp.
#include <GL/gl.h>
#include <GL/glu.h>

#include "app/frame_timing.h"
#include "app/main_frame.h"
#include "app/screenshot.h"
#include "gl/gl_api.h"
#include "render/renderer.h"
#include "render/text.h"
#include "scene/frame_passes.h"
#include "scene/scene_table.h"

namespace {
constexpr float kMovementPerTimeUnit = 0.005f;  // 500 world units per second
constexpr double kFieldOfView = 75.0;
constexpr double kNearPlane = 1.0;
constexpr double kFarPlane = 32000.0;
}  // namespace

// Expects the GL context current and the renderer built.
void MainFrame::renderFrame() {
  const float dt = frame_timing_step(frame_timing, platform_time_stamp_counter(), clockRate);

  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  gluPerspective(kFieldOfView, float(modeWidth) / float(modeHeight), kNearPlane, kFarPlane);

  // The z mirror makes the world left-handed through the camera; the shadow volumes' culling
  // relies on the winding it turns round.
  gl.MatrixMode(GL_MODELVIEW);
  gl.LoadIdentity();
  gl.Rotatef(roll, 0, 0, 1);
  gl.Rotatef(pitch, 1, 0, 0);
  gl.Rotatef(yaw, 0, 1, 0);
  gl.Scalef(1, 1, -1);
  gl.Translatef(-cameraPosition.x, -cameraPosition.y, -cameraPosition.z);

  // The camera axes in world coordinates: the rows of the view's rotation.
  float m[16] = {};
  gl.GetFloatv(GL_MODELVIEW_MATRIX, m);
  const Vec3 right{m[0], m[4], m[8]};
  const Vec3 up{m[1], m[5], m[9]};
  const Vec3 back{m[2], m[6], m[10]};

  // The view is already loaded: movement shows from the next frame on.
  moveCamera(dt * kMovementPerTimeUnit, right, up, back);

  mark_frame_pass(PASS_CLEAR);
  clear_frame();
  animate_lights(lights, frame_timing.elapsedTime);
  draw_scene_passes(*renderer, quads, lights, coronaTexture, right, up);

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
