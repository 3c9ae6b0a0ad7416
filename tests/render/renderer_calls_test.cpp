// The render state cache and the texture registry against the call recorder: the exact GL calls
// each apply, selectUnit and releaseTextures makes.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gl/extensions.h"
#include "gl/gl_api.h"
#include "support/gl_recorder.h"
#include "render/renderer.h"
#include "texture/texture.h"
#include "support/registry_guard.h"

namespace {

using Calls = std::vector<std::string>;

std::string active(int unit) { return gl_call_text("glActiveTextureARB", GL_TEXTURE0_ARB + unit); }
std::string enable(GLenum cap) { return gl_call_text("glEnable", cap); }
std::string disable(GLenum cap) { return gl_call_text("glDisable", cap); }
std::string bind(GLenum target, GLuint name) { return gl_call_text("glBindTexture", target, name); }
std::string env(GLenum parameter, GLint value) {
  return gl_call_text("glTexEnvi", GL_TEXTURE_ENV, parameter, value);
}
std::string blend(GLenum source, GLenum destination) {
  return gl_call_text("glBlendFunc", source, destination);
}

Calls concat(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The environment calls of each mode on unit 0, written out from the ARB combine and DOT3
// extensions' values.
const Calls kModulate = {env(GL_TEXTURE_ENV_MODE, GL_MODULATE)};
const Calls kCombineModulate = {
    env(GL_TEXTURE_ENV_MODE, 34160), env(34161, GL_MODULATE),  env(34176, 34168),
    env(34192, GL_SRC_COLOR),       env(34177, 34167),        env(34193, GL_SRC_COLOR),
    env(34163, 1)};
const Calls kReplace = {env(GL_TEXTURE_ENV_MODE, GL_REPLACE)};
const Calls kAdd = {env(GL_TEXTURE_ENV_MODE, GL_ADD)};
const Calls kCombineInterpolate = {
    env(GL_TEXTURE_ENV_MODE, 34160), env(34161, 34165),         env(34176, 34168),
    env(34192, GL_SRC_COLOR),       env(34177, GL_TEXTURE),    env(34193, GL_SRC_COLOR),
    env(34178, 34167),              env(34194, GL_SRC_COLOR),  env(34163, 1)};
const Calls kDot3Previous = {
    env(GL_TEXTURE_ENV_MODE, 34160), env(34161, 34479),      env(34176, 34168),
    env(34192, GL_SRC_COLOR),       env(34177, GL_TEXTURE), env(34193, GL_SRC_COLOR),
    env(34163, 1)};
const Calls kDot3Units0 = {  // on unit 0: units 0 and 1 as the sources
    env(GL_TEXTURE_ENV_MODE, 34160), env(34161, 34479), env(34176, 33984),
    env(34192, GL_SRC_COLOR),       env(34177, 33985), env(34193, GL_SRC_COLOR),
    env(34163, 1)};

const char* const kDriver =
    "GL_ARB_multitexture GL_ARB_texture_env_combine GL_ARB_texture_env_dot3 "
    "GL_ARB_texture_env_crossbar GL_EXT_texture3D GL_EXT_texture_edge_clamp";

// A renderer on a recorded four-unit driver with four textures registered by hand:
// 0 a 3D texture (GL name 11), 1 and 2 2D textures (12, 13), 3 a 2D texture never uploaded.
class CacheCalls : public ::testing::Test {
 protected:
  void SetUp() override { start(kDriver, 4); }
  void TearDown() override { renderer.reset(); }
  void start(const char* extensions, int units) {
    renderer.reset();
    RegistryGuard::reset();
    rec.setExtensions(extensions);
    rec.setInteger(GL_MAX_TEXTURE_UNITS_ARB, units);
    load_extensions(nullptr);
    rec.clear();
    renderer = std::make_unique<Renderer>();
    const GLuint names[] = {11, 12, 13, TEXTURE_NO_NAME};
    for (int i = 0; i < 4; ++i) {
      Texture* t = i == 0 ? static_cast<Texture*>(new Texture3D()) : new Texture2D();
      t->glName = names[i];
      renderer->appendTexture(t);
    }
  }
  // The calls of one apply.
  Calls applied() {
    rec.clear();
    renderer->apply();
    return rec.texts();
  }

  RegistryGuard registry;
  GLRecorder rec;
  std::unique_ptr<Renderer> renderer;
};

// Construction asks the driver for its unit count and nothing else; a fresh cache mirrors GL's
// initial state, so applying it with nothing requested issues no call.
TEST_F(CacheCalls, ConstructionAsksForTheUnitCountAndAFreshCacheHasNothingToApply) {
  rec.clear();
  Renderer fresh;
  EXPECT_EQ(rec.texts(), Calls{gl_call_text("glGetIntegerv", GL_MAX_TEXTURE_UNITS_ARB)});
  rec.clear();
  fresh.apply();
  EXPECT_TRUE(rec.texts().empty());
}

TEST_F(CacheCalls, UnitsAreCountedWithoutAnUpperBound) {
  start(kDriver, 32);
  EXPECT_EQ(renderer->unitCount, 32);
  // A driver that answers no units still has unit 0.
  start(kDriver, 0);
  EXPECT_EQ(renderer->unitCount, 1);
}

// A lit frame (volume and bump map on units 0 and 1, the second light blended on top), then
// the depth pass of the next frame, which requests nothing.
TEST_F(CacheCalls, ApplyWithNothingRequestedTurnsEverythingOff) {
  renderer->setTextures(0, 1);
  renderer->setTexEnvModes(ENV_DOT3_UNITS, ENV_COMBINE_MODULATE, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(applied(), concat({{enable(GL_TEXTURE_3D), bind(GL_TEXTURE_3D, 11)},
                               kDot3Units0,
                               {active(1), enable(GL_TEXTURE_2D), bind(GL_TEXTURE_2D, 12)},
                               kCombineModulate}));

  renderer->setTextures(0, 1);
  renderer->setTexEnvModes(ENV_DOT3_UNITS, ENV_COMBINE_MODULATE);
  renderer->setBlend(GL_ONE_MINUS_DST_COLOR, GL_ONE);
  EXPECT_EQ(applied(), (Calls{active(0), active(1), blend(GL_ONE_MINUS_DST_COLOR, GL_ONE), enable(GL_BLEND)}));

  EXPECT_EQ(applied(), (Calls{active(0), disable(GL_TEXTURE_3D), active(1), disable(GL_TEXTURE_2D),
                              disable(GL_BLEND)}));
  EXPECT_EQ(renderer->activeUnit, 1);
  EXPECT_EQ(renderer->currentTexture, std::vector<int32_t>(4, -1));
  // The environments were left as they were, and are still known to be.
  EXPECT_EQ(renderer->currentEnvMode[0], ENV_DOT3_UNITS);
  EXPECT_EQ(renderer->currentEnvMode[1], ENV_COMBINE_MODULATE);
  EXPECT_TRUE(applied().empty());
}

TEST_F(CacheCalls, SameTextureAgainCostsOnlyTheUnitSwitch) {
  renderer->setTextures(1, 2);
  applied();
  renderer->setTextures(1, 2);
  EXPECT_EQ(applied(), (Calls{active(0), active(1)}));
  // Unit 1 goes off; then unit 0 is made active again for its unchanged texture.
  renderer->setTexture(1);
  EXPECT_EQ(applied(), (Calls{active(0), active(1), disable(GL_TEXTURE_2D)}));
  renderer->setTexture(1);
  EXPECT_EQ(applied(), (Calls{active(0)}));
  // Unit 0 already active and its texture unchanged: no call at all.
  renderer->setTexture(1);
  EXPECT_TRUE(applied().empty());
}

TEST_F(CacheCalls, TargetChangesOnlyWhenTheTextureKindChanges) {
  struct Step {
    int32_t index;
    Calls calls;
  } steps[] = {
      {0, {enable(GL_TEXTURE_3D), bind(GL_TEXTURE_3D, 11)}},
      {1, {disable(GL_TEXTURE_3D), enable(GL_TEXTURE_2D), bind(GL_TEXTURE_2D, 12)}},  // 3D to 2D
      {2, {bind(GL_TEXTURE_2D, 13)}},                                                // 2D to 2D
      {0, {disable(GL_TEXTURE_2D), enable(GL_TEXTURE_3D), bind(GL_TEXTURE_3D, 11)}},  // 2D to 3D
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.index);
    renderer->setTexture(step.index);
    EXPECT_EQ(applied(), step.calls);
    EXPECT_EQ(renderer->currentTexture[0], step.index);
  }
}

TEST_F(CacheCalls, EachModeIssuesItsCallList) {
  struct Case {
    TexEnvMode mode;
    Calls calls;
  } cases[] = {
      {ENV_COMBINE_MODULATE, kCombineModulate}, {ENV_REPLACE, kReplace},
      {ENV_ADD, kAdd},                          {ENV_COMBINE_INTERPOLATE, kCombineInterpolate},
      {ENV_DOT3_PREVIOUS, kDot3Previous},       {ENV_DOT3_UNITS, kDot3Units0},
      {ENV_MODULATE, kModulate},                {9, {}},  // unknown: recorded, no call
      {ENV_DOT3_PREVIOUS, kDot3Previous},       {ENV_DOT3_PREVIOUS, {}},  // unchanged: no call
      {ENV_COMBINE_MODULATE, kCombineModulate},  // a combine after a combine is set in full
  };
  renderer->setTexture(1);
  applied();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    renderer->setTexture(1);
    renderer->setTexEnvModes(c.mode);
    EXPECT_EQ(applied(), c.calls);
    EXPECT_EQ(renderer->currentEnvMode[0], c.mode);
  }
}

TEST_F(CacheCalls, Dot3UnitsNamesThisUnitAndTheNext) {
  renderer->setTextures(1, 2);
  renderer->setTexEnvModes(ENV_MODULATE, ENV_DOT3_UNITS);
  Calls calls = applied();
  EXPECT_NE(std::find(calls.begin(), calls.end(), env(34176, 33985)), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), env(34177, 33986)), calls.end());
}

