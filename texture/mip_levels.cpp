// The box filter of the demo's chains (integer, two texels a step for RGBA) and the filters of
// halve_level (floating point, texel by texel: tools make these chains once).
#include "texture/mip_levels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// One output row of RGBA texels from two full source rows, two texels at a time in 16-bit lanes
// of a 64-bit word: each lane's four-texel sum plus 2 fits, and the shift by 2 is exact per lane.
void halve_row_rgba(uint8_t* dst, const uint8_t* s0, const uint8_t* s1, uint32_t out_w) {
  constexpr uint64_t kLanes = 0x00FF00FF00FF00FFull;
  for (uint32_t x = 0; x < out_w; ++x, s0 += 8, s1 += 8, dst += 4) {
    const uint64_t a = load64(s0), b = load64(s1);
    const uint64_t even = (a & kLanes) + (b & kLanes);
    const uint64_t odd = ((a >> 8) & kLanes) + ((b >> 8) & kLanes);
    const uint32_t e = static_cast<uint32_t>(((even + (even >> 32) + 0x00020002u) >> 2) & 0x00FF00FFu);
    const uint32_t o = static_cast<uint32_t>(((odd + (odd >> 32) + 0x00020002u) >> 2) & 0x00FF00FFu);
    const uint32_t texel = e | (o << 8);
    std::memcpy(dst, &texel, 4);
  }
}

// One output row from two full source rows of C-byte texels: the two rows are summed in 16-bit
// chunks first (a loop the compiler vectorises), then neighbouring texels are paired.
template <int C>
void halve_row(uint8_t* dst, const uint8_t* s0, const uint8_t* s1, uint32_t out_w) {
  constexpr size_t c = C;
  constexpr size_t kChunk = 768;  // texel pairs of 1 to 4 bytes fit whole
  uint16_t sum[kChunk];
  const size_t pair = 2 * c;
  const size_t pairs_per_chunk = kChunk / pair;
  for (uint32_t x = 0; x < out_w;) {
    const size_t n = std::min<size_t>(pairs_per_chunk, out_w - x);
    const size_t bytes = n * pair;
    for (size_t i = 0; i < bytes; ++i) sum[i] = static_cast<uint16_t>(s0[i] + s1[i]);
    for (size_t t = 0; t < n; ++t)
      for (size_t k = 0; k < c; ++k)
        *dst++ = static_cast<uint8_t>((sum[t * pair + k] + sum[t * pair + c + k] + 2) >> 2);
    s0 += bytes;
    s1 += bytes;
    x += static_cast<uint32_t>(n);
  }
}

}  // namespace

bool halve_image(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t components) {
  if (components < 1 || components > 4) return false;
  const uint32_t out_w = (width + 1) / 2, out_h = (height + 1) / 2;
  const size_t c = components;
  const size_t row = static_cast<size_t>(width) * c;
  if (width > 1 && height > 1 && width % 2 == 0 && height % 2 == 0) {
    for (uint32_t y = 0; y < out_h; ++y, dst += out_w * c) {
      const uint8_t* s0 = src + static_cast<size_t>(2 * y) * row;
      switch (components) {
        case 4: halve_row_rgba(dst, s0, s0 + row, out_w); break;
        case 3: halve_row<3>(dst, s0, s0 + row, out_w); break;
        case 2: halve_row<2>(dst, s0, s0 + row, out_w); break;
        default: halve_row<1>(dst, s0, s0 + row, out_w); break;
      }
    }
    return true;
  }
  const size_t dx = width > 1 ? c : 0;
  const size_t dy = height > 1 ? row : 0;
  for (uint32_t y = 0; y < out_h; ++y) {
    const uint8_t* s = src + static_cast<size_t>(2 * y) * row;
    // An odd last row or column has no partner inside the image; it pairs with itself.
    const size_t down = (2 * y + 1 < height) ? dy : 0;
    for (uint32_t x = 0; x < out_w; ++x) {
      const size_t right = (2 * x + 1 < width) ? dx : 0;
      const uint8_t* t = s + static_cast<size_t>(2 * x) * c;
      for (size_t k = 0; k < c; ++k)
        *dst++ = static_cast<uint8_t>((t[k] + t[k + right] + t[k + down] + t[k + down + right] + 2) >> 2);
    }
  }
  return true;
}

