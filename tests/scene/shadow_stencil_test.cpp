// The stencil buffer after each light's shadow volumes, read back from a real headless context
// and compared with a CPU ray cast of the room: per pixel the visible surface (eye ray against
// the eight quads) and how many casters' volumes contain it. Pixels may differ only where the
// reference itself changes within one pixel (polygon and shadow edges).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/offscreen_gl.h"
#include "gl/gl_api.h"
#include "scene/frame_passes.h"
#include "scene/scene_table.h"
#include "support/scene_reference.h"
#include "support/scene_gl_fixture.h"

namespace {

struct StencilCase {
  const char* name;
  ref::Camera camera;
  int minShadowed;  // the case is only meaningful if the reference shadows this many pixels
};
void PrintTo(const StencilCase& c, std::ostream* os) { *os << c.name; }

// Reference stencil per pixel for one light, and the visible quad per pixel.
void reference_stencil(const ref::Camera& cam, ref::V light, std::vector<int>& stencil, std::vector<int>& quadId) {
  const std::vector<ref::Quad> quads = ref::room_quads();
  stencil.assign(cam.width * cam.height, 0);
  quadId.assign(cam.width * cam.height, -1);
  for (int row = 0; row < cam.height; ++row)
    for (int col = 0; col < cam.width; ++col) {
      ref::SurfaceHit hit = ref::visible_surface(quads, cam.position, cam.ray(col, row));
      int count = 0;
      if (hit.quad >= 0)
        for (int caster = 0; caster < 2; ++caster)
          count += ref::in_shadow(quads[caster], hit.quad == caster, hit.point, light, cam.position);
      stencil[row * cam.width + col] = count;
      quadId[row * cam.width + col] = hit.quad;
    }
}

// A pixel whose 3x3 neighbourhood in the reference is not uniform lies on an edge.
bool on_edge(const std::vector<int>& stencil, const std::vector<int>& quadId, int w, int h, int col, int row) {
  const int i = row * w + col;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      int c = col + dx, r = row + dy;
      if (c < 0 || r < 0 || c >= w || r >= h) continue;
      int j = r * w + c;
      if (stencil[j] != stencil[i] || quadId[j] != quadId[i]) return true;
    }
  return false;
}

struct Probe {
  int width, height;
  std::vector<std::vector<uint8_t>> stencil;  // per light
};

void read_stencil(int, void* user) {
  Probe& p = *static_cast<Probe*>(user);
  std::vector<uint8_t> s(p.width * p.height);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.ReadPixels(0, 0, p.width, p.height, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, s.data());
  p.stencil.push_back(std::move(s));
}

class ShadowStencil : public SceneGL, public ::testing::WithParamInterface<StencilCase> {};

TEST_P(ShadowStencil, MatchesRayCastReferenceAfterEachLightsVolumes) {
  const StencilCase& c = GetParam();
  animate_lights(lights, 0.0f);
  load_view(c.camera);

  Probe probe{c.camera.width, c.camera.height, {}};
  draw_frame(read_stencil, &probe);
  ASSERT_EQ(probe.stencil.size(), 2u);

  for (int li = 0; li < 2; ++li) {
    const Vec3& lp = lights[li]->position;
    std::vector<int> want, quadId;
    reference_stencil(c.camera, ref::V{lp.x, lp.y, lp.z}, want, quadId);
    int shadowed = 0, mismatches = 0, edgeMismatches = 0;
    std::string firstMismatch;
    for (int row = 0; row < c.camera.height; ++row)
      for (int col = 0; col < c.camera.width; ++col) {
        int i = row * c.camera.width + col;
        shadowed += want[i] > 0;
        if (probe.stencil[li][i] == want[i]) continue;
        if (on_edge(want, quadId, c.camera.width, c.camera.height, col, row)) {
          ++edgeMismatches;
          continue;
        }
        if (mismatches++ == 0) {
          char text[160];
          std::snprintf(text, sizeof text, "pixel (%d, %d) on quad %d: stencil %d, reference %d", col, row,
                        quadId[i], probe.stencil[li][i], want[i]);
          firstMismatch = text;
        }
      }
    EXPECT_GE(shadowed, c.minShadowed) << c.name << " light " << li;
    EXPECT_EQ(mismatches, 0) << c.name << " light " << li << ": first at " << firstMismatch;
    // Edge pixels may go either way, but only a sliver of them.
    EXPECT_LT(edgeMismatches, shadowed / 10 + 200) << c.name << " light " << li;
  }
}

ref::Camera camera_at(ref::V position, double pitch, double yaw) {
  ref::Camera c;
  c.position = position;
  c.pitch = pitch;
  c.yaw = yaw;
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, ShadowStencil,
    ::testing::Values(
        // The start view: slabs from above, their shadows on the lower slab and the floor.
        StencilCase{"start", camera_at({256, 256, 256}, 45, 225), 5000},
        // Between the slabs, inside the upper slab's volume: depth-fail needs no cap at the eye.
        StencilCase{"between slabs", camera_at({0, -170, 0}, 70, 200), 5000},
        // Below both slabs looking up: their undersides lie in their own volumes.
        StencilCase{"underneath", camera_at({100, -400, 60}, -80, 30), 20000},
        // From a corner near the floor, looking along it at the far shadows.
        StencilCase{"floor level", camera_at({-450, -480, -450}, 5, 45), 2000}),
    [](const ::testing::TestParamInfo<StencilCase>& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

}  // namespace
