// The passes of one frame in their fixed order, with the depth and stencil state between them:
// clearing, the depth pass, per light the shadow volumes and the lit quads, the decals and the
// coronas. renderFrame wraps these with timing, camera, text and the buffer swap.
#pragma once
#include <cstdint>

#include "core/pointer_list.h"
#include "scene/wall_quad.h"

// Sets the stencil write mask to all ones, clears colour, depth and stencil and enables the
// depth test with GL_LEQUAL.
void clear_frame();

// The passes of a frame in drawing order, for a profiler that watches the frame from outside.
enum FramePass {
  PASS_CLEAR,
  PASS_DEPTH,
  PASS_SHADOW_VOLUMES,  // per light
  PASS_LIGHTING,        // per light
  PASS_DECAL,
  PASS_CORONAS,
  PASS_TEXT,
  PASS_FRAME_END,  // after the last pass, before the swap
};

// Called as each pass begins, with the light's index for the per-light passes (-1 for the
// others), and once with PASS_FRAME_END. A marker may issue GL calls of its own that leave the
// frame's state alone (timer queries); the frame's calls are the same with or without one.
using FramePassMarker = void (*)(FramePass pass, int32_t light, void* user);
// Installs the marker for every frame from now on; null (the default) removes it.
void set_frame_pass_marker(FramePassMarker marker, void* user);

struct FramePassMarkerSlot {
  FramePassMarker marker;
  void* user;
};
extern FramePassMarkerSlot frame_pass_marker;
// A test of one pointer when no marker is installed.
inline void mark_frame_pass(FramePass pass, int32_t light = -1) {
  if (frame_pass_marker.marker) frame_pass_marker.marker(pass, light, frame_pass_marker.user);
}

// Called after each light's shadow volumes, before that light's lighting: the stencil buffer
// then holds, per pixel, how many casters' volumes contain the visible surface.
using ShadowVolumeProbe = void (*)(int lightIndex, void* user);

// Everything from the depth pass to the coronas, with the frame's view loaded and the frame
// cleared. Only quads[0] and quads[1] cast shadows. right and up are the camera axes.
void draw_scene_passes(Renderer& renderer, const PointerList<WallQuad>& quads,
                       const PointerList<PointLight>& lights, int32_t coronaTexture, const Vec3& right,
                       const Vec3& up, ShadowVolumeProbe probe = nullptr, void* probeUser = nullptr);