TEST_F(CacheCalls, ModeWithoutATextureIsDropped) {
  renderer->setTexEnvModes(ENV_REPLACE);
  EXPECT_TRUE(applied().empty());
  EXPECT_EQ(renderer->currentEnvMode[0], ENV_MODULATE);
  // Not recorded either: the default request then finds nothing to change.
  renderer->setTexture(1);
  EXPECT_EQ(applied(), (Calls{enable(GL_TEXTURE_2D), bind(GL_TEXTURE_2D, 12)}));
}

TEST_F(CacheCalls, ModeListStopsAtTheFirstZero) {
  renderer->setTextures(1, 2);
  renderer->setTexEnvModes(ENV_ADD, ENV_ADD);
  applied();
  // Unit 1 falls back to its default request, ENV_MODULATE; the ENV_ADD after the 0 is unused.
  renderer->setTextures(1, 2);
  renderer->setTexEnvModes(ENV_REPLACE, 0, ENV_ADD);
  EXPECT_EQ(applied(), concat({{active(0)}, kReplace, {active(1)}, kModulate}));
  EXPECT_EQ(renderer->currentEnvMode[2], ENV_MODULATE);
}

TEST_F(CacheCalls, BlendChangesOnlyOnADifference) {
  struct Step {
    int32_t source, destination;  // -2: no setBlend before the apply
    Calls calls;
  } steps[] = {
      {GL_ONE, GL_ONE, {blend(GL_ONE, GL_ONE), enable(GL_BLEND)}},
      {GL_ONE, GL_ONE, {}},
      {GL_SRC_ALPHA, GL_SRC_COLOR, {blend(GL_SRC_ALPHA, GL_SRC_COLOR), enable(GL_BLEND)}},
      {GL_SRC_ALPHA, GL_ONE, {blend(GL_SRC_ALPHA, GL_ONE), enable(GL_BLEND)}},  // destination only
      {-2, -2, {disable(GL_BLEND)}},
      {-2, -2, {}},
      {-1, GL_ONE, {disable(GL_BLEND)}},  // blending off, but the factors differ from the record
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.source);
    if (step.source != -2) renderer->setBlend(step.source, step.destination);
    EXPECT_EQ(applied(), step.calls);
  }
}

