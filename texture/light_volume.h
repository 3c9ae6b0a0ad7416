// The normalisation and attenuation volume: each texel the unit direction from the cube's centre,
// scaled by a linear falloff, packed into RGB. Built by Texture3D::buildLightVolume.
#pragma once
#include <cstdint>

#include "core/vec3.h"

// x, y, z in bits 0-7, 8-15, 16-23 as trunc((component + 1) x 127.5), clamped to 0..255; a vector
// longer than 1 is normalised first.
uint32_t pack_vector_rgb(Vec3 v);
