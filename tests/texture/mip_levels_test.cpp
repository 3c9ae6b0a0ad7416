// halve_level's filters against figures reckoned here: sRGB colour averaged in linear light, the
// normals of a normal map kept unit length down the chain, and a cut-out texture's alpha-test
// coverage kept at every level; each beside the plain box filter, which fails the same check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "texture/mip_levels.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every level below level 0, each halved from the one before with the filter; with an alpha
// reference, the levels handed back have their alpha scaled to level 0's coverage, as the tools
// write them (each made from the one above as filtered).
std::vector<Bytes> chain(const Bytes& level0, uint32_t w, uint32_t h, uint32_t c, const MipFilter& filter) {
  const double coverage = alpha_coverage(level0.data(), size_t(w) * h, c, filter.alphaReference);
  std::vector<Bytes> levels;
  Bytes above = level0;
  while (w > 1 || h > 1) {
    Bytes next(size_t((w + 1) / 2) * ((h + 1) / 2) * c);
    EXPECT_TRUE(halve_level(next.data(), above.data(), w, h, c, filter));
    above = next;
    if (filter.alphaReference >= 0) keep_alpha_coverage(next.data(), next.size() / c, c, filter.alphaReference, coverage);
    levels.push_back(std::move(next));
    w = (w + 1) / 2, h = (h + 1) / 2;
  }
  return levels;
}

TEST(HalveLevel, WithoutAFilterItIsHalveImage) {
  std::mt19937 rng(5);
  for (uint32_t c = 1; c <= 4; ++c)
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{16, 8}, {7, 5}, {1, 6}}) {
      Bytes src(size_t(w) * h * c);
      for (uint8_t& b : src) b = uint8_t(rng());
      Bytes a(size_t((w + 1) / 2) * ((h + 1) / 2) * c), b(a.size());
      ASSERT_TRUE(halve_image(a.data(), src.data(), w, h, c));
      ASSERT_TRUE(halve_level(b.data(), src.data(), w, h, c, MipFilter{}));
      EXPECT_EQ(a, b) << w << "x" << h << " c " << c;
    }
}

// Black and white texels in a checkerboard are half the light: 0.5 in linear light is sRGB
// 1.055 x 0.5^(1/2.4) - 0.055 = 0.7354, byte 188 (the stored values' mean, 128, is far darker).
// Alpha is averaged as it stands.
TEST(HalveLevel, LinearAveragesSrgbColourInLinearLight) {
  const uint32_t w = 4, h = 4, c = 4;
  Bytes src(size_t(w) * h * c);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* t = &src[(size_t(y) * w + x) * c];
      t[0] = t[1] = t[2] = (x + y) % 2 ? 255 : 0;
      t[3] = (x + y) % 2 ? 200 : 100;
    }
  MipFilter linear;
  linear.linear = true;
  const std::vector<Bytes> levels = chain(src, w, h, c, linear);
  for (const Bytes& level : levels)
    for (size_t i = 0; i < level.size(); i += 4) {
      EXPECT_EQ(level[i], 188);
      EXPECT_EQ(level[i + 2], 188);
      EXPECT_EQ(level[i + 3], 150);
    }
  const std::vector<Bytes> box = chain(src, w, h, c, MipFilter{});
  EXPECT_EQ(box[0][0], 128);
  // Grey pictures are colour too.
  Bytes grey = {0, 255, 255, 0};
  const std::vector<Bytes> g = chain(grey, 2, 2, 1, linear);
  EXPECT_EQ(g[0][0], 188);
}

