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

// Called after each light's shadow volumes, before that light's lighting: the stencil buffer
// then holds, per pixel, how many casters' volumes contain the visible surface.
using ShadowVolumeProbe = void (*)(int lightIndex, void* user);

// Everything from the depth pass to the coronas, with the frame's view loaded and the frame
// cleared. Only quads[0] and quads[1] cast shadows. right and up are the camera axes.
void draw_scene_passes(Renderer& renderer, const PointerList<WallQuad>& quads,
                       const PointerList<PointLight>& lights, int32_t coronaTexture, const Vec3& right,
                       const Vec3& up, ShadowVolumeProbe probe = nullptr, void* probeUser = nullptr);
