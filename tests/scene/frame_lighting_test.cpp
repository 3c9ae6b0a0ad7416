// The finished frame against the lighting formula reckoned on the CPU: per pixel the visible
// surface by ray cast, the light vector in the quad's tangent frame, a trilinear fetch from the
// light volume as GL holds it, the DOT3 product with the normal-map texel, the second light
// blended as light * (1 - old) + old, then the decal as texel * 0.13 + old * texel. Shadowed
// pixels get no contribution from that light. The maps are uniform (a flat height map, one
// colour), so the light volume is the only texture whose filtering matters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/scene_gl_fixture.h"
#include "texture/texture.h"

namespace {

// A width x height 24-bit TGA of one colour.
void write_uniform_tga(const std::string& path, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> f(18, 0);
  f[2] = 2;  // uncompressed true colour
  f[12] = uint8_t(w), f[13] = uint8_t(w >> 8), f[14] = uint8_t(h), f[15] = uint8_t(h >> 8);
  f[16] = 24;
  for (int i = 0; i < w * h; ++i) f.insert(f.end(), {b, g, r});
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());
}

struct Rgb {
  double r, g, b;
};

class FrameLighting : public SceneGL {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/scene_lighting_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    tmp = dir;
    write_uniform_tga(tmp + "/colour.tga", 64, 64, 200, 150, 100);
    write_uniform_tga(tmp + "/height.tga", 64, 64, 90, 90, 90);
    ASSERT_NO_FATAL_FAILURE(set_up_gl());

    renderer->addLightVolume(64);
    int32_t colour = renderer->addTexture((tmp + "/colour.tga").c_str());
    int32_t bump = renderer->addTexture((tmp + "/height.tga").c_str());
    ASSERT_EQ(colour, 1);
    ASSERT_EQ(bump, 2);
    renderer->setTextureMinFilter(bump, GL_LINEAR_MIPMAP_NEAREST);
    ASSERT_TRUE(renderer->convertToNormalMap(bump));
    renderer->uploadTextures();
    build_scene(quads, lights, SceneMaps{colour, bump, colour, bump});

    // The volume as GL holds it.
    Texture* volume = renderer->texture(0);
    ASSERT_NE(volume, nullptr);
    volumeSize = 64;
    volumeTexels.resize(3 * 64 * 64 * 64);
    gl.BindTexture(GL_TEXTURE_3D, volume->glName);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.GetTexImage(GL_TEXTURE_3D, 0, GL_RGB, GL_UNSIGNED_BYTE, volumeTexels.data());
    gl.BindTexture(GL_TEXTURE_3D, 0);
  }
  void TearDown() override {
    SceneGL::TearDown();
    std::remove((tmp + "/colour.tga").c_str());
    std::remove((tmp + "/height.tga").c_str());
    rmdir(tmp.c_str());
  }

  // GL_LINEAR with GL_CLAMP_TO_EDGE on all three axes, texel values in 0..1.
  Rgb sample_volume(double s, double t, double r) const {
    const int n = volumeSize;
    auto axis = [n](double c, int* i0, int* i1, double* f) {
      double u = c * n - 0.5;
      double fl = std::floor(u);
      *f = u - fl;
      *i0 = std::clamp(int(fl), 0, n - 1);
      *i1 = std::clamp(int(fl) + 1, 0, n - 1);
    };
    int x0, x1, y0, y1, z0, z1;
    double fx, fy, fz;
    axis(s, &x0, &x1, &fx);
    axis(t, &y0, &y1, &fy);
    axis(r, &z0, &z1, &fz);
    Rgb out{0, 0, 0};
    for (int k = 0; k < 8; ++k) {
      int x = k & 1 ? x1 : x0, y = k & 2 ? y1 : y0, z = k & 4 ? z1 : z0;
      double w = (k & 1 ? fx : 1 - fx) * (k & 2 ? fy : 1 - fy) * (k & 4 ? fz : 1 - fz);
      const uint8_t* p = &volumeTexels[3 * ((size_t(z) * n + y) * n + x)];
      out.r += w * p[0] / 255.0;
      out.g += w * p[1] / 255.0;
      out.b += w * p[2] / 255.0;
    }
    return out;
  }

  std::string tmp;
  int volumeSize = 0;
  std::vector<uint8_t> volumeTexels;
};

// The flat normal map texel (127, 127, 255) and the colour map texel.
const Rgb kNormalTexel{127 / 255.0, 127 / 255.0, 1.0};
const Rgb kColourTexel{200 / 255.0, 150 / 255.0, 100 / 255.0};
constexpr double kTolerance = 6 / 255.0;

double dot3(const Rgb& a, const Rgb& b) {
  double d = 4 * ((a.r - 0.5) * (b.r - 0.5) + (a.g - 0.5) * (b.g - 0.5) + (a.b - 0.5) * (b.b - 0.5));
  return std::clamp(d, 0.0, 1.0);
}

