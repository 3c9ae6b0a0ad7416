// resample_filtered against figures reckoned independently: a constant picture stays constant
// under every filter and ratio, a linear ramp stays the same ramp away from the edges, and the
// box filter's shrink is the plain mean of the texels under each new one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "texture/resample.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Resampled {
  bool ok = false;
  Bytes pixels;
  uint32_t width = 0, height = 0;
};

Resampled resample(const Bytes& src, uint32_t w, uint32_t h, uint32_t c, uint32_t nw, uint32_t nh, int filter) {
  uint8_t* p = static_cast<uint8_t*>(std::malloc(src.size()));
  std::memcpy(p, src.data(), src.size());
  Resampled r;
  r.ok = resample_filtered(p, w, h, c, nw, nh, filter);
  r.width = w, r.height = h;
  r.pixels.assign(p, p + size_t(w) * h * c);
  std::free(p);
  return r;
}

const int kFilters[] = {RESAMPLE_BOX, RESAMPLE_TRIANGLE, RESAMPLE_LANCZOS};

TEST(ResampleFiltered, AConstantPictureStaysConstantAtEveryRatio) {
  struct Case {
    uint32_t w, h, nw, nh;
  };
  // Shrinking by whole and uneven factors, enlarging, one side each way, down to one texel.
  const Case cases[] = {{64, 48, 32, 24}, {100, 30, 37, 11}, {7, 5, 23, 19}, {40, 9, 13, 27}, {17, 17, 1, 1}};
  for (uint32_t c : {1u, 3u, 4u})
    for (const Case& k : cases)
      for (int filter : kFilters) {
        Bytes src(size_t(k.w) * k.h * c);
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i % c == 0 ? 255 : i % c == 1 ? 0 : 37 * (i % c));
        const Resampled r = resample(src, k.w, k.h, c, k.nw, k.nh, filter);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.width, k.nw);
        EXPECT_EQ(r.height, k.nh);
        for (size_t i = 0; i < r.pixels.size(); ++i)
          ASSERT_EQ(r.pixels[i], src[i % c]) << "filter " << filter << " c " << c << " " << k.w << "x" << k.h << " -> "
                                             << k.nw << "x" << k.nh << " at " << i;
      }
}

// A ramp along x, value 2x at texel x (its centre at x + 0.5): shrinking by 2 or 4 puts each
// new texel's centre between source centres with the taps in pairs about it, so every filter
// gives the ramp at that centre exactly: 4x' + 1 for 2, 8x' + 3 for 4. Lanczos reaches three
// (scaled) texels and the triangle one, so only new texels whose reach stays inside are held.
TEST(ResampleFiltered, ALinearRampStaysLinearAwayFromTheEdges) {
  const uint32_t w = 120, h = 3;
  Bytes src(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) src[size_t(y) * w + x] = uint8_t(2 * x);
  for (uint32_t factor : {2u, 4u})
    for (int filter : kFilters) {
      const Resampled r = resample(src, w, h, 1, w / factor, h, filter);
      ASSERT_TRUE(r.ok);
      const uint32_t margin = filter == RESAMPLE_LANCZOS ? 3 : 1;
      for (uint32_t x = margin; x + margin < w / factor; ++x)
        EXPECT_EQ(r.pixels[x], factor * 2 * x + factor - 1) << "filter " << filter << " factor " << factor << " x " << x;
    }
  // Enlarging twice with the triangle is linear interpolation between source centres: new
  // texel i has its centre at source position (i + 0.5) / 2, where the ramp of 4x is 2i - 1.
  Bytes ramp(60);
  for (uint32_t x = 0; x < 60; ++x) ramp[x] = uint8_t(4 * x);
  const Resampled up = resample(ramp, 60, 1, 1, 120, 1, RESAMPLE_TRIANGLE);
  ASSERT_TRUE(up.ok);
  for (uint32_t i = 1; i + 1 < 120; ++i) EXPECT_EQ(int(up.pixels[i]), 2 * int(i) - 1) << i;
}

// The box filter shrinking 3 x 3 blocks to one texel each is their mean, rounded: reckoned here
// from random texels.
TEST(ResampleFiltered, BoxShrinkIsTheMeanOfEachBlock) {
  const uint32_t w = 30, h = 21, c = 3;
  Bytes src(size_t(w) * h * c);
  uint32_t state = 99;
  for (uint8_t& b : src) {
    state = state * 1664525u + 1013904223u;
    b = uint8_t(state >> 24);
  }
  const Resampled r = resample(src, w, h, c, w / 3, h / 3, RESAMPLE_BOX);
  ASSERT_TRUE(r.ok);
  for (uint32_t y = 0; y < h / 3; ++y)
    for (uint32_t x = 0; x < w / 3; ++x)
      for (uint32_t k = 0; k < c; ++k) {
        int sum = 0;
        for (uint32_t dy = 0; dy < 3; ++dy)
          for (uint32_t dx = 0; dx < 3; ++dx) sum += src[((size_t(3 * y + dy) * w) + 3 * x + dx) * c + k];
        // Rows are rounded before columns, so the two roundings may leave it one off.
        EXPECT_NEAR(r.pixels[(size_t(y) * (w / 3) + x) * c + k], sum / 9.0, 1.0) << x << "," << y << "," << k;
      }
}

TEST(ResampleFiltered, RefusesWhatItCannotDoAndLeavesThePictureAlone) {
  Bytes src(12, 7);
  for (int filter : {-1, 3}) EXPECT_FALSE(resample(src, 2, 2, 3, 4, 4, filter).ok) << filter;
  EXPECT_FALSE(resample(src, 2, 2, 3, 0, 4, RESAMPLE_BOX).ok);
  EXPECT_FALSE(resample(src, 2, 2, 0, 4, 4, RESAMPLE_BOX).ok);
  uint8_t* none = nullptr;
  uint32_t w = 2, h = 2;
  EXPECT_FALSE(resample_filtered(none, w, h, 3, 4, 4, RESAMPLE_BOX));
  EXPECT_EQ(w, 2u);
}

}  // namespace