TEST_F(CacheCalls, TextureWithoutAGLNameStaysEnabledAndRecorded) {
  renderer->setTexture(3);
  EXPECT_EQ(applied(), (Calls{enable(GL_TEXTURE_2D)}));
  EXPECT_EQ(renderer->currentTexture[0], 3);
  renderer->setTexture(1);
  EXPECT_EQ(applied(), (Calls{bind(GL_TEXTURE_2D, 12)}));
}

TEST_F(CacheCalls, IndexNamingNoTextureIsIgnored) {
  EXPECT_FALSE(renderer->setTexture(4));
  EXPECT_FALSE(renderer->setTexture(-2));
  EXPECT_TRUE(applied().empty());
  // An earlier valid request survives a bad one.
  EXPECT_TRUE(renderer->setTexture(1));
  EXPECT_FALSE(renderer->setTexture(1000));
  EXPECT_FALSE(renderer->setTextures(2, 77));
  EXPECT_EQ(applied(), (Calls{enable(GL_TEXTURE_2D), bind(GL_TEXTURE_2D, 13)}));
  // An empty slot names no texture either.
  renderer->textures.push_back(nullptr);
  EXPECT_FALSE(renderer->setTexture(4));
}

TEST_F(CacheCalls, SelectUnitCallsGLOnlyOnAChange) {
  rec.clear();
  renderer->selectUnit(0);
  renderer->selectUnit(2);
  renderer->selectUnit(2);
  renderer->selectUnit(4);   // no such unit
  renderer->selectUnit(-1);
  renderer->selectUnit(3);
  EXPECT_EQ(rec.texts(), (Calls{active(2), active(3)}));
  EXPECT_EQ(renderer->activeUnit, 3);
}

