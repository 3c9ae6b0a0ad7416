// The projection and view every frame is drawn with, and the camera axes read back from the
// view: what renderFrame loads before its passes, and what the scene tests load before theirs.
#pragma once
#include <cstdint>

#include "core/vec3.h"

// A camera's axes in world coordinates: right, up and back (back points from the scene towards
// the viewer), the rows of the view's rotation.
struct CameraAxes {
  Vec3 right, up, back;
};

// Loads the perspective projection of a width x height screen (75 degrees vertically, near plane
// 1, far plane 32000) and the view of a camera at position turned by roll, pitch and yaw degrees,
// with the z mirror that makes the world left-handed through the camera; leaves the modelview
// matrix selected and answers the camera's axes.
CameraAxes load_frame_view(int32_t width, int32_t height, float roll, float pitch, float yaw, const Vec3& position);
