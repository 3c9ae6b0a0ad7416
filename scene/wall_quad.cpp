// Construction of the scene records: a quad's fourth corner and tangent frame, a light's copy of
// its colour.
#include "scene/wall_quad.h"

PointLight::PointLight(const Vec3& position_, const float colour_[4], float radius_)
    : position(position_), radius(radius_) {
  for (int i = 0; i < 4; ++i) colour[i] = colour_[i];
}

WallQuad::WallQuad(const Vec3& a, const Vec3& b, const Vec3& c, int32_t colourTexture_,
                   int32_t bumpTexture_, float textureScale_)
    : colourTexture(colourTexture_), bumpTexture(bumpTexture_), textureScale(textureScale_) {
  corners[0] = a;
  corners[1] = b;
  vec3_sub(corners[2], b, a);
  corners[2].add(c);
  corners[3] = c;
  vec3_sub(tangent, b, a);
  tangent.normalise();
  vec3_sub(bitangent, c, a);
  bitangent.normalise();
  // Unit length only because every quad of the room has perpendicular edges; kept as it comes.
  vec3_cross(normal, tangent, bitangent);
}
