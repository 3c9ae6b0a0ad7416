// The scene's records: WallQuad, a textured, bump-mapped parallelogram that draws itself in every
// pass of the frame, and PointLight. Drawing goes through the GL call seam (gl/gl_api.h);
// texture, environment and blend state through the Renderer's request-and-apply cache.
#pragma once
#include <cstdint>

#include "gl/gl_api.h"
#include "core/vec3.h"

class Renderer;

struct PointLight {
  Vec3 position;
  float radius;
  float colour[4];  // red, green, blue, alpha

  PointLight(const Vec3& position, const float colour[4], float radius);
};

struct WallQuad {
  Vec3 corners[4];  // outline order; corners[2] is the corner opposite corners[0]
  int32_t colourTexture;
  int32_t bumpTexture;
  Vec3 tangent;    // unit vector corner 0 -> corner 1, the direction of increasing s
  Vec3 bitangent;  // unit vector corner 0 -> corner 3, the direction of increasing t
  Vec3 normal;     // tangent x bitangent
  float textureScale;

  // The parallelogram spanned by a->b and a->c: corners a, b, b + c - a, c.
  WallQuad(const Vec3& a, const Vec3& b, const Vec3& c, int32_t colourTexture, int32_t bumpTexture,
           float textureScale);

  // Depth only: the quad's surface with no colour, texture coordinates or state of its own.
  void drawDepth() const;
  // The depth-fail shadow volume of this quad for one light, increments then decrements.
  void drawShadowVolume(const PointLight& light) const;
  // One light's per-pixel diffuse term; additive blends it over what earlier lights wrote.
  void drawLighting(Renderer& renderer, const PointLight& light, bool additive) const;
  // The colour map times the accumulated light, plus an ambient share of the colour map.
  void drawDecal(Renderer& renderer) const;

  // Colour- and normal-map coordinates of corner k: (0,0), (scale,0), (scale,scale), (0,scale).
  void textureCoordinate(int k, float* s, float* t) const {
    *s = (k == 1 || k == 2) ? textureScale : 0.0f;
    *t = (k == 2 || k == 3) ? textureScale : 0.0f;
  }

  // The quad's surface as one triangle fan of corners 0, 1, 2, 3, emitting before each corner
  // k the caller's per-vertex attributes. Every pass that depth-tests against the depth pass
  // draws the surface through here, so all of them rasterise the same two triangles and land on
  // exactly the same depths.
  template <typename PerCorner>
  void drawSurface(PerCorner perCorner) const;
};

// Distance by which each corner of a shadow volume's far cap is pushed away from the light.
constexpr float kShadowExtrusion = 5000.0f;

template <typename PerCorner>
void WallQuad::drawSurface(PerCorner perCorner) const {
  gl.Begin(GL_TRIANGLE_FAN);
  for (int k = 0; k < 4; ++k) {
    perCorner(k);
    gl.Vertex3fv(&corners[k].x);
  }
  gl.End();
}
