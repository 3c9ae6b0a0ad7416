// The light volume's texels and the vector packing, against the worked figures.
#include <gtest/gtest.h>

#include "support/gl_fixtures.h"
#include "texture/light_volume.h"
#include "texture/texture.h"

namespace {

TEST(PackVectorRgb, Figures) {
  const struct {
    Vec3 v;
    uint32_t packed;
  } cases[] = {
      {{0, 0, 0}, 0x7F7F7F},  {{1, 0, 0}, 0x7F7FFF},     {{-1, 0, 0}, 0x7F7F00}, {{2, 0, 0}, 0x7F7FFF},
      {{0, 1, 0}, 0x7FFF7F},  {{0, 0, -1}, 0x007F7F},    {{0, -3, 0}, 0x7F007F},
      {{0.5f, -0.5f, 0.25f}, (159u << 16) | (63u << 8) | 191u},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pack_vector_rgb(c.v), c.packed) << c.v.x << "," << c.v.y << "," << c.v.z;
}

TEST(LightVolume, TexelFigures) {
  Texture3D t;
  ASSERT_TRUE(t.buildLightVolume(64));
  EXPECT_EQ(t.width, 64u);
  EXPECT_EQ(t.height, 64u);
  EXPECT_EQ(t.depth, 64u);
  EXPECT_EQ(t.components, 3u);
  ASSERT_NE(t.pixels, nullptr);
  const struct {
    int i, j, k;
    uint8_t rgb[3];
  } cases[] = {
      {31, 31, 31, {61, 61, 61}},   {32, 32, 32, {193, 193, 193}}, {32, 31, 31, {193, 61, 61}},
      {40, 31, 31, {219, 122, 122}}, {47, 31, 31, {190, 125, 125}}, {0, 0, 0, {127, 127, 127}},
      {63, 31, 31, {127, 127, 127}}, {31, 40, 31, {122, 219, 122}}, {31, 31, 47, {125, 125, 190}},
  };
  for (const auto& c : cases) {
    const uint8_t* p = t.pixels + 3 * ((size_t(c.k) * 64 + c.j) * 64 + c.i);
    EXPECT_EQ(Bytes(p, p + 3), Bytes(c.rgb, c.rgb + 3)) << c.i << "," << c.j << "," << c.k;
  }
  // Every texel on the cube's faces holds the zero vector.
  for (int a = 0; a < 64; ++a)
    for (int b = 0; b < 64; ++b) {
      const uint8_t* p = t.pixels + 3 * ((size_t(a) * 64 + b) * 64 + 0);
      const uint8_t* q = t.pixels + 3 * ((size_t(63) * 64 + a) * 64 + b);
      ASSERT_EQ(Bytes(p, p + 3), (Bytes{127, 127, 127}));
      ASSERT_EQ(Bytes(q, q + 3), (Bytes{127, 127, 127}));
    }
}

TEST(LightVolume, RebuildingReplacesThePixels) {
  Texture3D t;
  ASSERT_TRUE(t.buildLightVolume(4));
  EXPECT_EQ(t.width, 4u);
  ASSERT_TRUE(t.buildLightVolume(8));  // the old buffer is freed (ASan would report a leak)
  EXPECT_EQ(t.width, 8u);
  EXPECT_EQ(t.depth, 8u);
  EXPECT_FALSE(t.buildLightVolume(0));
  EXPECT_EQ(t.pixels, nullptr);
  EXPECT_EQ(t.width, 0u);
  EXPECT_FALSE(t.upload());
}

using LightVolumeMesa = MesaTest;

TEST_F(LightVolumeMesa, UploadedVolumeMatchesTheBuffer) {
  Texture3D t;
  ASSERT_TRUE(t.buildLightVolume(64));
  Bytes texels(t.pixels, t.pixels + 64 * 64 * 64 * 3);
  ASSERT_TRUE(t.upload());
  EXPECT_EQ(level_parameter(0, GL_TEXTURE_WIDTH, GL_TEXTURE_3D), 64);
  EXPECT_EQ(level_parameter(1, GL_TEXTURE_WIDTH, GL_TEXTURE_3D), 0);
  EXPECT_EQ(level_bytes(0, GL_RGB, 3, GL_TEXTURE_3D), texels);
  t.release();
}

}  // namespace
