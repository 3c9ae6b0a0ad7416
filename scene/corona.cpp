// The coronas: a 60 x 60 sprite at each light, facing the camera, added to the frame.
#include "scene/corona.h"

#include "render/renderer.h"
#include "scene/wall_quad.h"

// Builds one quad per light from its position and the scaled camera axes, under a single texture
// and blend set-up; as blending only sums, the order of the lights does not alter the colour.
void draw_coronas(Renderer& renderer, const PointerList<PointLight>& lights, int32_t coronaTexture,
                  const Vec3& right, const Vec3& up) {
  renderer.setBlend(GL_ONE, GL_ONE);
  renderer.setTexture(coronaTexture);
  renderer.apply();

  Vec3 r, u;
  // With right (1, 0, 0), up (0, 1, 0) and a light at the origin, the corners run from (-30, -30,
  // 0) to (30, 30, 0).
  vec3_scale(r, kCoronaHalfSize, right);
  vec3_scale(u, kCoronaHalfSize, up);
  for (const PointLight* light : lights) {
    const Vec3& p = light->position;
    gl.Color4fv(light->colour);
    gl.Begin(GL_QUADS);
    gl.TexCoord2f(0, 0);
    gl.Vertex3f(p.x - r.x - u.x, p.y - r.y - u.y, p.z - r.z - u.z);
    gl.TexCoord2f(1, 0);
    gl.Vertex3f(p.x + r.x - u.x, p.y + r.y - u.y, p.z + r.z - u.z);
    gl.TexCoord2f(1, 1);
    gl.Vertex3f(p.x + r.x + u.x, p.y + r.y + u.y, p.z + r.z + u.z);
    gl.TexCoord2f(0, 1);
    gl.Vertex3f(p.x - r.x + u.x, p.y - r.y + u.y, p.z - r.z + u.z);
    gl.End();
  }
}
