// The scene records and the room: quad construction, the built scene against the table written
// out independently, the light paths, and the exact primitives the depth, volume, lighting and
// decal passes hand to GL (recorded through the GL call seam).
#include <gtest/gtest.h>

#include <cmath>

#include "gl/extensions.h"
#include "support/gl_recorder.h"
#include "render/renderer.h"
#include "scene/scene_table.h"
#include "scene/wall_quad.h"
#include "support/scene_reference.h"
#include "support/registry_guard.h"

namespace {

void expect_vec(const Vec3& v, double x, double y, double z, const char* what) {
  EXPECT_FLOAT_EQ(v.x, x) << what;
  EXPECT_FLOAT_EQ(v.y, y) << what;
  EXPECT_FLOAT_EQ(v.z, z) << what;
}

TEST(WallQuad, FourthCornerIsOppositeTheFirstAndNormalIsTangentCrossBitangent) {
  WallQuad q(Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 0, -1}, 5, 6, 2.0f);
  expect_vec(q.corners[0], 0, 0, 0, "corner 0");
  expect_vec(q.corners[1], 1, 0, 0, "corner 1");
  expect_vec(q.corners[2], 1, 0, -1, "corner 2");
  expect_vec(q.corners[3], 0, 0, -1, "corner 3");
  expect_vec(q.tangent, 1, 0, 0, "tangent");
  expect_vec(q.bitangent, 0, 0, -1, "bitangent");
  expect_vec(q.normal, 0, 1, 0, "normal");
  EXPECT_EQ(q.colourTexture, 5);
  EXPECT_EQ(q.bumpTexture, 6);
  EXPECT_EQ(q.textureScale, 2.0f);

  // Edges 60 degrees apart: the normal keeps the length sin 60 degrees.
  WallQuad skew(Vec3{0, 0, 0}, Vec3{2, 0, 0}, Vec3{1, 0, -std::sqrt(3.0f)}, -1, -1, 1.0f);
  EXPECT_NEAR(skew.normal.y, std::sqrt(3.0) / 2, 1e-6);
  expect_vec(skew.corners[2], 3, 0, -std::sqrt(3.0f), "skew corner 2");
}

class Room : public ::testing::Test {
 protected:
  void SetUp() override { build_scene(quads, lights, SceneMaps{3, 4, 5, 6}); }
  void TearDown() override {
    for (WallQuad* q : quads) delete q;
    for (PointLight* l : lights) delete l;
  }
  PointerList<WallQuad> quads;
  PointerList<PointLight> lights;
};

TEST_F(Room, QuadsMatchTheTableWithSlabsFirstAndFacingTheRoom) {
  const std::vector<ref::Quad> want = ref::room_quads();
  ASSERT_EQ(quads.count(), 8);
  const double normals[8][3] = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, -1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 0, 0}};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    for (int k = 0; k < 4; ++k) {
      // All table values are exact in single precision.
      EXPECT_EQ(quads[i]->corners[k].x, want[i].c[k].x);
      EXPECT_EQ(quads[i]->corners[k].y, want[i].c[k].y);
      EXPECT_EQ(quads[i]->corners[k].z, want[i].c[k].z);
    }
    expect_vec(quads[i]->normal, normals[i][0], normals[i][1], normals[i][2], "normal");
    // The normal faces into the room: towards the origin for walls, up for slabs.
    const bool wood = i < 2;
    EXPECT_EQ(quads[i]->colourTexture, wood ? 5 : 3);
    EXPECT_EQ(quads[i]->bumpTexture, wood ? 6 : 4);
    EXPECT_EQ(quads[i]->textureScale, wood ? 1.0f : 3.0f);
  }
  ASSERT_EQ(lights.count(), 2);
  EXPECT_EQ(lights[0]->colour[0], 1.0f);
  EXPECT_EQ(lights[0]->colour[1], 1.0f);
  EXPECT_EQ(lights[0]->colour[2], 1.0f);
  EXPECT_EQ(lights[1]->colour[0], 1.0f);
  EXPECT_EQ(lights[1]->colour[1], 0.0f);
  EXPECT_EQ(lights[1]->colour[2], 0.0f);
  EXPECT_EQ(lights[0]->colour[3], 1.0f);
  EXPECT_EQ(lights[1]->colour[3], 1.0f);
  EXPECT_EQ(lights[0]->radius, 800.0f);
  EXPECT_EQ(lights[1]->radius, 800.0f);
}

