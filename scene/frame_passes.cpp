// The frame's pass order. Depth, stencil, colour-mask and culling state is set here and in the
// shadow volumes; texture, environment and blend state through the Renderer.
#include "scene/frame_passes.h"

#include "render/renderer.h"
#include "scene/corona.h"

namespace {
constexpr int kShadowCasters = 2;
}

FramePassMarkerSlot frame_pass_marker = {nullptr, nullptr};

void set_frame_pass_marker(FramePassMarker marker, void* user) { frame_pass_marker = {marker, user}; }

void clear_frame() {
  gl.StencilMask(~0u);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  gl.Enable(GL_DEPTH_TEST);
  gl.DepthFunc(GL_LEQUAL);
}

void draw_scene_passes(Renderer& renderer, const PointerList<WallQuad>& quads,
                       const PointerList<PointLight>& lights, int32_t coronaTexture, const Vec3& right,
                       const Vec3& up, ShadowVolumeProbe probe, void* probeUser) {
  mark_frame_pass(PASS_DEPTH);
  // Nothing requested: every texture unit off, blending off.
  renderer.apply();

  gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  gl.DepthMask(GL_TRUE);
  for (const WallQuad* quad : quads) quad->drawDepth();

  gl.DepthMask(GL_FALSE);
  gl.Enable(GL_STENCIL_TEST);
  for (int32_t i = 0; i < lights.count(); ++i) {
    const PointLight& light = *lights[i];

    mark_frame_pass(PASS_SHADOW_VOLUMES, i);
    // GL_LESS: a caster's near cap lies on its own depth, so on its lit side the cap fails
    // like the face leaving the volume behind it and the two cancel.
    gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    gl.StencilFunc(GL_ALWAYS, 0, 0);
    gl.DepthFunc(GL_LESS);
    for (int32_t c = 0; c < kShadowCasters && c < quads.count(); ++c) quads[c]->drawShadowVolume(light);
    if (probe) probe(i, probeUser);

    mark_frame_pass(PASS_LIGHTING, i);
    // Light only where no volume counted; zeroing as we go leaves the stencil clear for the next
    // light, since the closed room covers every pixel.
    gl.DepthFunc(GL_LEQUAL);
    gl.StencilFunc(GL_EQUAL, 0, ~0u);
    gl.StencilOp(GL_ZERO, GL_KEEP, GL_KEEP);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    for (const WallQuad* quad : quads) quad->drawLighting(renderer, light, i > 0);
  }

  mark_frame_pass(PASS_DECAL);
  gl.Disable(GL_STENCIL_TEST);
  gl.DepthMask(GL_TRUE);
  for (const WallQuad* quad : quads) quad->drawDecal(renderer);

  mark_frame_pass(PASS_CORONAS);
  draw_coronas(renderer, lights, coronaTexture, right, up);
}
