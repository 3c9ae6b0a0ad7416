// The frame's projection and view as calls through the GL seam: GLU's perspective among them,
// the rotations in the order roll, pitch, yaw, then the z mirror and the camera's translation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/gl_api.h"
#include "support/gl_recorder.h"
#include "scene/frame_view.h"

namespace {

TEST(FrameView, LoadsProjectionThenViewThroughTheTable) {
  GLRecorder rec;
  load_frame_view(1024, 768, 3, 45, 225, Vec3{256, -128, 64});
  const std::vector<std::string> want = {
      gl_call_text("glMatrixMode", GL_PROJECTION),
      "glLoadIdentity()",
      gl_call_text("gluPerspective", 75, 1024.0f / 768.0f, 1, 32000),
      gl_call_text("glMatrixMode", GL_MODELVIEW),
      "glLoadIdentity()",
      gl_call_text("glRotatef", 3, 0, 0, 1),
      gl_call_text("glRotatef", 45, 1, 0, 0),
      gl_call_text("glRotatef", 225, 0, 1, 0),
      gl_call_text("glScalef", 1, 1, -1),
      gl_call_text("glTranslatef", -256, 128, -64),
      gl_call_text("glGetFloatv", GL_MODELVIEW_MATRIX),
  };
  EXPECT_EQ(rec.texts(), want);
}

}  // namespace
