// The render state cache and the texture registry on the headless Mesa context: after each apply
// the GL state itself (enabled targets and bindings per unit, environment values, blending) is read
// back with glGet and compared with what the passes asked for.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/offscreen_gl.h"
#include "gl/extensions.h"
#include "gl/gl_api.h"
#include "render/renderer.h"
#include "texture/texture.h"
#include "support/registry_guard.h"

namespace {

std::string fixture(const char* name) { return std::string(TEST_SOURCE_DIR) + "/fixtures/" + name; }

struct UnitState {
  bool enabled2D, enabled3D;
  GLint bound2D, bound3D;
  GLint mode, combine, source[3], operand[3], scale;
};

class CacheOnGL : public ::testing::Test {
 protected:
  // The steps depend on each other: extensions load and the Renderer is built only once a context
  // exists. The light volume is added first and takes registry index 0, so the two maps land on 1
  // and 2, the indices the tests pass to setTextures. The filter change and the normal map
  // conversion come before uploadTextures, which sends the result to GL.
  void SetUp() override {
    ASSERT_TRUE(context.create());
    load_extensions(nullptr);
    ASSERT_TRUE(gl_extensions.ARB_multitexture && gl_extensions.glActiveTextureARB);
    renderer = std::make_unique<Renderer>();
    renderer->addLightVolume(8);
    colour = renderer->addTexture(fixture("colour.png").c_str());
    bump = renderer->addTexture(fixture("flat_height.png").c_str());
    ASSERT_EQ(colour, 1);
    ASSERT_EQ(bump, 2);
    renderer->setTextureMinFilter(bump, GL_LINEAR_MIPMAP_NEAREST);
    ASSERT_TRUE(renderer->convertToNormalMap(bump));
    renderer->uploadTextures();
    for (int i = 0; i < 3; ++i) ASSERT_NE(renderer->texture(i)->glName, TEXTURE_NO_NAME);
  }
  // GoogleTest runs this even when an ASSERT in SetUp failed, so renderer may still be null. After
  // the release test it is a second releaseTextures on the same registry.
  void TearDown() override {
    if (renderer) renderer->releaseTextures();
    renderer.reset();
  }

  GLuint name(int index) { return renderer->texture(index)->glName; }
  // GL leaves the output untouched when it rejects a query, so -1 shows up in a failed comparison
  // instead of a stray value.
  GLint integer(GLenum pname) {
    GLint value = -1;
    gl.GetIntegerv(pname, &value);
    return value;
  }
  // Reads one unit's state, then makes the cache's active unit active again.
  UnitState unit(int u) {
    // Enables, bindings and environment values are all read from the active unit, so the unit must
    // be selected first. Without the restore at the end, a loop over the units would leave the
    // last one active and later texture calls would go there.
    GLint saved = integer(GL_ACTIVE_TEXTURE_ARB);
    gl_extensions.glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + u));
    UnitState s;
    s.enabled2D = gl.IsEnabled(GL_TEXTURE_2D);
    s.enabled3D = gl.IsEnabled(GL_TEXTURE_3D);
    s.bound2D = integer(GL_TEXTURE_BINDING_2D);
    s.bound3D = integer(GL_TEXTURE_BINDING_3D);
    auto envValue = [](GLenum pname) {
      GLint v = -1;
      gl.GetTexEnviv(GL_TEXTURE_ENV, pname, &v);
      return v;
    };
    s.mode = envValue(GL_TEXTURE_ENV_MODE);
    s.combine = envValue(GL_COMBINE_RGB_ARB);
    for (int i = 0; i < 3; ++i) {
      // The three source enums are consecutive in GL, and so are the three operand enums, so
      // adding i selects argument i.
      s.source[i] = envValue(GLenum(GL_SOURCE0_RGB_ARB + i));
      s.operand[i] = envValue(GLenum(GL_OPERAND0_RGB_ARB + i));
    }
    s.scale = envValue(GL_RGB_SCALE_ARB);
    gl_extensions.glActiveTextureARB(GLenum(saved));
    return s;
  }
  void expect_off(int u) {
    UnitState s = unit(u);
    EXPECT_FALSE(s.enabled2D) << "unit " << u;
    EXPECT_FALSE(s.enabled3D) << "unit " << u;
  }

  // Members are destroyed in reverse order, so the context declared first outlives the registry
  // guard and the renderer.
  OffscreenGL context;
  RegistryGuard registry;
  std::unique_ptr<Renderer> renderer;
  int32_t colour = -1, bump = -1;
};