TEST_F(CacheCalls, WithoutMultitextureThereIsOneUnitAndNoUnitSwitch) {
  start("GL_ARB_texture_env_combine GL_EXT_texture3D", 4);
  EXPECT_EQ(renderer->unitCount, 1);
  EXPECT_EQ(rec.count("glGetIntegerv"), 0);
  renderer->selectUnit(1);
  EXPECT_FALSE(renderer->setTextures(1, 2));  // the second unit does not exist
  EXPECT_EQ(applied(), (Calls{enable(GL_TEXTURE_2D), bind(GL_TEXTURE_2D, 12)}));
  renderer->setTexture(2);
  renderer->setTexEnvModes(ENV_REPLACE, ENV_ADD);
  EXPECT_EQ(applied(), concat({{bind(GL_TEXTURE_2D, 13)}, kReplace}));
  EXPECT_EQ(rec.count("glActiveTextureARB"), 0);
}

TEST_F(CacheCalls, MultitextureListedWithoutItsEntryPointCountsAsOneUnit) {
  rec.withoutEntryPoint("glActiveTextureARB");
  start(kDriver, 4);
  EXPECT_EQ(renderer->unitCount, 1);
  renderer->selectUnit(1);
  EXPECT_TRUE(rec.texts().empty());
}

TEST_F(CacheCalls, ReleaseTakesTexturesOffTheirUnitsThenDeletesNames) {
  renderer->setTextures(-1, 1);
  applied();
  renderer->selectUnit(0);
  rec.clear();
  EXPECT_TRUE(renderer->releaseTextures());
  EXPECT_EQ(rec.texts(), (Calls{active(1), disable(GL_TEXTURE_2D), gl_call_text("glDeleteTextures", 1, 11),
                                gl_call_text("glDeleteTextures", 1, 12),
                                gl_call_text("glDeleteTextures", 1, 13)}));
  EXPECT_EQ(renderer->currentTexture, std::vector<int32_t>(4, -1));
  for (Texture* t : renderer->textures) EXPECT_EQ(t->glName, TEXTURE_NO_NAME);
  // Nothing is bound and nothing has a name any more.
  rec.clear();
  EXPECT_TRUE(renderer->releaseTextures());
  EXPECT_TRUE(rec.texts().empty());
}

// ---------------------------------------------------------------------------------------------
// Texture registry

std::string fixture(const char* name) { return std::string(TEST_SOURCE_DIR) + "/fixtures/" + name; }

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    rec.setExtensions(kDriver);
    rec.setInteger(GL_MAX_TEXTURE_UNITS_ARB, 2);
    load_extensions(nullptr);
    renderer = std::make_unique<Renderer>();
  }
  void TearDown() override { renderer.reset(); }
  RegistryGuard registry;
  GLRecorder rec;
  std::unique_ptr<Renderer> renderer;
};

