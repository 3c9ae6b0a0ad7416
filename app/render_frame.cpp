// MainFrame::renderFrame: one frame, timed, drawn and presented.
#include <GL/gl.h>

#include "app/frame_timing.h"
#include "app/main_frame.h"
#include "render/gl_api.h"

void MainFrame::renderFrame() {
  frame_timing_step(frame_timing, platform_time_stamp_counter(), clockRate);
  gl.ClearColor(0.15f, 0.12f, 0.1f, 1.0f);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  platform_swap_buffers(deviceContext);
}
