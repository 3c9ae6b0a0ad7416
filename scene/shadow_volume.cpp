// The depth pass and the depth-fail stencil shadow volumes of a quad. State for depth, stencil,
// colour mask and culling is set here directly; the frame sets the rest around these calls.
#include "scene/wall_quad.h"

// Expects colour writes off, depth writes on, the depth test on and the frame's view loaded.
void WallQuad::drawDepth() const {
  drawSurface([](int) {});
}

namespace {

// Where corner c lands when pushed kShadowExtrusion further along the ray from the light.
Vec3 extrude_from_light(const Vec3& c, const Vec3& light) {
  Vec3 e;
  vec3_sub(e, c, light);
  e.normalise();
  e.scale(kShadowExtrusion);
  e.add(c);
  return e;
}

// The closed volume: near cap (the quad itself, drawn exactly as the depth pass drew it), the
// four sides as one strip, the far cap as a fan. Faces wind counter-clockwise seen from outside
// when the light is on the normal's side.
void draw_volume(const WallQuad& quad, const Vec3& light) {
  quad.drawSurface([](int) {});

  gl.Begin(GL_TRIANGLE_STRIP);
  for (int j = 0; j <= 4; ++j) {
    const Vec3& c = quad.corners[j % 4];
    Vec3 e = extrude_from_light(c, light);
    gl.Vertex3fv(&c.x);
    gl.Vertex3fv(&e.x);
  }
  gl.End();

  gl.Begin(GL_TRIANGLE_FAN);
  for (int j = 3; j >= 0; --j) {
    Vec3 e = extrude_from_light(quad.corners[j], light);
    gl.Vertex3fv(&e.x);
  }
  gl.End();
}

}  // namespace

// Expects colour and depth writes off, depth test GL_LESS, stencil test on with GL_ALWAYS and
// the frame's view loaded. Leaves culling off and the decrementing stencil operation set.
//
// The view mirrors z, so GL's front faces are the volume faces turned away from the eye: the
// first drawing counts those behind the visible surface up, the second counts the faces turned
// towards the eye behind it down. All increments of a volume come before its decrements, so the
// saturating operations never clamp away a count.
void WallQuad::drawShadowVolume(const PointLight& light) const {
  gl.Enable(GL_CULL_FACE);
  gl.FrontFace(GL_CCW);

  gl.CullFace(GL_BACK);
  gl.StencilOp(GL_KEEP, GL_INCR, GL_KEEP);
  draw_volume(*this, light.position);

  gl.CullFace(GL_FRONT);
  gl.StencilOp(GL_KEEP, GL_DECR, GL_KEEP);
  draw_volume(*this, light.position);

  gl.Disable(GL_CULL_FACE);
}