TEST_F(Registry, IndicesFollowTheOrderOfRegistration) {
  renderer->addLightVolume(8);
  ASSERT_EQ(renderer->textureCount(), 1);
  EXPECT_NE(dynamic_cast<Texture3D*>(renderer->texture(0)), nullptr);
  EXPECT_EQ(renderer->addTexture(fixture("colour.png").c_str()), 1);
  // A failed load registers nothing; the next file takes the index it would have had.
  EXPECT_EQ(renderer->addTexture(fixture("missing.png").c_str()), -1);
  EXPECT_EQ(renderer->textureCount(), 2);
  EXPECT_EQ(renderer->addTexture(fixture("flat_height.png").c_str()), 2);
  Texture* colour = renderer->texture(1);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->width, 4u);
  EXPECT_EQ(colour->depth, 1u);
}

TEST_F(Registry, FirstEmptySlotIsTakenBeforeAppending) {
  renderer->appendTexture(new Texture2D());
  renderer->textures.push_back(nullptr);
  renderer->appendTexture(new Texture2D());
  EXPECT_EQ(renderer->addTexture(fixture("colour.png").c_str()), 1);
  // The registry never empties a slot itself, but an empty slot is filled first all the same.
  delete renderer->textures[0];
  renderer->textures[0] = nullptr;
  renderer->addLightVolume(4);
  EXPECT_NE(dynamic_cast<Texture3D*>(renderer->texture(0)), nullptr);
  EXPECT_EQ(renderer->appendTexture(new Texture2D()), 3);
}

TEST_F(Registry, MinFilterAndNormalMapOnEveryKindOfIndex) {
  renderer->addLightVolume(4);
  int32_t height = renderer->addTexture(fixture("flat_height.png").c_str());
  ASSERT_EQ(height, 1);
  Texture* t = renderer->texture(height);
  t->magFilter = GL_NEAREST;
  EXPECT_EQ(renderer->setTextureMinFilter(height, GL_LINEAR_MIPMAP_NEAREST), GL_LINEAR_MIPMAP_NEAREST);
  EXPECT_EQ(t->minFilter, GL_LINEAR_MIPMAP_NEAREST);
  EXPECT_EQ(t->magFilter, GL_LINEAR);

  EXPECT_TRUE(renderer->convertToNormalMap(height));
  ASSERT_EQ(t->components, 3u);
  EXPECT_EQ(t->pixels[0], 127);  // a flat height map faces straight out
  EXPECT_EQ(t->pixels[1], 127);
  EXPECT_EQ(t->pixels[2], 255);

  // The light volume is no height map, and these indices name nothing: refused, no crash.
  EXPECT_FALSE(renderer->convertToNormalMap(0));
  for (int32_t index : {-1, 2, 1000, -7}) {
    SCOPED_TRACE(index);
    EXPECT_FALSE(renderer->convertToNormalMap(index));
    EXPECT_EQ(renderer->setTextureMinFilter(index, GL_NEAREST), -1);
  }
}

TEST_F(Registry, UploadGivesEveryTextureANameAndConsumesItsPixels) {
  renderer->addLightVolume(4);
  renderer->addTexture(fixture("colour.png").c_str());
  renderer->addTexture(fixture("flat_height.png").c_str());
  rec.clear();
  EXPECT_TRUE(renderer->uploadTextures());
  EXPECT_EQ(rec.texts("glGenTextures"), (Calls{gl_call_text("glGenTextures", 1, 1), gl_call_text("glGenTextures", 1, 2),
                                               gl_call_text("glGenTextures", 1, 3)}));
  for (Texture* t : renderer->textures) {
    EXPECT_NE(t->glName, TEXTURE_NO_NAME);
    EXPECT_EQ(t->pixels, nullptr);
  }
  // Uploading consumed the pixels: a second round gives GL nothing.
  rec.clear();
  renderer->uploadTextures();
  EXPECT_EQ(rec.count("glGenTextures"), 0);
}

}  // namespace
