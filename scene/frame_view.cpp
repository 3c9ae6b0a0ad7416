// The frame's projection and view, loaded through the GL seam, and the camera axes read back.
#include "scene/frame_view.h"

#include "gl/gl_api.h"

namespace {
constexpr double kFieldOfView = 75.0;
constexpr double kNearPlane = 1.0;
constexpr double kFarPlane = 32000.0;
}  // namespace

CameraAxes load_frame_view(int32_t width, int32_t height, float roll, float pitch, float yaw, const Vec3& position) {
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  gl.Perspective(kFieldOfView, float(width) / float(height), kNearPlane, kFarPlane);

  // The z mirror turns the window-space winding of every polygon round; the shadow volumes'
  // culling relies on it.
  gl.MatrixMode(GL_MODELVIEW);
  gl.LoadIdentity();
  gl.Rotatef(roll, 0, 0, 1);
  gl.Rotatef(pitch, 1, 0, 0);
  gl.Rotatef(yaw, 0, 1, 0);
  gl.Scalef(1, 1, -1);
  gl.Translatef(-position.x, -position.y, -position.z);

  float m[16] = {};
  gl.GetFloatv(GL_MODELVIEW_MATRIX, m);
  return CameraAxes{Vec3{m[0], m[4], m[8]}, Vec3{m[1], m[5], m[9]}, Vec3{m[2], m[6], m[10]}};
}