namespace {

// The four source texels of each texel of the smaller level, an odd last row or column paired
// with itself (as halve_image does), handed to visit(dst texel, four source texels).
template <typename Visit>
void each_block(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t c, Visit visit) {
  const uint32_t out_w = (width + 1) / 2, out_h = (height + 1) / 2;
  const size_t row = size_t(width) * c;
  for (uint32_t y = 0; y < out_h; ++y) {
    const uint8_t* s = src + size_t(2 * y) * row;
    const size_t down = 2 * y + 1 < height ? row : 0;
    for (uint32_t x = 0; x < out_w; ++x, dst += c) {
      const size_t right = 2 * x + 1 < width ? c : 0;
      const uint8_t* t = s + size_t(2 * x) * c;
      const uint8_t* four[4] = {t, t + right, t + down, t + down + right};
      visit(dst, four);
    }
  }
}

float srgb_to_linear(uint8_t v) {
  const double s = v / 255.0;
  return float(s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
}

uint8_t linear_to_srgb(double l) {
  l = std::clamp(l, 0.0, 1.0);
  const double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
  return uint8_t(std::lround(std::clamp(s, 0.0, 1.0) * 255.0));
}

uint8_t to_byte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); }

// The texels' alpha scaled by s, rounded and held to 255.
uint8_t scaled(uint8_t a, double s) { return to_byte(a * s); }

}  // namespace

// The scale is found by bisection over the alpha histogram.
void keep_alpha_coverage(uint8_t* pixels, size_t texels, uint32_t c, int reference, double coverage) {
  if ((c != 2 && c != 4) || texels == 0) return;
  size_t histogram[256] = {};
  for (size_t i = 0; i < texels; ++i) ++histogram[pixels[i * c + c - 1]];
  auto share = [&](double s) {
    size_t n = 0;
    for (int a = 0; a < 256; ++a)
      if (scaled(uint8_t(a), s) > reference) n += histogram[a];
    return double(n) / double(texels);
  };
  // share(s) grows with s: the smallest and largest scales that keep it at or below the target
  // bracket the answer; the one of the two ends nearer the target is taken.
  double lo = 0.0, hi = 256.0;
  for (int i = 0; i < 40; ++i) {
    const double mid = (lo + hi) / 2;
    (share(mid) < coverage ? lo : hi) = mid;
  }
  double s = std::fabs(share(lo) - coverage) <= std::fabs(share(hi) - coverage) ? lo : hi;
  // Alpha as filtered, where that is as near: a level already at the share, or one no scale
  // brings nearer (a reference of 255, which nothing passes), keeps the alpha it blends with.
  if (std::fabs(share(1.0) - coverage) <= std::fabs(share(s) - coverage)) s = 1.0;
  if (s == 1.0) return;
  for (size_t i = 0; i < texels; ++i) pixels[i * c + c - 1] = scaled(pixels[i * c + c - 1], s);
}

double alpha_coverage(const uint8_t* pixels, size_t texels, uint32_t components, int reference) {
  if ((components != 2 && components != 4) || texels == 0) return 1.0;
  size_t n = 0;
  for (size_t i = 0; i < texels; ++i) n += pixels[i * components + components - 1] > reference;
  return double(n) / double(texels);
}

bool halve_level(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t components,
                 const MipFilter& filter) {
  const uint32_t c = components;
  if (c < 1 || c > 4) return false;
  const bool alpha = c == 2 || c == 4;
  if ((filter.normal && c < 3) || (filter.alphaReference >= 0 && !alpha)) return false;
  if (filter.normal) {
    each_block(dst, src, width, height, c, [c](uint8_t* out, const uint8_t* const* four) {
      double n[3] = {0, 0, 0};
      for (int t = 0; t < 4; ++t) {
        double v[3], length = 0;
        for (int k = 0; k < 3; ++k) {
          v[k] = four[t][k] / 127.5 - 1.0;
          length += v[k] * v[k];
        }
        length = std::sqrt(length);
        for (int k = 0; k < 3; ++k) n[k] += length > 0 ? v[k] / length : 0.0;
      }
      const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      for (int k = 0; k < 3; ++k) out[k] = to_byte(((length > 0 ? n[k] / length : k == 2) + 1.0) * 127.5);
      if (c == 4) out[3] = uint8_t((four[0][3] + four[1][3] + four[2][3] + four[3][3] + 2) >> 2);
    });
  } else if (filter.linear) {
    float table[256];
    for (int i = 0; i < 256; ++i) table[i] = srgb_to_linear(uint8_t(i));
    const uint32_t colour = alpha ? c - 1 : c;
    each_block(dst, src, width, height, c, [&](uint8_t* out, const uint8_t* const* four) {
      for (uint32_t k = 0; k < colour; ++k)
        out[k] = linear_to_srgb((double(table[four[0][k]]) + table[four[1][k]] + table[four[2][k]] + table[four[3][k]]) / 4);
      if (alpha) out[c - 1] = uint8_t((four[0][c - 1] + four[1][c - 1] + four[2][c - 1] + four[3][c - 1] + 2) >> 2);
    });
  } else {
    halve_image(dst, src, width, height, c);
  }
  return true;
}