// Random unit normals, encoded as (n + 1) x 127.5: every texel of every level decodes to a
// vector of length 1 within what bytes hold. The box filter's means of differing normals are
// shorter, which the same check catches.
TEST(HalveLevel, NormalKeepsEveryLevelUnitLength) {
  const uint32_t w = 32, h = 16;
  std::mt19937 rng(11);
  std::normal_distribution<double> gauss;
  for (uint32_t c : {3u, 4u}) {
    Bytes src(size_t(w) * h * c);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
      double v[3] = {gauss(rng), gauss(rng), std::fabs(gauss(rng)) + 0.3};
      const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      for (int k = 0; k < 3; ++k) src[i * c + k] = uint8_t(std::lround((v[k] / l + 1) * 127.5));
      if (c == 4) src[i * c + 3] = uint8_t(rng());
    }
    auto worst = [&](const std::vector<Bytes>& levels) {
      double err = 0;
      for (const Bytes& level : levels)
        for (size_t i = 0; i < level.size(); i += c) {
          double l = 0;
          for (int k = 0; k < 3; ++k) l += std::pow(level[i + k] / 127.5 - 1, 2);
          err = std::max(err, std::fabs(std::sqrt(l) - 1));
        }
      return err;
    };
    MipFilter normal;
    normal.normal = true;
    EXPECT_LT(worst(chain(src, w, h, c, normal)), 0.015) << "c " << c;
    EXPECT_GT(worst(chain(src, w, h, c, MipFilter{})), 0.2) << "c " << c;
  }
  Bytes two(8 * 2);
  MipFilter normal;
  normal.normal = true;
  Bytes out(4 * 2);
  EXPECT_FALSE(halve_level(out.data(), two.data(), 4, 2, 2, normal));
}

// Grass: thin blades, nearly opaque at their middle with soft edges and a little grain, bent so
// that no two columns cover alike. With the box filter the blades fade below the reference and
// the share passing the alpha test falls level by level; kept, each level's share is level 0's
// within a small part (two texels' share of the level and a percent, for the steps of scaled
// alpha), down to 8 x 8. Texels of one alpha pass or fail together, so a picture whose alpha
// is mostly a few values (all 255 inside its shapes) gets only as near as those steps allow.
TEST(HalveLevel, AlphaCoverageKeepsTheShareThatPassesTheTest) {
  const uint32_t w = 128, h = 128, c = 4;
  Bytes src(size_t(w) * h * c);
  std::mt19937 rng(3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* t = &src[(size_t(y) * w + x) * c];
      t[0] = 40, t[1] = uint8_t(120 + x % 50), t[2] = 30;
      const double bend = x * 0.9 + 2.5 * std::sin(y * 0.05 + x * 0.013) + 0.002 * x * x;
      const double blade = std::fabs(std::sin(bend * 0.5));  // 0 at the middle of each blade
      const double grain = double(rng() % 9) - 4;  // a scanned leaf's noise: few alphas tie
      t[3] = uint8_t(std::lround(std::clamp((0.45 - blade) * 560.0 + grain, 0.0, 255.0)));
    }
  for (int reference : {127, 170}) {
    const double target = alpha_coverage(src.data(), size_t(w) * h, c, reference);
    ASSERT_GT(target, 0.05);
    MipFilter keep;
    keep.alphaReference = reference;
    const std::vector<Bytes> kept = chain(src, w, h, c, keep), box = chain(src, w, h, c, MipFilter{});
    double boxDrift = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
      const size_t texels = kept[i].size() / c;
      if (texels < 64) break;
      const double share = alpha_coverage(kept[i].data(), texels, c, reference);
      EXPECT_NEAR(share, target, 2.0 / texels + 0.01) << "level " << i + 1 << " reference " << reference;
      boxDrift = std::max(boxDrift, std::fabs(alpha_coverage(box[i].data(), texels, c, reference) - target));
      // Colour is the box filter's.
      EXPECT_EQ(kept[i][0], box[i][0]);
    }
    EXPECT_GT(boxDrift, 0.05) << "reference " << reference;
  }
  Bytes rgb(4 * 4 * 3, 9), out(2 * 2 * 3);
  MipFilter keep;
  keep.alphaReference = 127;
  EXPECT_FALSE(halve_level(out.data(), rgb.data(), 4, 4, 3, keep));
  EXPECT_EQ(alpha_coverage(rgb.data(), 16, 3, 127), 1.0);
  keep_alpha_coverage(rgb.data(), 16, 3, 127, 0.5);
  EXPECT_EQ(rgb, Bytes(4 * 4 * 3, 9));
  // Nothing passes a reference of 255 at any scale: the alpha stays as it is, not zeroed.
  Bytes grey_alpha = {10, 255, 20, 128, 30, 0, 40, 200};
  const Bytes before = grey_alpha;
  keep_alpha_coverage(grey_alpha.data(), 4, 2, 255, 0.0);
  EXPECT_EQ(grey_alpha, before);
}

}  // namespace
