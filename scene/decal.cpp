// The decal pass: the colour map multiplies the light the lighting passes accumulated and adds
// a fixed ambient share of itself.
#include "render/renderer.h"
#include "scene/wall_quad.h"

// Share of the colour map shown where no light reaches.
constexpr float kAmbient = 0.13f;

// Expects depth writes on, depth test GL_LEQUAL, stencil test off.
void WallQuad::drawDecal(Renderer& renderer) const {
  // new = texel * ambient * texel alpha + old * texel
  renderer.setTexture(colourTexture);
  renderer.setBlend(GL_SRC_ALPHA, GL_SRC_COLOR);
  renderer.apply();

  gl.Color4f(1.0f, 1.0f, 1.0f, kAmbient);
  drawSurface([&](int k) {
    float s, t;
    textureCoordinate(k, &s, &t);
    gl.TexCoord2f(s, t);
  });
}
