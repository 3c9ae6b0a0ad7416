// The light coronas: one camera-facing glow sprite per light, added to the frame.
#pragma once
#include <cstdint>

#include "core/pointer_list.h"
#include "core/vec3.h"

class Renderer;
struct PointLight;

// Half the side of a corona sprite, in world units.
constexpr float kCoronaHalfSize = 30.0f;

// Draws a sprite parallel to the image plane at each light of `lights`,
// tinted by its colour. right and up are the camera's axes in world coordinates. Expects the
// frame's view loaded, depth test GL_LEQUAL and depth writes on, so nearer surfaces hide it.
void draw_coronas(Renderer& renderer, const PointerList<PointLight>& lights, int32_t coronaTexture, const Vec3& right,
                  const Vec3& up);
