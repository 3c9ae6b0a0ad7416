// Texture3D::buildLightVolume: every texel computed directly (distance, falloff, normalised
// direction), with no table or symmetry, in 32-bit floats.
#include "texture/light_volume.h"

#include <cmath>
#include <cstdlib>

#include "texture/texture.h"

namespace {

inline uint8_t encode(float component) {
  const int q = static_cast<int>((component + 1.0f) * 127.5f);
  return static_cast<uint8_t>(q < 0 ? 0 : (q > 255 ? 255 : q));
}

}  // namespace

uint32_t pack_vector_rgb(Vec3 v) {
  if (vec3_length_squared(v) > 1.0f) v.normalise();
  return encode(v.x) | (encode(v.y) << 8) | (encode(v.z) << 16);
}

bool Texture3D::buildLightVolume(uint32_t size) {
  if (pixels) {
    std::free(pixels);
    pixels = nullptr;
  }
  width = height = depth = components = 0;
  if (size == 0 || size > 1024) return false;
  uint8_t* out = static_cast<uint8_t*>(std::malloc(3 * static_cast<size_t>(size) * size * size));
  if (!out) return false;
  pixels = out;
  components = 3;
  width = height = depth = size;
  const float c = static_cast<float>(size >> 1) - 0.5f;
  const float s = 1.0f / static_cast<float>(size);
  for (uint32_t k = 0; k < size; ++k) {
    for (uint32_t j = 0; j < size; ++j) {
      for (uint32_t i = 0; i < size; ++i) {
        Vec3 v = {static_cast<float>(i) - c, static_cast<float>(j) - c, static_cast<float>(k) - c};
        const float d = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        // Full strength near the centre, falling linearly to nothing 1/2.08 of the side out.
        float a = 1.0f - 2.08f * d * s;
        if (a > 0.9f) a = 0.9f;
        if (a < 0.0f) a = 0.0f;
        v.normalise();
        Vec3 w;
        vec3_scale(w, v, a);
        const uint32_t packed = pack_vector_rgb(w);
        *out++ = static_cast<uint8_t>(packed);
        *out++ = static_cast<uint8_t>(packed >> 8);
        *out++ = static_cast<uint8_t>(packed >> 16);
      }
    }
  }
  return true;
}