TEST_F(CacheOnGL, UnitCountIsTheDriversAndTheStartMatchesGL) {
  EXPECT_EQ(renderer->unitCount, integer(GL_MAX_TEXTURE_UNITS_ARB));
  EXPECT_GE(renderer->unitCount, 2);
  for (int u = 0; u < renderer->unitCount; ++u) {
    expect_off(u);
    EXPECT_EQ(unit(u).mode, GL_MODULATE);
  }
  EXPECT_FALSE(gl.IsEnabled(GL_BLEND));
}

// The lighting pass of the second light, then a frame's depth pass with nothing requested.
TEST_F(CacheOnGL, LightingSetUpThenEverythingOff) {
  // Index 0, the volume, goes to unit 0 and the normal map to unit 1; the two modes below are
  // assigned to the units in the same order.
  renderer->setTextures(0, bump);
  renderer->setTexEnvModes(ENV_DOT3_UNITS, ENV_COMBINE_MODULATE);
  renderer->setBlend(GL_ONE_MINUS_DST_COLOR, GL_ONE);
  renderer->apply();

  UnitState volume = unit(0);
  EXPECT_TRUE(volume.enabled3D);
  EXPECT_FALSE(volume.enabled2D);
  EXPECT_EQ(volume.bound3D, GLint(name(0)));
  EXPECT_EQ(volume.mode, GL_COMBINE_ARB);
  EXPECT_EQ(volume.combine, GL_DOT3_RGBA_ARB);
  // Unit 0 names both textures explicitly and so does the whole dot product of volume texel and
  // normal texel.
  EXPECT_EQ(volume.source[0], GL_TEXTURE0_ARB);
  EXPECT_EQ(volume.source[1], GL_TEXTURE1_ARB);
  EXPECT_EQ(volume.operand[0], GL_SRC_COLOR);
  EXPECT_EQ(volume.operand[1], GL_SRC_COLOR);
  EXPECT_EQ(volume.scale, 1);

  UnitState normals = unit(1);
  EXPECT_TRUE(normals.enabled2D);
  EXPECT_FALSE(normals.enabled3D);
  EXPECT_EQ(normals.bound2D, GLint(name(bump)));
  EXPECT_EQ(normals.mode, GL_COMBINE_ARB);
  EXPECT_EQ(normals.combine, GL_MODULATE);
  // Unit 1 only multiplies that product by the light's primary colour and never reads its own
  // texture in RGB. Its target must be enabled all the same, because GL skips the environment of a
  // unit without texturing.
  EXPECT_EQ(normals.source[0], GL_PREVIOUS_ARB);
  EXPECT_EQ(normals.source[1], GL_PRIMARY_COLOR_ARB);

  EXPECT_TRUE(gl.IsEnabled(GL_BLEND));
  // With these factors the result is light * (1 - old) + old.
  EXPECT_EQ(integer(GL_BLEND_SRC), GL_ONE_MINUS_DST_COLOR);
  EXPECT_EQ(integer(GL_BLEND_DST), GL_ONE);
  EXPECT_EQ(integer(GL_BLEND_EQUATION), GL_FUNC_ADD);
  for (int u = 2; u < renderer->unitCount; ++u) expect_off(u);

  // No set call comes between the two applies, so this shows that requests last for one apply and
  // are not carried into the next.
  renderer->apply();
  for (int u = 0; u < renderer->unitCount; ++u) expect_off(u);
  EXPECT_FALSE(gl.IsEnabled(GL_BLEND));
  EXPECT_EQ(integer(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE1_ARB);
}

// When both targets are enabled on a unit, GL samples the 3D one. A 3D enable left over from the
// volume would therefore hide the colour map, however correctly that was bound.
TEST_F(CacheOnGL, VolumeReplacedByAColourMapSwitchesTheTarget) {
  renderer->setTexture(0);
  renderer->apply();
  renderer->setTexture(colour);
  renderer->apply();
  UnitState s = unit(0);
  EXPECT_FALSE(s.enabled3D);
  EXPECT_TRUE(s.enabled2D);
  EXPECT_EQ(s.bound2D, GLint(name(colour)));
  renderer->setTexture(bump);
  renderer->apply();
  s = unit(0);
  EXPECT_TRUE(s.enabled2D);
  EXPECT_EQ(s.bound2D, GLint(name(bump)));
}

// What GL holds after each mode; the plain modes leave the combiner set-up as it was.
TEST_F(CacheOnGL, EnvironmentValuesOfEachMode) {
  // The rows form a sequence and cannot be reordered alone: ENV_REPLACE expects GL_INTERPOLATE_ARB
  // only because the row before set it. Likewise source2 and operand2 are set by the first row and
  // persist, as the later combiner modes take two arguments.
  struct Case {
    TexEnvMode mode;
    GLint envMode, combine, source0, source1, source2, operand2;
  } cases[] = {
      {ENV_COMBINE_INTERPOLATE, GL_COMBINE_ARB, GL_INTERPOLATE_ARB, GL_PREVIOUS_ARB, GL_TEXTURE,
       GL_PRIMARY_COLOR_ARB, GL_SRC_COLOR},
      {ENV_REPLACE, GL_REPLACE, GL_INTERPOLATE_ARB, GL_PREVIOUS_ARB, GL_TEXTURE, GL_PRIMARY_COLOR_ARB, GL_SRC_COLOR},
      {ENV_DOT3_PREVIOUS, GL_COMBINE_ARB, GL_DOT3_RGBA_ARB, GL_PREVIOUS_ARB, GL_TEXTURE, GL_PRIMARY_COLOR_ARB,
       GL_SRC_COLOR},
      {ENV_ADD, GL_ADD, GL_DOT3_RGBA_ARB, GL_PREVIOUS_ARB, GL_TEXTURE, GL_PRIMARY_COLOR_ARB, GL_SRC_COLOR},
      {ENV_COMBINE_MODULATE, GL_COMBINE_ARB, GL_MODULATE, GL_PREVIOUS_ARB, GL_PRIMARY_COLOR_ARB,
       GL_PRIMARY_COLOR_ARB, GL_SRC_COLOR},
      {ENV_DOT3_UNITS, GL_COMBINE_ARB, GL_DOT3_RGBA_ARB, GL_TEXTURE0_ARB, GL_TEXTURE1_ARB, GL_PRIMARY_COLOR_ARB,
       GL_SRC_COLOR},
      {ENV_MODULATE, GL_MODULATE, GL_DOT3_RGBA_ARB, GL_TEXTURE0_ARB, GL_TEXTURE1_ARB, GL_PRIMARY_COLOR_ARB,
       GL_SRC_COLOR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Texture and mode are requested afresh for each row, since apply consumes them.
    renderer->setTexture(colour);
    renderer->setTexEnvModes(c.mode);
    renderer->apply();
    UnitState s = unit(0);
    EXPECT_EQ(s.mode, c.envMode);
    EXPECT_EQ(s.combine, c.combine);
    EXPECT_EQ(s.source[0], c.source0);
    EXPECT_EQ(s.source[1], c.source1);
    EXPECT_EQ(s.source[2], c.source2);
    EXPECT_EQ(s.operand[0], GL_SRC_COLOR);
    EXPECT_EQ(s.operand[1], GL_SRC_COLOR);
    EXPECT_EQ(s.operand[2], c.operand2);
    EXPECT_EQ(s.scale, 1);
  }
}

TEST_F(CacheOnGL, HeightMapIsUploadedWithItsFiltersAsANormalMap) {
  renderer->setTexture(bump);
  renderer->apply();
  GLint minFilter = 0, magFilter = 0, width = 0, levels = 0;
  // These queries address the 2D texture bound on the active unit, so they rely on the apply above
  // having left unit 0 active with the height map bound.
  gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
  gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
  EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_NEAREST);
  EXPECT_EQ(magFilter, GL_LINEAR);
  gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  EXPECT_EQ(width, 8);
  // Level 3 of an 8-texel base is 8, 4, 2, 1 texels wide; a level that was never defined would
  // report 0.
  gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 3, GL_TEXTURE_WIDTH, &levels);
  EXPECT_EQ(levels, 1);  // the chain of the mipmap filter reaches 1 x 1
  std::vector<unsigned char> texels(8 * 8 * 3);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
  // A flat height map gives the normal (0, 0, 1). Mapped from -1..1 to bytes, 0 becomes 127.5, cut
  // to 127, and 1 becomes 255.
  EXPECT_EQ(texels[0], 127);
  EXPECT_EQ(texels[1], 127);
  EXPECT_EQ(texels[2], 255);
}

TEST_F(CacheOnGL, ReleaseLeavesNoUnitTexturedAndNoName) {
  renderer->setTextures(0, bump);
  renderer->setBlend(GL_ONE, GL_ONE);
  renderer->apply();
  // The names are copied first, because the registry is no source for them once the textures are
  // released.
  std::vector<GLuint> names = {name(0), name(colour), name(bump)};
  EXPECT_TRUE(renderer->releaseTextures());
  for (int u = 0; u < renderer->unitCount; ++u) expect_off(u);
  for (GLuint n : names) EXPECT_FALSE(gl.IsTexture(n)) << n;
  // Deleting a bound texture makes GL revert that binding to 0, so the cache's record has to be
  // reset too or it would disagree with GL.
  for (int u = 0; u < renderer->unitCount; ++u) EXPECT_EQ(renderer->currentTexture[size_t(u)], -1);
  // Blending is not the registry's business: it stays as the last apply left it.
  EXPECT_TRUE(gl.IsEnabled(GL_BLEND));
}

}  // namespace
