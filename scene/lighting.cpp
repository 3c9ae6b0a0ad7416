// The per-pixel lighting pass: the DOT3 product of the light volume's attenuated light
// direction with the quad's normal map, times the light's colour.
#include "gl/extensions.h"
#include "render/renderer.h"
#include "scene/wall_quad.h"

namespace {
// Texture index of the normalisation and attenuation volume: always registered first.
constexpr int32_t kLightVolume = 0;
}  // namespace

// Expects the frame's view, colour writes on, depth writes off, depth test GL_LEQUAL and the
// stencil test passing only pixels outside every shadow volume of this light.
void WallQuad::drawLighting(Renderer& renderer, const PointLight& light, bool additive) const {
  // unit 0: alpha = rgb = Dot(volume, normal map); unit 1: that times the light's colour
  renderer.setTextures(kLightVolume, bumpTexture);
  renderer.setTexEnvModes(ENV_DOT3_UNITS, ENV_COMBINE_MODULATE, 0, 0, 0, 0, 0, 0);
  // new = light * (1 - old) + old: later lights saturate towards white instead of clipping
  if (additive) renderer.setBlend(GL_ONE_MINUS_DST_COLOR, GL_ONE);
  renderer.apply();

  gl.Color4fv(light.colour);
  drawSurface([&](int k) {
    // d = (L - p) x 0.5 / radius maps the sphere of radius `radius` about the light onto the unit
    // cube; expressed in the tangent frame and centred on 0.5 it addresses the volume. d is linear
    // in the position, so interpolation gives the exact tangent-space light vector at every pixel.
    Vec3 d;
    vec3_div(d, vec3_scale(d, 0.5f, vec3_sub(d, light.position, corners[k])), light.radius);
    // Start-up refuses a driver without these entry points (multitexture_usable).
    gl_extensions.glMultiTexCoord3fARB(GL_TEXTURE0_ARB, vec3_dot(tangent, d) + 0.5f,
                                       vec3_dot(bitangent, d) + 0.5f, vec3_dot(normal, d) + 0.5f);
    float s, t;
    textureCoordinate(k, &s, &t);
    gl_extensions.glMultiTexCoord2fARB(GL_TEXTURE1_ARB, s, t);
  });
}