TEST_F(Room, LightsStartAtTheirPathOriginsAndStayAboveBothSlabs) {
  animate_lights(lights, 0.0f);
  expect_vec(lights[0]->position, 250, -50, 0, "light 0 at T = 0");
  expect_vec(lights[1]->position, 0, 50, 350, "light 1 at T = 0");

  // One second in: light 0 has turned one radian about the vertical axis.
  animate_lights(lights, 100000.0f);
  EXPECT_NEAR(lights[0]->position.x, 250 * std::cos(1.0), 1e-3);
  EXPECT_NEAR(lights[0]->position.z, 250 * std::sin(1.0), 1e-3);
  EXPECT_NEAR(std::hypot(lights[0]->position.x, lights[0]->position.z), 250, 1e-3);

  // Over ten minutes of paths, both lights stay on the lit side of both slabs.
  for (float t = 0; t < 6e7f; t += 3331.0f) {
    animate_lights(lights, t);
    for (int li = 0; li < 2; ++li) {
      ASSERT_GT(lights[li]->position.y, -150.0f) << "light " << li << " at T = " << t;
      ASSERT_LT(std::fabs(lights[li]->position.x), 512.0f);
      ASSERT_LT(std::fabs(lights[li]->position.z), 512.0f);
    }
  }
}

// Vertices of one begin/end block, as recorded.
struct Block {
  double mode;
  std::vector<ref::V> vertices;
  std::vector<std::vector<double>> attributes;  // the calls between vertices, flattened
};

std::vector<Block> blocks(const GLRecorder& rec) {
  std::vector<Block> out;
  std::vector<double> pending;
  for (const GLCall& c : rec.calls()) {
    if (c.name == "glBegin") {
      out.push_back({c.args[0], {}, {}});
    } else if (c.name == "glVertex3fv" || c.name == "glVertex3f") {
      out.back().vertices.push_back({c.args[0], c.args[1], c.args[2]});
      out.back().attributes.push_back(pending);
      pending.clear();
    } else if (!out.empty() && (c.name == "glMultiTexCoord3fARB" || c.name == "glMultiTexCoord2fARB" ||
                                c.name == "glTexCoord2f")) {
      pending.insert(pending.end(), c.args.begin(), c.args.end());
    }
  }
  return out;
}

void expect_same(ref::V got, ref::V want, double tolerance, const char* what) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

TEST_F(Room, DepthPassDrawsEachQuadAsOneFanOfItsCornersInOrder) {
  GLRecorder rec;
  quads[1]->drawDepth();
  std::vector<Block> b = blocks(rec);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].mode, GL_TRIANGLE_FAN);
  ASSERT_EQ(b[0].vertices.size(), 4u);
  const ref::Quad q = ref::room_quads()[1];
  for (int k = 0; k < 4; ++k) expect_same(b[0].vertices[k], q.c[k], 0, "corner");
  // Nothing but the primitive: no colour, no texture coordinates, no state.
  EXPECT_EQ(rec.calls().size(), 6u);
}

TEST_F(Room, ShadowVolumeIsIncrementsThenDecrementsOfOneClosedVolume) {
  const PointLight& light = *lights[0];
  lights[0]->position = Vec3{250, -50, 0};
  GLRecorder rec;
  quads[0]->drawShadowVolume(light);

  // State: culling on, back faces culled with increments, then front faces with decrements, off.
  std::vector<std::string> state;
  for (const GLCall& c : rec.calls())
    if (c.name != "glBegin" && c.name != "glEnd" && c.name != "glVertex3fv" && c.name != "glVertex3f")
      state.push_back(c.text());
  const std::vector<std::string> wantState = {
      gl_call_text("glEnable", GL_CULL_FACE),
      gl_call_text("glFrontFace", GL_CCW),
      gl_call_text("glCullFace", GL_BACK),
      gl_call_text("glStencilOp", GL_KEEP, GL_INCR, GL_KEEP),
      gl_call_text("glCullFace", GL_FRONT),
      gl_call_text("glStencilOp", GL_KEEP, GL_DECR, GL_KEEP),
      gl_call_text("glDisable", GL_CULL_FACE)};
  EXPECT_EQ(state, wantState);

  // Geometry: both drawings alike; near cap, ten-vertex side strip, reversed far cap.
  std::vector<Block> b = blocks(rec);
  ASSERT_EQ(b.size(), 6u);
  const ref::Quad q = ref::room_quads()[0];
  const ref::V L{250, -50, 0};
  auto extruded = [&](int k) { return q.c[k] + 5000.0 * ref::unit(q.c[k] - L); };
  for (int pass = 0; pass < 2; ++pass) {
    const Block& cap = b[pass * 3], &sides = b[pass * 3 + 1], &far = b[pass * 3 + 2];
    EXPECT_EQ(cap.mode, GL_TRIANGLE_FAN);
    ASSERT_EQ(cap.vertices.size(), 4u);
    for (int k = 0; k < 4; ++k) expect_same(cap.vertices[k], q.c[k], 0, "near cap");
    EXPECT_EQ(sides.mode, GL_TRIANGLE_STRIP);
    ASSERT_EQ(sides.vertices.size(), 10u);
    for (int j = 0; j <= 4; ++j) {
      expect_same(sides.vertices[2 * j], q.c[j % 4], 0, "side corner");
      expect_same(sides.vertices[2 * j + 1], extruded(j % 4), 0.01, "side extrusion");
    }
    EXPECT_EQ(far.mode, GL_TRIANGLE_FAN);
    ASSERT_EQ(far.vertices.size(), 4u);
    for (int k = 0; k < 4; ++k) expect_same(far.vertices[k], extruded(3 - k), 0.01, "far cap");
  }
}