TEST_F(FrameLighting, FinishedFrameMatchesTheDot3FormulaOnLitShadowedAndAmbientPixels) {
  ref::Camera cam;  // the start camera
  animate_lights(lights, 0.0f);
  load_view(cam);
  draw_frame();
  std::vector<uint8_t> frame(1024 * 768 * 3);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.ReadPixels(0, 0, 1024, 768, GL_RGB, GL_UNSIGNED_BYTE, frame.data());

  const std::vector<ref::Quad> rq = ref::room_quads();
  ref::V L[2];
  double coronaX[2], coronaY[2];
  bool coronaVisible[2];
  for (int i = 0; i < 2; ++i) {
    L[i] = ref::V{lights[i]->position.x, lights[i]->position.y, lights[i]->position.z};
    coronaVisible[i] = cam.project(L[i], &coronaX[i], &coronaY[i]);
  }

  // Pixels by how many lights reach them: 0 (ambient only), 1, 2.
  int checked[3] = {0, 0, 0}, bad[3] = {0, 0, 0};
  std::string firstBad;
  for (int row = 2; row < 766; row += 3)
    for (int col = 2; col < 1022; col += 3) {
      bool nearCorona = false;
      for (int i = 0; i < 2; ++i)
        nearCorona |= coronaVisible[i] && std::hypot(col - coronaX[i], row - coronaY[i]) < 130;
      if (nearCorona) continue;
      // Skip pixels whose neighbourhood changes surface or shadow: edges may go either way.
      int quad = -2, mask = -1;
      bool uniform = true;
      ref::SurfaceHit centre;
      for (int dy = -2; dy <= 2 && uniform; ++dy)
        for (int dx = -2; dx <= 2 && uniform; ++dx) {
          ref::SurfaceHit h = ref::visible_surface(rq, cam.position, cam.ray(col + dx, row + dy));
          int m = 0;
          for (int i = 0; i < 2; ++i)
            for (int c = 0; c < 2; ++c)
              if (ref::in_shadow(rq[c], h.quad == c, h.point, L[i], cam.position)) m |= 1 << i;
          if (quad == -2) quad = h.quad, mask = m;
          uniform = h.quad == quad && m == mask;
          if (dx == 0 && dy == 0) centre = h;
        }
      if (!uniform || quad < 0) continue;

      const WallQuad& q = *quads[quad];
      Rgb light{0, 0, 0};
      for (int i = 0; i < 2; ++i) {
        if (mask & (1 << i)) continue;
        ref::V d = (0.5 / 800.0) * (L[i] - centre.point);
        ref::V t{q.tangent.x, q.tangent.y, q.tangent.z}, b{q.bitangent.x, q.bitangent.y, q.bitangent.z},
            n{q.normal.x, q.normal.y, q.normal.z};
        Rgb v = sample_volume(ref::dot(t, d) + 0.5, ref::dot(b, d) + 0.5, ref::dot(n, d) + 0.5);
        double k = dot3(v, kNormalTexel);
        Rgb c{k * lights[i]->colour[0], k * lights[i]->colour[1], k * lights[i]->colour[2]};
        light = Rgb{c.r * (1 - light.r) + light.r, c.g * (1 - light.g) + light.g, c.b * (1 - light.b) + light.b};
      }
      auto decal = [](double t, double old) { return std::min(1.0, t * 0.13 + old * t); };
      Rgb want{decal(kColourTexel.r, light.r), decal(kColourTexel.g, light.g), decal(kColourTexel.b, light.b)};
      const uint8_t* got = &frame[3 * (size_t(row) * 1024 + col)];
      int reached = 2 - ((mask & 1) != 0) - ((mask & 2) != 0);
      ++checked[reached];
      double err = std::max({std::fabs(got[0] / 255.0 - want.r), std::fabs(got[1] / 255.0 - want.g),
                             std::fabs(got[2] / 255.0 - want.b)});
      if (err > kTolerance && bad[reached]++ == 0 && firstBad.empty()) {
        char text[200];
        std::snprintf(text, sizeof text, "pixel (%d, %d) quad %d lights %d: got (%d, %d, %d), want (%.1f, %.1f, %.1f)",
                      col, row, quad, reached, got[0], got[1], got[2], want.r * 255, want.g * 255, want.b * 255);
        firstBad = text;
      }
    }
  for (int r = 0; r < 3; ++r) {
    EXPECT_GT(checked[r], 100) << "pixels reached by " << r << " lights";
    EXPECT_EQ(bad[r], 0) << "of " << checked[r] << " pixels reached by " << r << " lights; first: " << firstBad;
  }
}

}  // namespace