// The lighting pass's coordinates on unit 0 are the light vector in the quad's tangent frame,
// scaled so the light's radius reaches the volume's faces, centred on 0.5.
TEST_F(Room, LightingCoordinatesAreTheTangentSpaceLightVectorPerCorner) {
  RegistryGuard registry;
  GLRecorder rec;
  rec.setExtensions("GL_ARB_multitexture GL_EXT_texture3D GL_ARB_texture_env_combine GL_ARB_texture_env_dot3");
  rec.setInteger(GL_MAX_TEXTURE_UNITS_ARB, 2);
  load_extensions(nullptr);
  Renderer renderer;

  const WallQuad& floor = *quads[2];  // tangent +x, bitangent -z, normal +y, scale 3
  const float white[4] = {1, 1, 1, 1};
  struct Case {
    Vec3 light;
    double want[4][3];  // unit-0 coordinate per corner
  } cases[] = {
      // 400 above the floor's centre: every corner is 512 off along x and z.
      {{0, -112, 0},
       {{0.5 + 0.32, 0.5 + 0.32, 0.75}, {0.5 - 0.32, 0.5 + 0.32, 0.75}, {0.5 - 0.32, 0.5 - 0.32, 0.75},
        {0.5 + 0.32, 0.5 - 0.32, 0.75}}},
      // Right over corner 0 at more than the radius: that axis leaves [0, 1] and the clamped
      // volume border gives no light there.
      {{-512, 400, 512},
       {{0.5, 0.5, 0.5 + 0.57}, {0.5 - 0.64, 0.5, 1.07}, {0.5 - 0.64, 0.5 - 0.64, 1.07}, {0.5, 0.5 - 0.64, 1.07}}},
  };
  for (const Case& c : cases) {
    PointLight light(c.light, white, 800.0f);
    rec.clear();
    floor.drawLighting(renderer, light, false);
    std::vector<Block> b = blocks(rec);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].mode, GL_TRIANGLE_FAN);
    ASSERT_EQ(b[0].vertices.size(), 4u);
    const double st[4][2] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}};
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      expect_same(b[0].vertices[k], ref::room_quads()[2].c[k], 0, "vertex");
      const std::vector<double>& a = b[0].attributes[k];
      ASSERT_EQ(a.size(), 7u);  // unit, s, t, r then unit, s, t
      EXPECT_EQ(a[0], GL_TEXTURE0_ARB);
      EXPECT_NEAR(a[1], c.want[k][0], 1e-5);
      EXPECT_NEAR(a[2], c.want[k][1], 1e-5);
      EXPECT_NEAR(a[3], c.want[k][2], 1e-5);
      EXPECT_EQ(a[4], GL_TEXTURE1_ARB);
      EXPECT_EQ(a[5], st[k][0]);
      EXPECT_EQ(a[6], st[k][1]);
    }
    // The light's colour as the primary colour of the pass.
    ASSERT_EQ(rec.count("glColor4fv"), 1);
  }
}

TEST_F(Room, DecalUsesTheSameFanWithColourMapCoordinatesAndAmbientAlpha) {
  RegistryGuard registry;
  GLRecorder rec;
  rec.setExtensions("GL_ARB_multitexture");
  rec.setInteger(GL_MAX_TEXTURE_UNITS_ARB, 2);
  load_extensions(nullptr);
  Renderer renderer;
  rec.clear();
  quads[5]->drawDecal(renderer);
  std::vector<Block> b = blocks(rec);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].mode, GL_TRIANGLE_FAN);
  const double st[4][2] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}};
  for (int k = 0; k < 4; ++k) {
    expect_same(b[0].vertices[k], ref::room_quads()[5].c[k], 0, "vertex");
    ASSERT_EQ(b[0].attributes[k].size(), 2u);
    EXPECT_EQ(b[0].attributes[k][0], st[k][0]);
    EXPECT_EQ(b[0].attributes[k][1], st[k][1]);
  }
  const std::vector<std::string> colour = rec.texts("glColor4f");
  ASSERT_EQ(colour.size(), 1u);
  EXPECT_EQ(colour[0], gl_call_text("glColor4f", 1, 1, 1, 0.13f));
  // Blending GL_SRC_ALPHA, GL_SRC_COLOR was applied before the primitive.
  EXPECT_EQ(rec.texts("glBlendFunc"), std::vector<std::string>{gl_call_text("glBlendFunc", GL_SRC_ALPHA, GL_SRC_COLOR)});
}

}  // namespace
